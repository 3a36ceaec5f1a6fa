// Midpoint rooting: the pass state and the orientation it leaves behind,
// and the midpoint's last walk against the recursive one it replaced.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>

#include "support/tables.h"
#include "support/trees.h"
#include "topology/rooting/rooting.h"
#include "topology/tree/tree.h"
#include "topology/tree/walks.h"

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
	testrun t;
	toporun &r = t.r;
	load(t, worked("1.0"));
	midroot(r);
	EXPECT_EQ(4.75, r.maxdist);
	EXPECT_EQ(nd(r, 1), r.farsrc);
	EXPECT_EQ(nd(r, 5), r.farleaf);
	ASSERT_EQ(1, r.midfound);
	EXPECT_EQ(nd(r, 10), r.midnode);
	EXPECT_EQ(nd(r, 9), r.midnbr);
	std::map<int, double> marked = {{5, 2.0}, {10, 3.0}, {9, 3.5}, {8, 3.75}, {7, 4.75}};
	for (int id = 1; id <= 10; id++) {
		bool on = marked.count(id) > 0;
		EXPECT_EQ(on ? 1 : 0, nd(r, id)->mark) << id;
		EXPECT_EQ(on ? marked[id] : 0.0, nd(r, id)->dist) << id;
	}
	int up[] = {7, 7, 8, 9, 10, 10, 1, 7, 8, 9};
	for (int id = 1; id <= 10; id++)
		EXPECT_EQ(nd(r, up[id - 1]), nd(r, id)->nbr[0]) << id;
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
	for (const auto &row : rows) {
		testrun t;
		toporun &r = t.r;
		load(t, row.text);
		midroot(r);
		EXPECT_EQ(row.maxdist, r.maxdist) << row.text;
		EXPECT_EQ(nd(r, row.farsrc), r.farsrc) << row.text;
		EXPECT_EQ(nd(r, row.farleaf), r.farleaf) << row.text;
		ASSERT_EQ(1, r.midfound) << row.text;
		EXPECT_EQ(nd(r, row.midnode), r.midnode) << row.text;
		EXPECT_EQ(nd(r, row.midnbr), r.midnbr) << row.text;
	}
}

TEST(midroot, noChoice)
{
	// Negative lengths: half of -1.5 is reached by no node on the path.
	testrun t;
	load(t, topo(3, "1 4 -0.5  2 4 -1.0  3 4 -3.0"));
	midroot(t.r);
	EXPECT_EQ(-1.5, t.r.maxdist);
	EXPECT_EQ(0, t.r.midfound);
	// No path longer than -990: no pair, no walk.
	testrun u;
	load(u, topo(3, "1 4 -1000  2 4 -1000  3 4 -1000"));
	midroot(u.r);
	EXPECT_EQ(nullptr, u.r.farsrc);
	EXPECT_EQ(0, u.r.midfound);
}

} // namespace

namespace {

// The tree of loadpairs with one cladebits row per branch in both ends'
// clade slots, so that moving slots can be followed.
void build(testrun &t, int n, const std::vector<std::vector<int>> &pairs,
	   const std::vector<double> &lens)
{
	toporun &r = t.r;
	loadpairs(t, n, pairs, lens);
	r.cladebits = cmatrix(static_cast<long long>(pairs.size()), 1);
	for (node &x : r.nodes)
		for (int s = 0; s < 3; s++)
			if (x.blen[s])
				x.clade[s] = r.cladebits[static_cast<std::size_t>(x.blen[s] - r.brlen.data())].data();
}

std::uint64_t bits(double d)
{
	return std::bit_cast<std::uint64_t>(d);
}

// Everything a pass leaves behind, as numbers: node ids, table indices
// and the bits of every double.
struct after {
	std::vector<long long> v;
	void put(long long x) { v.push_back(x); }
	void put(const node *n) { put(n ? n->id : 0); }
};

after snapshot(const toporun &r)
{
	after a;
	a.put(static_cast<long long>(bits(r.maxdist)));
	for (const node *n : {r.srcleaf, r.farsrc, r.farleaf, r.midnode, r.midnbr})
		a.put(n);
	a.put(r.midfound);
	for (const node &x : r.nodes) {
		a.put(x.id);
		a.put(x.mark);
		a.put(static_cast<long long>(bits(x.dist)));
		for (int s = 0; s < 3; s++) {
			a.put(x.nbr[s]);
			a.put(x.blen[s] ? x.blen[s] - r.brlen.data() : -1);
			a.put(x.supp[s] ? x.supp[s] - r.brsup.data() : -1);
			long long row = -1;
			for (std::size_t k = 0; k < r.cladebits.size(); k++)
				if (x.clade[s] == r.cladebits[k].data())
					row = static_cast<long long>(k);
			a.put(row);
		}
	}
	return a;
}

void samepass(int n, const std::vector<std::vector<int>> &pairs, const std::vector<double> &lens,
	      const std::string &what)
{
	testrun ref;
	build(ref, n, pairs, lens);
	midrootref(ref.r);
	after want = snapshot(ref.r);
	testrun fast;
	build(fast, n, pairs, lens);
	midroot(fast.r);
	after got = snapshot(fast.r);
	ASSERT_EQ(want.v, got.v) << what;
}

TEST(midroot, sameAsEveryWalkOnGeneratedTrees)
{
	std::mt19937 rng(11);
	auto unit = [&] { return static_cast<double>(rng()) / 4294967296.0; };
	const char *kinds[] = {"float", "equal", "zero", "signed zero", "integer",
			       "negative", "full double", "tiny and large", "near 2^53",
			       "not finite"};
	for (int round = 0; round < 1000; round++) {
		int n = round % 30 == 0 ? 100 + static_cast<int>(rng() % 401)
					: 3 + static_cast<int>(rng() % 40);
		auto pairs = randtree(n, rng, round % 7 == 3);
		int kind = round % 10;
		std::vector<double> lens(pairs.size());
		double same = static_cast<float>(0.05 + unit());
		for (double &l : lens) {
			switch (kind) {
			case 0: l = static_cast<float>(std::round(unit() * 5e5) / 1e6); break;
			case 1: l = same; break;
			case 2: l = 0.0; break;
			case 3: l = rng() & 1 ? -0.0 : 0.0; break;
			case 4: l = static_cast<double>(static_cast<int>(rng() % 7) - 2); break;
			case 5: l = static_cast<float>(unit() - 0.7); break;
			case 6: l = unit() + unit() / 4294967296.0; break;
			case 7: l = rng() % 3 ? std::ldexp(1.0, -53) : 1.0; break;
			case 8: l = std::ldexp(static_cast<double>(rng() | 1), 53 - 32) /
				     static_cast<double>(n); break;
			case 9: {
				const double odd[] = {INFINITY, -INFINITY, NAN, 1.0};
				l = rng() % 8 ? static_cast<float>(unit()) : odd[rng() % 4];
				break;
			}
			}
		}
		// a few equal lengths among the others make more ties
		if (kind == 0 || kind == 5)
			for (int k = 0; k < n / 3; k++)
				lens[rng() % lens.size()] = lens[0];
		samepass(n, pairs, lens, std::string(kinds[kind]) + " n=" + std::to_string(n) +
						 " round " + std::to_string(round));
	}
}

TEST(midroot, inexactSumsKeepTheWalkOrder)
{
	// Path 1-5-6-3 of 1, 2^-53, 2^-53: summed from leaf 1 it stays 1.0,
	// from leaf 3 it comes out 1 + 2^-52, so the walk from source 3
	// replaces the pair source 1 found.
	double e = std::ldexp(1.0, -53);
	std::vector<std::vector<int>> pairs = {{1, 5}, {2, 5}, {5, 6}, {3, 6}, {4, 6}};
	testrun t;
	build(t, 4, pairs, {1.0, 0.0, e, e, 0.0});
	midroot(t.r);
	EXPECT_EQ(1.0 + 2 * e, t.r.maxdist);
	EXPECT_EQ(nd(t.r, 3), t.r.farsrc);
	EXPECT_EQ(nd(t.r, 1), t.r.farleaf);
	samepass(4, pairs, {1.0, 0.0, e, e, 0.0}, "hand");

	// The same with no length near 2^53 but their total past it: path
	// 1-6-7-8-3 of 2^52, 2^52, 1, 1 sums to 2^53 from leaf 1, to
	// 2^53 + 2 from leaf 3.
	double h = std::ldexp(1.0, 52);
	pairs = {{1, 6}, {2, 6}, {6, 7}, {4, 7}, {7, 8}, {5, 8}, {8, 3}};
	testrun u;
	build(u, 5, pairs, {h, 0, h, 0, 1, 0, 1});
	midroot(u.r);
	EXPECT_EQ(2 * h + 2, u.r.maxdist);
	EXPECT_EQ(nd(u.r, 3), u.r.farsrc);
	EXPECT_EQ(nd(u.r, 1), u.r.farleaf);
}

} // namespace

namespace {

// midwalk as it was written recursively: the reference for the walk
// that does not recurse.
void refmidwalk(toporun &r, node *n, node *from)
{
	enter(n, from);
	for (int s : {2, 1})
		if (n->nbr[s])
			refmidwalk(r, n->nbr[s], n);
	auto choose = [&r](node *x) {
		r.midnode = x;
		r.midnbr = x->nbr[0];
		r.midfound = 1;
	};
	if (n == r.farleaf) {
		n->mark = 1;
		n->dist = *n->blen[0];
		if (0.5 * r.maxdist <= n->dist && !r.midfound) {
			choose(n);
			return;
		}
	}
	if (!n->nbr[1] || !n->nbr[2])
		return;
	for (int s : {1, 2}) {
		if (n->nbr[s]->mark == 1) {
			n->dist = *n->blen[0] + n->nbr[s]->dist;
			n->mark = 1;
		}
	}
	if (n->mark == 1 && 0.5 * r.maxdist <= n->dist && !r.midfound)
		choose(n);
}

// On generated files with equal, zero and other lengths, their records
// turned at random: several walks in a row, each from where the last left
// the records (from a source leaf on cleared marks as the midpoint search
// ends, or from any node toward any neighbour on what the last left, or
// toward a node that is none), with the half reached at the far leaf, on
// the path or nowhere, leave the same marks, dists, choice, slots and
// failures as the recursive walk.
TEST(midwalk, sameAsRecursiveWalk)
{
	std::mt19937 rng(29);
	const char *lens[] = {"0.5", "1", "0", "0.25", "2", "-0.5", "0.1"};
	for (int round = 0; round < 400; round++) {
		int n = round % 25 == 0 ? 100 + static_cast<int>(rng() % 401)
					: 3 + static_cast<int>(rng() % 40);
		std::string br;
		for (const auto &e : randtree(n, rng, round % 5 == 2)) {
			std::string len = round % 3 ? std::to_string(static_cast<int>(rng() % 1000) / 1000.0)
						    : lens[rng() % std::size(lens)];
			br += std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + len + " ";
		}
		std::string text = topo(n, br);
		walkrun got, want;
		loadtwins(got, want, text, static_cast<std::uint32_t>(rng()));
		int nnode = 2 * n - 2;
		auto anyleaf = [&] { return 1 + static_cast<int>(rng() % static_cast<unsigned>(n)); };
		for (int step = 0; step < 4; step++) {
			bool last = rng() % 2;
			int from = last ? anyleaf() : 1 + static_cast<int>(rng() % static_cast<unsigned>(nnode));
			node *x = nd(got.r, from);
			int to = x->nbr[rng() % (got.r.isleaf(x) ? 1u : 3u)]->id;
			if (!last && rng() % 8 == 0)
				to = 1 + static_cast<int>(rng() % static_cast<unsigned>(nnode));
			int far = rng() % 10 ? anyleaf() : 0;
			const double maxes[] = {static_cast<double>(rng() % 1000) / 100.0, 0.0, -1.0, 1e9,
						std::round(static_cast<double>(rng() % 100)) / 4.0};
			double maxdist = maxes[rng() % std::size(maxes)];
			int found = !last && rng() % 4 == 0;
			auto pass = [&](auto f) {
				return [&, f](toporun &r) {
					if (last)
						for (node &y : r.nodes)
							y.dist = 0.0, y.mark = 0;
					r.farsrc = nd(r, from);
					r.farleaf = far ? nd(r, far) : nullptr;
					r.maxdist = maxdist;
					r.midfound = found;
					f(r, nd(r, to), nd(r, from));
				};
			};
			ASSERT_TRUE(samewalk(want, pass(refmidwalk), got, pass(midwalk), n, round, step));
		}
	}
}

// The midpoint search as deep as the tree is, on a stack that a walk of
// constant depth fits in: each leaf's walk and the last one, from leaf 1,
// whose path is the longest (to leaf 7999 and 8000).
TEST(midwalk, noDeeperOnDeepTrees)
{
	ondeeptree([](walkrun &w) {
		toporun &r = w.r;
		bool ran = onsmallstack(smallstack, [&] { midroot(r); });
		return ran && r.farsrc == nd(r, 1) && r.midfound == 1;
	});
}

} // namespace
