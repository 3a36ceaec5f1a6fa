// Seeded random trees for the benchmarks: an unrooted bifurcating tree whose
// leaves 1..m form a clade (so "-o 1 .. m" roots it), with its branch lines
// in shuffled order, both ends of each line in random order.  Trees of
// other shapes come from the tests' generator (tests/support/trees.h).
#pragma once

#include <algorithm>
#include <random>
#include <vector>

struct randbranch {
	int a, b;
	double len;
	int sup;
};

// Joins the given subtrees at random until one is left; internal nodes
// are numbered from next upward.  Returns the last one's root.
inline int joinall(std::vector<int> items, int &next, std::vector<randbranch> &out,
		   std::mt19937_64 &rng)
{
	while (items.size() > 1) {
		std::size_t i = rng() % items.size();
		int x = items[i];
		items[i] = items.back();
		items.pop_back();
		std::size_t j = rng() % items.size();
		int y = items[j];
		int mid = next++;
		out.push_back({x, mid, 0, 0});
		out.push_back({y, mid, 0, 0});
		items[j] = mid;
	}
	return items[0];
}

// Both ends of each line in random order, lengths in (0, 0.5] with six
// decimals, support figures 0..1000, the lines shuffled.
inline void dress(std::vector<randbranch> &br, std::mt19937_64 &rng)
{
	for (auto &e : br) {
		if (rng() & 1)
			std::swap(e.a, e.b);
		e.len = static_cast<double>(1 + rng() % 500000) / 1e6;
		e.sup = static_cast<int>(rng() % 1001);
	}
	std::shuffle(br.begin(), br.end(), rng);
}

// n >= 3 leaves, clade size m with 2 <= m <= n-1.  Lengths in (0, 0.5]
// with six decimals, support figures 0..1000.
inline std::vector<randbranch> randtopo(int n, int m, std::mt19937_64 &rng)
{
	std::vector<randbranch> br;
	int next = n + 1;
	std::vector<int> in, out;
	for (int x = 1; x <= n; x++)
		(x <= m ? in : out).push_back(x);
	int ra = joinall(in, next, br, rng);
	int rb = out.size() == 1 ? out[0] : joinall(out, next, br, rng);
	br.push_back({ra, rb, 0, 0});
	// Internal numbers shuffled, so walk order does not follow them.
	std::vector<int> perm;
	for (int x = n + 1; x < next; x++)
		perm.push_back(x);
	std::shuffle(perm.begin(), perm.end(), rng);
	auto renum = [&](int x) { return x <= n ? x : perm[static_cast<std::size_t>(x - n - 1)]; };
	for (auto &e : br) {
		e.a = renum(e.a);
		e.b = renum(e.b);
	}
	dress(br, rng);
	return br;
}
