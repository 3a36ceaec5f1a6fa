// The regression's outputs beyond its figures: --clock-filter's second
// fit, the --residuals table (a tree's rows held only while it is not
// known whether trees follow) and the --rtt-plot picture.  Linear in the
// leaves, the filter's quartiles by selection.
#include "run/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "drawing/rttplot.h"
#include "formats/newick/lex.h"

void fitouts::release(bool several)
{
	form.tree = several;
	table->put(residualheader(form));
	headed = true;
	if (holding && several) {
		for (std::size_t at = 0; at < held.size();) {
			std::size_t e = held.find('\n', at) + 1;
			table->put("1\t");
			table->put(std::string_view(held).substr(at, e - at));
			at = e;
		}
	} else if (holding) {
		table->put(held);
	}
	std::exchange(held, std::string());
	holding = false;
}

void fitouts::rows(const gtree &t, const leaffit &fit, const leafdates *dates,
		   const std::vector<std::size_t> &left, int more)
{
	if (holding)
		release(true);
	if (!headed && (t.index > 1 || more >= 0))
		release(t.index > 1 || more > 0);
	if (!headed) {
		holding = true;
		residualrows(t, form, fit, dates, left, [&](std::string_view s) { held.append(s); });
		return;
	}
	residualrows(t, form, fit, dates, left, [&](std::string_view s) { table->put(s); });
}

void fitouts::finish(std::size_t trees)
{
	if (table && !headed)
		release(trees > 1);
}

namespace {

// The picture of t's fit: its dated leaves (all: the dates as read),
// those --clock-filter left out (left) ringed, those far out at the end
// (by the residuals of used, the fit's dates) marked, the first dozen
// named.
void fitpicture(const gtree &t, const critroot &cr, const leaffit &fit, const leafdates &all,
		const leafdates &used, const std::vector<std::size_t> &left, std::size_t undated,
		unsigned threads, halvorp::sink &to)
{
	rttplot p;
	p.title = std::string(t.name) + ", tree " + std::to_string(t.index);
	farleaves far = farout(fit, used, all, p.farby);
	p.far = far.leaves;
	if (!left.empty()) {
		p.left.assign(all.size(), 0);
		for (std::size_t i : left)
			p.left[i] = 1;
	}
	// Named: those far out and those left out, the farthest first.
	std::vector<std::size_t> both;
	std::set_union(far.leaves.begin(), far.leaves.end(), left.begin(), left.end(),
		       std::back_inserter(both));
	std::vector<std::pair<double, std::size_t>> by;
	for (std::size_t i : both)
		by.push_back({-std::fabs(fit.residual(i, all[i]) - far.median), i});
	std::sort(by.begin(), by.end());
	constexpr std::size_t named = 12;
	for (std::size_t k = 0; k < by.size() && k < named; k++) {
		std::size_t i = by[k].second;
		p.named.push_back(i);
		p.names.push_back(unquote(t.label(t.leaves[i])));
	}
	p.rate = cr.rate;
	p.tmean = std::ldexp(fit.tmean, fit.e);
	p.dmean = fit.dmean;
	p.given = cr.given;
	p.nodate = cr.nodate;
	p.rootdate = cr.rootdate;
	p.r2 = cr.r2;
	p.fitted = cr.dated;
	p.undated = undated;
	p.date = all;
	p.dist = fit.dist;
	p.threads = threads;
	drawrttplot(p, [&](std::string_view s) { to.put(s); });
}

} // namespace

critroot byregression(gtree &t, runsets &s, fitouts &fo, int more, bool last,
		      std::vector<std::string> &notes)
{
	const datefile &dates = s.rq.dates->f;
	datenotes dn;
	leafdates d = treedates(t, dates, &dn, s.rq.threads);
	notes = datenotelines(t, dates, dn);
	if (last)
		s.rq.dates.reset();
	const critopts &o = s.crit;
	const halvorp::outputs &out = s.out;
	bool picture = out.rttplot || out.rttplots;
	leaffit fit;
	bool wantfit = fo.table || picture || o.filter > 0;
	critroot cr = rttroot(t, d, o.negrate, o.rate, wantfit ? &fit : nullptr);
	std::vector<std::size_t> left;
	leafdates kept;
	if (o.filter > 0) {
		left = farout(fit, d, d, o.filter).leaves;
		char k[40];
		std::snprintf(k, sizeof k, "%g", o.filter);
		std::string by = "--clock-filter " + std::string(k);
		if (!left.empty()) {
			kept = d;
			for (std::size_t i : left)
				kept[i] = NAN;
			if (d.size() - dn.undated - left.size() < 3)
				t.failtree(by + " leaves fewer than three dated leaves in the fit");
			if (!vary(kept))
				t.failtree(by + " leaves dates that do not vary: a rate cannot be fitted");
			cr = rttroot(t, kept, o.negrate, o.rate, &fit);
			std::string m = std::to_string(left.size()) + (left.size() == 1 ? " leaf" : " leaves") +
					" left out of the fit by " + by + ", " +
					(left.size() == 1 ? "its residual" : "their residuals") + " beyond " +
					std::string(k) + " interquartile ranges from the median: ";
			for (std::size_t j = 0; j < left.size() && j < maxlisted; j++)
				m += (j ? ", " : "") + leafname(t, left[j]);
			if (left.size() > maxlisted)
				m += " and " + std::to_string(left.size() - maxlisted) + " more";
			notes.push_back(std::move(m));
		}
	}
	if (fo.table)
		fo.rows(t, fit, &d, left, more);
	if (picture) {
		// One a tree: whole at once, and closed.
		halvorp::sink *to = out.rttplot;
		if (!to) {
			out.rttplots->check(t.index);
			to = &out.rttplots->open(t.index);
		}
		fitpicture(t, cr, fit, d, left.empty() ? d : kept, left, dn.undated, s.rq.threads, *to);
		if (!out.rttplot)
			out.rttplots->close(t.index);
	}
	return cr;
}
