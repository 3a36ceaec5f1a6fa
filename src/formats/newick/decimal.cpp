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
// summed as the rooted view is climbed from its two ends to the root
// branch, none of them kept.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "formats/newick/nwkwrite.h"

namespace {

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

bool add(std::int64_t &sum, std::int64_t x)
{
	if ((x > 0 && sum > most - x) || (x < 0 && sum < -most - x))
		return false;
	sum += x;
	return true;
}

// x * 10^k (k >= 0), false on an overflow.
bool scale(std::int64_t &x, long k)
{
	for (; x != 0 && k > 0; k--) {
		if (x > most / 10 || x < -most / 10)
			return false;
		x *= 10;
	}
	return true;
}

// A sum of decimals made as they come, exact: whole units of 10^exp, the
// unit made finer when a term needs it.  A path of a million lengths
// costs no list of them (which had cost a ladder's midpoint run half its
// time, in page faults).
struct exactrun {
	std::int64_t units = 0;
	int exp = std::numeric_limits<int>::max();
	bool ok = true;

	void add(std::string_view text)
	{
		exactdec d;
		if (!ok || !(ok = readexact(text, d)))
			return;
		take(d);
	}
	void take(const exactdec &d)
	{
		std::int64_t x = d.whole;
		if (d.exp < exp) {
			ok = exp == std::numeric_limits<int>::max() || scale(units, static_cast<long>(exp) - d.exp);
			exp = d.exp;
		} else {
			ok = scale(x, static_cast<long>(d.exp) - exp);
		}
		ok = ok && ::add(units, x);
	}
	// The sum in units of 10^e, e at most exp.
	bool at(int e, std::int64_t &x) const
	{
		x = units;
		return ok && (exp == std::numeric_limits<int>::max() || scale(x, static_cast<long>(exp) - e));
	}
};

// The lengths of the branch above rec, each to f: a merged branch's two,
// when both halves had one.
template <class F>
void lengths(const gtree &t, nid rec, F f)
{
	if (rec == t.merged && t.msum) {
		for (const gtree::mhalf &h : t.mhalves)
			f(t.lengthat(h.len));
		return;
	}
	f(t.lengthtext(rec));
}

// The halves from the sums of the path's lengths on each side and the
// root branch's own lengths, whose style they take.
bool halvesof(const exactrun &near, std::span<const std::string_view> root, const exactrun &far,
	      std::string &ha, std::string &hb)
{
	if (root.empty() || !near.ok || !far.ok)
		return false;
	exactdec d[2];
	if (root.size() > 2)
		return false;
	exactrun len;
	for (std::size_t k = 0; k < root.size(); k++) {
		if (!readexact(root[k], d[k]))
			return false;
		len.take(d[k]);
	}
	// A place finer than every length's: the halves are whole units.
	int exp = std::min({near.exp, len.exp, far.exp}) - 1;
	std::int64_t sn, l, sf;
	if (!near.at(exp, sn) || !len.at(exp, l) || !far.at(exp, sf))
		return false;
	// Twice the halves, a's and b's.
	std::int64_t a2 = l, b2 = l;
	if (!add(a2, sf) || !add(a2, -sn) || !add(b2, sn) || !add(b2, -sf))
		return false;
	// A root the doubles put on this branch may lie just off it exactly.
	if (l >= 0 ? a2 < 0 || b2 < 0 : a2 > 0 || b2 > 0)
		return false;
	std::span<const exactdec> terms(d, root.size());
	ha = exacttext(a2 / 2, exp, stylesource(terms, a2 / 2, exp));
	hb = exacttext(b2 / 2, exp, stylesource(terms, b2 / 2, exp));
	return true;
}

} // namespace

bool decimalhalves(std::span<const std::string_view> near, std::span<const std::string_view> root,
		   std::span<const std::string_view> far, std::string &ha, std::string &hb)
{
	exactrun sn, sf;
	for (std::string_view s : near)
		sn.add(s);
	for (std::string_view s : far)
		sf.add(s);
	return halvesof(sn, root, sf, ha, hb);
}

bool exacthalves(const rtree &r, std::string &ha, std::string &hb)
{
	const gtree &t = *r.t;
	nid rec = r.branch(r.a);
	if (!t.haslength(rec))
		return false;
	exactrun side[2];   // a's, b's
	if (r.mid) {
		// Each end's lengths up to the root branch, and its side.
		exactrun end[2];
		bool ona[2];
		for (int k = 0; k < 2; k++) {
			nid x = r.ends[static_cast<std::size_t>(k)];
			if (x == nonode)
				return false;
			for (; x != r.a && x != r.b && end[k].ok; x = r.up(x))
				lengths(t, r.branch(x), [&](std::string_view s) { end[k].add(s); });
			if (!end[k].ok)
				return false;
			ona[k] = x == r.a;
		}
		if (ona[0] == ona[1])
			return false;
		side[ona[0] ? 0 : 1] = end[0];
		side[ona[1] ? 0 : 1] = end[1];
	}
	std::string_view root[2];
	std::size_t n = 0;
	lengths(t, rec, [&](std::string_view s) { root[n++] = s; });
	return halvesof(side[0], std::span<const std::string_view>(root, n), side[1], ha, hb);
}
