// What minimum variance and the root-to-tip regression share: for every
// branch, the count, mean and centred sum of squares of the distances of
// the leaves on each side, measured from its lower end.  One loop down
// the numbers merges each subtree's groups, one loop up them gives each
// node's outside group from its parent's and its siblings' (prefix and
// suffix merges, so nothing is subtracted).  Groups merge by the pairwise
// update of centred moments, never by E[d^2] - E[d]^2, which cancels at a
// million leaves whose distances all lie near one value.  With dates,
// the sum of the centred dates below each node, and, carried down from
// the top, the centred cross sum of distances and dates with the root at
// each node (it changes by twice the branch's length times the dates'
// sum below it); the top's is summed over the merges, as m2 is.  A leaf
// without a date is a group of none.  Linear time and memory.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "criteria/criteria.h"

namespace moments {


// A group of leaves: count, mean distance and the centred sum of
// squares; with dates (rtt) one number more, x: below a node, the sum of
// its leaves' centred dates; outside it, the cross sum of the distances
// from it and the dates, both centred, over all leaves.  Four numbers a
// node where a group's own date moments took six: 16 MiB less at a
// million leaves, an rtt run's largest block.
struct plain {
	double k = 0, mu = 0, m2 = 0;
};
struct dated {
	double k = 0, mu = 0, m2 = 0, x = 0;
};

template <class G>
G shifted(G g, double by)
{
	g.mu += by;
	return g;
}

template <class G>
G merged(const G &a, const G &b)
{
	double n = a.k + b.k;
	if (a.k == 0)
		return b;
	if (b.k == 0)
		return a;
	double d = b.mu - a.mu, f = a.k * b.k / n;
	G g;
	g.k = n;
	g.mu = a.mu + d * (b.k / n);
	g.m2 = a.m2 + b.m2 + d * d * f;
	if constexpr (std::is_same_v<G, dated>)
		g.x = a.x + b.x;
	return g;
}

// The same for b, a subtree's own group, merged into a, adding to cross
// the centred cross sum of distances and dates that the merge adds: the
// groups' difference of mean distance times that of mean date, times
// a.k b.k / n, which is d (b.x - g.x b.k / n).  Summed over every merge it
// is the whole tree's, with no term as large as a distance times a date:
// a length common to every leaf cancels in the means' difference, not in
// a sum of products.  b.k / n is merged's own: no division more.
inline dated merged(const dated &a, const dated &b, double &cross)
{
	if (a.k == 0)
		return b;
	if (b.k == 0)
		return a;
	double n = a.k + b.k, w = b.k / n;
	double d = b.mu - a.mu, f = a.k * b.k / n;
	dated g;
	g.k = n;
	g.mu = a.mu + d * w;
	g.m2 = a.m2 + b.m2 + d * d * f;
	g.x = a.x + b.x;
	cross += d * (b.x - g.x * w);
	return g;
}

// The inner nodes' numbers among themselves (text order), from a bit per
// node and the count before each word of 64: in the cache where an array
// of a number a node (8 MiB at a million leaves) would not be.
class innerrank {
public:
	explicit innerrank(const gtree &t) : bits_((t.size() >> 6) + 1, 0), before_(bits_.size(), 0)
	{
		for (nid v = 0; v < t.size(); v++)
			if (!t.isleaf(v))
				bits_[v >> 6] |= std::uint64_t{1} << (v & 63);
		nid k = 0;
		for (std::size_t w = 0; w < bits_.size(); w++) {
			before_[w] = k;
			k += ones(bits_[w]);
		}
		count_ = k;
	}
	nid count() const { return count_; }
	bool inner(nid v) const { return bits_[v >> 6] >> (v & 63) & 1; }
	// v's number among the inner nodes (v inner)
	nid operator()(nid v) const
	{
		std::uint64_t below = bits_[v >> 6] & ((std::uint64_t{1} << (v & 63)) - 1);
		return before_[v >> 6] + ones(below);
	}

private:
	// The bits set in x, in line: where the processor's own count is not
	// assumed, std::popcount is a call to the library's, which cost 15% of
	// the scan.
	static nid ones(std::uint64_t x)
	{
		x -= (x >> 1) & 0x5555555555555555;
		x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
		x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
		return static_cast<nid>((x * 0x0101010101010101) >> 56);
	}
	std::vector<std::uint64_t> bits_;
	std::vector<nid> before_;
	nid count_ = 0;
};

// Calls each(c, below, outside) for every branch, both groups from its
// lower end c.  One group per inner node (a leaf's is one leaf at
// distance 0): the node's own group until its parent has merged it, its
// outside group after.  At a million leaves the variance's groups take
// 24 MiB where a group below and one outside every node would take 96.
// A node of two children, nearly every node, takes two merges for its
// two outside groups in place of six.
// With dates (t times ds less tmean, by leaf number): below.x is the sum
// of the dates below c centred on their mean, out.x the cross sum with
// the root at c.
template <class G, class F>
void scan(const gtree &t, const leafdates *dates, double ds, double tmean, F each)
{
	constexpr bool withdates = std::is_same_v<G, dated>;
	std::size_t n = t.size();
	innerrank rank(t);
	flat<G> g(rank.count());
	// v's own group, r being the count of inner nodes before v: v's
	// number among them, or for a leaf v - r its number among the leaves,
	// whose group is made here.
	auto own = [&](nid v, nid r) {
		if (rank.inner(v))
			return g[r];
		G x;
		x.k = 1;
		if constexpr (withdates) {
			// a leaf without a date: in no group
			double d = (*dates)[v - r];
			if (std::isnan(d))
				return G{};
			x.x = d * ds - tmean;
		}
		return x;
	};
	// A node's last child, seen first, starts its group; but the top's
	// children, which settling may have put out of their text order.
	g[rank(gtree::top)] = G{};
	double cross = 0;   // with dates: the centred cross sum with the root at the top
	// The inner nodes before v counted down as v is, so that only a
	// parent that is not v - 1 is ranked by its bits.
	nid inn = rank.count();
	for (nid v = static_cast<nid>(n); v-- > 1;) {
		inn -= rank.inner(v);
		G x = shifted(own(v, inn), t.length(v));
		nid p = t.par[v];
		G &up = g[p == v - 1 ? inn - 1 : rank(p)];
		if (t.sib[v] == nonode && p != gtree::top) {
			up = x;
			continue;
		}
		if constexpr (withdates)
			up = merged(up, x, cross);
		else
			up = merged(up, x);
	}
	// The dates centred on their own mean, not tmean: the rest of the sum
	// of the centred dates, shared out by count.
	const G all = g[rank(gtree::top)];
	double tshift = 0;
	if constexpr (withdates)
		tshift = all.x / all.k;
	// c's own group, its dates' sum centred; and the cross sum with the
	// root at c from the one at its parent p.
	auto centred = [&](G b) {
		if constexpr (withdates)
			b.x -= b.k * tshift;
		return b;
	};
	auto crossat = [&](double atp, const G &b, double l) {
		if constexpr (withdates)
			return atp - 2 * l * b.x;
		return 0.0;
	};
	std::vector<nid> kids;
	std::vector<G> suffix, below;
	nid rp = 0;   // the inner nodes before p
	for (nid p = 0; p < n; rp += rank.inner(p), p++) {
		if (!rank.inner(p))
			continue;
		G before = p == gtree::top ? G{} : g[rp];
		double xp = 0;
		if constexpr (withdates)
			xp = p == gtree::top ? cross : before.x;
		nid c1 = t.kid(p), c2 = t.sib[c1];
		// c1's and c2's inner nodes before them
		nid r1 = c1 == p + 1 ? rp + 1 : rank(c1), r2 = c2 == nonode ? 0 : rank(c2);
		if (c2 != nonode && t.sib[c2] == nonode) {
			G b1 = own(c1, r1), b2 = own(c2, r2);
			double l1 = t.length(c1), l2 = t.length(c2);
			G o1 = shifted(merged(before, shifted(b2, l2)), l1);
			G o2 = shifted(merged(before, shifted(b1, l1)), l2);
			if constexpr (withdates) {
				b1 = centred(b1);
				b2 = centred(b2);
				o1.x = crossat(xp, b1, l1);
				o2.x = crossat(xp, b2, l2);
			}
			each(c1, b1, o1);
			each(c2, b2, o2);
			if (rank.inner(c1))
				g[r1] = o1;
			if (rank.inner(c2))
				g[r2] = o2;
			continue;
		}
		kids.clear();
		below.clear();
		for (nid c = c1; c != nonode; c = t.sib[c]) {
			kids.push_back(c);
			below.push_back(own(c, rank(c)));
		}
		suffix.assign(kids.size() + 1, G{});
		for (std::size_t i = kids.size(); i-- > 0;)
			suffix[i] = merged(shifted(below[i], t.length(kids[i])), suffix[i + 1]);
		for (std::size_t i = 0; i < kids.size(); i++) {
			nid c = kids[i];
			G out = shifted(merged(before, suffix[i + 1]), t.length(c));
			before = merged(before, shifted(below[i], t.length(c)));
			G b = below[i];
			if constexpr (withdates) {
				b = centred(b);
				out.x = crossat(xp, b, t.length(c));
			}
			each(c, b, out);
			if (rank.inner(c))
				g[rank(c)] = out;
		}
	}
}

// One branch's two sides, as the quadratics in z of the criteria: with
// u = mu_S - mu_S' + 2z and g = k k' / n, n Var(d) = W + g u^2; with
// dates, n Cov(d, t) = X + 2 z T (X: the cross sum with the root at c,
// T: the centred dates' sum below c).
struct branch {
	double n, g, delta, w, cx = 0, tb = 0;
	template <class G>
	branch(const G &s, const G &o)
	{
		n = s.k + o.k;
		g = s.k * o.k / n;
		delta = s.mu - o.mu;
		w = s.m2 + o.m2;
		if constexpr (std::is_same_v<G, dated>) {
			cx = o.x;
			tb = s.x;
		}
	}
	double var(double z) const
	{
		double u = delta + 2 * z;
		return (w + g * u * u) / n;
	}
	double cov(double z) const { return cx + 2 * z * tb; }
};

} // namespace moments
