// Minimum variance and root-to-tip regression: both need, for every
// branch, the count, mean and centred sum of squares of the distances of
// the leaves on each side, measured from its lower end.  One loop down
// the numbers merges each subtree's groups, one loop up them gives each
// node's outside group from its parent's and its siblings' (prefix and
// suffix merges, so nothing is subtracted).  Groups merge by the pairwise
// update of centred moments, never by E[d^2] - E[d]^2, which cancels at a
// million leaves whose distances all lie near one value.  The regression
// adds the sum of the centred dates below each node, and, carried down
// from the top, the centred cross sum of distances and dates with the root
// at each node (it changes by twice the branch's length times the dates'
// sum below it); the top's is summed over the merges, as m2 is.  Its dates
// are scaled by a power of two, so that no sum of them overflows, and its
// figures are made again at the chosen root, in a second pass of centred
// residuals (the scan's cancel on near-perfect fits).  A leaf without a
// date is a group of none, and a branch with no date on one side is
// passed over (its score is that of its dated end); a known rate makes
// the score W + g u^2 - 2 R Cov + R^2 Var(t), whose vertex is as exact.
// Linear time and memory.
#include "general/criteria/criteria.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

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

} // namespace

critroot minvarroot(const gtree &t)
{
	critroot best;
	best.score = HUGE_VAL;
	scan<plain>(t, nullptr, 1, 0, [&](nid c, const plain &below, const plain &out) {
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

void rootdistances(const gtree &t, nid c, double z, flat<double> &dist)
{
	std::size_t n = t.size(), nl = t.leaves.size();
	dist.resize(n);
	// The root's path up to the top, the other way round from below it.
	std::vector<nid> path;
	dist[c] = z;
	double from = t.length(c) - z;
	for (nid a = c; a != gtree::top; a = t.par[a]) {
		path.push_back(a);
		dist[t.par[a]] = from;
		from = t.par[a] == gtree::top ? 0 : from + t.length(t.par[a]);
	}
	// Parents before children, the path's nodes (in rising numbers) set.
	std::size_t k = path.size();
	for (nid v = 1; v < n; v++) {
		if (k > 0 && path[k - 1] == v) {
			k--;
			continue;
		}
		dist[v] = dist[t.par[v]] + t.length(v);
	}
	// The leaves' distances in leaf order, in place: leaf i is node i or
	// a later one.
	for (std::size_t i = 0; i < nl; i++)
		dist[i] = dist[t.leaves[i]];
	dist.resize(nl);
}

namespace {

// The regression's figures with the root at cr's point, in a second pass
// of their own: each leaf's distance summed along its path from the root
// (no difference of two long sums), then the sums centred on the means
// and the residuals themselves squared, so that a near-perfect fit keeps
// the digits that the scan's W + g u^2 - cov^2 / mt cancels away.  The
// dates as the scan has them (times 2^-e, less tmean; NaN: undated, left
// out), mt their centred sum of squares; flat: the rate is zero (the
// limit holds it there); given: the known rate in that frame, or NaN.
// Linear, a distance a node (less than the scan's groups, already freed),
// kept in fit when asked for.
void rttfigures(const gtree &t, const leafdates &dates, int e, double tmean, double mt,
		bool flat, bool negrate, double given, critroot &cr, leaffit *fit)
{
	double ds = std::ldexp(1.0, -e);
	std::size_t nl = t.leaves.size();
	::flat<double> mine;
	::flat<double> &dist = fit ? fit->dist : mine;
	rootdistances(t, cr.c, cr.z, dist);
	double nd = 0, dm = 0, rest = 0;
	for (std::size_t i = 0; i < nl; i++)
		if (!std::isnan(dates[i])) {
			dm += dist[i];
			nd++;
		}
	dm /= nd;
	for (std::size_t i = 0; i < nl; i++)
		if (!std::isnan(dates[i]))
			rest += dist[i] - dm;
	dm += rest / nd;
	double sdt = 0, sdd = 0;
	for (std::size_t i = 0; i < nl; i++) {
		if (std::isnan(dates[i]))
			continue;
		double a = dist[i] - dm, b = dates[i] * ds - tmean;
		sdt += a * b;
		sdd += a * a;
	}
	// The scan's point has a rate of zero or more: less is rounding.
	bool known = !std::isnan(given);
	double rate = known ? given : flat ? 0 : sdt / mt;
	if (!known && !negrate && rate < 0)
		rate = 0;
	double rss = 0, rs = 0;
	for (std::size_t i = 0; i < nl; i++) {
		if (std::isnan(dates[i]))
			continue;
		double r = (dist[i] - dm) - rate * (dates[i] * ds - tmean);
		rss += r * r;
		rs += r;
	}
	rss = std::max(0.0, rss - rs * rs / nd);
	if (!std::isfinite(rss) || !std::isfinite(sdd))
		t.failtree("the residuals are no finite number (the lengths are too large)");
	cr.dated = static_cast<std::size_t>(nd);
	cr.score = rss / nd;
	cr.rms = std::sqrt(cr.score);
	// A known rate's r2 is the correlation's square, as a fitted one's.
	cr.r2 = sdd <= 0 ? 0 : known ? sdt / mt * (sdt / sdd) : rate * sdt / sdd;
	// Back from the dates' frame.
	cr.rate = std::ldexp(rate, -e);
	if (!std::isfinite(cr.rate))
		t.failtree("the rate overflows (the dates lie too close together for the lengths)");
	if (cr.rate != 0 && std::fabs(cr.rate) < DBL_MIN)
		t.failtree("the rate underflows (the dates lie too far apart for the lengths)");
	// A flat line meets no distance at any date.
	cr.nodate = rate == 0;
	cr.rootdate = cr.nodate ? NAN : std::ldexp(tmean - dm / rate, e);
	if (!cr.nodate && !std::isfinite(cr.rootdate))
		t.failtree("the root date overflows (it lies out of a double's range)");
	if (fit) {
		fit->line = true;
		fit->e = e;
		fit->ds = ds;
		fit->tmean = tmean;
		fit->dmean = dm;
		fit->rate = rate;
	}
}

} // namespace

critroot rttroot(const gtree &t, const leafdates &dates, bool negrate, double rate, leaffit *fit)
{
	// The dates in a frame of their own: times a power of two (exactly)
	// that brings the largest below 1, so that no sum or square of them
	// overflows, for any finite dates; ordinary ones, scaled back, give
	// the same bits as unscaled.  NaN: a leaf without a date, in no sum.
	double big = 0;
	for (double d : dates)
		if (!std::isnan(d))
			big = std::max(big, std::fabs(d));
	int e;
	std::frexp(big, &e);
	e = std::max(e, -1000);
	double ds = std::ldexp(1.0, -e);
	// Their mean and n Var(t), centred in two passes.
	double nd = 0, tmean = 0, rest = 0, mt = 0;
	for (double d : dates)
		if (!std::isnan(d)) {
			tmean += d * ds;
			nd++;
		}
	tmean /= nd;
	for (double d : dates) {
		if (std::isnan(d))
			continue;
		double c = d * ds - tmean;
		rest += c;
		mt += c * c;
	}
	mt -= rest * rest / nd;
	tmean += rest / nd;
	assert(mt > 0);
	// A known rate in the dates' frame.
	bool known = !std::isnan(rate);
	double rs = known ? std::ldexp(rate, e) : NAN;
	if (known && !std::isfinite(rs))
		t.failtree("the rate overflows against the dates (their products are too large)");
	critroot best;
	best.score = HUGE_VAL;
	bool finite = true;
	bool atlimit = false;      // the best's rate is zero, as the limit set it
	scan<dated>(t, &dates, ds, tmean, [&](nid c, const dated &below, const dated &out) {
		// A side with no date: the score is the same all along the
		// branch, and at its end on the dated side, which a branch
		// with dates on both sides holds.
		if (below.k == 0 || out.k == 0)
			return;
		branch b(below, out);
		if (!std::isfinite(b.w) || !std::isfinite(b.delta) || !std::isfinite(b.cx)) {
			finite = false;
			return;
		}
		double l = t.length(c);
		if (known) {
			// RSS(u) = W + g u^2 - 2 R cov + R^2 mt: its vertex at
			// u = R T, T = tb / g the sides' difference of mean dates.
			double z = std::clamp((rs * (b.tb / b.g) - b.delta) / 2, 0.0, l);
			double u = b.delta + 2 * z;
			double raw = b.w + b.g * u * u - 2 * rs * b.cov(z) + rs * rs * mt;
			if (!std::isfinite(raw) || !std::isfinite(z)) {
				finite = false;
				return;
			}
			double rss = std::max(0.0, raw) / b.n;
			if (rss < best.score || (rss == best.score && c < best.c)) {
				best.c = c;
				best.z = z;
				best.score = rss;
			}
			return;
		}
		// z's range, less where the rate n Cov / mt is negative: linear
		// in z.
		double lo = 0, hi = l;
		double r0 = b.cx, r1 = 2 * b.tb;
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
		// RSS(u) = W + g u^2 - (cw + g u T)^2 / mt, convex in u, with
		// T = tb / g the sides' difference of mean dates and cw their
		// cross sums within; its vertex u = T cw / (mt - g T^2), the
		// denominator being the dates' spread within the sides.  None
		// (to rounding, as it is found by a difference): RSS does not
		// depend on u.
		double within = mt - b.tb * b.tb / b.g;
		double z = -b.delta / 2;
		if (within > mt * 1e-12)
			z += b.tb / b.g * (b.cx - b.delta * b.tb) / within / 2;
		z = std::clamp(z, lo, hi);
		bool zero = (lorate && z == lo) || (hirate && z == hi);
		double u = b.delta + 2 * z, cov = b.cov(z);
		double raw = b.w + b.g * u * u - cov * cov / mt;
		if (!std::isfinite(raw) || !std::isfinite(z)) {
			finite = false;
			return;
		}
		double rss = std::max(0.0, raw) / b.n;
		if (rss < best.score || (rss == best.score && c < best.c)) {
			best.c = c;
			best.z = z;
			best.score = rss;
			atlimit = zero;
		}
	});
	if (!finite)
		t.failtree("the residuals are no finite number (the lengths are too large)");
	if (best.c == nonode)
		t.failtree("no root gives a rate of zero or more (--allow-negative-rate admits one)");
	// onnode moves the point to another branch, not elsewhere.
	onnode(t, best);
	best.given = known;
	rttfigures(t, dates, e, tmean, mt, atlimit, negrate, rs, best, fit);
	if (known)
		best.rate = rate;
	return best;
}
