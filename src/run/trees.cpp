// What each tree of a run goes through: the outgroup's leaves looked up
// (a hash of the names, linear in the leaves), the rooting, a criterion's
// figures, the drawings, and its result handed on.  Linear in the tree,
// but for MAD's scan.
#include "run/run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "formats/newick/lex.h"
#include "run/fault.h"

namespace {

// The leaves of t that the names give, as -o numbers (text order); a name
// no leaf has or several have ends the run at this tree.  Labels go raw
// (a TRANSLATE table's name as the table has it): a quote or an
// underscore tells how they compare.
void treeoutgroup(const gtree &t, nameview l, const nametable &tab, unsigned threads,
		  std::vector<std::uint64_t> &og)
{
	lookup r = findnames(
		l, t.leaves.size(), [&](std::size_t i) { return tablename(tab, t.label(t.leaves[i])); },
		namerule::newick, unknown::fault, threads);
	if (r.what != lookup::found)
		t.failtree(lookupmessage(r));
	og.assign(r.leaves.begin(), r.leaves.end());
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
		std::string k = unquote(raw);
		std::replace(k.begin(), k.end(), '_', ' ');
		if (!seen.insert(std::move(k)).second) {
			label = raw;
			return label.c_str();
		}
	}
	return nullptr;
}

// The note of a tree rooted on the closest split.
std::string nearnote(const gtree &t, const nearsplit &s, const nametable &tab)
{
	std::string m = std::string(t.name) + ": tree " + std::to_string(t.index) +
			": outgroup is not a clade; rooted on the closest split (" +
			std::to_string(s.wrong) + (s.wrong == 1 ? " leaf" : " leaves") +
			" on the wrong side: ";
	for (std::size_t i = 0; i < s.stray.size(); i++)
		m += (i ? ", " : "") + std::string(tablename(tab, t.label(s.stray[i])));
	if (s.wrong > s.stray.size())
		m += " and " + std::to_string(s.wrong - s.stray.size()) + " more";
	return m + ")";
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

// A criterion's figures as numbers.
halvorp::figures figuresof(const gtree &t, method m, const critroot &cr)
{
	halvorp::figures f;
	f.method = critname(m);
	for (const critfigure &k : critfigures(m, cr))
		f.values.emplace_back(k.key, k.none ? std::nullopt : std::optional<double>(k.v));
	f.branch = critbranch(t, cr.c, cr.z, f.x);
	return f;
}

} // namespace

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

runsets::runsets(halvorp::request r, const halvorp::outputs &o) : rq(std::move(r)), out(o), names(rq.outgroup)
{
	w.nobranch = rq.nobranch;
	w.names = rq.names;
	w.name = rq.shortnames;
	w.low = rq.low;
	w.lowlimit = rq.lowlimit;
	w.binary = rq.binary;
	w.mark = rq.mark;
	style.width = rq.width;
	style.ascii = rq.ascii;
	crit.m = rq.method;
	crit.negrate = rq.negativerate;
	crit.rate = rq.rate;
	crit.filter = rq.clockfilter;
	crit.threads = rq.threads;
	crit.progress = rq.onprogress;
	byname = !names.empty();
	bynumber = !byname && !rq.leaves.empty();
	nooutgroup = !byname && !bynumber;
	text = out.trees != nullptr;
}

treesteps::treesteps(runsets &sets, halvorp::result &result) : s(sets), res(result), og(s.rq.leaves)
{
	fits.table = s.out.residuals;
	fits.form.dates = s.crit.m == method::rtt;
	fits.form.filter = s.crit.filter > 0;
	fits.form.threads = s.rq.threads;
	// The midpoint adds lengths, and has its first pass made by the
	// parse.
	po.values = s.nooutgroup;
	po.ways = s.nooutgroup && s.crit.m == method::midpoint ? ro.ways() : nullptr;
	po.prefault = s.rq.threads != 1;
}

void treesteps::tell(std::size_t tree, std::string text)
{
	halvorp::note k{tree, std::move(text)};
	if (s.rq.onnote)
		s.rq.onnote(k);
	else
		res.notes.push_back(std::move(k));
}

void treesteps::leaveout(const halvorp::error &e, std::size_t index)
{
	tell(index, e.text + " (left out)");
	res.leftout.push_back(index);
	if (s.out.each) {
		halvorp::treeresult x;
		x.number = index;
		x.leftout = e.text;
		s.out.each(std::move(x));
	}
}

void treesteps::onepicture(std::string_view input, long long trees) const
{
	throw inputerror(input, ::onepicture("--svg", s.rq.svgname, trees));
}

void treesteps::onertt(std::string_view input, long long trees) const
{
	throw inputerror(input, ::onepicture("--rtt-plot", s.rq.rttplotname, trees));
}

// -o numbers are leaves of the first tree: a later tree's leaves are in
// another order, so its outgroup is the same names, looked up.  more:
// whether a later tree follows (1), not (0), or is not known yet (-1:
// the first tree's repeated labels are refused at the second).  Names
// that do not tell the leaves apart are refused.
void treesteps::firsttree(gtree &t, const nametable &tab, int more)
{
	if (t.index > 1) {
		if (!repeated.empty())
			refuse(t.name);
		if (!named)
			throw treeerror(t.name, t.index,
					"-o names leaves of the first tree, which was left out");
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
	for (std::uint64_t x : s.rq.leaves) {
		if (x < 1 || x > t.leaves.size())
			return;
		first.add(unquote(tablename(tab, t.label(t.leaves[x - 1]))));
	}
	named = true;
}

void treesteps::refuse(std::string_view name)
{
	throw treeerror(name, 1,
			"leaf label " + repeated +
				" is not unique, and -o with several trees takes the first tree's " +
				"leaves by name: give the outgroup by name (--outgroup)");
}

// Roots t by a criterion, with its figures as notes and as a row of the
// report; leaves named through tab.
// last: no tree follows, so the dates, kept for later trees, go before
// the scan (16 MiB of the peak at 10^6 leaves).
// more: whether trees follow (1, 0, -1 for not known).
rootplace treesteps::byfigures(gtree &t, const nametable &tab, int more, bool last)
{
	tablenames bytable(t, tab, names);
	method m = s.crit.m;
	if (s.out.rttplot && (t.index > 1 || more > 0))
		onertt(t.name, -1);
	critcheck(t, m);
	critroot cr;
	std::vector<std::string> notes;
	if (m == method::rtt) {
		cr = byregression(t, s, fits, more, last, notes);
	} else {
		cr = m == method::minvar ? minvarroot(t) : madroot(t, s.crit);
		if (fits.table) {
			leaffit fit;
			rootdistances(t, cr.c, cr.z, fit.dist);
			fits.rows(t, fit, nullptr, {}, more);
		}
	}
	std::string at = std::string(t.name) + ": tree " + std::to_string(t.index) + ": ";
	tell(t.index, at + critline(t, m, cr));
	if (std::string note = critnote(m, cr); !note.empty())
		tell(t.index, at + note);
	for (std::string &k : notes)
		tell(t.index, at + k);
	if (s.out.report) {
		s.out.report->put(critrow(t, m, cr));
		s.out.report->put('\n');
	}
	if (s.out.each)
		now.figures = figuresof(t, m, cr);
	placed = cr;
	return critplace(t, cr);
}

// The midpoint's root as a point on a branch record, for the residuals.
void treesteps::midpointrows(gtree &t, const nametable &tab, const rootplace &p)
{
	tablenames bytable(t, tab, names);
	nid c = t.par[p.a] == p.b ? p.a : p.b;
	double z = p.pos.value_or(0);
	leaffit fit;
	rootdistances(t, c, c == p.a ? z : t.length(c) - z, fit.dist);
	fits.rows(t, fit, nullptr, {}, follows);
}

bool treesteps::root(gtree &t, const nametable &tab, int more, bool last)
{
	const halvorp::outputs &out = s.out;
	if (out.svg && t.index > 1)
		onepicture(t.name, -1);
	now = {};
	now.number = t.index;
	placed = {};
	bool later = s.bynumber && t.index > 1 && !alone;
	if (s.bynumber && !alone)
		firsttree(t, tab, more);
	nearsplit near;
	rootplace p;
	try {
		if (s.byname || later)
			treeoutgroup(t, later ? nameview(first) : nameview(s.names), tab, s.rq.threads, og);
		p = !s.nooutgroup		      ? ro.outgroup(t, og, s.rq.closest ? &near : nullptr)
		    : s.crit.m == method::midpoint ? ro.midpoint(t)
						   : byfigures(t, tab, follows, last);
		if (s.nooutgroup && s.crit.m == method::midpoint && fits.table)
			midpointrows(t, tab, p);
	} catch (const rootfault &e) {
		if (!s.rq.keepgoing)
			throw;
		leaveout(e, t.index);
		return false;
	}
	// A picture's name checked before its tree's text is written.
	if (out.svgs)
		out.svgs->check(t.index);
	if (near.wrong)
		tell(t.index, nearnote(t, near, tab));
	r.set(t, p.a, p.b);
	r.mid = p.pos;
	r.ends = p.ends;
	if (out.each && placed.c == nonode) {
		// The root branch by its lower node, and the root's distance from it.
		nid c = t.par[p.a] == p.b ? p.a : p.b;
		double len = t.length(c);
		double z = p.pos ? (c == p.a ? *p.pos : len - *p.pos)
				 : s.w.binary ? len / 2 : std::numeric_limits<double>::quiet_NaN();
		placed.c = c;
		placed.z = z;
	}
	return true;
}

void treesteps::count(long long more, std::size_t index)
{
	several = index > 1 || more != 0;
	if (more >= 0)
		total = static_cast<long long>(index) + more;
}

// The drawing names the leaves through the table, which the tree's text
// keeps as tokens.
void treesteps::draw(gtree &t, const nametable &tab, std::string_view name)
{
	const halvorp::outputs &out = s.out;
	if (!out.drawings && !out.svg && !out.svgs)
		return;
	drawtree d = [&] {
		tablenames bytable(t, tab, names);
		return drawnewick(r, s.w, s.rq.drawlabel);
	}();
	if (out.svg)
		out.svg->put(drawsvg(d));
	if (out.svgs) {
		// Whole at once, and closed.
		halvorp::sink &to = out.svgs->open(t.index);
		to.put(drawsvg(d));
		out.svgs->close(t.index);
	}
	if (out.drawings) {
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

void treesteps::release(bool more)
{
	if (!held)
		return;
	several = more;
	std::unique_ptr<drawtree> d = std::move(held);
	puttext(*d, heldindex, heldname);
}

void treesteps::puttext(const drawtree &d, std::size_t index, std::string_view name)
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
	halvorp::sink &to = *s.out.drawings;
	if (drawn++)
		to.put('\n');
	to.put(drawtext(d, s.style, title));
	to.endtree();
}

void treesteps::keep(std::string text)
{
	now.newick = std::move(text);
}

void treesteps::done(gtree &t, const nametable &tab, std::string_view name)
{
	if (!s.out.each)
		return;
	now.name = name;
	if (placed.c != nonode) {
		tablenames bytable(t, tab, names);
		now.branch = critbranch(t, placed.c, placed.z, now.x);
	}
	s.out.each(std::move(now));
	now = {};
}

std::string treesteps::summary(const std::string &input, std::size_t trees) const
{
	const std::vector<std::size_t> &left = res.leftout;
	if (left.empty())
		return {};
	std::string m = input + ": " + std::to_string(left.size()) + " of " + std::to_string(trees) +
			(trees == 1 ? " tree" : " trees") + " left out:";
	for (std::size_t i = 0; i < left.size(); i++)
		m += (i ? ", " : " ") + std::to_string(left[i]);
	return m;
}

std::string onepicture(std::string_view option, std::string_view name, long long trees)
{
	// The suggestion: %d before the extension of the last component,
	// each "%" of the name doubled.
	std::string with;
	for (char c : name) {
		with += c;
		if (c == '%')
			with += '%';
	}
	std::size_t slash = with.rfind('/'), dot = with.rfind('.');
	with.insert(dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : with.size(),
		    "%d");
	std::string s(option);
	s.append(" ").append(name);
	s += " draws one tree, and the input holds ";
	s += trees > 0 ? std::to_string(trees) : "more";
	s.append(": give a name with %d, as ").append(option).append(" ").append(with);
	return s + ", for a picture a tree";
}
