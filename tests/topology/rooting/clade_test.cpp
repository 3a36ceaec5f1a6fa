// The clade rows that the walk from leaf 1 fills, and the walk against
// the recursive one it replaced.
#include <gtest/gtest.h>

#include <random>

#include "support/tables.h"
#include "support/trees.h"
#include "topology/rooting/rooting.h"
#include "topology/tree/tree.h"
#include "topology/tree/walks.h"

namespace {

struct row {
	int node, up;
	std::vector<unsigned char> bits;
};

std::vector<unsigned char> rowof(const toporun &r, std::size_t i)
{
	auto row = r.cladebits[i];
	return {row.begin(), row.end()};
}

// The rows of the tree of text.
void checkrows(const std::string &text, const std::vector<row> &want)
{
	testrun t;
	toporun &r = t.r;
	load(t, text);
	r.nclade = 0;
	getclade(r, nd(r, 1), nd(r, 1)->nbr[0]);
	ASSERT_EQ(static_cast<int>(want.size()), r.nclade);
	for (std::size_t i = 0; i < want.size(); i++) {
		EXPECT_EQ(want[i].node, r.cladenode[i]->id) << "row " << i;
		EXPECT_EQ(want[i].up, r.cladenode[i]->nbr[0]->id) << "row " << i;
		EXPECT_EQ(want[i].bits, rowof(r, i)) << "row " << i;
		EXPECT_EQ(r.cladebits[i].data(), r.cladenode[i]->clade[0]) << "row " << i;
	}
	// A node's slot facing an internal neighbour refers to that row.
	for (std::size_t i = 0; i < want.size(); i++) {
		node *c = r.cladenode[i];
		for (int s : {1, 2}) {
			if (!r.isleaf(c->nbr[s])) {
				EXPECT_EQ(c->nbr[s]->clade[0], c->clade[s]) << "row " << i;
			}
		}
	}
}

TEST(getclade, rowsInFinishingOrder)
{
	checkrows(topo(6, "1 7 1  2 7 1  7 8 1  3 8 1  8 9 1  4 9 1  9 10 1  5 10 1  6 10 1"),
		  {{10, 9, {0x0C}}, {9, 8, {0x1C}}, {8, 7, {0x3C}}, {7, 1, {0x7C}}});
	checkrows(topo(6, "1 7 1  2 7 1  7 10 1  3 8 1  4 8 1  8 10 1  5 9 1  6 9 1  9 10 1"),
		  {{9, 10, {0x0C}}, {8, 10, {0x30}}, {10, 7, {0x3C}}, {7, 1, {0x7C}}});
	checkrows(topo(3, "1 4 1  2 4 1  3 4 1"), {{4, 1, {0x60}}});
}

TEST(getclade, twoByteRows)
{
	// Nine leaves in a caterpillar: 1,2 on 10; 10-11 ... 16 holds 8 and 9.
	checkrows(topo(9, "1 10 1  2 10 1  10 11 1  3 11 1  11 12 1  4 12 1  12 13 1  5 13 1"
			  "  13 14 1  6 14 1  14 15 1  7 15 1  15 16 1  8 16 1  9 16 1"),
		  {{16, 15, {0x01, 0x80}},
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
	for (int n : {64, 65, 72, 130, 136, 300, 500}) {
		auto pairs = randtree(n, rng);
		testrun t;
		toporun &r = t.r;
		load(t, topo(n, pairs));
		r.nclade = 0;
		getclade(r, nd(r, 1), nd(r, 1)->nbr[0]);
		ASSERT_EQ(n - 2, r.nclade);
		for (int i = 0; i < r.nclade; i++) {
			node *c = r.cladenode[static_cast<std::size_t>(i)];
			std::vector<unsigned char> want(r.cladebits[0].size(), 0);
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
			ASSERT_EQ(want, rowof(r, static_cast<std::size_t>(i))) << n << " row " << i;
		}
		// The leaves beyond a row as the outgroup: that row is found.
		for (int i = 0; i < r.nclade; i += n < 200 ? 1 : 7) {
			auto bits = r.cladebits[static_cast<std::size_t>(i)];
			std::vector<int> out;
			for (int x = 1; x <= n; x++)
				if (bits[static_cast<std::size_t>(x - 1) / 8] & (0x80 >> ((x - 1) % 8)))
					out.push_back(x);
			node *other = nullptr, *outside = nullptr;
			int got = findclade(r, n, static_cast<int>(out.size()), out, &other, &outside);
			ASSERT_EQ(0, got) << n << " row " << i;
			EXPECT_EQ(r.cladenode[static_cast<std::size_t>(i)], outside) << n << " row " << i;
		}
	}
}

TEST(findclade, endsOfTheMatchingRow)
{
	testrun t;
	toporun &r = t.r;
	load(t, topo(6, "1 7 1  2 7 1  7 8 1  3 8 1  8 9 1  4 9 1  9 10 1  5 10 1  6 10 1"));
	r.nclade = 0;
	getclade(r, nd(r, 1), nd(r, 1)->nbr[0]);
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
	for (const auto &row : rows) {
		node *other = nullptr, *outside = nullptr;
		int got = findclade(r, 6, static_cast<int>(row.out.size()), row.out, &other, &outside);
		EXPECT_EQ(row.result, got);
		if (got == 0) {
			EXPECT_EQ(row.outside, outside->id);
			EXPECT_EQ(row.other, other->id);
		}
	}
}

// getclade as it was written recursively: the reference for the walk
// that does not recurse.
void refgetclade(toporun &r, node *from, node *n)
{
	int flg = orient(n, from);
	if (!oriented(flg))
		fail("flg =%d cur=%d\n", flg, n->id);
	for (int s : {1, 2})
		if (n->nbr[s])
			refgetclade(r, n, n->nbr[s]);
	if (!n->nbr[1] || !n->nbr[2])
		return;
	auto row = r.cladebits[static_cast<std::size_t>(r.nclade)];
	std::fill(row.begin(), row.end(), 0);
	for (int s : {1, 2}) {
		node *c = n->nbr[s];
		if (r.isleaf(c)) {
			row[static_cast<std::size_t>(c->id - 1) / 8] |=
				static_cast<unsigned char>(0x80 >> ((c->id - 1) % 8));
			continue;
		}
		unsigned char *beyond = c->clade[0];
		n->clade[s] = beyond;
		for (std::size_t b = 0; b < row.size(); b++)
			row[b] |= beyond[b];
	}
	r.cladenode[static_cast<std::size_t>(r.nclade)] = n;
	n->clade[0] = row.data();
	r.nclade++;
}

// On generated files, their records turned at random: several searches in
// a row, each from where the last left the records (from leaf 1 as a run
// does, from any node toward any neighbour, from a node that is none),
// leave the same rows, slots and failures as the recursive walk.
TEST(getclade, sameAsRecursiveWalk)
{
	std::mt19937 rng(23);
	for (int round = 0; round < 400; round++) {
		int n = round % 25 == 0 ? 100 + static_cast<int>(rng() % 401)
					: 3 + static_cast<int>(rng() % 40);
		std::string text = topo(n, randtree(n, rng, round % 5 == 2));
		walkrun got, want;
		loadtwins(got, want, text, static_cast<std::uint32_t>(rng()));
		int nnode = 2 * n - 2;
		for (int step = 0; step < 4; step++) {
			// from leaf 1, from any node toward a neighbour, or toward any node
			int from = 1, to = nd(got.r, 1)->nbr[0]->id;
			if (step > 0) {
				from = 1 + static_cast<int>(rng() % static_cast<unsigned>(nnode));
				node *x = nd(got.r, from);
				to = x->nbr[rng() % (got.r.isleaf(x) ? 1u : 3u)]->id;
				if (rng() % 8 == 0)
					to = 1 + static_cast<int>(rng() % static_cast<unsigned>(nnode));
			}
			auto search = [&](auto f) {
				return [&, f](toporun &r) {
					r.nclade = 0;
					f(r, nd(r, from), nd(r, to));
				};
			};
			ASSERT_TRUE(samewalk(want, search(refgetclade), got, search(getclade), n, round, step));
		}
	}
}

// A search as deep as the tree is, on a stack that a walk of constant
// depth fits in.
TEST(getclade, noDeeperOnDeepTrees)
{
	ondeeptree([](walkrun &w) {
		toporun &r = w.r;
		bool ran = onsmallstack(smallstack, [&] { getclade(r, nd(r, 1), nd(r, 1)->nbr[0]); });
		return ran && r.nclade == 7998 && r.cladenode[7997] == nd(r, 8001);
	});
}

} // namespace
