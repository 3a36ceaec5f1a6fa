// Rooting without an outgroup, on the general path: minimum variance of
// the root-to-tip distances, root-to-tip regression against tip dates
// (the dated leaves, the rate fitted or known) and minimal ancestor
// deviation, each exact on every branch of a const tree; the fit at the
// root leaf by leaf, for the residuals, the picture and the clock filter.
//
// The frame: the root at distance z from the lower end c of branch
// (c, par c) (lower: later in the text order).  Every root-to-tip
// distance is then D_i + z for a leaf under c and D_i - z for the others,
// so each criterion is a quadratic in z on each branch: its vertex,
// clamped to the branch (and for the regression to where the rate is not
// negative), is the branch's best point, and every branch is compared.
//
// Ties: of branches whose best scores are equal, the branch above the
// lowest-numbered node (text order) wins; for mad, whose sums the order
// of the pairs rounds, scores within madties (1e-12) of the least are
// equal, and a mean square below madfloor (1e-14) is 0.  A best point on
// a node, or within 1e-12 of the branch's length of it, is a root at
// that node: z = 0 on the branch above that node, or for the top, z = its
// length on the branch above the top's first child.
// Leaf pairs at distance zero have an ancestor deviation of zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "halvorp/halvorp.h"
#include "rooting/names.h"
#include "rooting/reroot.h"
#include "tree/gtree.h"

using method = halvorp::method;

constexpr unsigned maxthreads = 1024;   // most threads a run takes

// The settings of a criterion's run.
struct critopts {
	method m = method::midpoint;
	bool negrate = false;       // rtt: a negative rate is admitted
	double rate = NAN;          // rtt: the known rate (--rate), NaN: fitted
	double filter = 0;          // rtt: --clock-filter's interquartile ranges, 0: none
	unsigned threads = 0;       // threads (0: one per core)
	// mad: the share done, after each block of leaves (false: stop)
	std::function<bool(const halvorp::progress &)> progress;
};


// Where a criterion put the root, with its figures.
struct critroot {
	nid c = nonode;             // the root branch's record (its lower node)
	double z = 0;               // the root's distance from c along it
	double score = 0;           // variance, residual sum of squares / n, or AD
	double rate = 0, rootdate = 0, r2 = 0, rms = 0;   // rtt
	bool nodate = false;        // rtt: the rate is zero, and no root date
	bool given = false;         // rtt: the rate was known, not fitted
	std::size_t dated = 0;      // rtt: the leaves in the fit
	double ai = 0, ccv = 0;     // mad (ccv in %)
};

// The leaves' dates by leaf number (text order), for rtt; NaN: none, the
// leaf left out of the fit.
using leafdates = std::vector<double>;

// The fit at the root, leaf by leaf: what --residuals, --rtt-plot and
// --clock-filter read.  The line is kept in the dates' frame of the
// figures (dates times 2^-e), so that its residuals are theirs.
struct leaffit {
	flat<double> dist;          // each leaf's root-to-tip distance, by leaf number
	bool line = false;          // rtt: the line below was fitted
	int e = 0;                  // the frame: dates times 2^-e,
	double ds = 1;              // which is ds
	double tmean = 0, dmean = 0, rate = 0;   // the line's point and slope there
	double fitted(double date) const { return dmean + rate * (date * ds - tmean); }
	double residual(std::size_t leaf, double date) const
	{
		return (dist[leaf] - dmean) - rate * (date * ds - tmean);
	}
};

// Checks t's lengths for a criterion: fewer than three leaves, a branch
// without a length, a negative length or all lengths zero end the run
// with the tree's message.
void critcheck(const gtree &t, method m);

// The best root of t (checked) by one criterion.  Linear for minvar and
// rtt; mad takes time quadratic in the leaves, memory linear (per thread).
// rtt fits the dated leaves only (three or more, whose dates vary); a
// known rate (not NaN) fixes the slope, and the root then minimises
// sum (d_i - a - rate t_i)^2, again a quadratic on each branch.  fit, when
// given, gets the distances and the line at the root.
critroot minvarroot(const gtree &t);
critroot rttroot(const gtree &t, const leafdates &dates, bool negrate, double rate = NAN,
		 leaffit *fit = nullptr);
critroot madroot(const gtree &t, const critopts &o);

// Each leaf's distance from the root z from c along (c, par c), by leaf
// number, into dist.  Linear.
void rootdistances(const gtree &t, nid c, double z, flat<double> &dist);

// The leaves dated in all whose residual at fit lies more than k
// interquartile ranges from the median, those of the leaves dated in by
// (the quartiles linear between order statistics, as numpy's), and more
// than rounding's 1e-12 of the farthest leaf's distance; by leaf number.
// Linear.
struct farleaves {
	std::vector<std::size_t> leaves;
	double median = 0, iqr = 0;
};
farleaves farout(const leaffit &fit, const leafdates &by, const leafdates &all, double k);

// The --residuals table: a row a leaf, tab-separated, numbers as the
// shortest text that reads back, NA for none.  Its columns: the tree's
// number (with several trees), the leaf's name (its label's value), and
// its root-to-tip distance; for rtt also its date, the fitted distance
// and the residual (NA for a leaf without a date) around the distance;
// with --clock-filter whether it left the leaf out (TRUE or FALSE).
struct residualform {
	bool tree = false, dates = false, filter = false;
	unsigned threads = 0;      // threads that make the rows (0: every core)
};
std::string residualheader(const residualform &f);
// t's rows in order, in pieces to put (dates: each leaf's as read, NaN
// for none; left: the leaves --clock-filter left out, by leaf number).
void residualrows(const gtree &t, const residualform &f, const leaffit &fit, const leafdates *dates,
		  const std::vector<std::size_t> &left, const std::function<void(std::string_view)> &put);

// A best point on a node made the root at that node, as the Ties above.
void onnode(const gtree &t, critroot &cr);
// z on a branch of length l, or the end it lies within 1e-12 l of: a
// vertex that rounding put a few units off a node is on the node.
double atend(double z, double l);
constexpr double madties = 1e-12, madfloor = 1e-14;   // as the Ties above

// The root as a place to root on: a = c, b = par c, the position from a.
rootplace critplace(const gtree &t, const critroot &cr);

// The method's name in the figures ("minvar").
const char *critname(method m);
// The figures of a root by m, in the line's order.
struct critfigure {
	const char *key;
	double v;
	const char *unit;
	bool none = false;   // no such figure for this root
};
std::vector<critfigure> critfigures(method m, const critroot &cr);
// The branch of the root z from c along (c, par c) by its smaller side's
// leaves (c's on equal counts: up to three, then "+" the count of the
// others), and in x the root's distance from that side's end.
std::string critbranch(const gtree &t, nid c, double z, double &x);

// Leaf i (by number) as messages name it: its label, or #N for none.
std::string leafname(const gtree &t, std::size_t i);

// The figures as "minvar variance=0.015 branch=D x=0.9": the branch named
// by its smaller side's leaves (up to three, then "+" the count of the
// others), x measured from that side's end.  Numbers in %.6g, x with at
// least six decimals (or as short as it reads back, where that is
// shorter).
std::string critline(const gtree &t, method m, const critroot &cr);
// The same as the fields of one row of the report (tab-separated, no
// line end), and its header row.
std::string critrow(const gtree &t, method m, const critroot &cr);
std::string critheader(method m);
// A note on the figures for standard error ("" if none): the rtt root's
// rate is zero, and its root date "none".
std::string critnote(method m, const critroot &cr);

using datecolumns = halvorp::datecolumns;

// A dates file: "NAME DATE" lines, or a table (comma, tab or blank
// separated) whose header names its columns.  Rows without a date (empty
// or "?") are not kept.
struct datefile {
	// A run of lines skipped (blank or "#", a header, an undated row, a
	// row's further lines): the entries before it and the lines skipped
	// up to its end.  One a run, not a line number an entry: most files
	// have none.
	struct skip {
		std::size_t before, lines;
	};
	std::string path;
	namelist names;
	rawvec<double> dates;
	std::vector<skip> skips;   // in file order
	// The entries whose date is the middle of an interval (2015-XX-XX,
	// 2015-06, [2014.5:2015.5]), in order.
	std::vector<std::uint32_t> middles;

	// Entry k's line (1-based).
	std::size_t line(std::size_t k) const;
};
// Reads in, named name in messages, on up to eight threads (0: every
// core); "" or why it could not (a line named).
std::string readdates(datefile &f, halvorp::source &in, const std::string &name,
		      const datecolumns &cols = {}, unsigned threads = 0);

// The API's table of dates.
struct halvorp::datetable {
	datefile f;
};
// What dating one tree's leaves set aside, for its notes.
struct datenotes {
	std::size_t undated = 0;         // leaves without a date
	std::vector<std::size_t> some;   // the first maxlisted of them, by leaf number
	std::size_t strangers = 0;       // names of the file that are no leaf of the tree
	std::size_t middles = 0;         // the tree's dates that are an interval's middle
};
// Each leaf's date, by the names (NaN: none); a name no leaf has is
// counted and passed over.  Fewer than three dated leaves, dates that do
// not vary, a leaf dated twice and a name of several leaves end the run
// at this tree.
leafdates treedates(const gtree &t, const datefile &f, datenotes *notes = nullptr,
		    unsigned threads = 0);
// Whether the dates (NaN: none) hold two that differ.
bool vary(const leafdates &d);
// The notes of a tree's dating for standard error, each without the
// "halvorp: FILE: tree K: " before it: the leaves without a date (up to
// maxlisted named) with the names no leaf has, and the dates that are
// an interval's middle.
std::vector<std::string> datenotelines(const gtree &t, const datefile &f, const datenotes &n);
// How a date's text reads: a decimal year, YYYY-MM-DD or YYYY; the middle
// of an interval (YYYY-MM, 2015-XX-XX, 2015-06-XX, [2014.5:2015.5]); no
// date (empty, "?"); or none of these.
enum class datetext { year, middle, undated, bad };
datetext readdate(std::string_view s, double &year);
