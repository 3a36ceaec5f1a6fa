// Midpoint rooting: the pass state and the orientation it leaves behind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>

#include "rooting/rooting.h"
#include "support/tables.h"
#include "support/trees.h"
#include "tree/tree.h"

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

namespace {

// The tree of loadpairs with one cladebits row per branch in both ends'
// clade slots, so that moving slots can be followed.
void build(int n, const std::vector<std::vector<int>> &pairs, const std::vector<double> &lens)
{
	loadpairs(n, pairs, lens);
	cladebits = cmatrix(static_cast<long long>(pairs.size()), 1);
	for (node &x : nodes)
		for (int s = 0; s < 3; s++)
			if (x.blen[s])
				x.clade[s] = cladebits[static_cast<std::size_t>(x.blen[s] - brlen.data())].data();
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

after snapshot()
{
	after a;
	a.put(static_cast<long long>(bits(maxdist)));
	for (const node *n : {srcleaf, farsrc, farleaf, midnode, midnbr})
		a.put(n);
	a.put(midfound);
	for (const node &x : nodes) {
		a.put(x.id);
		a.put(x.mark);
		a.put(static_cast<long long>(bits(x.dist)));
		for (int s = 0; s < 3; s++) {
			a.put(x.nbr[s]);
			a.put(x.blen[s] ? x.blen[s] - brlen.data() : -1);
			a.put(x.supp[s] ? x.supp[s] - brsup.data() : -1);
			long long row = -1;
			for (std::size_t r = 0; r < cladebits.size(); r++)
				if (x.clade[s] == cladebits[r].data())
					row = static_cast<long long>(r);
			a.put(row);
		}
	}
	return a;
}

void samepass(int n, const std::vector<std::vector<int>> &pairs, const std::vector<double> &lens,
	      const std::string &what)
{
	build(n, pairs, lens);
	midrootref();
	after want = snapshot();
	build(n, pairs, lens);
	midroot();
	after got = snapshot();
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
	build(4, pairs, {1.0, 0.0, e, e, 0.0});
	midroot();
	EXPECT_EQ(1.0 + 2 * e, maxdist);
	EXPECT_EQ(nd(3), farsrc);
	EXPECT_EQ(nd(1), farleaf);
	samepass(4, pairs, {1.0, 0.0, e, e, 0.0}, "hand");

	// The same with no length near 2^53 but their total past it: path
	// 1-6-7-8-3 of 2^52, 2^52, 1, 1 sums to 2^53 from leaf 1, to
	// 2^53 + 2 from leaf 3.
	double h = std::ldexp(1.0, 52);
	pairs = {{1, 6}, {2, 6}, {6, 7}, {4, 7}, {7, 8}, {5, 8}, {8, 3}};
	build(5, pairs, {h, 0, h, 0, 1, 0, 1});
	midroot();
	EXPECT_EQ(2 * h + 2, maxdist);
	EXPECT_EQ(nd(3), farsrc);
	EXPECT_EQ(nd(1), farleaf);
}

} // namespace
