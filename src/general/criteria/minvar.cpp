// Minimum variance and root-to-tip regression: both need, for every
// branch, the count, mean and centred second moments of the distances
// (and dates) of the leaves on each side, measured from its lower end.
// One loop down the numbers merges each subtree's groups, one loop up
// them gives each node's outside group from its parent's and its
// siblings' (prefix and suffix merges, so nothing is subtracted).  Groups
// merge by the pairwise update of centred moments, never by E[d^2] -
// E[d]^2, which cancels at a million leaves whose distances all lie near
// one value.  Linear time and memory.
#include "general/criteria/criteria.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

// A group of leaves: count, mean distance and the centred sum of
// squares; with dates (rtt) also their mean and centred sums.  The
// variance alone keeps three numbers a node: 48 MiB less at a million.
struct plain {
	double k = 0, mu = 0, m2 = 0;
};
struct dated {
	double k = 0, mu = 0, m2 = 0, tau = 0, mt = 0, cdt = 0;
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
	if constexpr (std::is_same_v<G, dated>) {
		double dt = b.tau - a.tau;
		g.tau = a.tau + dt * (b.k / n);
		g.mt = a.mt + b.mt + dt * dt * f;
		g.cdt = a.cdt + b.cdt + d * dt * f;
	}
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
// outside group after.  At a million leaves that keeps 24 MiB where a
// group below and one outside every node would take 96.
// A node of two children, nearly every node, takes two merges for its
// two outside groups in place of six.
template <class G, class F>
void scan(const gtree &t, const leafdates *dates, F each)
{
	std::size_t n = t.size();
	innerrank rank(t);
	flat<G> g(rank.count());
	// v's own group: a leaf's made here, by its number among the leaves
	auto leaf = [&](nid v) {
		G x;
		x.k = 1;
		if constexpr (std::is_same_v<G, dated>)
			x.tau = (*dates)[v - rank(v)];
		return x;
	};
	auto own = [&](nid v) { return rank.inner(v) ? g[rank(v)] : leaf(v); };
	// A node's last child, seen first, starts its group; but the top's
	// children, which settling may have put out of their text order.
	g[rank(gtree::top)] = G{};
	for (nid v = static_cast<nid>(n); v-- > 1;) {
		G x = shifted(own(v), t.length(v));
		nid p = t.par[v];
		G &up = g[rank(p)];
		up = t.sib[v] == nonode && p != gtree::top ? x : merged(up, x);
	}
	std::vector<nid> kids;
	std::vector<G> suffix, below;
	for (nid p = 0; p < n; p++) {
		if (!rank.inner(p))
			continue;
		G before = p == gtree::top ? G{} : g[rank(p)];
		nid c1 = t.kid(p), c2 = t.sib[c1];
		if (c2 != nonode && t.sib[c2] == nonode) {
			G b1 = own(c1), b2 = own(c2);
			double l1 = t.length(c1), l2 = t.length(c2);
			G o1 = shifted(merged(before, shifted(b2, l2)), l1);
			G o2 = shifted(merged(before, shifted(b1, l1)), l2);
			each(c1, b1, o1);
			each(c2, b2, o2);
			if (rank.inner(c1))
				g[rank(c1)] = o1;
			if (rank.inner(c2))
				g[rank(c2)] = o2;
			continue;
		}
		kids.clear();
		below.clear();
		for (nid c = c1; c != nonode; c = t.sib[c]) {
			kids.push_back(c);
			below.push_back(own(c));
		}
		suffix.assign(kids.size() + 1, G{});
		for (std::size_t i = kids.size(); i-- > 0;)
			suffix[i] = merged(shifted(below[i], t.length(kids[i])), suffix[i + 1]);
		for (std::size_t i = 0; i < kids.size(); i++) {
			nid c = kids[i];
			G out = shifted(merged(before, suffix[i + 1]), t.length(c));
			each(c, below[i], out);
			before = merged(before, shifted(below[i], t.length(c)));
			if (rank.inner(c))
				g[rank(c)] = out;
		}
	}
}

// One branch's two sides, as the quadratics in z of the criteria: with
// u = mu_S - mu_S' + 2z and g = k k' / n, n Var(d) = W + g u^2 and
// n Cov(d, t) = C + g u T.
struct branch {
	double n, g, delta, w, cw = 0, tdiff = 0, mtw = 0;
	template <class G>
	branch(const G &s, const G &o)
	{
		n = s.k + o.k;
		g = s.k * o.k / n;
		delta = s.mu - o.mu;
		w = s.m2 + o.m2;
		if constexpr (std::is_same_v<G, dated>) {
			cw = s.cdt + o.cdt;
			tdiff = s.tau - o.tau;
			mtw = s.mt + o.mt;
		}
	}
	double var(double z) const
	{
		double u = delta + 2 * z;
		return (w + g * u * u) / n;
	}
	template <class G>
	double mean(const G &s, const G &o, double z) const
	{
		return (s.k * (s.mu + z) + o.k * (o.mu - z)) / n;
	}
};

} // namespace

critroot minvarroot(const gtree &t)
{
	critroot best;
	best.score = HUGE_VAL;
	scan<plain>(t, nullptr, [&](nid c, const plain &below, const plain &out) {
		branch b(below, out);
		double l = t.length(c);
		double z = std::clamp(-b.delta / 2, 0.0, l);
		double v = b.var(z);
		// children come after their parents, but not every node after
		// every lower one: ties go to the lower number
		if (v < best.score || (v == best.score && c < best.c)) {
			best.c = c;
			best.z = z;
			best.score = v;
		}
	});
	if (best.c == nonode || !std::isfinite(best.score))
		t.failtree("the root-to-tip variance is no finite number (the lengths are too large)");
	onnode(t, best);
	return best;
}

critroot rttroot(const gtree &t, const leafdates &dates, bool negrate)
{
	critroot best;
	best.score = HUGE_VAL;
	dated all, sbelow, sout;   // every leaf (from the top), the best's sides
	double mt = 0;             // n Var(t)
	double sz = 0;             // the best z before onnode
	bool atlimit = false;      // the best's rate is zero, as the limit set it
	scan<dated>(t, &dates, [&](nid c, const dated &below, const dated &out) {
		if (mt == 0) {
			all = merged(below, out);   // the dates' figures need no one place
			mt = all.mt;
			assert(mt > 0);
		}
		branch b(below, out);
		double l = t.length(c);
		// z's range, less where the rate (cw + g u T) / mt is negative:
		// u = delta + 2z, so the rate is linear in z.
		double lo = 0, hi = l;
		double r0 = b.cw + b.g * b.tdiff * b.delta, r1 = 2 * b.g * b.tdiff;
		bool lorate = false, hirate = false;   // the bound is the rate's
		if (!negrate) {
			if (r1 > 0 && -r0 / r1 > lo)
				lo = -r0 / r1, lorate = true;
			else if (r1 < 0 && -r0 / r1 < hi)
				hi = -r0 / r1, hirate = true;
			else if (r1 == 0 && r0 < 0)
				return;
			if (lo > hi)
				return;
		}
		// RSS(u) = W + g u^2 - (cw + g u T)^2 / mt, convex in u; its
		// vertex u = T cw / (mt - g T^2), mt - g T^2 being the dates'
		// spread within the sides.  None: RSS does not depend on u.
		double within = b.mtw;
		double z = within > 0 ? (b.tdiff * b.cw / within - b.delta) / 2 : -b.delta / 2;
		z = std::clamp(z, lo, hi);
		bool zero = (lorate && z == lo) || (hirate && z == hi);
		double u = b.delta + 2 * z, cov = b.cw + b.g * u * b.tdiff;
		double rss = std::max(0.0, b.w + b.g * u * u - cov * cov / mt) / b.n;
		if (rss < best.score || (rss == best.score && c < best.c)) {
			best.c = c;
			best.z = sz = z;
			best.score = rss;
			sbelow = below;
			sout = out;
			atlimit = zero;
		}
	});
	if (best.c == nonode)
		t.failtree("no root gives a rate of zero or more (--allow-negative-rate admits one)");
	if (!std::isfinite(best.score))
		t.failtree("the residuals are no finite number (the lengths are too large)");
	// The figures where the scan found the point (onnode moves it to
	// another branch, not elsewhere).
	branch b(sbelow, sout);
	double u = b.delta + 2 * sz, cov = b.cw + b.g * u * b.tdiff;
	double vd = b.var(sz) * b.n;
	// At the limit the rate is zero but for rounding: a flat line, which
	// meets no distance at any date.
	if (atlimit)
		cov = 0;
	best.rate = cov / mt;
	best.rootdate = atlimit ? NAN : all.tau - b.mean(sbelow, sout, sz) / best.rate;
	best.r2 = vd > 0 ? cov * cov / (vd * mt) : 0;
	best.rms = std::sqrt(best.score);
	onnode(t, best);
	return best;
}
