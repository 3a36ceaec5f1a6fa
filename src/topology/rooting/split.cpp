// The root branch split in two for a binary root.
//
// The midpoint's place comes from the midpoint pass's own sums: midnode's
// dist is the path length from farleaf to midnbr, so the midpoint lies
// dist - maxdist/2 short of midnbr.  Constant time.
#include <cmath>

#include "topology/rooting/rooting.h"

double middist(const toporun &r, const node *end)
{
	double tonbr = r.midnode->dist - 0.5 * r.maxdist;
	return end == r.midnbr ? tonbr : *r.midnode->blen[0] - tonbr;
}

