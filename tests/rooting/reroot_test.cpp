// Rooting of general trees against an independent computation: random
// trees with polytomies and small whole lengths (so that sums are exact
// and ties are many), read by the reader, rooted, and compared with an
// all-pairs search that follows the stated tie rules on the test's own
// copy of the tree.  Also the rooted view's walk itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/newick/nwkread.h"
#include "rooting/reroot.h"
#include "support/input.h"
#include "topology/run/toporun.h"
#include "tree/gtree.h"

namespace {

// The test's tree: node 0 is the top, each node's children in text order
// with the length of the branch above each.
struct ttree {
	std::vector<std::vector<int>> kids;
	std::vector<int> len;      // of the branch above
	std::vector<int> leafno;   // 1-based in text order, 0 for internal

	int add(int parent, std::size_t at, int l)
	{
		kids.emplace_back();
		len.push_back(l);
		leafno.push_back(0);
		int v = static_cast<int>(kids.size()) - 1;
		if (parent >= 0)
			kids[parent].insert(kids[parent].begin() + static_cast<long>(at), v);
		return v;
	}
};

ttree randomtree(int leaves, std::mt19937 &rng, int maxlen)
{
	ttree t;
	std::uniform_int_distribution<int> l(maxlen < 0 ? maxlen : 0, maxlen < 0 ? 2 : maxlen);
	t.add(-1, 0, 0);
	for (int i = 0; i < 3; i++)
		t.add(0, 0, l(rng));
	for (int n = 3; n < leaves; n++) {
		int v = static_cast<int>(rng() % t.kids.size());
		if (v == 0 || t.kids[v].empty() || rng() % 3) {
			// Split the branch above v (or above a child of the top).
			if (v == 0)
				v = t.kids[0][rng() % t.kids[0].size()];
			int p = 0;
			for (std::size_t u = 0; u < t.kids.size(); u++)
				for (int c : t.kids[u])
					if (c == v)
						p = static_cast<int>(u);
			auto pos = std::find(t.kids[p].begin(), t.kids[p].end(), v) - t.kids[p].begin();
			t.kids[p].erase(t.kids[p].begin() + pos);
			int m = t.add(p, static_cast<std::size_t>(pos), l(rng));
			t.kids[m].push_back(v);
			t.add(m, rng() % 2, l(rng));
		} else {
			t.add(v, rng() % (t.kids[v].size() + 1), l(rng));
		}
	}
	return t;
}

// Newick text of t, leaves named by their text order; numbers the leaves.
std::string text(ttree &t)
{
	std::string s;
	int next = 1;
	std::vector<std::pair<int, std::size_t>> stack = {{0, 0}};
	s += '(';
	while (!stack.empty()) {
		auto &[v, i] = stack.back();
		if (i < t.kids[v].size()) {
			int c = t.kids[v][i++];
			if (i > 1)
				s += ',';
			if (t.kids[c].empty()) {
				t.leafno[c] = next;
				s += "L" + std::to_string(next++) + ":" + std::to_string(t.len[c]);
			} else {
				s += '(';
				stack.push_back({c, 0});
			}
			continue;
		}
		s += ')';
		if (v != 0)
			s += ":" + std::to_string(t.len[v]);
		stack.pop_back();
	}
	return s + ";\n";
}

struct adjacency {
	std::vector<std::vector<std::pair<int, int>>> nb;   // (node, length)
};

adjacency adj(const ttree &t)
{
	adjacency a;
	a.nb.resize(t.kids.size());
	for (std::size_t v = 0; v < t.kids.size(); v++)
		for (int c : t.kids[v]) {
			a.nb[v].push_back({c, t.len[c]});
			a.nb[c].push_back({static_cast<int>(v), t.len[c]});
		}
	return a;
}

// Distances from s, and each node's neighbour toward s.
void walk(const adjacency &a, int s, std::vector<long> &d, std::vector<int> &toward)
{
	d.assign(a.nb.size(), 0);
	toward.assign(a.nb.size(), -1);
	std::vector<int> st = {s};
	toward[s] = s;
	while (!st.empty()) {
		int v = st.back();
		st.pop_back();
		for (auto [u, l] : a.nb[v])
			if (toward[u] < 0) {
				toward[u] = v;
				d[u] = d[v] + l;
				st.push_back(u);
			}
	}
}

// The leaf names on near's side of the branch near-far.
std::set<std::string> side(const ttree &t, const adjacency &a, int near, int far)
{
	std::set<std::string> out;
	std::vector<std::pair<int, int>> st = {{near, far}};
	while (!st.empty()) {
		auto [v, from] = st.back();
		st.pop_back();
		if (t.leafno[v])
			out.insert("L" + std::to_string(t.leafno[v]));
		for (auto [u, l] : a.nb[v])
			if (u != from)
				st.push_back({u, v});
	}
	return out;
}

// The leaves below r.a in the rooted view, and a check of the walk: every
// node once, each child's parent its parent.
std::set<std::string> below(const rtree &r)
{
	const gtree &g = *r.t;
	std::set<std::string> out;
	std::vector<nid> st = {r.a};
	while (!st.empty()) {
		nid v = st.back();
		st.pop_back();
		if (g.isleaf(v))
			out.insert(std::string(g.label(v)));
		for (nid c = r.first(v); c != nonode; c = r.next(v, c)) {
			EXPECT_EQ(v, r.up(c));
			st.push_back(c);
		}
	}
	return out;
}

std::size_t walkcount(const rtree &r)
{
	std::size_t n = 0;
	std::vector<nid> st = {r.b};
	while (!st.empty()) {
		nid v = st.back();
		st.pop_back();
		n++;
		for (nid c = r.first(v); c != nonode; c = r.next(v, c))
			st.push_back(c);
	}
	return n;
}

struct fixture {
	std::filesystem::path path =
		std::filesystem::temp_directory_path() / ("halvorp-reroot-" + std::to_string(::getpid()));
	~fixture() { std::filesystem::remove(path); }
	// ways: the midpoint's first pass made by the parse, into a rooter's.
	void read(const std::string &s, gtree &t, std::unique_ptr<filereader> &in,
		  bool values = true, downways *ways = nullptr)
	{
		std::ofstream(path, std::ios::binary) << s;
		parseopts o;
		o.values = values;
		o.ways = ways;
		in = std::make_unique<filereader>(path.string(), o);
		ASSERT_TRUE(in->next(t));
	}
};

TEST(reroot, midpointAgainstAllPairs)
{
	std::mt19937 rng(15);
	fixture fx;
	rooter ro;
	rtree r;
	gtree t;
	for (int round = 0; round < 400; round++) {
		int n = 3 + static_cast<int>(rng() % 30);
		ttree tt = randomtree(n, rng, round % 5 == 4 ? -3 : 3);
		std::string s = text(tt);
		std::unique_ptr<filereader> in;
		fx.read(s, t, in, true, ro.ways());
		EXPECT_TRUE(ro.ways()->madefor(t));
		adjacency a = adj(tt);
		std::vector<int> leaf(static_cast<std::size_t>(n) + 1);
		for (std::size_t v = 0; v < tt.kids.size(); v++)
			if (tt.leafno[v])
				leaf[static_cast<std::size_t>(tt.leafno[v])] = static_cast<int>(v);
		// a: the lowest leaf that ends a longest path; b: the lowest at
		// that distance from a.
		std::vector<long> d;
		std::vector<int> toward;
		long best = LONG_MIN;
		int la = 0;
		for (int x = 1; x <= n; x++) {
			walk(a, leaf[x], d, toward);
			for (int y = 1; y <= n; y++)
				if (y != x && d[leaf[y]] > best) {
					best = d[leaf[y]];
					la = x;
				}
		}
		walk(a, leaf[la], d, toward);
		int lb = 0;
		for (int y = 1; y <= n && !lb; y++)
			if (y != la && d[leaf[y]] == best)
				lb = y;
		// From b toward a: the first branch whose far end is at least half.
		std::vector<long> db;
		std::vector<int> tb;
		walk(a, leaf[lb], db, tb);
		int near = -1, far = -1;
		for (int v = leaf[lb]; v != leaf[la]; v = toward[v])
			if (2 * db[toward[v]] >= best) {
				near = v;
				far = toward[v];
				break;
			}
		SCOPED_TRACE(s);
		if (near < 0) {
			EXPECT_THROW(ro.root(t, {}, r), halvorp::error);
			continue;
		}
		if (tt.leafno[far])
			std::swap(near, far);
		// The rooting reads a const tree: the answer is had from it, and
		// the view made from the answer.
		const gtree &ct = t;
		rootplace p = ro.midpoint(ct);
		r.set(ct, p.a, p.b);
		r.mid = p.pos;
		EXPECT_EQ(side(tt, a, near, far), below(r));
		EXPECT_EQ(t.size(), walkcount(r));   // every record is live
		// Without the reader's ways down (no values kept, or a second
		// rooting of the same tree) the rooting makes its own: the same,
		// also for the tree read as a rooted one (the top's two branches
		// made one, its children then out of text order).
		std::string rooted = "(" + s.substr(0, s.rfind(';')) + ":1,Z:" +
				     std::to_string(rng() % 4) + ");";
		for (const std::string *txt : {&s, &rooted}) {
			gtree t1;
			rtree r1;
			std::unique_ptr<filereader> in1;
			fx.read(*txt, t1, in1, true, ro.ways());
			ro.root(t1, {}, r1);
			for (bool values : {true, false}) {
				gtree t2;
				rtree r2;
				std::unique_ptr<filereader> in2;
				fx.read(*txt, t2, in2, values);
				if (values)
					ro.root(t2, {}, r2);
				ro.root(t2, {}, r2);
				EXPECT_EQ(r1.a, r2.a) << *txt;
				EXPECT_EQ(r1.b, r2.b) << *txt;
				EXPECT_EQ(r1.mid, r2.mid) << *txt;
			}
		}
		// The halfway point lies on the root branch, r.mid from a.
		if (round % 5 != 4) {
			double l = t.length(r.branch(r.a));
			ASSERT_TRUE(r.mid.has_value());
			EXPECT_GE(*r.mid, 0);
			EXPECT_LE(*r.mid, l);
		}
	}
}

TEST(reroot, cladesAndNonClades)
{
	std::mt19937 rng(16);
	fixture fx;
	rooter ro;
	rtree r;
	gtree t;
	for (int round = 0; round < 400; round++) {
		int n = 3 + static_cast<int>(rng() % 25);
		ttree tt = randomtree(n, rng, 2);
		std::string s = text(tt);
		std::unique_ptr<filereader> in;
		fx.read(s, t, in);
		adjacency a = adj(tt);
		// Every branch's two sides, as leaf number sets.
		std::set<std::set<std::uint64_t>> splits;
		for (std::size_t v = 0; v < tt.kids.size(); v++) {
			for (auto [u, l] : a.nb[v]) {
				std::set<std::uint64_t> side1;
				for (const auto &name : side(tt, a, static_cast<int>(v), u))
					side1.insert(std::stoull(name.substr(1)));
				splits.insert(side1);
			}
		}
		std::vector<std::uint64_t> og;
		if (round % 2) {
			auto it = splits.begin();
			std::advance(it, static_cast<long>(rng() % splits.size()));
			og.assign(it->begin(), it->end());
		} else {
			for (int x = 1; x <= n; x++)
				if (rng() % 2)
					og.push_back(static_cast<std::uint64_t>(x));
		}
		if (og.empty() || og.size() == static_cast<std::size_t>(n))
			continue;
		std::shuffle(og.begin(), og.end(), rng);
		std::set<std::uint64_t> want(og.begin(), og.end());
		SCOPED_TRACE(s);
		if (!splits.count(want)) {
			EXPECT_THROW(ro.root(t, og, r), halvorp::error);
			continue;
		}
		ro.root(t, og, r);
		std::set<std::string> got = below(r), names;
		if (og.size() == static_cast<std::size_t>(n) - 1) {
			// The other side is one leaf: rooted on it.
			for (int x = 1; x <= n; x++)
				if (!want.count(static_cast<std::uint64_t>(x)))
					names.insert("L" + std::to_string(x));
		} else {
			for (auto x : want)
				names.insert("L" + std::to_string(x));
		}
		EXPECT_EQ(names, got);
		EXPECT_FALSE(t.isleaf(r.b));
		EXPECT_EQ(t.size(), walkcount(r));   // every record is live
	}
}

// Lengths: the quick reading of short decimals agrees with from_chars,
// and only finite decimal numbers are taken.
TEST(reroot, lengthsReadAsFromChars)
{
	std::mt19937 rng(17);
	for (int k = 0; k < 200000; k++) {
		std::string s;
		if (rng() % 4 == 0)
			s += '-';
		int a = static_cast<int>(rng() % 12), b = static_cast<int>(rng() % 14);
		for (int i = 0; i < a; i++)
			s += static_cast<char>('0' + rng() % 10);
		if (b || !a) {
			s += '.';
			for (int i = 0; i < b; i++)
				s += static_cast<char>('0' + rng() % 10);
		}
		if (s == "." || s == "-.")
			s += '5';
		double want = 0, got = 0;
		auto r = std::from_chars(s.data(), s.data() + s.size(), want);
		ASSERT_EQ(s.data() + s.size(), r.ptr) << s;
		ASSERT_TRUE(readlength(s, got)) << s;
		ASSERT_EQ(std::bit_cast<std::uint64_t>(want), std::bit_cast<std::uint64_t>(got)) << s;
	}
	double v;
	for (const char *ok : {"1e-05", ".5", "+2", "-0", "1.", "1E+3", "1e-400", "12345678901234567890123"})
		EXPECT_TRUE(readlength(ok, v)) << ok;
	for (const char *bad : {"", "-", "+", ".", "+-1", "--1", "1e", "e5", "inf", "nan", "0x10", "1e999",
				"1.5x", "1 ", "1,5"})
		EXPECT_FALSE(readlength(bad, v)) << bad;
}

} // namespace
