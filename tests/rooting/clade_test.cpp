// The clade rows that the walk from leaf 1 fills.
#include <gtest/gtest.h>

#include <random>

#include "rooting/rooting.h"
#include "support/run.h"
#include "support/tables.h"
#include "support/trees.h"

namespace {

// An expected row: the node's id, the id its slot 0 must hold after the walk, and the row's bytes,
// where leaf i is bit 0x80 >> (i - 1) % 8 of byte (i - 1) / 8.
struct row {
	int node, up;
	std::vector<unsigned char> bits;
};

std::vector<unsigned char> rowof(std::size_t i)
{
	auto r = cladebits[i];
	return {r.begin(), r.end()};
}

void checkrows(const std::vector<row> &want)
{
	nclade = 0;
	getclade(nd(1), nd(1)->nbr[0]);
	ASSERT_EQ(static_cast<int>(want.size()), nclade);
	for (std::size_t i = 0; i < want.size(); i++) {
		EXPECT_EQ(want[i].node, cladenode[i]->id) << "row " << i;
		EXPECT_EQ(want[i].up, cladenode[i]->nbr[0]->id) << "row " << i;
		EXPECT_EQ(want[i].bits, rowof(i)) << "row " << i;
		// Compares addresses: slot 0 must refer to the row's own storage, and a copy with equal
		// bytes fails.
		EXPECT_EQ(cladebits[i].data(), cladenode[i]->clade[0]) << "row " << i;
	}
}

TEST(getclade, rowsInFinishingOrder)
{
	load(topo(6, "1 7 1  2 7 1  7 8 1  3 8 1  8 9 1  4 9 1  9 10 1  5 10 1  6 10 1"));
	// Leaves 5 and 6 are 0x08 and 0x04, so node 10 gives 0x0C; node 9 adds leaf 4's 0x10 for 0x1C,
	// and so on towards leaf 1.
	checkrows({{10, 9, {0x0C}}, {9, 8, {0x1C}}, {8, 7, {0x3C}}, {7, 1, {0x7C}}});
	// A node's slot facing an internal neighbour refers to that row.
	EXPECT_EQ(cladebits[0].data(), nd(9)->clade[1] ? nd(9)->clade[1] : nd(9)->clade[2]);

	load(topo(6, "1 7 1  2 7 1  7 10 1  3 8 1  4 8 1  8 10 1  5 9 1  6 9 1  9 10 1"));
	// Nodes 8 and 9 meet at node 10, whose row comes after both of theirs and is their union, 0x0C
	// | 0x30 = 0x3C.
	checkrows({{9, 10, {0x0C}}, {8, 10, {0x30}}, {10, 7, {0x3C}}, {7, 1, {0x7C}}});

	load(topo(3, "1 4 1  2 4 1  3 4 1"));
	checkrows({{4, 1, {0x60}}});
}

TEST(getclade, twoByteRows)
{
	// Nine leaves in a caterpillar: 1,2 on 10; 10-11 ... 16 holds 8 and 9.
	load(topo(9, "1 10 1  2 10 1  10 11 1  3 11 1  11 12 1  4 12 1  12 13 1  5 13 1"
		     "  13 14 1  6 14 1  14 15 1  7 15 1  15 16 1  8 16 1  9 16 1"));
	checkrows({{16, 15, {0x01, 0x80}},
		   {15, 14, {0x03, 0x80}},
		   {14, 13, {0x07, 0x80}},
		   {13, 12, {0x0F, 0x80}},
		   {12, 11, {0x1F, 0x80}},
		   {11, 10, {0x3F, 0x80}},
		   {10, 1, {0x7F, 0x80}}});
}

// Rows of many bytes: each row holds exactly the leaves beyond its node,
// and findclade finds a generated clade from every row's side counts.
TEST(getclade, wideRowsOnGeneratedTrees)
{
	std::mt19937 rng(17);
	// 64, 72 and 136 leaves fill their last byte exactly; 65 and 130 spill one and two bits into a
	// new one.
	for (int n : {64, 65, 72, 130, 136, 300, 500}) {
		auto pairs = randtree(n, rng);
		load(topo(n, pairs));
		nclade = 0;
		getclade(nd(1), nd(1)->nbr[0]);
		ASSERT_EQ(n - 2, nclade);
		for (int i = 0; i < nclade; i++) {
			node *c = cladenode[static_cast<std::size_t>(i)];
			std::vector<unsigned char> want(cladebits[0].size(), 0);
			// Collects the leaves again without using the rows. It relies on nbr[0] leading
			// towards leaf 1; skipping the node just left is enough, since a tree has no cycles.
			std::vector<std::pair<node *, node *>> stack = {{c, c->nbr[0]}};
			while (!stack.empty()) {
				auto [x, from] = stack.back();
				stack.pop_back();
				if (x->id <= n)
					want[static_cast<std::size_t>(x->id - 1) / 8] |=
						static_cast<unsigned char>(0x80 >> ((x->id - 1) % 8));
				for (node *y : x->nbr)
					if (y && y != from)
						stack.push_back({y, x});
			}
			ASSERT_EQ(want, rowof(static_cast<std::size_t>(i))) << n << " row " << i;
		}
		// The leaves beyond a row as the outgroup: that row is found.
		for (int i = 0; i < nclade; i += n < 200 ? 1 : 7) {
			auto bits = cladebits[static_cast<std::size_t>(i)];
			std::vector<int> out;
			for (int x = 1; x <= n; x++)
				if (bits[static_cast<std::size_t>(x - 1) / 8] & (0x80 >> ((x - 1) % 8)))
					out.push_back(x);
			node *other = nullptr, *outside = nullptr;
			// No row expects -2: if findclade throws runend, which capture swallows, r keeps this
			// value and the assertion fails.
			int r = -2;
			capture([&] {
				r = findclade(n, static_cast<int>(out.size()), out, &other, &outside);
			});
			ASSERT_EQ(0, r) << n << " row " << i;
			EXPECT_EQ(cladenode[static_cast<std::size_t>(i)], outside) << n << " row " << i;
		}
	}
}

TEST(findclade, endsOfTheMatchingRow)
{
	load(topo(6, "1 7 1  2 7 1  7 8 1  3 8 1  8 9 1  4 9 1  9 10 1  5 10 1  6 10 1"));
	nclade = 0;
	getclade(nd(1), nd(1)->nbr[0]);
	// A group may match a row or the complement of one. {5, 6} is node 10's row 0x0C, so outside
	// is 10 and other is 9. {1, 2} leaves 3 to 6, node 8's row 0x3C, so outside is 7 and other is
	// 8. {5, 5} counts two leaves but holds one.
	struct {
		std::vector<int> out;
		int result, outside, other;
	} rows[] = {
		{{5, 6}, 0, 10, 9},
		{{1, 2}, 0, 7, 8},
		{{1, 2, 3, 4}, 0, 9, 10},
		{{1, 2, 3}, 0, 8, 9},
		{{4, 5, 6}, 0, 9, 8},
		{{2, 3}, -1, 0, 0},
		{{5, 5}, -1, 0, 0},
		{{2, 3, 4, 5, 6}, 0, 7, 1},
		{{1, 2, 3, 4, 5}, -1, 0, 0},
		{{1, 2, 3, 4, 5, 6}, -1, 0, 0},
	};
	for (const auto &r : rows) {
		node *other = nullptr, *outside = nullptr;
		int got = -2;
		capture([&] { got = findclade(6, static_cast<int>(r.out.size()), r.out, &other, &outside); });
		EXPECT_EQ(r.result, got);
		if (got == 0) {
			EXPECT_EQ(r.outside, outside->id);
			EXPECT_EQ(r.other, other->id);
		}
	}
}

} // namespace
