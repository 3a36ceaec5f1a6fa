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
#include <vector>

namespace {

// A group of leaves: count, mean distance, mean date and the centred sums
// of squares and of products.
struct group {
	double k = 0, mu = 0, tau = 0, m2 = 0, mt = 0, cdt = 0;
};

group shifted(group g, double by)
{
	g.mu += by;
	return g;
}

group merged(const group &a, const group &b)
{
	double n = a.k + b.k;
	if (a.k == 0)
		return b;
	if (b.k == 0)
		return a;
	double d = b.mu - a.mu, dt = b.tau - a.tau, f = a.k * b.k / n;
	group g;
	g.k = n;
	g.mu = a.mu + d * (b.k / n);
	g.tau = a.tau + dt * (b.k / n);
	g.m2 = a.m2 + b.m2 + d * d * f;
	g.mt = a.mt + b.mt + dt * dt * f;
	g.cdt = a.cdt + b.cdt + d * dt * f;
	return g;
}

// Each node's group below it (down) and outside it (up), from itself.
struct sides {
	std::vector<group> down, up;
	sides(const gtree &t, const leafdates *dates)
	{
		std::size_t n = t.size();
		down.assign(n, group{});
		up.assign(n, group{});
		std::size_t leaf = t.leaves.size();
		for (nid v = static_cast<nid>(n); v-- > 0;) {
			if (t.isleaf(v)) {
				leaf--;
				assert(t.leaves[leaf] == v);
				down[v].k = 1;
				down[v].tau = dates ? (*dates)[leaf] : 0;
			}
			if (v != gtree::top)
				down[t.par[v]] = merged(down[t.par[v]], shifted(down[v], t.length(v)));
		}
		std::vector<nid> kids;
		std::vector<group> suffix;
		for (nid p = 0; p < n; p++) {
			if (t.isleaf(p))
				continue;
			kids.clear();
			for (nid c = t.kid(p); c != nonode; c = t.sib[c])
				kids.push_back(c);
			suffix.assign(kids.size() + 1, group{});
			for (std::size_t i = kids.size(); i-- > 0;)
				suffix[i] = merged(shifted(down[kids[i]], t.length(kids[i])), suffix[i + 1]);
			group before = up[p];
			for (std::size_t i = 0; i < kids.size(); i++) {
				nid c = kids[i];
				up[c] = shifted(merged(before, suffix[i + 1]), t.length(c));
				before = merged(before, shifted(down[c], t.length(c)));
			}
		}
	}
};

// One branch's two sides, as the quadratics in z of the criteria: with
// u = mu_S - mu_S' + 2z and g = k k' / n, n Var(d) = W + g u^2 and
// n Cov(d, t) = C + g u T.
struct branch {
	double n, g, delta, w, cw, tdiff, mtw;
	branch(const group &s, const group &o)
	{
		n = s.k + o.k;
		g = s.k * o.k / n;
		delta = s.mu - o.mu;
		w = s.m2 + o.m2;
		cw = s.cdt + o.cdt;
		tdiff = s.tau - o.tau;
		mtw = s.mt + o.mt;
	}
	double var(double z) const
	{
		double u = delta + 2 * z;
		return (w + g * u * u) / n;
	}
	double mean(const group &s, const group &o, double z) const
	{
		return (s.k * (s.mu + z) + o.k * (o.mu - z)) / n;
	}
};

} // namespace

critroot minvarroot(const gtree &t)
{
	sides s(t, nullptr);
	critroot best;
	best.score = HUGE_VAL;
	for (nid c = 1; c < t.size(); c++) {
		branch b(s.down[c], s.up[c]);
		double l = t.length(c);
		double z = std::clamp(-b.delta / 2, 0.0, l);
		double v = b.var(z);
		if (v < best.score) {
			best.c = c;
			best.z = z;
			best.score = v;
		}
	}
	if (best.c == nonode || !std::isfinite(best.score))
		t.failtree("the root-to-tip variance is no finite number (the lengths are too large)");
	onnode(t, best);
	return best;
}

critroot rttroot(const gtree &t, const leafdates &dates, bool negrate)
{
	sides s(t, &dates);
	const group &all = merged(s.down[gtree::top], group{});
	double mt = all.mt;   // n Var(t)
	assert(mt > 0);
	critroot best;
	best.score = HUGE_VAL;
	double bestu = 0;
	for (nid c = 1; c < t.size(); c++) {
		branch b(s.down[c], s.up[c]);
		double l = t.length(c);
		// z's range, less where the rate (cw + g u T) / mt is negative:
		// u = delta + 2z, so the rate is linear in z.
		double lo = 0, hi = l;
		double r0 = b.cw + b.g * b.tdiff * b.delta, r1 = 2 * b.g * b.tdiff;
		if (!negrate) {
			if (r1 > 0)
				lo = std::max(lo, -r0 / r1);
			else if (r1 < 0)
				hi = std::min(hi, -r0 / r1);
			else if (r0 < 0)
				continue;
			if (lo > hi)
				continue;
		}
		// RSS(u) = W + g u^2 - (cw + g u T)^2 / mt, convex in u; its
		// vertex u = T cw / (mt - g T^2), mt - g T^2 being the dates'
		// spread within the sides.  None: RSS does not depend on u.
		double within = b.mtw;
		double z = within > 0 ? (b.tdiff * b.cw / within - b.delta) / 2 : -b.delta / 2;
		z = std::clamp(z, lo, hi);
		double u = b.delta + 2 * z, cov = b.cw + b.g * u * b.tdiff;
		double rss = std::max(0.0, b.w + b.g * u * u - cov * cov / mt) / b.n;
		if (rss < best.score) {
			best.c = c;
			best.z = z;
			best.score = rss;
			bestu = u;
		}
	}
	(void)bestu;
	if (best.c == nonode)
		t.failtree("no root gives a rate of zero or more (--allow-negative-rate admits one)");
	if (!std::isfinite(best.score))
		t.failtree("the residuals are no finite number (the lengths are too large)");
	onnode(t, best);
	branch b(s.down[best.c], s.up[best.c]);
	double u = b.delta + 2 * best.z, cov = b.cw + b.g * u * b.tdiff;
	double vd = b.var(best.z) * b.n;
	best.rate = cov / mt;
	best.rootdate = all.tau - b.mean(s.down[best.c], s.up[best.c], best.z) / best.rate;
	best.r2 = vd > 0 ? cov * cov / (vd * mt) : 0;
	best.rms = std::sqrt(best.score);
	return best;
}
