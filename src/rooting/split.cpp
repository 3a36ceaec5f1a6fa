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

// The longer half is rounded to the lengths' precision (single for a
// topology file, double for Newick input), and the shorter is len less
// it, exactly, since a value between len/2 and len is taken from len
// without rounding.
halves splitroot(double len, double toa, bool single)
{
	if (!std::isfinite(len) || std::isnan(toa))
		return {len / 2, len / 2};
	double lo = len < 0 ? len : 0.0, hi = len < 0 ? 0.0 : len;
	toa = toa < lo ? lo : toa > hi ? hi : toa;
	double tob = len - toa;
	auto round = [single](double x) { return single ? static_cast<double>(static_cast<float>(x)) : x; };
	if (std::fabs(toa) >= std::fabs(tob)) {
		double a = round(toa);
		return {a, len - a};
	}
	double b = round(tob);
	return {len - b, b};
}
