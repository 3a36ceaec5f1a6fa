// The drawing on tree values built by hand: trees of any degree (the
// topology file gives only three at the top and two below), unary nodes,
// notes, the preorder check, deep trees and the SVG's escaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "draw/draw.h"

namespace {

constexpr double none = std::numeric_limits<double>::quiet_NaN();

// A top of four: a leaf, a node of three, a leaf, a node of one.
drawtree polytomy()
{
	return {{{-1, none, "", false},
		 {0, 1, "A", true},
		 {0, 0.5, "77", false},
		 {2, 1, "B", false},
		 {2, 1.5, "C", false},
		 {2, 0.5, "D", false},
		 {0, 2, "E", false},
		 {0, 1, "u", false},
		 {7, 1, "F", false}}};
}

TEST(drawtext, polytomies)
{
	drawtree t = polytomy();
	EXPECT_EQ(" ┌────────────────── A\n"
		  " │        ┌────────────────── B\n"
		  "─┼──────77┼─────────────────────────── C\n"
		  " │        └───────── D\n"
		  " ├──────────────────────────────────── E\n"
		  " └────────────────u•────────────────── F\n"
		  " ├─────────────────┤ 1\n",
		  drawtext(t, {40, false}));
	EXPECT_EQ(" +------------------ A\n"
		  " |        +------------------ B\n"
		  "-+------77+--------------------------- C\n"
		  " |        `--------- D\n"
		  " +------------------------------------ E\n"
		  " `----------------u+------------------ F\n"
		  " +-----------------+ 1\n",
		  drawtext(t, {40, true}));
	// No lengths at all: a cladogram, the tips lined up, no scale bar.
	for (auto &n : t.nodes)
		n.len = none;
	EXPECT_EQ(" ┌──────────────────────────────────── A\n"
		  " │                 ┌────────────────── B\n"
		  "─┼───────────────77┼────────────────── C\n"
		  " │                 └────────────────── D\n"
		  " ├──────────────────────────────────── E\n"
		  " └────────────────u•────────────────── F\n",
		  drawtext(t, {40, false}));
}

TEST(drawtext, twoChildrenAndOddShapes)
{
	// A node on the upper of its two children's rows; a top of two.
	drawtree t = {{{-1, none, "", false},
		       {0, 1, "", true},
		       {1, 1, "A", true},
		       {1, 1, "B", true},
		       {0, 2, "C", false}}};
	EXPECT_EQ(" ┌─────────┬────────── A\n"
		  "─┤         └────────── B\n"
		  " └──────────────────── C\n"
		  " ├─────────┤ 1\n",
		  drawtext(t, {24, false}));
	// One node; no node.
	EXPECT_EQ("── solo\n", drawtext({{{-1, none, "solo", false}}}, {}));
	EXPECT_EQ("", drawtext({}, {}));
}

TEST(drawtext, notesAndShortBranches)
{
	drawtree t = {{{-1, none, "", false},
		       {0, -1, "A", true},
		       {0, std::numeric_limits<double>::infinity(), "B", false},
		       {0, none, "C", false},
		       {0, 1, "D", false}}};
	// Lengths drawn as 0 still take one column.
	EXPECT_EQ(" ┌─ A\n"
		  "─┼─ B\n"
		  " ├─ C\n"
		  " └────────────────────────── D\n"
		  " ├────────────┤ 0.5\n"
		  "1 negative branch length drawn as 0\n"
		  "1 infinite branch length drawn as 0\n"
		  "1 branch without a length drawn as 0\n",
		  drawtext(t, {30, false}));
	// A label longer than its branch is left out, and counted.
	drawtree u = {{{-1, none, "", false},
		       {0, 0.01, "100", false},
		       {1, 1, "A", false},
		       {1, 1, "B", false},
		       {0, 2, "C", false},
		       {0, 0.5, "9", false},
		       {5, 1, "D", false},
		       {5, 1, "E", false}}};
	EXPECT_EQ(" ┌┬──────────── A\n"
		  "─┤└──────────── B\n"
		  " ├───────────────────────── C\n"
		  " └────9┬───────────── D\n"
		  "       └───────────── E\n"
		  " ├────────────┤ 1\n"
		  "1 branch label left out for lack of room\n",
		  drawtext(u, {29, false}));
}

TEST(drawtext, namesAreNeverCut)
{
	// The width leaves no room: the tree takes one column per branch and
	// the line runs past the width; a character counts one column.
	drawtree t = {{{-1, 1, "", false},
		       {0, 1, "αβγδεζηθικλμνξοπρστυ", true},
		       {0, 2, "B", false},
		       {0, 0, "C", false}}};
	EXPECT_EQ(" ┌─ αβγδεζηθικλμνξοπρστυ\n"
		  "─┼─ B\n"
		  " └─ C\n"
		  " ├┤ 1\n",
		  drawtext(t, {10, false}));
	// With room, the deepest tip ends where the longest name still fits.
	EXPECT_EQ(" ┌───────── αβγδεζηθικλμνξοπρστυ\n"
		  "─┼───────────────── B\n"
		  " └─ C\n"
		  " ├────────┤ 1\n",
		  drawtext(t, {40, false}));
}

// A caterpillar: tips a..g, each inner node's second child the next.
drawtree ladder()
{
	drawtree t = {{{-1, none, "", false}}};
	int p = 0;
	for (const char *name : {"a", "b", "c", "d", "e", "f"}) {
		t.nodes.push_back({p, 1, name, false});
		t.nodes.push_back({p, 1, name[0] == 'f' ? "g" : "", false});
		p = static_cast<int>(t.nodes.size()) - 1;
	}
	return t;
}

TEST(drawtext, treeWithinTheWidth)
{
	// A column for every branch as long as the tree part then fits the
	// width; one column narrower, the nodes share columns at their scaled
	// places; at two columns, all in one with no scale bar.
	struct {
		int width;
		const char *want;
	} cases[] = {
		{8, "─┬─ a\n"
		    " └┬─ b\n"
		    "  └┬─ c\n"
		    "   └┬─ d\n"
		    "    └┬─ e\n"
		    "     └┬─ f\n"
		    "      └─ g\n"
		    " ├─┤ 2\n"},
		{7, "─┬─ a\n"
		    " └┬─ b\n"
		    "  └┬─ c\n"
		    "   └┬ d\n"
		    "    ├─ e\n"
		    "    └┬─ f\n"
		    "     └─ g\n"
		    " ├─┤ 2\n"},
		{4, "─┬ a\n"
		    " ├─ b\n"
		    " └┬ c\n"
		    "  ├ d\n"
		    "  ├─ e\n"
		    "  └┬ f\n"
		    "   └ g\n"
		    " ├┤ 2\n"},
		{2, "─┬ a\n"
		    " ├ b\n"
		    " ├ c\n"
		    " ├ d\n"
		    " ├ e\n"
		    " ├ f\n"
		    " └ g\n"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.want, drawtext(ladder(), {c.width, false})) << c.width;

	// Zero lengths below the deepest distance: one column each would pass
	// the width, so they take none, and the label on one is left out.
	drawtree t = {{{-1, none, "", false},
		       {0, 10, "A", true},
		       {0, 10, "", false},
		       {2, 0, "B", false},
		       {2, 0, "x", false},
		       {4, 0, "C", false},
		       {4, 0, "", false},
		       {6, 0, "D", false},
		       {6, 0, "E", false}}};
	EXPECT_EQ("-+------------ A\n"
		  " `-----------+ B\n"
		  "             + C\n"
		  "             + D\n"
		  "             ` E\n"
		  " +-----+ 5\n"
		  "1 branch label left out for lack of room\n",
		  drawtext(t, {16, true}));
}

TEST(drawtext, scaleBarValues)
{
	// The bar's value printed as the round number it is.
	struct {
		double len;
		const char *bar;
	} cases[] = {{2e25, "1e+25"}, {2e-23, "1e-23"}, {2e100, "1e+100"}, {3e-5, "1e-05"},
		     {0.3, "0.1"}, {7, "2"}, {1.2e6, "5e+05"}, {1e300, "5e+299"}};
	for (const auto &c : cases) {
		drawtree t = {{{-1, none, "", false}, {0, c.len, "A", false}, {0, c.len, "B", false}}};
		std::string s = drawtext(t, {}), bar = c.bar, svg = drawsvg(t);
		EXPECT_EQ(bar + "\n", s.substr(s.rfind("┤ ") + 4)) << c.len;
		EXPECT_NE(std::string::npos, svg.find(">" + bar + "</text>")) << c.len;
	}
}

TEST(drawtext, deepTreesAndBadOrder)
{
	// A chain of 200000 nodes: no walk may recurse.
	drawtree t;
	t.nodes.push_back({-1, none, "", false});
	for (int i = 1; i < 200000; i++)
		t.nodes.push_back({i - 1, 1, i == 199999 ? "end" : "", false});
	// Its nodes share the columns of the width, each at its scaled place.
	std::string s = drawtext(t, {80, true});
	EXPECT_EQ("-" + std::string(79, '+') + " end\n +" + std::string(19, '-') + "+ 50000\n", s);
	EXPECT_NE(std::string::npos, drawsvg(t).find(">end</text>"));

	// Node 2's parent is not on the path to node 3's predecessor.
	drawtree bad = {{{-1, none, "", false}, {0, 1, "", false}, {1, 1, "A", false},
			 {0, 1, "B", false}, {1, 1, "C", false}}};
	EXPECT_THROW(drawtext(bad, {}), std::invalid_argument);
	EXPECT_THROW(drawsvg(bad), std::invalid_argument);
	EXPECT_THROW(drawtext({{{0, 1, "A", false}}}, {}), std::invalid_argument);
}

TEST(drawsvg, escapesAndColours)
{
	drawtree t = {{{-1, none, "", false},
		       {0, 1, "a<b&c>", true},
		       {0, 1, "caf\xc3\xa9", false},
		       {0, 1, "x\xff\x01y", false}}};
	std::string s = drawsvg(t);
	EXPECT_NE(std::string::npos, s.find(">a&lt;b&amp;c&gt;</text>"));
	EXPECT_NE(std::string::npos, s.find(">caf\xc3\xa9</text>"));
	EXPECT_NE(std::string::npos, s.find(">x\xef\xbf\xbd\xef\xbf\xbdy</text>"));
	// The outgroup's name and branch in the second colour; a fixed height
	// per tip.
	EXPECT_NE(std::string::npos, s.find("fill=\"#c0392b\">a&lt;"));
	EXPECT_NE(std::string::npos, s.find("stroke=\"#c0392b\""));
	std::string u = drawsvg(polytomy());
	auto height = [](const std::string &svg) {
		auto at = svg.find("height=\"") + 8;
		return std::stoi(svg.substr(at));
	};
	EXPECT_EQ(height(s) + 3 * 20, height(u));
	EXPECT_NE(std::string::npos, u.find(">77</text>"));
	EXPECT_NE(std::string::npos, u.find(">1</text>"));   // the scale bar
}

} // namespace
