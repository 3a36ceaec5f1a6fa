// Exact decimal halves of a root branch.
//
// A root at the midpoint of a path from u to w, on the branch (a, b) with
// u on a's side, lies (L + far - near) / 2 from a, where L is the branch's
// length, near the path's lengths from u up to a and far those from b to
// w; under an outgroup both sums are empty.  When every one of these
// lengths is written as a plain decimal, each is a whole number of units
// of 10^-P, P one place more than the longest's, so that the sums and the
// halving are exact in 64-bit integers; an overflow gives up.  Linear in
// the lengths' text; the path's lengths are had by climbing the rooted
// view from its two ends to the root branch.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "general/write/nwkwrite.h"

namespace {

constexpr int maxdigits = 15;   // significant digits a plain decimal may have
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

// A plain decimal: its digits as a whole number and how many follow the
// point.
struct plainnum {
	std::int64_t whole = 0;
	int places = 0;
};

bool plain(std::string_view s, plainnum &n)
{
	std::size_t i = 0, digits = 0, sig = 0;
	bool point = false;
	n = {};
	for (; i < s.size(); i++) {
		char c = s[i];
		if (c == '.' && !point && digits) {
			point = true;
			continue;
		}
		if (c < '0' || c > '9')
			return false;
		digits++;
		if (point)
			n.places++;
		if (sig || c != '0') {
			if (++sig > maxdigits)
				return false;
		}
		n.whole = n.whole * 10 + (c - '0');
	}
	// digits, and digits after a point if there is one
	return digits && !(point && n.places == 0);
}

// x * 10^k, false on an overflow.
bool scale(std::int64_t &x, int k)
{
	for (; k > 0; k--) {
		if (x > most / 10)
			return false;
		x *= 10;
	}
	return true;
}

bool add(std::int64_t &sum, std::int64_t x)
{
	if (x > most - sum)
		return false;
	sum += x;
	return true;
}

// x units of 10^-places, as the shortest decimal: no trailing zero after
// the point, no point for a whole number.
std::string text(std::int64_t x, int places)
{
	std::string digits = std::to_string(x);
	if (digits.size() <= static_cast<std::size_t>(places))
		digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
	std::string s = digits.substr(0, digits.size() - static_cast<std::size_t>(places));
	std::string frac = digits.substr(digits.size() - static_cast<std::size_t>(places));
	while (!frac.empty() && frac.back() == '0')
		frac.pop_back();
	return frac.empty() ? s : s + "." + frac;
}

} // namespace

bool decimalhalves(std::span<const std::string_view> near, std::string_view root,
		   std::span<const std::string_view> far, std::string &ha, std::string &hb)
{
	int places = 0;
	plainnum n;
	auto look = [&](std::string_view s) {
		if (!plain(s, n))
			return false;
		places = std::max(places, n.places + 1);
		return true;
	};
	if (!look(root))
		return false;
	for (std::string_view s : near)
		if (!look(s))
			return false;
	for (std::string_view s : far)
		if (!look(s))
			return false;
	auto sum = [&](std::span<const std::string_view> lens, std::int64_t &total) {
		total = 0;
		for (std::string_view s : lens) {
			plain(s, n);
			std::int64_t x = n.whole;
			if (!scale(x, places - n.places) || !add(total, x))
				return false;
		}
		return true;
	};
	std::int64_t len = 0, sn = 0, sf = 0;
	std::string_view one[] = {root};
	if (!sum(one, len) || !sum(near, sn) || !sum(far, sf))
		return false;
	// Twice the halves; each is even, as every length has a place more.
	std::int64_t a2 = len, b2 = len;
	if (!add(a2, sf) || !add(b2, sn))
		return false;
	a2 -= sn;
	b2 -= sf;
	// A root the doubles put on this branch may lie just off it exactly.
	if (a2 < 0 || b2 < 0)
		return false;
	ha = text(a2 / 2, places);
	hb = text(b2 / 2, places);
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
				lens.push_back(t.lengthtext(r.branch(x)));
			ona[k] = x == r.a;
			side[ona[k] ? 0 : 1] = std::move(lens);
		}
		if (ona[0] == ona[1])
			return false;
	}
	return decimalhalves(side[0], t.lengthtext(rec), side[1], ha, hb);
}
