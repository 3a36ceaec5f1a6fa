// Midpoint rooting: the pass state and the orientation it leaves behind.
#include <gtest/gtest.h>

#include <map>

#include "rooting/rooting.h"
#include "support.h"

namespace {

// Six leaves, nodes 7 to 10, with leaf 1's length given.
std::string worked(const char *l1)
{
	return topo(6, std::string("1 7 ") + l1 +
			       " 2 7 0.5  7 8 0.25  3 8 0.75  8 9 0.5  4 9 1.25"
			       "  9 10 1.0  5 10 2.0  6 10 0.5");
}

TEST(midroot, workedExample)
{
	load(worked("1.0"));
	midroot();
	EXPECT_EQ(4.75, maxdist);
	EXPECT_EQ(nd(1), farsrc);
	EXPECT_EQ(nd(5), farleaf);
	ASSERT_EQ(1, midfound);
	EXPECT_EQ(nd(10), midnode);
	EXPECT_EQ(nd(9), midnbr);
	std::map<int, double> marked = {{5, 2.0}, {10, 3.0}, {9, 3.5}, {8, 3.75}, {7, 4.75}};
	for (int id = 1; id <= 10; id++) {
		bool on = marked.count(id) > 0;
		EXPECT_EQ(on ? 1 : 0, nd(id)->mark) << id;
		EXPECT_EQ(on ? marked[id] : 0.0, nd(id)->dist) << id;
	}
	int up[] = {7, 7, 8, 9, 10, 10, 1, 7, 8, 9};
	for (int id = 1; id <= 10; id++)
		EXPECT_EQ(nd(up[id - 1]), nd(id)->nbr[0]) << id;
}

TEST(midroot, chosenBranches)
{
	struct {
		std::string text;
		double maxdist;
		int farsrc, farleaf, midnode, midnbr;
	} rows[] = {
		// leaf 1's own branch holds the halfway point
		{worked("5.0"), 8.75, 1, 5, 7, 1},
		// all zero: the first pair met stays; leaf 2's branch reaches 0
		{topo(6, "1 7 0  2 7 0  7 8 0  3 8 0  8 9 0  4 9 0  9 10 0  5 10 0  6 10 0"),
		 0.0, 1, 2, 2, 7},
		// halfway exactly on node 4: farleaf's own branch
		{topo(3, "1 4 1.0  2 4 0.5  3 4 1.0"), 2.0, 1, 3, 3, 4},
		// equal paths: the walk from leaf 1 meets leaf 3 before leaf 4
		{topo(4, "1 5 1  2 5 1  5 6 1  3 6 1  4 6 1"), 3.0, 1, 3, 6, 5},
		{topo(4, "1 5 1  2 5 1  5 6 1  4 6 1  3 6 1"), 3.0, 1, 4, 6, 5},
	};
	for (const auto &r : rows) {
		load(r.text);
		midroot();
		EXPECT_EQ(r.maxdist, maxdist) << r.text;
		EXPECT_EQ(nd(r.farsrc), farsrc) << r.text;
		EXPECT_EQ(nd(r.farleaf), farleaf) << r.text;
		ASSERT_EQ(1, midfound) << r.text;
		EXPECT_EQ(nd(r.midnode), midnode) << r.text;
		EXPECT_EQ(nd(r.midnbr), midnbr) << r.text;
	}
}

TEST(midroot, noChoice)
{
	// Negative lengths: half of -1.5 is reached by no node on the path.
	load(topo(3, "1 4 -0.5  2 4 -1.0  3 4 -3.0"));
	midroot();
	EXPECT_EQ(-1.5, maxdist);
	EXPECT_EQ(0, midfound);
	// No path longer than -990: no pair, no walk.
	load(topo(3, "1 4 -1000  2 4 -1000  3 4 -1000"));
	midroot();
	EXPECT_EQ(nullptr, farsrc);
	EXPECT_EQ(0, midfound);
}

} // namespace
