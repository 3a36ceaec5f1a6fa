// orient's result codes and the slots that tree assembly gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "support/tables.h"
#include "support/trees.h"
#include "topology/tree/tree.h"

namespace {

// The expected codes agree with adding up the matching slots' numbers, counted from 1: no match
// gives 0, slot 1 alone gives 2, slots 1 and 2 together give 5. A match is swapped into slot 0
// along with its length and support pointers.
TEST(orient, codesAndSlots)
{
	node a{}, b{}, c{}, n{};
	double la, lb, lc;
	int sa, sb, sc;
	// orient rearranges n in place, so each case starts from a rebuilt node. The lengths and
	// supports stay uninitialised because just their addresses are compared.
	auto fresh = [&] {
		n = node{};
		n.nbr[0] = &a, n.nbr[1] = &b, n.nbr[2] = &c;
		n.blen[0] = &la, n.blen[1] = &lb, n.blen[2] = &lc;
		n.supp[0] = &sa, n.supp[1] = &sb, n.supp[2] = &sc;
	};
	fresh();
	EXPECT_EQ(2, orient(&n, &b));
	EXPECT_EQ((std::vector<node *>{&b, &a, &c}), (std::vector<node *>{n.nbr[0], n.nbr[1], n.nbr[2]}));
	EXPECT_EQ(&lb, n.blen[0]);
	EXPECT_EQ(&sb, n.supp[0]);
	// The call before left b in slot 0, so asking again finds it there and gives 1.
	EXPECT_EQ(1, orient(&n, &b));
	fresh();
	EXPECT_EQ(3, orient(&n, &c));
	EXPECT_EQ((std::vector<node *>{&c, &b, &a}), (std::vector<node *>{n.nbr[0], n.nbr[1], n.nbr[2]}));
	EXPECT_EQ(&la, n.blen[2]);
	fresh();
	EXPECT_EQ(1, orient(&n, &a));
	EXPECT_EQ(&a, n.nbr[0]);
	node stranger{};
	EXPECT_EQ(0, orient(&n, &stranger));
	EXPECT_FALSE(oriented(0));
	// from in two slots: 0 and 1 passes with 3; others fail.
	fresh();
	n.nbr[1] = &a;
	// Slots 0 and 1 add up to 1 + 2 = 3, the same code as a lone match in slot 2, so the code
	// cannot tell the two apart.
	EXPECT_EQ(3, orient(&n, &a));
	fresh();
	n.nbr[2] = &b;
	EXPECT_EQ(5, orient(&n, &b));
	EXPECT_FALSE(oriented(5));
	// A leaf toward its only neighbour.
	node leaf{};
	leaf.nbr[0] = &a;
	// Slots 1 and 2 of a leaf are null, and orient must still give a plain 1.
	EXPECT_EQ(1, orient(&leaf, &a));
}

TEST(buildtree, slotsFollowFileOrder)
{
	testrun t;
	toporun &r = t.r;
	// An inner node's branches go to slots 1, 2, 0 in the order they are listed. Node 5 meets 1, 2
	// and 6, so 6 lands in slot 0; node 6 meets 5, 3 and 4, so 4 does.
	load(t, topo(4, "1 5 0.1  2 5 0.2  5 6 0.05  3 6 0.3  4 6 0.4"));
	EXPECT_EQ(nd(r, 6), nd(r, 5)->nbr[0]);
	EXPECT_EQ(nd(r, 1), nd(r, 5)->nbr[1]);
	EXPECT_EQ(nd(r, 2), nd(r, 5)->nbr[2]);
	EXPECT_EQ(nd(r, 4), nd(r, 6)->nbr[0]);
	EXPECT_EQ(nd(r, 5), nd(r, 6)->nbr[1]);
	EXPECT_EQ(nd(r, 3), nd(r, 6)->nbr[2]);
	for (int leaf = 1; leaf <= 4; leaf++) {
		EXPECT_EQ(nullptr, nd(r, leaf)->nbr[1]);
		EXPECT_EQ(nullptr, nd(r, leaf)->nbr[2]);
	}
	// Both ends of a branch share its length and support entries.
	EXPECT_EQ(&r.brlen[2], nd(r, 5)->blen[0]);
	// Branch 5 6 is listed third, hence index 2. It sits in slot 0 of node 5 but slot 1 of node 6,
	// so the slot differs by end while the entry is one.
	EXPECT_EQ(&r.brlen[2], nd(r, 6)->blen[1]);
	EXPECT_EQ(&r.brsup[2], nd(r, 6)->supp[1]);
	EXPECT_EQ(nd(r, 5)->supp[0], nd(r, 6)->supp[1]);
	EXPECT_EQ(&r.brlen[0], nd(r, 1)->blen[0]);

	// The side on which a number stands does not matter.
	testrun u;
	toporun &s = u.r;
	load(u, topo(4, "5 1 0.1  5 2 0.2  6 5 0.05  6 3 0.3  6 4 0.4"));
	EXPECT_EQ(nd(s, 6), nd(s, 5)->nbr[0]);
	EXPECT_EQ(nd(s, 1), nd(s, 5)->nbr[1]);
	EXPECT_EQ(nd(s, 2), nd(s, 5)->nbr[2]);
	EXPECT_EQ(nd(s, 5), nd(s, 1)->nbr[0]);
}

// The whole-table scan per node that buildtree must reproduce.
struct refslots {
	std::vector<std::array<int, 3>> nbr;   // node numbers, 0 for empty
	std::vector<std::array<int, 3>> br;    // branch index, -1 for empty
	bool fatal = false;
	std::string out;                       // the messages printed
};

// Leaves are checked first and their errors merely add a message; the first inner node without
// exactly three branches ends the scan as fatal. The order of messages therefore matters to the
// comparison.
refslots reference(int n, const std::vector<std::vector<int>> &pairs)
{
	int nnode = 2 * n - 2;
	refslots r;
	r.nbr.assign(static_cast<std::size_t>(nnode), {0, 0, 0});
	r.br.assign(static_cast<std::size_t>(nnode), {-1, -1, -1});
	for (int a = 1; a <= n; a++) {
		// m counts mentions, not neighbours: a leaf named twice keeps the later branch in slot 0,
		// and a leaf paired with itself counts two. A leaf never named keeps 0 and -1.
		int m = 0;
		for (std::size_t k = 0; k < pairs.size(); k++) {
			if (pairs[k][1] == a)
				r.nbr[a - 1][0] = pairs[k][0], r.br[a - 1][0] = static_cast<int>(k), m++;
			if (pairs[k][0] == a)
				r.nbr[a - 1][0] = pairs[k][1], r.br[a - 1][0] = static_cast<int>(k), m++;
		}
		if (m != 1)
			r.out += "sequence " + std::to_string(a) + " format error\n";
	}
	const int slotof[3] = {1, 2, 0};
	for (int j = n + 1; j <= nnode; j++) {
		int l = 0;
		for (std::size_t k = 0; k < pairs.size(); k++) {
			// The else makes a self loop on an inner node count as one branch, with the node as
			// its own neighbour, unlike the two separate tests for leaves.
			int other;
			if (pairs[k][0] == j)
				other = pairs[k][1];
			else if (pairs[k][1] == j)
				other = pairs[k][0];
			else
				continue;
			// Tested before the slot is written, since slotof has just three entries. A fourth
			// branch is thus reported as ns=3, the number already placed.
			if (l == 3) {
				r.fatal = true;
				r.out += "format error node" + std::to_string(j) + " ns=3\n";
				return r;
			}
			r.nbr[j - 1][slotof[l]] = other;
			r.br[j - 1][slotof[l]] = static_cast<int>(k);
			l++;
		}
		if (l != 3) {
			r.fatal = true;
			r.out += "format error node" + std::to_string(j) + " ns=" + std::to_string(l) + "\n";
			return r;
		}
	}
	return r;
}

TEST(buildtree, onePassMatchesWholeTableScan)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 2000; round++) {
		int n = 3 + static_cast<int>(rng() % 12);
		int nnode = 2 * n - 2;
		// A true tree, then a few ends moved: leaves named twice or
		// never, nodes with too many or too few branches, self loops.
		auto pairs = randtree(n, rng);
		// Zero to two ends are moved, so about a third of the rounds keep a valid tree and the
		// rest may hit the error paths.
		for (int moves = static_cast<int>(rng() % 3); moves > 0; moves--) {
			auto &e = pairs[rng() % pairs.size()];
			e[rng() & 1] = 1 + static_cast<int>(rng() % static_cast<unsigned>(nnode));
		}
		refslots want = reference(n, pairs);
		testrun t;
		toporun &r = t.r;
		r.nseq = n;
		// buildtree is called directly here, so the tables are sized by hand. The nodes' blen
		// pointers lead into brlen, which must not be resized once the tree is built.
		r.nodes.resize(static_cast<std::size_t>(nnode));
		r.brlen.resize(static_cast<std::size_t>(nnode));
		r.brsup.assign(static_cast<std::size_t>(nnode), 0);
		auto [out, fatal] = capture(t, [&] { buildtree(r, pairmat(pairs)); });
		ASSERT_EQ(want.fatal, fatal) << "round " << round;
		ASSERT_EQ(want.out, out) << "round " << round;
		// After a fatal error the reference stopped partway and its remaining slots are unfilled,
		// so just the message and the flag are compared.
		if (fatal)
			continue;
		for (int x = 0; x < nnode; x++)
			for (int s = 0; s < 3; s++) {
				node *o = r.nodes[static_cast<std::size_t>(x)].nbr[s];
				ASSERT_EQ(want.nbr[static_cast<std::size_t>(x)][s], o ? o->id : 0);
				double *bl = r.nodes[static_cast<std::size_t>(x)].blen[s];
				// The pointer's offset from the start of brlen gives the branch index, so this
				// checks which entry a slot uses, not the length in it.
				ASSERT_EQ(want.br[static_cast<std::size_t>(x)][s],
					  bl ? static_cast<int>(bl - r.brlen.data()) : -1);
			}
	}
}

} // namespace
