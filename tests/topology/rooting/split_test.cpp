// The root branch split for --binary-root: the halves against their exact
// sum, and the midpoint's place against distances walked here.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "rooting/forms.h"
#include "support/tables.h"
#include "support/trees.h"
#include "topology/rooting/rooting.h"
#include "topology/tree/tree.h"

namespace {

bool isfloat(double x)
{
	return static_cast<double>(static_cast<float>(x)) == x;
}

TEST(splitroot, singlePrecisionHalvesAddUpExactly)
{
	std::mt19937 rng(16);
	auto unit = [&] { return static_cast<double>(rng()) / 4294967296.0; };
	for (int round = 0; round < 200000; round++) {
		// floats of every size and sign, subnormals among them
		double len = std::ldexp(static_cast<float>(unit() + 0.5), static_cast<int>(rng() % 277) - 149);
		len = static_cast<float>(rng() & 1 ? -len : len);
		double toa = round % 5 == 0 ? len / 2 : len * (unit() * 1.4 - 0.2);
		halves h = splitroot(len, toa);
		std::string what = std::to_string(len) + " at " + std::to_string(toa);
		ASSERT_TRUE(isfloat(h.a) && isfloat(h.b)) << what;
		// the longer is within a factor two of len, so len less it is
		// exact in double: the halves' sum is len itself
		double big = std::fabs(h.a) >= std::fabs(h.b) ? h.a : h.b;
		double small = big == h.a ? h.b : h.a;
		ASSERT_GE(std::fabs(big) * 2, std::fabs(len)) << what;
		ASSERT_EQ(len - big, small) << what;
		// each on len's side of 0, a at toa (clamped) within half a float step
		double lo = std::fmin(0.0, len), hi = std::fmax(0.0, len);
		ASSERT_TRUE(h.a >= lo && h.a <= hi && h.b >= lo && h.b <= hi) << what;
		double want = std::fmin(hi, std::fmax(lo, toa));
		double bigwant = big == h.a ? want : len - want;
		float step = std::nextafter(static_cast<float>(std::fabs(big)), INFINITY) -
			     static_cast<float>(std::fabs(big));
		ASSERT_LE(std::fabs(big - bigwant), step / 2.0) << what;
		if (toa == len / 2 && std::fabs(len) > 1e-37) {
			ASSERT_EQ(h.a, h.b) << what;
		}
	}
	halves h = splitroot(0.3f, 0.0);
	EXPECT_EQ(0.0, h.a);
	EXPECT_EQ(static_cast<double>(0.3f), h.b);
	h = splitroot(0.3f, static_cast<double>(0.3f));
	EXPECT_EQ(static_cast<double>(0.3f), h.a);
	EXPECT_EQ(0.0, h.b);
	h = splitroot(INFINITY, 1.0);
	EXPECT_EQ(INFINITY, h.a);
	EXPECT_EQ(INFINITY, h.b);
}

// Distances from one node to every node, walked without the pass state.
std::vector<double> distances(const toporun &r, const node *from)
{
	std::vector<double> d(r.nodes.size(), -1.0);
	std::vector<const node *> stack = {from};
	d[r.at(from)] = 0.0;
	while (!stack.empty()) {
		const node *n = stack.back();
		stack.pop_back();
		for (int s = 0; s < 3; s++)
			if (const node *c = n->nbr[s]; c && d[r.at(c)] < 0) {
				d[r.at(c)] = d[r.at(n)] + *n->blen[s];
				stack.push_back(c);
			}
	}
	return d;
}

// With lengths in quarters every sum is exact: the midpoint lies maxdist/2
// from farleaf, middist measures from it to each end of the root branch,
// and the two add up to the branch.
TEST(middist, midpointOfTheLongestPath)
{
	std::mt19937 rng(61);
	for (int round = 0; round < 2000; round++) {
		int n = 3 + static_cast<int>(rng() % 40);
		auto pairs = randtree(n, rng, round % 5 == 0);
		std::vector<double> lens(pairs.size());
		for (double &l : lens)
			l = static_cast<double>(rng() % 13) / 4;
		testrun t;
		const toporun &r = t.r;
		loadpairs(t, n, pairs, lens);
		midroot(t.r);
		ASSERT_EQ(1, r.midfound);
		auto d = distances(r, r.farleaf);
		ASSERT_EQ(r.maxdist, d[r.at(r.farsrc)]);
		double half = r.maxdist / 2, len = *r.midnode->blen[0];
		std::string what = "round " + std::to_string(round);
		ASSERT_LE(d[r.at(r.midnode)], half) << what;
		ASSERT_GE(d[r.at(r.midnbr)], half) << what;
		EXPECT_EQ(half - d[r.at(r.midnode)], middist(r, r.midnode)) << what;
		EXPECT_EQ(d[r.at(r.midnbr)] - half, middist(r, r.midnbr)) << what;
		EXPECT_EQ(len, middist(r, r.midnode) + middist(r, r.midnbr)) << what;
	}
}

} // namespace
