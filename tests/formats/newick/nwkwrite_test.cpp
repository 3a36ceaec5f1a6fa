// The writer's copy of untouched subtrees as their text gives the same
// bytes as writing them piece by piece, on generated trees of every shape
// the reader takes, rooted on every leaf and at the midpoint.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/newick/nwkread.h"
#include "formats/newick/nwkwrite.h"
#include "rooting/reroot.h"
#include "support/files.h"
#include "support/input.h"
#include "topology/run/toporun.h"
#include "tree/gtree.h"

namespace {

// Joins the parts (one append each: GCC's -Wrestrict misreads chains of +).
std::string cat(std::initializer_list<std::string_view> parts)
{
	std::string s;
	for (auto p : parts)
		s.append(p);
	return s;
}

// A random tree text without blanks or comments (so that copies happen),
// or, with messy, with them.
std::string randomtext(std::mt19937 &rng, int leaves, bool messy)
{
	std::vector<std::string> parts;
	auto len = [&] {
		switch (rng() % 6) {
		case 0: return std::string();
		case 1: return std::string(":1e-05");
		case 2: return std::string(":.5");
		default: return cat({":", std::to_string(rng() % 100), ".", std::to_string(rng() % 1000)});
		}
	};
	auto name = [&](int i) {
		switch (rng() % 4) {
		case 0: return cat({"'l ", std::to_string(i), "''s'"});
		default: return cat({"L", std::to_string(i)});
		}
	};
	for (int i = 0; i < leaves; i++)
		parts.push_back(cat({name(i), len(), messy && rng() % 5 == 0 ? " [c]" : ""}));
	while (parts.size() > 3) {
		std::size_t k = 2 + rng() % 2;
		std::string g = "(";
		for (std::size_t j = 0; j < k && parts.size() > 1; j++) {
			std::size_t at = rng() % parts.size();
			g += j ? "," : "";
			g += parts[at];
			parts.erase(parts.begin() + static_cast<long>(at));
		}
		g += ")";
		if (rng() % 3 == 0)
			g += std::to_string(rng() % 100);
		parts.push_back(cat({g, len(), messy && rng() % 4 == 0 ? "\n " : ""}));
	}
	std::string top = "(";
	for (std::size_t j = 0; j < parts.size(); j++)
		top += cat({j ? "," : "", parts[j]});
	// Now and then a rooted input: two of the three under one node.
	if (rng() % 3 == 0 && parts.size() == 3)
		top = cat({"((", parts[0], ",", parts[1], ")", len(), ",", parts[2]});
	return cat({top, ")name;\n"});
}

std::string rooted(const std::string &text, const std::vector<std::uint64_t> &og, bool verbatim,
		   const std::filesystem::path &dir, bool names = false)
{
	std::ofstream(dir / "in.nwk", std::ios::binary) << text;
	wopts o;
	o.binary = false;
	o.verbatim = verbatim;
	o.names = names;
	try {
		filereader in((dir / "in.nwk").string(), og.empty());
		halvorp::textsink out;
		gtree t;
		rtree r;
		rooter ro;
		while (in.next(t)) {
			ro.root(t, og, r);
			writetree(r, o, out);
		}
		return out.text();
	} catch (const halvorp::error &) {
		return "refused";
	}
}

TEST(nwkwrite, copiesAsWritten)
{
	std::mt19937 rng(19);
	tempdir dir;
	int copies = 0;
	for (int round = 0; round < 150; round++) {
		int n = 3 + static_cast<int>(rng() % 40);
		std::string text = randomtext(rng, n, round % 10 == 9);
		for (int leaf = 0; leaf <= n; leaf++) {
			std::vector<std::uint64_t> og;
			if (leaf)
				og.push_back(static_cast<std::uint64_t>(leaf));
			std::string a = rooted(text, og, true, dir.path);
			std::string b = rooted(text, og, false, dir.path);
			ASSERT_EQ(b, a) << text << " on " << leaf;
			copies += a != "refused";
			// Internal labels as node names: the same copy, the same bytes.
			ASSERT_EQ(rooted(text, og, false, dir.path, true), rooted(text, og, true, dir.path, true))
				<< text << " on " << leaf << " (names)";
		}
	}
	EXPECT_GT(copies, 1500);
}

// The writer's body goes onto the end of a caller's text, without the
// tree's name, its comments or ';'; a table of leaf names overrides the
// labels of the text (the subtrees are then not copied as they stand).
TEST(nwkwrite, bodyIntoCallersTextAndLeafNames)
{
	const std::string text = "((A:1,B:2)x:3,C:4,(D:5,E:6):7)top[c];";
	gtree t;
	ASSERT_FALSE(parse(text, 1, 1, t, parseopts{true, nullptr, "-", 1}));
	rooter ro;
	rtree r;
	struct row {
		std::vector<std::uint64_t> og;
		bool binary, names;
		const char *body;
	} rows[] = {
		{{1}, false, false, "(A:1,B:2,(C:4,(D:5,E:6):7)x:3)"},
		{{1}, true, false, "(A:0.5,(B:2,(C:4,(D:5,E:6):7)x:3):0.5)"},
		{{}, false, false, "((D:5,E:6):7,(A:1,B:2)x:3,C:4)"},
		{{}, false, true, "(('taxon D':5,'taxon E':6):7,('taxon A':1,'taxon B':2)x:3,'taxon C':4)"},
		{{1}, false, true, "('taxon A':1,'taxon B':2,('taxon C':4,('taxon D':5,'taxon E':6):7)x:3)"},
	};
	for (const row &w : rows) {
		t.names.clear();
		if (w.names) {
			std::vector<std::string> names(t.size());
			for (nid l : t.leaves)
				names[l] = "'taxon " + std::string(t.label(l)) + "'";
			t.names = names;
		}
		if (w.og.empty())
			ro.root(t, {}, r);
		else
			ro.root(t, w.og, r);
		wopts o;
		o.binary = w.binary;
		std::string out = "tree one = ";
		writebody(r, o, out);
		EXPECT_EQ(std::string("tree one = ") + w.body, out);
	}
}

} // namespace
