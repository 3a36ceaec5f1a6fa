// The closest split against an independent search: random trees with
// polytomies, random outgroups of every density and sides of branches,
// read by the reader; the test's own copy of the tree weighs both sides of
// every branch with the tie rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "formats/newick/nwkread.h"
#include "rooting/reroot.h"
#include "support/input.h"
#include "topology/run/toporun.h"
#include "tree/gtree.h"

namespace {

// The test's tree: node 0 is the top (three children or more), each
// node's children in text order; leaves named Lk by text order.
struct ttree {
	std::vector<std::vector<int>> kids;
	std::vector<int> up;
	std::vector<int> num;            // number in text order, parents first
	std::vector<std::string> name;   // leaves only

	int add(int parent)
	{
		kids.emplace_back();
		up.push_back(parent);
		if (parent >= 0)
			kids[static_cast<std::size_t>(parent)].push_back(static_cast<int>(kids.size()) - 1);
		return static_cast<int>(kids.size()) - 1;
	}
};

ttree randomtree(int leaves, std::mt19937 &rng)
{
	ttree t;
	t.add(-1);
	for (int i = 0; i < 3; i++)
		t.add(0);
	for (int n = 3; n < leaves; n++) {
		auto v = static_cast<int>(1 + rng() % (t.kids.size() - 1));
		if (!t.kids[static_cast<std::size_t>(v)].empty() && rng() % 3 == 0) {
			t.add(v);   // one more child: a polytomy
			continue;
		}
		// A new node on the branch above v, with a new leaf beside v.
		auto p = static_cast<std::size_t>(t.up[static_cast<std::size_t>(v)]);
		auto at = std::find(t.kids[p].begin(), t.kids[p].end(), v) - t.kids[p].begin();
		int m = t.add(static_cast<int>(p));
		t.kids[p].pop_back();
		t.kids[p][static_cast<std::size_t>(at)] = m;
		t.up[static_cast<std::size_t>(v)] = m;
		t.kids[static_cast<std::size_t>(m)].push_back(v);
		t.add(m);
		if (rng() % 2)
			std::swap(t.kids[static_cast<std::size_t>(m)][0], t.kids[static_cast<std::size_t>(m)][1]);
	}
	return t;
}

// Newick text of t; numbers its nodes and names its leaves.
std::string text(ttree &t)
{
	t.num.assign(t.kids.size(), 0);
	t.name.assign(t.kids.size(), "");
	std::string s;
	int next = 0, leaf = 0;
	std::vector<std::pair<int, std::size_t>> stack = {{0, 0}};
	t.num[0] = next++;
	s += '(';
	while (!stack.empty()) {
		auto &[v, i] = stack.back();
		const auto &vk = t.kids[static_cast<std::size_t>(v)];
		if (i < vk.size()) {
			auto c = static_cast<std::size_t>(vk[i++]);
			if (i > 1)
				s += ',';
			t.num[c] = next++;
			if (t.kids[c].empty()) {
				t.name[c] = std::string("L").append(std::to_string(++leaf));
				s += t.name[c];
			} else {
				s += '(';
				stack.push_back({static_cast<int>(c), 0});
			}
			continue;
		}
		s += ')';
		stack.pop_back();
	}
	return s + ";\n";
}

// The leaf names below v.
std::set<std::string> below(const ttree &t, int v)
{
	std::set<std::string> out;
	for (std::vector<int> st = {v}; !st.empty();) {
		auto x = static_cast<std::size_t>(st.back());
		st.pop_back();
		if (t.kids[x].empty())
			out.insert(t.name[x]);
		st.insert(st.end(), t.kids[x].begin(), t.kids[x].end());
	}
	return out;
}

struct fixture {
	std::filesystem::path path = std::filesystem::temp_directory_path() /
				     ("halvorp-closest-" + std::to_string(::getpid()));
	~fixture() { std::filesystem::remove(path); }
	void read(const std::string &s, gtree &t, std::unique_ptr<filereader> &in)
	{
		std::ofstream(path, std::ios::binary) << s;
		in = std::make_unique<filereader>(path.string(), false);
		ASSERT_TRUE(in->next(t));
	}
};

TEST(closest, againstEverySideOfEveryBranch)
{
	std::mt19937 rng(24);
	fixture fx;
	rooter ro;
	rtree r;
	gtree t;
	int clades = 0, strayed = 0, rounds = 0;
	for (int round = 0; round < 1000; round++) {
		int n = 3 + static_cast<int>(rng() % 40);
		ttree tt = randomtree(n, rng);
		std::string s = text(tt);
		std::unique_ptr<filereader> in;
		fx.read(s, t, in);
		SCOPED_TRACE(s);
		std::set<std::string> all = below(tt, 0);
		auto rest = [&](const std::set<std::string> &side) {
			std::set<std::string> o;
			std::set_difference(all.begin(), all.end(), side.begin(), side.end(),
					    std::inserter(o, o.end()));
			return o;
		};
		// An outgroup of some density, or one side of a branch.
		std::set<std::string> og;
		if (round % 4 == 0) {
			auto v = static_cast<int>(1 + rng() % (tt.kids.size() - 1));
			og = below(tt, v);
			if (rng() % 2)
				og = rest(og);
		} else {
			unsigned dense = 1 + rng() % 4;
			for (const std::string &x : all)
				if (rng() % 5 < dense)
					og.insert(x);
		}
		if (og.empty() || og.size() == all.size())
			continue;
		rounds++;
		std::vector<std::uint64_t> nums;
		for (const std::string &x : og)
			nums.push_back(std::stoull(x.substr(1)));
		std::shuffle(nums.begin(), nums.end(), rng);

		// Every side of every branch as the outgroup's: the leaves on
		// the wrong side, the outgroup's outside, the node below the
		// branch, its lower side first.
		using key = std::tuple<std::size_t, std::size_t, int, int>;
		key best{SIZE_MAX, 0, 0, 0};
		std::set<std::string> bestside;
		for (std::size_t c = 1; c < tt.kids.size(); c++)
			for (int upper = 0; upper < 2; upper++) {
				std::set<std::string> side = below(tt, static_cast<int>(c));
				if (upper)
					side = rest(side);
				std::size_t inside = 0;
				for (const std::string &x : side)
					inside += og.count(x);
				std::size_t out = og.size() - inside;
				key k{side.size() - inside + out, out, tt.num[c], upper};
				if (k < best) {
					best = k;
					bestside = side;
				}
			}

		nearsplit got = closestsplit(t, nums);
		EXPECT_EQ(std::get<0>(best), got.wrong);
		// The leaves on a's side of the branch: below a, or all but b's.
		auto isbelow = [&](nid leaf, nid v) {
			for (nid x = leaf; x != nonode; x = t.par[x])
				if (x == v)
					return true;
			return false;
		};
		std::set<std::string> gotside;
		std::vector<std::string> wantstray, gotstray;
		for (nid leaf : t.leaves) {
			std::string name(t.label(leaf));
			bool here = t.par[got.a] == got.b ? isbelow(leaf, got.a) : !isbelow(leaf, got.b);
			if (here)
				gotside.insert(name);
			if (here != (og.count(name) > 0) && wantstray.size() < maxstray)
				wantstray.push_back(name);
		}
		EXPECT_EQ(bestside, gotside);
		for (nid x : got.stray)
			gotstray.emplace_back(t.label(x));
		EXPECT_EQ(wantstray, gotstray);
		strayed += got.wrong > maxstray;
		// A clade: the clade's own root, a leaf never the top.
		if (got.wrong == 0) {
			clades++;
			ro.root(t, nums, r);
			if (t.isleaf(got.b))
				std::swap(got.a, got.b);
			EXPECT_EQ(r.a, got.a);
			EXPECT_EQ(r.b, got.b);
		}
	}
	EXPECT_GT(rounds, 900);
	EXPECT_GT(clades, 200);
	EXPECT_GT(strayed, 5);
}

} // namespace
