// Exact decimal halves of a root branch.
//
// A root at the midpoint of a path from u to w, on the branch (a, b) with
// u on a's side, lies (L + far - near) / 2 from a, where L is the branch's
// length, near the path's lengths from u up to a and far those from b to
// w; under an outgroup both sums are empty.  When every one of these
// lengths is written as a decimal (with or without an exponent), each is
// a whole number of units of 10^-P, P one place more than the finest's,
// so that the sums and the halving are exact in 64-bit integers; an
// overflow gives up.  A rooted input's merged branch counts as its two
// halves' lengths.  Linear in the lengths' text; the path's lengths are
// had by climbing the rooted view from its two ends to the root branch.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "general/write/nwkwrite.h"

namespace {

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

bool add(std::int64_t &sum, std::int64_t x)
{
	if ((x > 0 && sum > most - x) || (x < 0 && sum < -most - x))
		return false;
	sum += x;
	return true;
}

// The lengths of the branch above rec: a merged branch's two, when both
// halves had one.
void lengths(const gtree &t, nid rec, std::vector<std::string_view> &to)
{
	if (rec == t.merged && t.msum) {
		for (const gtree::mhalf &h : t.mhalves)
			to.push_back(t.lengthat(h.len));
		return;
	}
	to.push_back(t.lengthtext(rec));
}

} // namespace

bool decimalhalves(std::span<const std::string_view> near, std::span<const std::string_view> root,
		   std::span<const std::string_view> far, std::string &ha, std::string &hb)
{
	if (root.empty())
		return false;
	std::vector<exactdec> d[3];
	int exp = std::numeric_limits<int>::max();
	std::span<const std::string_view> lists[3] = {near, root, far};
	for (int k = 0; k < 3; k++)
		for (std::string_view s : lists[k]) {
			exactdec x;
			if (!readexact(s, x))
				return false;
			d[k].push_back(x);
			exp = std::min(exp, x.exp);
		}
	// A place finer than every length's: the halves are whole units.
	exp--;
	std::int64_t sn, len, sf;
	if (!unitsum(d[0], exp, sn) || !unitsum(d[1], exp, len) || !unitsum(d[2], exp, sf))
		return false;
	// Twice the halves, a's and b's.
	std::int64_t a2 = len, b2 = len;
	if (!add(a2, sf) || !add(a2, -sn) || !add(b2, sn) || !add(b2, -sf))
		return false;
	// A root the doubles put on this branch may lie just off it exactly.
	if (len >= 0 ? a2 < 0 || b2 < 0 : a2 > 0 || b2 > 0)
		return false;
	ha = exacttext(a2 / 2, exp, stylesource(d[1], a2 / 2, exp));
	hb = exacttext(b2 / 2, exp, stylesource(d[1], b2 / 2, exp));
	return true;
}

bool exacthalves(const rtree &r, std::string &ha, std::string &hb)
{
	const gtree &t = *r.t;
	nid rec = r.branch(r.a);
	if (!t.haslength(rec))
		return false;
	std::vector<std::string_view> side[2];   // a's, b's
	if (r.mid) {
		// Each end's lengths up to the root branch, and its side.
		bool ona[2];
		for (int k = 0; k < 2; k++) {
			nid x = r.ends[static_cast<std::size_t>(k)];
			if (x == nonode)
				return false;
			std::vector<std::string_view> lens;
			for (; x != r.a && x != r.b; x = r.up(x))
				lengths(t, r.branch(x), lens);
			ona[k] = x == r.a;
			side[ona[k] ? 0 : 1] = std::move(lens);
		}
		if (ona[0] == ona[1])
			return false;
	}
	std::vector<std::string_view> root;
	lengths(t, rec, root);
	return decimalhalves(side[0], root, side[1], ha, hb);
}
