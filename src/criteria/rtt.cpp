// Root-to-tip regression against the leaves' dates: the distances' and
// dates' groups on each branch's two sides (groups.h) make the residual
// sum of squares a quadratic in the root's place, its vertex clamped to
// the branch and to where the rate is not negative.  The dates are
// scaled by a power of two, so that no sum of them overflows, and the
// figures are made again at the chosen root, in a second pass of centred
// residuals (the scan's cancel on near-perfect fits).  A branch with no
// date on one side is passed over (its score is that of its dated end);
// a known rate makes the score W + g u^2 - 2 R Cov + R^2 Var(t), whose
// vertex is as exact.  Linear time and memory.
#include "criteria/criteria.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "criteria/groups.h"

using namespace moments;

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
	// The root z up c's branch, raw its RSS times n (of n leaves): the
	// best so far if it beats it (the lower c on a tie).  zero: its rate
	// is zero as the limit set it.
	auto take = [&](nid c, double z, double raw, double n, bool zero) {
		if (!std::isfinite(raw) || !std::isfinite(z)) {
			finite = false;
			return;
		}
		double rss = std::max(0.0, raw) / n;
		if (rss < best.score || (rss == best.score && c < best.c)) {
			best.c = c;
			best.z = z;
			best.score = rss;
			atlimit = zero;
		}
	};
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
			take(c, z, b.w + b.g * u * u - 2 * rs * b.cov(z) + rs * rs * mt, b.n, false);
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
		take(c, z, b.w + b.g * u * u - cov * cov / mt, b.n, zero);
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
