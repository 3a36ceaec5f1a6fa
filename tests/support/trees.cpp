/*
 * Makes trees as branch lists and turns them into topology texts or a branch table. Random trees
 * are grown leaf by leaf, then renumbered and shuffled. The texts share one header of sequence
 * names, and the pair form of topo goes through the triple form.
 */
#include "support/trees.h"

#include <algorithm>
#include <sstream>

std::vector<std::vector<int>> randtree(int n, std::mt19937 &rng, bool ladder)
{
	auto pick = [&](std::size_t m) { return static_cast<std::size_t>(rng() % m); };
	// Grow by splitting a random branch (a ladder: the newest leaf's);
	// internal nodes numbered 0.. here.
	std::vector<std::vector<int>> br = {{1, -1}, {2, -1}, {3, -1}};
	int next = -2;
	for (int leaf = 4; leaf <= n; leaf++) {
		// The reference e is invalid after the first push_back, so the far end is read and
		// replaced before that. With n = 4, splitting {3,-1} gives {3,-2}, {-2,-1} and {4,-2}.
		auto &e = br[ladder ? br.size() - 1 : pick(br.size())];
		int mid = next--;
		int far = e[1];
		e[1] = mid;
		br.push_back({mid, far});
		br.push_back({leaf, mid});
	}
	std::vector<int> perm(static_cast<std::size_t>(n - 2));
	for (std::size_t i = 0; i < perm.size(); i++)
		perm[i] = n + 1 + static_cast<int>(i);
	std::shuffle(perm.begin(), perm.end(), rng);
	// On a ladder, leaves numbered at random lie far apart.
	std::vector<int> leaves(static_cast<std::size_t>(n));
	for (std::size_t i = 0; i < leaves.size(); i++)
		leaves[i] = static_cast<int>(i) + 1;
	if (ladder)
		std::shuffle(leaves.begin(), leaves.end(), rng);
	for (auto &e : br) {
		// Negative numbers are internal nodes: -1 takes perm[0], while leaf 1 takes leaves[0].
		for (int &x : e)
			x = x < 0 ? perm[static_cast<std::size_t>(-x - 1)]
				  : leaves[static_cast<std::size_t>(x) - 1];
		if (rng() & 1)
			std::swap(e[0], e[1]);
	}
	std::shuffle(br.begin(), br.end(), rng);
	return br;
}

imat pairmat(const std::vector<std::vector<int>> &pairs)
{
	imat m = imatrix(static_cast<long long>(pairs.size()));
	for (std::size_t k = 0; k < pairs.size(); k++) {
		m[k][0] = pairs[k][0];
		m[k][1] = pairs[k][1];
	}
	return m;
}

namespace {

std::string header(int n)
{
	std::ostringstream s;
	s << n << " sequences\n";
	for (int i = 1; i <= n; i++)
		s << i << " s" << i << "\n";
	return s.str();
}

} // namespace

std::string topo(int n, const std::string &branches)
{
	std::ostringstream s;
	s << header(n);
	std::istringstream in(branches);
	int a, b;
	std::string len;
	while (in >> a >> b >> len)
		s << a << " and " << b << " " << len << "\n";
	return s.str();
}

std::string topo(int n, const std::vector<std::vector<int>> &pairs)
{
	std::string br;
	for (const auto &e : pairs)
		br += std::to_string(e[0]) + " " + std::to_string(e[1]) + " 1 ";
	return topo(n, br);
}

std::string caterpillar(int n)
{
	std::ostringstream s;
	s << header(n);
	s << "1 and " << n + 1 << " 1\n2 and " << n + 1 << " 1\n";
	// For n = 5 this gives 6-7, 3-7, 7-8 and 4-8, leaving leaf 5 for the line after the loop.
	for (int j = n + 1; j < 2 * n - 2; j++)
		s << j << " and " << j + 1 << " 1\n" << j - n + 2 << " and " << j + 1 << " 1\n";
	s << n << " and " << 2 * n - 2 << " 1\n";
	return s.str();
}
