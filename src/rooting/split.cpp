// The root branch split in two for a binary root.
//
// The midpoint's place comes from the midpoint pass's own sums: midnode's
// dist is the path length from farleaf to midnbr, so the midpoint lies
// dist - maxdist/2 short of midnbr.  Constant time.
#include <cmath>

#include "rooting/rooting.h"

double middist(const node *end)
{
	double tonbr = midnode->dist - 0.5 * maxdist;
	return end == midnbr ? tonbr : *midnode->blen[0] - tonbr;
}

