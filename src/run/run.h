// The core's run: one tree at a time from the reader, through the
// rooting and the writers, to the outputs its caller gave (run.cpp the
// loops over a Newick stream and a Nexus file, trees.cpp what each tree
// goes through, fits.cpp the regression's table and picture).  What it
// keeps from tree to tree is in the run's own values below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "criteria/criteria.h"
#include "drawing/draw.h"
#include "drawing/rooted.h"
#include "formats/newick/nwkread.h"
#include "formats/newick/nwkwrite.h"
#include "formats/nexus/nexus.h"
#include "halvorp/halvorp.h"
#include "rooting/names.h"
#include "rooting/reroot.h"
#include "tree/gtree.h"

// The request as the parts take it, made once at the run's start.
struct runsets {
	halvorp::request rq;
	const halvorp::outputs &out;
	wopts w;
	drawstyle style;
	critopts crit;
	const halvorp::names &names;   // the outgroup by name (the request's)
	bool byname = false;    // ... which was given
	bool bynumber = false;  // or -o's leaf numbers
	bool nooutgroup = true; // neither: a rooting without one
	bool text = false;      // the trees' text is written
	explicit runsets(halvorp::request r, const halvorp::outputs &o);
};

// --residuals' table and --rtt-plot's pictures.  The table has a tree
// column when the input holds several trees: where that is not known at
// the first tree (a pipe, a Nexus file), its rows wait in memory for the
// second tree or the end.
struct fitouts {
	halvorp::sink *table = nullptr;
	residualform form;
	bool headed = false;          // the header is out
	bool holding = false;         // tree 1's rows are in held
	std::string held;

	// The header, and held's rows after it (with tree 1's number when
	// several).
	void release(bool several);
	// t's rows; more: whether trees follow t (1, 0, -1 for not known).
	void rows(const gtree &t, const leaffit &fit, const leafdates *dates,
		  const std::vector<std::size_t> &left, int more);
	// At the end: the header of a table that has none yet.
	void finish(std::size_t trees);
};

// The regression of t on the dates, with --clock-filter's second fit,
// its notes (after the figures' line) into notes, and its residuals and
// picture.  last: no tree follows (the dates are then let go).
critroot byregression(gtree &t, runsets &s, fitouts &fo, int more, bool last,
		      std::vector<std::string> &notes);

// What each tree goes through, from either reader: the outgroup's
// leaves, the rooting, the figures and the drawings, and its result.
struct treesteps {
	runsets &s;
	halvorp::result &res;
	fitouts fits;
	int follows = -1;   // whether trees follow this one: 1, 0, -1 not known
	rooter ro;
	rtree r;
	parseopts po;
	std::vector<std::uint64_t> og;    // the tree's outgroup, as leaf numbers
	std::vector<std::string> names;   // a TRANSLATE table's names, per node
	namelist first;                   // -o's leaves by name in the first tree
	bool named = false;               // first holds every -o leaf
	std::string repeated;             // the first tree's label given twice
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
	// The tree's result, as it is made.
	halvorp::treeresult now;
	critroot placed;                  // where the rooting put it (c, z)
	bool alone = false;               // each tree on its own: -o numbers are its leaves

	treesteps(runsets &sets, halvorp::result &result);

	// False for a tree left out: under keepgoing a tree that cannot be
	// rooted is left out, its note told here; the text's faults still
	// end the run.  tab: a TRANSLATE table; more: whether another tree
	// follows (1, 0, -1 not known); last: no tree follows, for certain.
	bool root(gtree &t, const nametable &tab = {}, int more = -1, bool last = false);
	void leaveout(const halvorp::error &e, std::size_t index);
	// What several trees are: told by what follows the first drawn.
	void count(long long more, std::size_t index);
	// The tree's drawings; name: the tree's, for the heading.
	void draw(gtree &t, const nametable &tab = {}, std::string_view name = {});
	// The held drawing, now that what follows is known.
	void release(bool more);
	// The tree's text into its result, when asked.
	void keep(std::string text);
	// The tree done: its result handed on (leaves named through tab).
	void done(gtree &t, const nametable &tab, std::string_view name);
	// After every tree: the line that ends a run that left trees out.
	std::string summary(const std::string &input, std::size_t trees) const;
	// A note, handed on and kept.
	void tell(std::size_t tree, std::string text);
	// Several trees for a single picture.
	[[noreturn]] void onepicture(std::string_view input, long long trees) const;
	[[noreturn]] void onertt(std::string_view input, long long trees) const;

private:
	void firsttree(gtree &t, const nametable &tab, int more);
	[[noreturn]] void refuse(std::string_view name);
	rootplace byfigures(gtree &t, const nametable &tab, int more, bool last);
	void midpointrows(gtree &t, const nametable &tab, const rootplace &p);
	void puttext(const drawtree &d, std::size_t index, std::string_view name);
};

// The raw name of a leaf labelled raw: its TRANSLATE table's name, or the
// label itself where the table does not hold it.
std::string_view tablename(const nametable &tab, std::string_view raw);

// The words that refuse a picture's name, the value of option, for an
// input of several trees (trees of them, -1 where not known), and show
// how to name a picture a tree, after the input's name: "--svg tree.svg
// draws one tree, and the input holds 3: give a name with %d, as --svg
// tree%d.svg, for a picture a tree".
std::string onepicture(std::string_view option, std::string_view name, long long trees);
