// The drawing on tree values built by hand: trees of any degree (the
// topology file gives only three at the top and two below), unary nodes,
// notes, the preorder check, deep trees and the SVG's escaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawing/draw.h"
#include "drawing/rooted.h"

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
	// Lengths drawn as 0 still take one column; a note wider than the
	// width is wrapped at a blank.
	EXPECT_EQ(" ┌─ A\n"
		  "─┼─ B\n"
		  " ├─ C\n"
		  " └────────────────────────── D\n"
		  " ├────────────┤ 0.5\n"
		  "1 negative branch length drawn\n"
		  "as 0\n"
		  "1 infinite branch length drawn\n"
		  "as 0\n"
		  "1 branch without a length\n"
		  "drawn as 0\n",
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
		  "1 branch label left out for\n"
		  "lack of room\n",
		  drawtext(u, {29, false}));
}

TEST(drawtext, namesAreCut)
{
	// The width leaves the longest name too little room: the tree keeps a
	// third of the width, and a name longer than its line leaves is cut
	// with the mark; a character counts one column.
	drawtree t = {{{-1, 1, "", false},
		       {0, 1, "αβγδεζηθικλμνξοπρστυ", true},
		       {0, 2, "B", false},
		       {0, 0, "C", false}}};
	EXPECT_EQ(" ┌─ αβγδε…\n"
		  "─┼── B\n"
		  " └─ C\n"
		  " ├┤ 1\n",
		  drawtext(t, {10, false}));
	EXPECT_EQ(" +- αβγ...\n"
		  "-+-- B\n"
		  " `- C\n"
		  " ++ 1\n",
		  drawtext(t, {10, true}));
	// With room, the deepest tip ends where the longest name still fits.
	EXPECT_EQ(" ┌───────── αβγδεζηθικλμνξοπρστυ\n"
		  "─┼───────────────── B\n"
		  " └─ C\n"
		  " ├────────┤ 1\n",
		  drawtext(t, {40, false}));
	// A name is cut only as far as its own line needs: a shallower tip
	// keeps more of its name, or all of it.
	drawtree u = {{{-1, none, "", false},
		       {0, 3, "Homo_sapiens_neanderthalensis", true},
		       {0, 1, "", false},
		       {2, 1, "Pan_troglodytes_verus", false},
		       {2, 2, "Gorilla", false}}};
	EXPECT_EQ("─┬───── Homo_sapien…\n"
		  " └─┬─ Pan_troglodyt…\n"
		  "   └─── Gorilla\n"
		  " ├─┤ 1\n",
		  drawtext(u, {20, false}));
	EXPECT_EQ("-+-------- Homo_sapiens_nea...\n"
		  " `--+-- Pan_troglodytes_verus\n"
		  "    `----- Gorilla\n"
		  " +--+ 1\n",
		  drawtext(u, {30, true}));
}

TEST(drawtext, titleAndScaleBarWithinTheWidth)
{
	drawtree t = {{{-1, none, "", false}, {0, 1, "A", false}, {0, 2, "B", false}}};
	std::string title = "tree 2 of 161: gen.10000";
	EXPECT_EQ("tree 2 of 161: gen.10000\n"
		  "─┬───────────── A\n"
		  " └────────────────────────── B\n"
		  " ├────────────┤ 1\n",
		  drawtext(t, {30, false}, title));
	EXPECT_EQ("tree 2 of…\n", drawtext(t, {10, false}, title).substr(0, 13));
	EXPECT_EQ("tree 2 ...\n", drawtext(t, {10, true}, title).substr(0, 11));
	// The scale bar is left out where its line would pass the width.
	drawtree big = {{{-1, none, "", false}, {0, 1e300, "A", false}, {0, 2e300, "B", false}}};
	EXPECT_EQ("─┬─── A\n"
		  " └───── B\n",
		  drawtext(big, {9, false}));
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
	// A column for every branch as long as every line then fits the
	// width; one column narrower, the nodes share columns at their scaled
	// places, the deepest where the names still fit; where only the
	// tree's two columns, a blank and a name fit, all in one with no
	// scale bar.
	struct {
		int width;
		const char *want;
	} cases[] = {
		{10, "─┬─ a\n"
		     " └┬─ b\n"
		     "  └┬─ c\n"
		     "   └┬─ d\n"
		     "    └┬─ e\n"
		     "     └┬─ f\n"
		     "      └─ g\n"
		     " ├─┤ 2\n"},
		{9, "─┬─ a\n"
		    " └┬─ b\n"
		    "  └┬─ c\n"
		    "   └┬ d\n"
		    "    ├─ e\n"
		    "    └┬─ f\n"
		    "     └─ g\n"
		    " ├─┤ 2\n"},
		{6, "─┬ a\n"
		    " ├─ b\n"
		    " └┬ c\n"
		    "  ├ d\n"
		    "  ├─ e\n"
		    "  └┬ f\n"
		    "   └ g\n"
		    " ├┤ 2\n"},
		{4, "─┬ a\n"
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
		  "1 branch label\n"
		  "left out for\n"
		  "lack of room\n",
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
	EXPECT_EQ("-" + std::string(75, '+') + " end\n +" + std::string(18, '-') + "+ 50000\n", s);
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

// Code points, as the drawing counts columns.
std::size_t codepoints(const std::string &s)
{
	return static_cast<std::size_t>(
		std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// A tree of n tips shaped like a sequencing study's, in preorder: random
// splits (or a ladder), influenza-like names of 20 to 70 columns (some
// Greek, some short), lengths of any size and some zero, support values
// on most inner branches.
drawtree studytree(int n, unsigned seed, bool ladder)
{
	std::mt19937 rng(seed);
	const char *places[] = {"Texas", "Hong_Kong", "Perth", "Singapore", "Wisconsin", "Αθήνα",
				"Switzerland", "Victoria"};
	drawtree t = {{{-1, none, "", false}}};
	struct todo {
		int parent, tips;
	};
	std::vector<todo> stack = {{0, n}};
	int tipno = 0;
	while (!stack.empty()) {
		todo d = stack.back();
		stack.pop_back();
		int self = d.parent;
		if (self != 0 || t.nodes.size() > 1 || d.tips == 1) {
			double len = rng() % 10 == 0 ? 0 : std::exp(static_cast<double>(rng() % 1000) / 100 - 8);
			std::string label;
			if (d.tips == 1) {
				tipno++;
				label = rng() % 8 == 0 ? "t" + std::to_string(tipno)
					: std::string("A/") + places[rng() % 8] + "/" + std::to_string(rng() % 100000) +
						  "/20" + std::to_string(10 + rng() % 15) + "|EPI_ISL_" +
						  std::to_string(rng()) + (rng() % 2 ? "|H3N2|2016-06-14" : "");
			} else if (rng() % 4) {
				label = std::to_string(50 + rng() % 51);
			}
			t.nodes.push_back({d.parent, len, label, tipno == 0});
			self = static_cast<int>(t.nodes.size()) - 1;
		}
		if (d.tips == 1)
			continue;
		int k = ladder ? 1 : 1 + static_cast<int>(rng() % static_cast<unsigned>(d.tips - 1));
		stack.push_back({self, d.tips - k});
		stack.push_back({self, k});
	}
	return t;
}

TEST(drawsvg, labelsAboveTheirBranchAndMarginsFromTheTexts)
{
	// A label starts beside its branch's parent end, above the branch;
	// one that would reach the node's own line is left out and noted.
	drawtree t = {{{-1, none, "", false},
		       {0, 1, "0.98", false},
		       {1, 1, "A", false},
		       {1, 1, "B", false},
		       {0, 0.01, "0.55", false},
		       {4, 1, "C", false},
		       {4, 1, "D", false}}};
	std::string s = drawsvg(t);
	EXPECT_NE(std::string::npos, s.find("<text x=\"23.0\" y=\"27.0\">0.98</text>")) << s;
	EXPECT_EQ(std::string::npos, s.find(">0.55<")) << s;
	EXPECT_NE(std::string::npos, s.find(">1 branch label left out for lack of room</text>")) << s;
	EXPECT_EQ(std::string::npos, s.find("text-anchor")) << s;
	// The width is where the texts end, each by its letters' widths.
	auto width = [](const std::string &name) {
		drawtree u = {{{-1, none, "", false}, {0, 1, name, false}, {0, 2, "B", false}, {0, 2, "C", false}}};
		std::string svg = drawsvg(u);
		return std::stoi(svg.substr(svg.find("width=\"") + 7));
	};
	EXPECT_LT(width("iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii") + 100, width("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
	EXPECT_EQ(width("B"), width("iiii"));   // within the farther tips' reach
	EXPECT_GT(width("漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字"), width("B") + 100);
}

// --draw-label's reading of one comment.
TEST(annotation, valueOfTheKey)
{
	const struct {
		const char *comment, *key, *value;   // value null: none
	} cases[] = {
		{"[&posterior=0.98,height=1.2]", "posterior", "0.98"},
		{"[&posterior=0.98,height=1.2]", "height", "1.2"},
		{"[&height_95%_HPD={1.1,1.3},posterior=1.0]", "posterior", "1.0"},
		{"[&height_95%_HPD={1.1,1.3},posterior=1.0]", "height_95%_HPD", "{1.1,1.3}"},
		{"[&range={{1,2},{3,4}},x=5]", "x", "5"},
		{"[&prob=9.5e-01,prob(percent)=\"95\",prob+-sd=\"95+-1\"]", "prob(percent)", "95"},
		{"[&prob=9.5e-01,prob(percent)=\"95\"]", "prob", "9.5e-01"},
		{"[&name=\"a,b\",posterior=0.5]", "posterior", "0.5"},
		{"[&name='x=y,z',posterior=0.5]", "name", "x=y,z"},
		{"[& posterior = 0.7 ]", "posterior", "0.7"},
		{"[&&NHX:S=human:B=95]", "B", "95"},
		{"[&posterior_mean=2]", "posterior", nullptr},
		{"[&R]", "R", nullptr},
		{"[posterior=0.9]", "posterior", nullptr},   // a comment, no annotation
		{"[&]", "posterior", nullptr},
		{"[&a=1,,posterior=]", "posterior", ""},
	};
	for (const auto &c : cases) {
		std::string v = "unset";
		bool found = annotation(c.comment, c.key, v);
		EXPECT_EQ(c.value != nullptr, found) << c.comment << " " << c.key;
		if (c.value && found) {
			EXPECT_EQ(c.value, v) << c.comment << " " << c.key;
		}
	}
}

TEST(drawtext, everyLineWithinTheWidth)
{
	// At 500 tips with long names, any width the tree's two columns, a
	// blank and the mark fit in: no line passes it, each tip's line ends
	// in its name or the name's start and the mark, and the tree part of
	// the widest line takes a third of the width at least.
	for (bool ladder : {false, true})
		for (bool ascii : {false, true}) {
			drawtree t = studytree(500, ladder ? 7 : 11, ladder);
			std::vector<const std::string *> tips;
			for (std::size_t i = 0; i < t.nodes.size(); i++)
				if (i + 1 == t.nodes.size() || t.nodes[i + 1].parent != static_cast<int>(i))
					tips.push_back(&t.nodes[i].label);
			std::string mark = ascii ? "..." : "…";
			for (int width : {ascii ? 6 : 4, 9, 20, 40, 80, 132, 300}) {
				SCOPED_TRACE(std::to_string(width) + (ascii ? " ascii" : "") + (ladder ? " ladder" : ""));
				std::string title = "tree 12 of 161: " + *tips[0];
				std::string s = drawtext(t, {width, ascii}, title);
				std::vector<std::string> lines;
				for (std::size_t at = 0, e; at < s.size(); at = e + 1) {
					e = s.find('\n', at);
					lines.push_back(s.substr(at, e - at));
				}
				ASSERT_GT(lines.size(), tips.size());
				for (const auto &line : lines)
					EXPECT_LE(codepoints(line), static_cast<std::size_t>(width)) << line;
				std::string head = lines[0];
				if (head != title && head.ends_with(mark))
					head.resize(head.size() - mark.size());
				EXPECT_EQ(0u, title.rfind(head, 0)) << lines[0];
				std::size_t widest = 0;
				for (std::size_t k = 0; k < tips.size(); k++) {
					const std::string &line = lines[k + 1], &name = *tips[k];
					std::size_t cut = line.rfind(' ');
					ASSERT_NE(std::string::npos, cut) << line;
					std::string shown = line.substr(cut + 1);
					if (name.find(' ') == std::string::npos && shown != name) {
						ASSERT_GE(shown.size(), mark.size()) << line;
						std::string start = shown.substr(0, shown.size() - mark.size());
						EXPECT_EQ(mark, shown.substr(start.size())) << line;
						EXPECT_EQ(0u, name.rfind(start, 0)) << line;
					}
					widest = std::max(widest, codepoints(line.substr(0, cut)));
				}
				EXPECT_GE(widest, static_cast<std::size_t>((width + 2) / 3));
			}
		}
}

} // namespace
