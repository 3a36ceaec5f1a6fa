// The general path's run: reader, rooting and writer once per tree of
// the input, one tree in memory at a time; the command line is args.cpp's.
#include "general/run/run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "draw/rttplot.h"
#include "general/criteria/criteria.h"
#include "general/lex/lex.h"
#include "general/nexus/nexus.h"
#include "general/read/nwkread.h"
#include "general/root/reroot.h"
#include "general/tree/gtree.h"
#include "general/write/nwkwrite.h"
#include "names/names.h"
#include "output/output.h"
#include "output/pertree.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The columns of the terminal on fd: its window's, else $COLUMNS, else 80.
int termcolumns(int fd)
{
	struct winsize ws = {};
	if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
		return ws.ws_col;
	const char *e = std::getenv("COLUMNS");
	int k = 0;
	for (const char *p = e ? e : ""; *p >= '0' && *p <= '9' && k <= 10000; p++)
		k = k * 10 + (*p - '0');
	return k > 0 && k <= 10000 ? k : 80;
}

// The raw name of a leaf labelled raw: its TRANSLATE table's name, or the
// label itself where the table does not hold it.
std::string_view tablename(const nametable &tab, std::string_view raw)
{
	if (tab.empty())
		return raw;
	// Most tokens are unquoted: their text is their value.
	std::string quoted;
	std::string_view value = raw;
	if (!raw.empty() && raw[0] == '\'') {
		quoted = unquote(raw);
		value = quoted;
	}
	auto e = std::lower_bound(tab.begin(), tab.end(), value,
				  [](const auto &p, std::string_view x) { return p.first < x; });
	return e != tab.end() && e->first == value ? std::string_view(e->second) : raw;
}

// The leaves of t that the names give, as -o numbers (text order); a name
// no leaf has or several have ends the run at this tree.  Labels go raw
// (a TRANSLATE table's name as the table has it): a quote or an
// underscore tells how they compare.
void treeoutgroup(const gtree &t, const namelist &l, const nametable &tab,
		  std::vector<std::uint64_t> &og)
{
	lookup r = findnames(
		l, t.leaves.size(),
		[&](std::size_t i) { return tablename(tab, t.label(t.leaves[i])); },
		namerule::newick);
	if (r.what != lookup::found)
		t.failtree(lookupmessage(r));
	og.assign(r.leaves.begin(), r.leaves.end());
}

// A label's value as a name is typed for it: unquoted.
std::string labelvalue(std::string_view raw)
{
	return !raw.empty() && raw[0] == '\'' ? unquote(raw) : std::string(raw);
}

// A leaf label of t that another leaf's label stands for too, under the
// lookup's rule (each read with '_' as a blank), or none.  A set of every
// label: made only when a later tree will look the names up.
const char *repeatedlabel(const gtree &t, const nametable &tab, std::string &label)
{
	std::unordered_set<std::string> seen;
	seen.reserve(t.leaves.size());
	for (nid v : t.leaves) {
		std::string_view raw = tablename(tab, t.label(v));
		std::string k = labelvalue(raw);
		std::replace(k.begin(), k.end(), '_', ' ');
		if (!seen.insert(std::move(k)).second) {
			label = raw;
			return label.c_str();
		}
	}
	return nullptr;
}

// The note of a tree rooted on the closest split, on standard error.
void nearnote(const gtree &t, const nearsplit &s, const nametable &tab)
{
	std::string m = "halvorp: " + std::string(t.name) + ": tree " + std::to_string(t.index) +
			": outgroup is not a clade; rooted on the closest split (" +
			std::to_string(s.wrong) + (s.wrong == 1 ? " leaf" : " leaves") +
			" on the wrong side: ";
	for (std::size_t i = 0; i < s.stray.size(); i++)
		m += (i ? ", " : "") + std::string(tablename(tab, t.label(s.stray[i])));
	if (s.wrong > s.stray.size())
		m += " and " + std::to_string(s.wrong - s.stray.size()) + " more";
	m += ")\n";
	std::fwrite(m.data(), 1, m.size(), stderr);
	std::fflush(stderr);
}

// A TRANSLATE table's names on t's leaves while it lives: what the
// figures, the dates and the drawing name leaves by, where the tree's
// text keeps its tokens.
class tablenames {
public:
	tablenames(gtree &t, const nametable &tab, std::vector<std::string> &room)
		: t_(t), room_(room), on_(!tab.empty())
	{
		if (!on_)
			return;
		room_.assign(t.size(), {});
		for (nid v : t.leaves)
			room_[v] = tablename(tab, t.label(v));
		std::swap(t_.names, room_);
	}
	~tablenames()
	{
		if (on_)
			std::swap(t_.names, room_);
	}
	tablenames(const tablenames &) = delete;
	tablenames &operator=(const tablenames &) = delete;

private:
	gtree &t_;
	std::vector<std::string> &room_;
	bool on_;
};

// The fit's outputs beyond the figures: --residuals' table and
// --rtt-plot's pictures, each written whole at the end with the others.
// The table has a tree column when the input holds several trees: where
// that is not known at the first tree (a pipe, a Nexus file), its rows
// wait in memory for the second tree or the end.
struct fitouts {
	sink *table = nullptr;
	residualform form;
	bool headed = false;          // the header is out
	bool holding = false;         // tree 1's rows are in held
	std::string held;
	std::unique_ptr<sink> plot;   // --rtt-plot's one picture
	std::vector<std::unique_ptr<sink>> plots;   // or one a tree

	// The header, and held's rows after it (with tree 1's number when
	// several).
	void release(bool several)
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

	// t's rows; more: whether trees follow t (1, 0, -1 for not known).
	void rows(const gtree &t, const leaffit &fit, const leafdates *dates,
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

	// At the end: the header of a table that has none yet.
	void finish(std::size_t trees)
	{
		if (table && !headed)
			release(trees > 1);
	}
};

// The picture of t's fit: its dated leaves (all: the dates as read),
// those --clock-filter left out (left) ringed, those far out at the end
// (by the residuals of used, the fit's dates) marked, the first dozen
// named.
void fitpicture(const gtree &t, const critroot &cr, const leaffit &fit, const leafdates &all,
		const leafdates &used, const std::vector<std::size_t> &left, std::size_t undated, sink &to)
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
	drawrttplot(p, [&](std::string_view s) { to.put(s); });
}

// The regression of t on the dates, with --clock-filter's second fit,
// its notes (after the figures' line) into notes, and its residuals and
// picture.  last: as for byfigures.
critroot byregression(gtree &t, nwkargs &n, fitouts &fo, int more, bool last,
		      std::vector<std::string> &notes)
{
	datenotes dn;
	leafdates d = treedates(t, n.dates, &dn);
	notes = datenotelines(t, n.dates, dn);
	// exchanged, not assigned: an empty value assigned would keep the
	// names' room
	if (last)
		std::exchange(n.dates, datefile{});
	const critopts &o = n.crit;
	bool picture = !n.rttplot.empty();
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
		sink *to = fo.plot.get();
		if (!to) {
			std::string name = picturename(n.rttplot, t.index);
			refusepicture(n, name, "--rtt-plot");
			fo.plots.push_back(std::make_unique<sink>(name));
			to = fo.plots.back().get();
		}
		fitpicture(t, cr, fit, d, left.empty() ? d : kept, left, dn.undated, *to);
		// A picture a tree finished at once (its descriptor and buffer
		// given back), put in place with the other outputs.
		if (to != fo.plot.get())
			to->finish();
	}
	return cr;
}

// Roots t by a criterion, with its figures on standard error and
// as a row of the report; leaves named through tab.
// last: no tree follows, so the dates file's names and dates, kept for
// later trees, go before the scan (16 MiB of the peak at 10^6 leaves).
// more: whether trees follow (1, 0, -1 for not known).
rootplace byfigures(gtree &t, const nametable &tab, std::vector<std::string> &room, nwkargs &n,
		    sink *report, fitouts &fo, int more, bool last)
{
	tablenames bytable(t, tab, room);
	method m = n.crit.m;
	if (fo.plot && (t.index > 1 || more > 0))
		complain(onepicture("--rtt-plot", n.rttplot, t.name, -1));
	critcheck(t, m);
	critroot cr;
	std::vector<std::string> notes;
	if (m == method::rtt) {
		cr = byregression(t, n, fo, more, last, notes);
	} else {
		cr = m == method::minvar ? minvarroot(t) : madroot(t, n.crit);
		if (fo.table) {
			leaffit fit;
			rootdistances(t, cr.c, cr.z, fit.dist);
			fo.rows(t, fit, nullptr, {}, more);
		}
	}
	std::string at = "halvorp: " + std::string(t.name) + ": tree " + std::to_string(t.index) + ": ";
	std::string line = at + critline(t, m, cr) + "\n", note = critnote(m, cr);
	if (!note.empty())
		line += at + note + "\n";
	for (const std::string &k : notes)
		line += at + k + "\n";
	std::fputs(line.c_str(), stderr);
	if (report)
		report->put(critrow(t, m, cr) + "\n");
	return critplace(t, cr);
}

// The midpoint's root as a point on a branch record, for the residuals.
void midpointrows(gtree &t, const nametable &tab, std::vector<std::string> &room, const rootplace &p,
		  fitouts &fo, int more)
{
	tablenames bytable(t, tab, room);
	nid c = t.par[p.a] == p.b ? p.a : p.b;
	double z = p.pos.value_or(0);
	leaffit fit;
	rootdistances(t, c, c == p.a ? z : t.length(c) - z, fit.dist);
	fo.rows(t, fit, nullptr, {}, more);
}

// What each tree goes through, from either reader: the outgroup's
// leaves, the rooting, and the drawings.  Without -u the text drawing
// takes the tree text's place.
struct steps {
	nwkargs &n;
	sink *svg;       // --svg's one picture, or null
	bool pictures;   // --svg's name holds %d: a picture a tree, in pics
	std::vector<std::unique_ptr<sink>> pics;
	sink *report;    // --report's table
	fitouts &fits;   // --residuals and --rtt-plot
	int follows = -1;   // whether trees follow this one: 1, 0, -1 not known
	bool midpoint;   // no outgroup given
	bool text;       // the trees' text is written
	rooter ro;
	rtree r;
	parseopts po;
	std::vector<std::string> names;   // a TRANSLATE table's names, per node
	std::vector<std::size_t> left;    // the trees left out (--keep-going)
	namelist first;                   // -o's leaves by name in the first tree
	bool named = false;               // first holds every -o leaf
	std::string repeated;             // the first tree's label given twice
	bool numbers() const { return !midpoint && !n.byname; }
	std::size_t drawn = 0;            // text drawings written
	// Whether the input holds more than one tree (-1: not known yet),
	// and how many (-1: not known): each text drawing of several is
	// headed by its tree's number, of how many where that is known, and
	// its name.
	int several = -1;
	long long total = -1;
	// A drawing held until the next tree or the end tells whether it is
	// one of several, where nothing else can: a Nexus stream's first.
	std::unique_ptr<drawtree> held;
	std::string heldname;
	std::size_t heldindex = 0;

	steps(nwkargs &args, sink *picture, sink *table, fitouts &fo)
		: n(args), svg(picture), pictures(!n.svg.empty() && pertree(n.svg)), report(table), fits(fo),
		  midpoint(n.outgroup.empty() && !n.byname),
		  text(!n.draw || !n.ufile.empty())
	{
		// The midpoint adds lengths, and has its first pass made by the
		// parse.
		po.values = midpoint;
		po.ways = midpoint && n.crit.m == method::midpoint ? ro.ways() : nullptr;
	}

	void leaveout(const std::string &msg, std::size_t index)
	{
		std::string m = "halvorp: " + msg + " (left out)\n";
		std::fwrite(m.data(), 1, m.size(), stderr);
		std::fflush(stderr);
		left.push_back(index);
	}

	// -o numbers are leaves of the first tree: a later tree's leaves are
	// in another order, so its outgroup is the same names, looked up.
	// more: whether a later tree follows (1), not (0), or is not known
	// yet (-1: the first tree's repeated labels are refused at the
	// second).  Names that do not tell the leaves apart are refused.
	void firsttree(gtree &t, const nametable &tab, int more)
	{
		if (t.index > 1) {
			if (!repeated.empty())
				refuse(t.name);
			if (!named)
				complain(std::string(t.name) + ": tree " + std::to_string(t.index) +
					 ": -o names leaves of the first tree, which was left out");
			return;
		}
		if (!more)
			return;
		std::string label;
		if (repeatedlabel(t, tab, label)) {
			repeated = label.empty() ? "''" : label;
			if (more > 0)
				refuse(t.name);
		}
		for (std::uint64_t x : n.outgroup) {
			if (x < 1 || x > t.leaves.size())
				return;
			first.add(labelvalue(tablename(tab, t.label(t.leaves[x - 1]))));
		}
		named = true;
	}

	[[noreturn]] void refuse(std::string_view name)
	{
		complain(std::string(name) + ": tree 1: leaf label " + repeated +
			 " is not unique, and -o with several trees takes the first tree's " +
			 "leaves by name: give the outgroup by name (--outgroup)");
	}

	// False for a tree left out: under --keep-going a tree that cannot be
	// rooted is left out, its message said here; the text's faults still
	// end the run.
	// last: no tree follows, for certain.
	bool root(gtree &t, const nametable &tab = {}, int more = -1, bool last = false)
	{
		if (svg && t.index > 1)
			complain(onepicture(t.name, -1));
		bool later = numbers() && t.index > 1;
		if (numbers())
			firsttree(t, tab, more);
		nearsplit near;
		rootplace p;
		t.leaveout = n.keepgoing;
		try {
			if (n.byname || later)
				treeoutgroup(t, later ? first : n.names, tab, n.outgroup);
			p = !midpoint ? ro.outgroup(t, n.outgroup, n.closest ? &near : nullptr)
			    : n.crit.m == method::midpoint ? ro.midpoint(t)
							   : byfigures(t, tab, names, n, report, fits, follows, last);
			if (midpoint && n.crit.m == method::midpoint && fits.table)
				midpointrows(t, tab, names, p, fits, follows);
		} catch (const leftout &e) {
			leaveout(e.msg, t.index);
			return false;
		}
		t.leaveout = false;
		// A picture's name checked before its tree's text is written.
		if (pictures)
			refusepicture(n, picturename(n.svg, t.index));
		if (near.wrong)
			nearnote(t, near, tab);
		r.set(t, p.a, p.b);
		r.mid = p.pos;
		r.ends = p.ends;
		return true;
	}

	// After the outputs are in place: the trees left out, if any, end the
	// run with status 1.
	void finish(const std::string &name, std::size_t trees)
	{
		if (left.empty())
			return;
		std::string m = name + ": " + std::to_string(left.size()) + " of " +
				std::to_string(trees) + (trees == 1 ? " tree" : " trees") + " left out:";
		for (std::size_t i = 0; i < left.size(); i++)
			m += (i ? ", " : " ") + std::to_string(left[i]);
		complain(m);
	}

	// What several trees are: told by what follows the first drawn.
	void count(long long more, std::size_t index)
	{
		several = index > 1 || more != 0;
		if (more >= 0)
			total = static_cast<long long>(index) + more;
	}

	// The drawing names the leaves through the table, which the tree's
	// text keeps as tokens.  name: the tree's, for the heading.
	void draw(gtree &t, const nametable &tab = {}, std::string_view name = {})
	{
		if (!n.draw && !svg && !pictures)
			return;
		drawtree d = [&] {
			tablenames bytable(t, tab, names);
			return drawnewick(r, n.w, n.drawlabel);
		}();
		if (svg)
			svg->put(drawsvg(d));
		if (pictures) {
			// Finished at once (its descriptor and buffer given back),
			// put in place with the other outputs.
			pics.push_back(std::make_unique<sink>(picturename(n.svg, t.index)));
			pics.back()->put(drawsvg(d));
			pics.back()->finish();
		}
		if (n.draw) {
			if (several < 0 && t.index > 1)
				several = 1;
			if (several < 0) {
				held = std::make_unique<drawtree>(std::move(d));
				heldname = name;
				heldindex = t.index;
			} else {
				puttext(d, t.index, name);
			}
		}
	}

	// Several trees for --svg's one picture: the message, which shows how
	// to have a picture a tree.  trees: how many, where known (else -1).
	std::string onepicture(std::string_view input, long long trees) const
	{
		return ::onepicture("--svg", n.svg, input, trees);
	}

	// The held drawing, now that what follows is known.
	void release(bool more)
	{
		if (!held)
			return;
		several = more;
		std::unique_ptr<drawtree> d = std::move(held);
		puttext(*d, heldindex, heldname);
	}

	void puttext(const drawtree &d, std::size_t index, std::string_view name)
	{
		std::string title;
		if (several > 0) {
			title = "tree " + std::to_string(index);
			if (total >= 0)
				title += " of " + std::to_string(total);
			if (!name.empty())
				title += ": " + std::string(name);
		}
		// One blank line between the drawings of several trees.
		std::string s = drawtext(d, n.style, title);
		if (drawn++)
			putout(stdout, "standard output", "\n", 1);
		putout(stdout, "standard output", s.data(), s.size());
		flushout(stdout, "standard output");
	}
};

// Standard output carries trees only: running out of memory is a message
// on standard error like any other.
[[noreturn]] void outofmemory(const std::string &name, std::size_t tree)
{
	complain(name + ": tree " + std::to_string(tree) + ": out of memory");
}

// What a run read: the input's name and its number of trees.
struct readout {
	std::string name;
	std::size_t trees;
};

// Reads, roots and writes each tree in turn: memory holds one tree.
readout newickrun(nwkargs &n, std::FILE *opened, std::string_view head, sink &out, steps &s)
{
	nwkreader in(n.input, s.po, maxtext, opened, head);
	gtree t;
	// The reader counts a tree once it is read: the one it reads is one more.
	bool reading = true;
	// A fault at a place of the text ends the run (the rest of the text
	// cannot be trusted); under --keep-going one of the whole tree (too
	// few leaves) leaves that tree out.
	auto next = [&] {
		reading = true;
		treefault f;
		got g;
		while ((g = in.next(t, f)) == got::fault) {
			if (!n.keepgoing || f.off != treefault::whole)
				complain(t.where(f));
			s.leaveout(t.where(f), in.trees());
		}
		reading = false;
		return g == got::tree;
	};
	try {
		while (next()) {
			// -o asks whether a second tree follows (the first tree's
			// labels are then checked before it is written), and rtt
			// on a regular file, whose end is seen without waiting.
			// --svg's one picture: refused before anything is written
			// when more trees follow.
			// So is --rtt-plot's.
			if ((s.svg || s.fits.plot) && t.index == 1) {
				long long left = in.left();
				if (left > 0 || (left < 0 && in.follows() != 0))
					complain(s.svg ? s.onepicture(in.name(), left > 0 ? left + 1 : -1)
						       : onepicture("--rtt-plot", n.rttplot, in.name(),
								    left > 0 ? left + 1 : -1));
			}
			bool first = s.numbers() && t.index == 1;
			bool dated = n.crit.m == method::rtt && in.regular();
			int more = first || dated ? in.follows() : -1;
			// The residuals take a tree column for several trees: a
			// regular file's are counted.
			if (t.index == 1 && s.fits.table && in.regular())
				if (long long left = in.left(); left >= 0)
					more = left > 0;
			s.follows = more;
			if (!s.root(t, {}, first ? more : 0, dated && more == 0))
				continue;
			if (s.text) {
				writetree(s.r, n.w, out);
				out.endtree();
			}
			// Whether other trees follow, and how many, before the first
			// drawing: a regular file's are counted, a stream's end
			// waited for.
			if (n.draw && s.several < 0) {
				long long left = in.left();
				if (left < 0)
					left = in.follows() == 0 ? 0 : in.left();
				s.count(left, t.index);
			}
			s.draw(t, {}, labelvalue(t.label(gtree::top)));
		}
	} catch (const std::bad_alloc &) {
		outofmemory(in.name(), in.trees() + reading);
	} catch (const std::length_error &) {
		outofmemory(in.name(), in.trees() + reading);
	}
	return {in.name(), in.trees()};
}

// The piece's text from byte from, its rooting comment [&R] (in place of
// the one there, else before the tree).  Standard output gets the text in
// the sink's blocks: a flush at each statement's end cost 40% of a run
// over 10,000 trees of 100 leaves through a pipe.
void echo(const nexpiece &p, std::size_t from, sink &out)
{
	if (p.mark == std::string_view::npos) {
		out.put(p.text.substr(from));
		if (p.tree)
			out.put("[&R] ");
		return;
	}
	out.put(p.text.substr(from, p.mark - from));
	out.put("[&R]");
	out.put(p.text.substr(p.mark + 4));
}

// A tree left out is not written: its statement goes, and with it the
// line it stood on when it had one of its own.  The text before it ends
// where the statement's indent starts; from is where the piece's own
// text starts.  ownline: the statement started a line.
std::size_t beforeleftout(const nexpiece &p, std::size_t from, bool &ownline)
{
	std::size_t i = p.stmt;
	while (i > from && (p.text[i - 1] == ' ' || p.text[i - 1] == '\t'))
		i--;
	ownline = i > 0 && p.text[i - 1] == '\n';
	return i;
}

// Where the piece after a tree left out starts: past that tree's ';'
// (the piece's first byte), and past the rest of the line when the
// statement had a line of its own and nothing follows it there.
std::size_t pastleftout(std::string_view text, bool ownline)
{
	if (!ownline)
		return 1;
	std::size_t e = text.find_first_not_of(" \t\r", 1);
	return e == std::string_view::npos ? text.size() : text[e] == '\n' ? e + 1 : 1;
}

// The same over a Nexus file: every byte but each tree's Newick and its
// rooting comment is echoed as it stands, and a tree left out is not
// written at all.
readout nexusrun(nwkargs &n, std::FILE *opened, std::string_view head, sink &out, steps &s)
{
	nexreader in(n.input.empty() ? "-" : n.input, opened, head);
	gtree t;
	nexpiece p;
	parseopts po = s.po;
	po.name = in.name();
	bool dropped = false, ownline = false;   // the last tree was left out, and how it stood
	// A regular file's trees are counted for the drawings' headings
	// before the run; a stream's first drawing waits for what follows.
	// And so are they for --rtt-plot's one picture and the residuals'
	// tree column.
	if ((n.draw || s.svg || s.fits.plot || s.fits.table) && !n.input.empty() && n.input != "-")
		if (long long k = nexreader::count(n.input); k >= 0) {
			if (s.svg && k > 1)
				complain(s.onepicture(in.name(), k));
			if (s.fits.plot && k > 1)
				complain(onepicture("--rtt-plot", n.rttplot, in.name(), k));
			s.count(k - 1, 1);
			s.follows = k > 1;
		}
	try {
		for (;;) {
			bool more;
			try {
				more = in.next(p);
			} catch (...) {
				s.release(false);
				throw;
			}
			if (!more || p.tree)
				s.release(more);
			std::size_t from = dropped ? pastleftout(p.text, ownline) : 0;
			dropped = false;
			if (!more || !p.tree) {
				if (s.text)
					out.put(p.text.substr(from));
				if (!more)
					break;
				continue;
			}
			po.index = p.index;
			treefault f = parse(std::string_view(p.tree, p.n), p.line, p.col, t, po);
			if (f && (!n.keepgoing || f.off != treefault::whole))
				complain(t.where(f));
			if (f)
				s.leaveout(t.where(f), p.index);
			if (f || !s.root(t, in.table())) {
				std::size_t cut = beforeleftout(p, from, ownline);
				if (s.text)
					out.put(p.text.substr(from, cut - from));
				dropped = true;
				continue;
			}
			if (s.text) {
				echo(p, from, out);
				writebody(s.r, n.w, out);
				writeend(s.r, n.w, out);
			}
			std::string_view name = p.text.substr(p.name, p.namelen);
			s.draw(t, in.table(), labelvalue(name));
		}
	} catch (const std::bad_alloc &) {
		outofmemory(in.name(), in.trees() + (p.tree ? 0 : 1));
	} catch (const std::length_error &) {
		outofmemory(in.name(), in.trees() + (p.tree ? 0 : 1));
	}
	return {in.name(), in.trees()};
}

} // namespace

void rungeneral(int argc, char **argv, sniffed &input)
{
	nwkargs n = nwkcommand(argc, argv);
	// The input looked at is the one the command line names.
	bool same = n.input.empty() ? !input.path && input.fd == 0
				    : input.path && n.input == input.path;
	std::FILE *opened = same ? input.take() : nullptr;
	std::string_view head = same ? std::string_view(input.head) : std::string_view();
	sink out(n.ufile);
	// The picture, like -u, is written whole or not at all.
	std::unique_ptr<sink> svg =
		n.svg.empty() || pertree(n.svg) ? nullptr : std::make_unique<sink>(n.svg);
	// The figures' table, like -u, written whole or not at all.
	std::unique_ptr<sink> report = n.report.empty() ? nullptr : std::make_unique<sink>(n.report);
	if (report)
		report->put(critheader(n.crit.m) + "\n");
	// The residuals and the picture of one tree, likewise.
	std::unique_ptr<sink> residuals = n.residuals.empty() ? nullptr : std::make_unique<sink>(n.residuals);
	fitouts fo;
	fo.table = residuals.get();
	fo.form.dates = n.crit.m == method::rtt;
	fo.form.filter = n.crit.filter > 0;
	if (!n.rttplot.empty() && !pertree(n.rttplot))
		fo.plot = std::make_unique<sink>(n.rttplot);
	n.crit.progress = n.crit.m == method::mad && ::isatty(2);
	if (n.crit.progress)
		n.crit.columns = termcolumns(2);
	steps s(n, svg.get(), report.get(), fo);
	readout got = same && input.what == informat::nexus ? nexusrun(n, opened, head, out, s)
							  : newickrun(n, opened, head, out, s);
	fo.finish(got.trees);
	// All in place, or none.
	std::vector<sink *> outputs = {&out, svg.get(), report.get(), residuals.get(), fo.plot.get()};
	for (const auto &p : s.pics)
		outputs.push_back(p.get());
	for (const std::unique_ptr<sink> &p : fo.plots)
		outputs.push_back(p.get());
	commitall(outputs);
	s.finish(got.name, got.trees);
}
