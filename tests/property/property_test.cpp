// Generated trees through the whole program.
//
// A seeded generator writes random valid topology files (3 to 500 leaves,
// shuffled internal numbers, line order and end order, all five modes,
// tied and zero lengths, blank lines, CR LF) and runs the program on each
// for every way of choosing the root and a spread of option combinations.
// The output must be the input tree itself: one expression whose groups are
// all splits of the generated tree, every leaf once with its own length,
// the outgroup (or the midpoint branch) first, and no line break inside a
// label or a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/topology.h"
#include "support/breaks.h"
#include "support/files.h"
#include "support/run.h"
#include "support/trees.h"

namespace fs = std::filesystem;

namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr int ntrees = 150;
#else
constexpr int ntrees = 1000;
#endif

using bits = std::vector<bool>;

std::size_t ix(int i)
{
	return static_cast<std::size_t>(i);
}

struct gentree {
	int n = 0, mode = 0;
	std::string text;
	std::vector<std::string> label, shortlabel;   // by leaf number
	std::vector<std::vector<int>> br;             // a, b per branch
	std::vector<double> len;                      // as the program stores it
	std::vector<int> sup;                         // expected support figure
	// Rooted at leaf 1: parent node, and the branch to it, of every node.
	std::vector<int> up, upbr;
	std::vector<int> own;                         // a leaf's own branch
	std::vector<bits> below;                      // leaves beyond up[x]
	std::map<bits, int> split;                    // side without leaf 1 -> node
};

std::string fixed(double v)
{
	char b[64];
	std::snprintf(b, sizeof b, "%f", v);
	return b;
}

int pick(std::mt19937 &rng, int lo, int hi)
{
	return std::uniform_int_distribution<int>(lo, hi)(rng);
}

int leafcount(std::mt19937 &rng, int i)
{
	if (i == 0)
		return 3;
	if (i == 1)
		return 500;
	int r = pick(rng, 0, 99);
	return r < 70 ? pick(rng, 3, 20) : r < 95 ? pick(rng, 21, 100) : pick(rng, 101, 500);
}

void index(gentree &t)
{
	int nn = 2 * t.n - 2;
	std::vector<std::vector<std::pair<int, int>>> adj(ix(nn) + 1);
	for (std::size_t k = 0; k < t.br.size(); k++) {
		adj[ix(t.br[k][0])].push_back({t.br[k][1], static_cast<int>(k)});
		adj[ix(t.br[k][1])].push_back({t.br[k][0], static_cast<int>(k)});
	}
	t.own.assign(ix(t.n) + 1, -1);
	for (std::size_t k = 0; k < t.br.size(); k++)
		for (int x : t.br[k])
			if (x <= t.n)
				t.own[ix(x)] = static_cast<int>(k);
	t.up.assign(ix(nn) + 1, 0);
	t.upbr.assign(ix(nn) + 1, -1);
	t.below.assign(ix(nn) + 1, bits(ix(t.n) + 1));
	std::vector<int> order = {1};
	for (std::size_t i = 0; i < order.size(); i++) {
		int x = order[i];
		for (auto [y, k] : adj[ix(x)])
			if (y != t.up[ix(x)]) {
				t.up[ix(y)] = x;
				t.upbr[ix(y)] = k;
				order.push_back(y);
			}
	}
	for (auto it = order.rbegin(); it != order.rend(); ++it) {
		int x = *it;
		if (x <= t.n)
			t.below[ix(x)][ix(x)] = true;
		if (x != 1) {
			auto &p = t.below[ix(t.up[ix(x)])];
			for (std::size_t j = 0; j < p.size(); j++)
				if (t.below[ix(x)][j])
					p[j] = true;
			t.split[t.below[ix(x)]] = x;
		}
	}
}

gentree generate(std::mt19937 &rng, int n)
{
	gentree t;
	t.n = n;
	t.mode = pick(rng, 0, 4);
	t.br = randtree(n, rng);
	static const char *kinds[] = {"sequences", "populations", "individuals", "otus"};
	const char *eol = pick(rng, 0, 9) == 0 ? "\r\n" : "\n";
	bool ties = pick(rng, 0, 2) == 0;
	int nboot = pick(rng, 1, 1000), ntie = pick(rng, 1, 50);

	std::ostringstream s;
	if (pick(rng, 0, 4) == 0)
		s << "  " << eol;
	s << n << " " << kinds[pick(rng, 0, 3)];
	if (t.mode == 1)
		s << " " << nboot << " bootstraping";
	else if (t.mode == 3)
		s << " ratetest";
	else if (t.mode == 4)
		s << " " << ntie << (pick(rng, 0, 1) ? " ties" : " tie");
	s << eol;

	t.label.assign(ix(n) + 1, "");
	t.shortlabel = t.label;
	for (int i = 1; i <= n; i++) {
		std::string num = std::to_string(i), name, shrt;
		switch (pick(rng, 0, 3)) {
		case 0: name = shrt = "s" + num; break;
		case 1: name = "p_L" + num + "_g"; shrt = "L" + num; break;
		case 2: name = shrt = "ab c" + num; break;
		default: name = shrt = "x_y" + num; break;
		}
		t.label[ix(i)] = name;
		t.shortlabel[ix(i)] = shrt;
		s << i << " " << name << eol;
	}
	if (pick(rng, 0, 1))
		s << eol;

	for (const auto &b : t.br) {
		char lt[32];
		if (ties)
			std::snprintf(lt, sizeof lt, "%s", pick(rng, 0, 2) == 0 ? "0" : pick(rng, 0, 1) ? "0.5" : "1.0");
		else
			std::snprintf(lt, sizeof lt, "%d.%03d", pick(rng, 0, 9), pick(rng, 0, 999));
		t.len.push_back(std::strtof(lt, nullptr));
		s << b[0] << " and " << b[1] << " " << lt;
		int sup = 0;
		if (t.mode == 1 || t.mode == 4) {
			int c = pick(rng, 0, t.mode == 1 ? nboot : ntie);
			sup = t.mode == 1 ? c * 100 / nboot : c;
			s << " " << c;
		} else if (t.mode == 2 || t.mode == 3) {
			s << " 0.0" << pick(rng, 1, 9) << " ";
			int r = pick(rng, 0, 4);
			if (r == 0) {
				s << "--%";
				sup = -1;
			} else if (r == 1) {
				int v = pick(rng, 1, 9);
				s << "-" << v << ".0%";
				sup = -v;
			} else {
				std::string v = std::to_string(pick(rng, 0, 100)) + "." + std::to_string(pick(rng, 0, 9));
				s << v << "%";
				sup = static_cast<int>(std::strtof(v.c_str(), nullptr));
			}
		}
		t.sup.push_back(sup);
		s << eol;
		if (pick(rng, 0, 19) == 0)
			s << (pick(rng, 0, 1) ? "   " : "") << eol;
	}
	t.text = s.str();
	index(t);
	return t;
}

// The output parsed back: one member of a group, or of the top level.
struct member {
	int leaf = 0;                   // leaf number, 0 for a group
	std::vector<member> kids;
	std::string num, len;           // text before and after ':' (or len alone)
	bool colon = false;
	bits leaves;
};

struct parser {
	const std::string &t;
	const std::map<std::string, int> &leafof;
	int n;
	std::size_t i = 0;
	std::string err;

	std::string atom()
	{
		std::size_t b = i;
		while (i < t.size() && !std::strchr("(),:;", t[i]))
			i++;
		return t.substr(b, i - b);
	}

	bool suffix(member &m, bool group)
	{
		std::string a = atom();
		if (i < t.size() && t[i] == ':') {
			i++;
			m.colon = true;
			m.num = a;
			m.len = atom();
		} else if (group) {
			m.len = a;
		} else {
			m.num = a;
		}
		return true;
	}

	bool parse(member &m)
	{
		m.leaves.assign(ix(n) + 1, false);
		if (i < t.size() && t[i] == '(') {
			i++;
			for (int k = 0; k < 2; k++) {
				if (k && (i >= t.size() || t[i++] != ','))
					return fail("group without two members");
				m.kids.emplace_back();
				if (!parse(m.kids.back()))
					return false;
			}
			if (i >= t.size() || t[i++] != ')')
				return fail("group not closed after two members");
			for (auto &k : m.kids)
				for (std::size_t j = 0; j < m.leaves.size(); j++)
					if (k.leaves[j])
						m.leaves[j] = true;
			return suffix(m, true);
		}
		suffix(m, false);
		auto it = leafof.find(m.num);
		if (it == leafof.end())
			return fail("unknown label '" + m.num + "'");
		m.leaf = it->second;
		m.num.clear();
		m.leaves[ix(m.leaf)] = true;
		return true;
	}

	bool fail(const std::string &why)
	{
		err = why + " at " + std::to_string(i);
		return false;
	}
};

struct opts {
	bool id, nobranch, name;
	int low;                        // INT_MIN: no -l
};

struct checker {
	const gentree &g;
	const opts &o;
	std::set<int> ids;
	int groups = 0;
	std::vector<int> seen;
	std::string err;

	bool bad(const std::string &why)
	{
		if (err.empty())
			err = why;
		return false;
	}

	// The branch between a group and its parent, found by its split.
	int branchof(const member &m)
	{
		bits side = m.leaves;
		if (side[1])
			side.flip(), side[0] = false;
		auto it = g.split.find(side);
		if (it == g.split.end())
			return -1;
		return g.upbr[ix(it->second)];
	}

	bool check(const member &m)
	{
		int k = m.leaf ? g.own[ix(m.leaf)] : branchof(m);
		if (k < 0)
			return bad("a group that is no split of the input tree");
		bool lengths = !o.nobranch || o.id;
		if (m.leaf) {
			seen[ix(m.leaf)]++;
			if (lengths != m.colon)
				return bad("leaf length shown or left out wrongly");
			if (lengths && m.len != fixed(g.len[ix(k)]))
				return bad("leaf " + std::to_string(m.leaf) + " length " + m.len);
			return true;
		}
		groups++;
		std::string len = fixed(g.len[ix(k)]);
		if (o.id) {
			int id = std::atoi(m.num.c_str());
			if (!m.colon || m.len != len || id <= g.n || id > 2 * g.n - 2 || !ids.insert(id).second)
				return bad("group under -id: " + m.num + ":" + m.len);
			// The number is that of the node on the group's side.
			const auto &b = g.br[ix(k)];
			int near = g.up[ix(b[0])] == b[1] ? b[0] : b[1];
			if (m.leaves[1])
				near = near == b[0] ? b[1] : b[0];
			if (id != near)
				return bad("group carries node " + m.num + ", not " + std::to_string(near));
		} else if (o.nobranch) {
			if (m.colon || !m.len.empty())
				return bad("group text under -nobranch");
		} else {
			int sup = g.sup[ix(k)];
			int low = o.low == INT_MIN ? 0 : o.low;
			bool shown = g.mode != 0 && sup >= low;
			if (m.colon != shown || m.len != len || (shown && m.num != std::to_string(sup)))
				return bad("group support/length " + m.num + ":" + m.len + " want " +
					   std::to_string(sup) + ":" + len);
		}
		for (const auto &c : m.kids)
			if (!check(c))
				return false;
		return true;
	}
};

// Distances from each leaf to every node of the generated tree.
std::vector<std::vector<double>> leafdist(const gentree &g)
{
	int nn = 2 * g.n - 2;
	std::vector<std::vector<std::pair<int, double>>> adj(ix(nn) + 1);
	for (std::size_t k = 0; k < g.br.size(); k++) {
		adj[ix(g.br[k][0])].push_back({g.br[k][1], g.len[k]});
		adj[ix(g.br[k][1])].push_back({g.br[k][0], g.len[k]});
	}
	std::vector<std::vector<double>> d(ix(g.n) + 1);
	for (int x = 1; x <= g.n; x++) {
		auto &dx = d[ix(x)];
		dx.assign(ix(nn) + 1, -1);
		dx[ix(x)] = 0;
		std::vector<int> st = {x};
		while (!st.empty()) {
			int u = st.back();
			st.pop_back();
			for (auto [v, l] : adj[ix(u)])
				if (dx[ix(v)] < 0) {
					dx[ix(v)] = dx[ix(u)] + l;
					st.push_back(v);
				}
		}
	}
	return d;
}

// The root branch separates member 1's leaves from the rest; it must hold
// the halfway point of a longest leaf-to-leaf path.
std::string midpointok(const gentree &g, const bits &first)
{
	auto d = leafdist(g);
	double far = 0;
	for (int x = 1; x <= g.n; x++)
		for (int y = x + 1; y <= g.n; y++)
			far = std::max(far, d[ix(x)][ix(y)]);
	int nfirst = static_cast<int>(std::count(first.begin(), first.end(), true));
	if (nfirst == g.n - 1)
		return "a leaf end of the root branch is not written first";
	// The two ends of the root branch.
	int u, v;
	if (nfirst == 1) {
		u = static_cast<int>(std::find(first.begin(), first.end(), true) - first.begin());
		const auto &b = g.br[ix(g.own[ix(u)])];
		v = b[0] == u ? b[1] : b[0];
	} else {
		bits side = first;
		bool flip = side[1];
		if (flip)
			side.flip(), side[0] = false;
		auto it = g.split.find(side);
		if (it == g.split.end())
			return "member 1 is no split";
		u = it->second;
		v = g.up[ix(u)];
		if (flip)
			std::swap(u, v);
	}
	double eps = 1e-9 * std::max(1.0, far);
	for (int x = 1; x <= g.n; x++) {
		if (!first[ix(x)])
			continue;
		for (int y = 1; y <= g.n; y++) {
			if (first[ix(y)])
				continue;
			const auto &dx = d[ix(x)];
			const auto &dy = d[ix(y)];
			if (dx[ix(y)] >= far - eps && dx[ix(u)] <= far / 2 + eps &&
			    dy[ix(v)] <= far / 2 + eps)
				return "";
		}
	}
	return "root branch holds no midpoint of a longest path";
}

bits leafset(int n, const std::vector<int> &xs)
{
	bits b(ix(n) + 1);
	for (int x : xs)
		b[ix(x)] = true;
	return b;
}

bool isclade(const gentree &g, const std::vector<int> &xs)
{
	bits side = leafset(g.n, xs);
	if (side[1])
		side.flip(), side[0] = false;
	return g.split.count(side) > 0;
}

// Rooting choices: none, one leaf, true clades of 2 or more leaves (either
// side of an internal branch, or every leaf but leaf 1), and lists that are
// no clade (among them every leaf but one other than leaf 1).
std::vector<std::vector<int>> rootings(const gentree &g, std::mt19937 &rng)
{
	int n = g.n;
	std::vector<std::vector<int>> r = {{}, {pick(rng, 1, n)}};
	std::vector<int> all;
	for (int x = 2; x <= n; x++)
		all.push_back(x);
	r.push_back(all);
	std::vector<int> inner;
	for (const auto &[side, x] : g.split) {
		int c = static_cast<int>(std::count(side.begin(), side.end(), true));
		if (c >= 2 && c <= n - 2)
			inner.push_back(x);
	}
	if (!inner.empty()) {
		int x = inner[ix(pick(rng, 0, static_cast<int>(inner.size()) - 1))];
		bits side = g.below[ix(x)];
		if (pick(rng, 0, 1))
			side.flip();
		std::vector<int> c;
		for (int j = 1; j <= n; j++)
			if (side[ix(j)])
				c.push_back(j);
		r.push_back(c);
	}
	std::vector<int> butone;
	int skip = pick(rng, 2, n);
	for (int x = 1; x <= n; x++)
		if (x != skip)
			butone.push_back(x);
	r.push_back(butone);
	for (int tries = 0; tries < 20 && n >= 4; tries++) {
		std::vector<int> c;
		int size = pick(rng, 2, n - 2);
		std::vector<int> perm(ix(n));
		for (int j = 0; j < n; j++)
			perm[ix(j)] = j + 1;
		std::shuffle(perm.begin(), perm.end(), rng);
		c.assign(perm.begin(), perm.begin() + size);
		if (!isclade(g, c)) {
			r.push_back(c);
			break;
		}
	}
	for (auto &c : r)
		std::shuffle(c.begin(), c.end(), rng);
	return r;
}

TEST(property, generatedTreesRoundTrip)
{
	tempdir scratch;
	const fs::path &dir = scratch.path;
	std::string topopath = (dir / "tree.txt").string(), treepath = (dir / "out.tre").string();
	std::mt19937 rng(20240611);
	int runs = 0, inner = 0, nonclade = 0;

	for (int ti = 0; ti < ntrees; ti++) {
		int n = leafcount(rng, ti);
		gentree g = generate(rng, n);
		std::remove(topopath.c_str());
		writefile(topopath, g.text);
		int combo = pick(rng, 0, 15);
		for (const auto &out : rootings(g, rng)) {
			// Every option combination over the run of trees; each
			// rooting tried with one of them.
			combo = (combo + 5) % 16;
			opts o{(combo & 1) != 0, (combo & 2) != 0, (combo & 4) != 0, INT_MIN};
			std::vector<std::string> args = {"halvorp", topopath, "-u", treepath};
			if (o.id)
				args.push_back("-id");
			if (o.nobranch)
				args.push_back("-nobranch");
			if (o.name)
				args.push_back("-name");
			if (combo & 8) {
				static const int lows[] = {-1, 0, 1, 50, 99, 100, 101};
				o.low = lows[pick(rng, 0, 6)];
				args.push_back("-l" + std::to_string(o.low));
			}
			if (!out.empty()) {
				args.push_back("-o");
				for (int x : out)
					args.push_back(std::to_string(x));
			}
			std::remove(treepath.c_str());
			result r = runinproc(args, dir);
			int status = r.status;
			const std::string &msgs = r.out;
			std::string tree = readfile(treepath);
			runs++;

			std::vector<int> sorted = out;
			std::sort(sorted.begin(), sorted.end());
			std::ostringstream what;
			what << "tree " << ti << " n=" << n << " mode=" << g.mode << " combo=" << combo
			     << " outgroup";
			for (int x : sorted)
				what << " " << x;
			bool clade = out.size() < 2 || isclade(g, out);
			if (out.size() == ix(n - 1) && sorted[0] == 1)
				clade = false;    // every leaf but one other than leaf 1
			if (!clade) {
				nonclade += out.size() < ix(n - 1);
				ASSERT_EQ(1, status) << what.str();
				ASSERT_GE(msgs.size(), 15u) << what.str();
				ASSERT_EQ("outgroup error\n", msgs.substr(msgs.size() - 15)) << what.str();
				ASSERT_EQ("", tree) << what.str();
				continue;
			}
			inner += out.size() >= 2 && out.size() <= ix(n - 2);
			ASSERT_EQ(0, status) << what.str() << "\n" << msgs;
			ASSERT_TRUE(tree.size() > 3 && tree.substr(tree.size() - 3) == ");\n")
				<< what.str() << "\n" << tree;
			ASSERT_TRUE(breaksok(tree, n)) << what.str() << "\n" << tree;

			std::map<std::string, int> leafof;
			for (int x = 1; x <= n; x++)
				leafof[(o.name ? g.shortlabel : g.label)[ix(x)]] = x;
			std::string flat;
			for (char c : tree)
				if (c != '\n')
					flat += c;
			parser p{flat, leafof, n, 0, {}};
			std::vector<member> top(3);
			bool ok = p.i < flat.size() && flat[p.i++] == '(';
			for (int k = 0; ok && k < 3; k++) {
				if (k)
					ok = p.i < flat.size() && flat[p.i++] == ',';
				ok = ok && p.parse(top[ix(k)]);
			}
			ASSERT_TRUE(ok && flat.substr(p.i) == ");")
				<< what.str() << ": " << p.err << "\n" << tree;

			checker c{g, o, {}, 0, std::vector<int>(ix(n) + 1, 0), {}};
			for (const auto &m : top)
				ASSERT_TRUE(c.check(m)) << what.str() << ": " << c.err << "\n" << tree;
			for (int x = 1; x <= n; x++)
				ASSERT_EQ(1, c.seen[ix(x)]) << what.str() << " leaf " << x;
			ASSERT_EQ(n - 3, c.groups) << what.str();

			const bits &first = top[0].leaves;
			if (sorted.empty()) {
				std::string why = midpointok(g, first);
				ASSERT_EQ("", why) << what.str() << "\n" << g.text << tree;
			} else if (sorted.size() == ix(n - 1)) {
				ASSERT_EQ(1, top[0].leaf) << what.str() << "\n" << tree;
			} else {
				ASSERT_EQ(leafset(n, sorted), first) << what.str() << "\n" << tree;
			}
		}
	}
	// The generator must reach every kind of case.
	EXPECT_GT(inner, ntrees / 2);
	EXPECT_GT(nonclade, ntrees / 2);
	RecordProperty("runs", runs);
}


// A written tree in preorder, node 0 the top.
struct wnode {
	int parent = -1;
	int nkids = 0;
	std::string name;   // unquoted: a leaf's name, an inner node's label
	std::string len;    // the length's text; empty when none
};

// The text drawing read back as a person reads it: from the stub at the
// left, along each branch to its node, up and down the node's vertical
// line to each child's corner.  Box characters only; the ASCII form is
// checked as their one-to-one image.
struct drawn {
	std::vector<int> kids;
	std::string name, label;   // a tip's name; an inner node's label
	long col = 0;               // the tip's last branch column, or the joint's
};

std::vector<std::u32string> gridof(const std::string &text)
{
	std::vector<std::u32string> rows(1);
	for (std::size_t i = 0; i < text.size();) {
		unsigned char b = static_cast<unsigned char>(text[i]);
		char32_t c = b;
		int more = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
		if (more)
			c = b & (0x3f >> more);
		for (int k = 1; k <= more && i + static_cast<std::size_t>(k) < text.size(); k++)
			c = c << 6 | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3f);
		i += static_cast<std::size_t>(more) + 1;
		if (c == '\n')
			rows.emplace_back();
		else
			rows.back() += c;
	}
	rows.pop_back();
	return rows;
}

std::string utf8(const std::u32string &s)
{
	std::string r;
	for (char32_t c : s) {
		if (c < 0x80) {
			r += static_cast<char>(c);
		} else if (c < 0x800) {
			r += static_cast<char>(0xc0 | c >> 6);
			r += static_cast<char>(0x80 | (c & 0x3f));
		} else {
			r += static_cast<char>(0xe0 | c >> 12);
			r += static_cast<char>(0x80 | (c >> 6 & 0x3f));
			r += static_cast<char>(0x80 | (c & 0x3f));
		}
	}
	return r;
}

// Reads the tree from the tip rows; err says where it stops making sense.
std::vector<drawn> readdrawing(const std::vector<std::u32string> &g, std::string &err)
{
	auto at = [&](long r, long c) -> char32_t {
		if (r < 0 || r >= static_cast<long>(g.size()) || c < 0 ||
		    c >= static_cast<long>(g[ix(static_cast<int>(r))].size()))
			return U' ';
		return g[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
	};
	auto isjoint = [](char32_t c) { return c == U'┤' || c == U'┬' || c == U'┼' || c == U'•'; };
	std::vector<drawn> nodes;
	long top = -1;
	for (long r = 0; r < static_cast<long>(g.size()); r++)
		if (at(r, 0) == U'─')
			top = top < 0 ? r : -2;
	if (top < 0 || !isjoint(at(top, 1))) {
		err = "no single stub into a joint";
		return nodes;
	}
	// (row, column) of a node's joint, to visit; a branch start to follow.
	struct job {
		long r, c;
		int self;
	};
	nodes.push_back({{}, "", "", 1});
	std::vector<job> todo = {{top, 1, 0}};
	std::vector<int> tipsat(g.size(), 0);
	while (!todo.empty() && err.empty()) {
		job j = todo.back();
		todo.pop_back();
		std::vector<long> starts;   // rows of the children's branches
		char32_t jc = at(j.r, j.c);
		for (long r = j.r - 1; jc == U'┤' || jc == U'┼'; r--) {
			char32_t c = at(r, j.c);
			if (c == U'│')
				continue;
			if (c != U'├' && c != U'┌') {
				err = "open line above the joint at " + std::to_string(j.r) + "," + std::to_string(j.c) + " in row " + std::to_string(r);
				break;
			}
			starts.insert(starts.begin(), r);
			if (c == U'┌')
				break;
		}
		if (jc == U'┬' || jc == U'┼' || jc == U'•')
			starts.push_back(j.r);
		if (jc != U'•')
			for (long r = j.r + 1;; r++) {
				char32_t c = at(r, j.c);
				if (c == U'│')
					continue;
				if (c != U'├' && c != U'└') {
					err = "open line below a joint at row " + std::to_string(r);
					break;
				}
				starts.push_back(r);
				if (c == U'└')
					break;
			}
		if (starts.size() < (jc == U'•' ? 1u : 2u))
			err = "a joint with too few children";
		std::vector<job> inner;
		for (long r : starts) {
			long c = j.c + 1;
			std::u32string label;
			while (at(r, c) == U'─' || (!isjoint(at(r, c)) && at(r, c) != U' ' &&
						     at(r, c) != U'│' && at(r, c) != U'├')) {
				if (at(r, c) != U'─')
					label += at(r, c);
				else if (!label.empty())
					err = "a label inside a branch at row " + std::to_string(r);
				c++;
			}
			int id = static_cast<int>(nodes.size());
			nodes[ix(j.self)].kids.push_back(id);
			nodes.push_back({});
			if (isjoint(at(r, c))) {
				nodes.back().col = c;
				nodes.back().label = utf8(label);
				inner.push_back({r, c, id});
			} else {
				if (!label.empty() || c == j.c + 1 || at(r, c) != U' ')
					err = "a tip's branch is broken at row " + std::to_string(r);
				nodes.back().col = c - 1;
				nodes.back().name = utf8(g[static_cast<std::size_t>(r)].substr(
					static_cast<std::size_t>(std::min<long>(c + 1, static_cast<long>(g[static_cast<std::size_t>(r)].size())))));
				tipsat[static_cast<std::size_t>(r)]++;
			}
		}
		for (auto it = inner.rbegin(); it != inner.rend(); ++it)
			todo.push_back(*it);
	}
	for (std::size_t r = 0; r < g.size() && err.empty(); r++)
		if (tipsat[r] != 1)
			err = "row " + std::to_string(r) + " holds " + std::to_string(tipsat[r]) + " tips";
	return nodes;
}

// Preorder of the drawn tree, to compare with the written one in order.
std::vector<int> preorder(const std::vector<drawn> &d)
{
	std::vector<int> order, st = {0};
	while (!st.empty()) {
		int x = st.back();
		st.pop_back();
		order.push_back(x);
		for (auto it = d[ix(x)].kids.rbegin(); it != d[ix(x)].kids.rend(); ++it)
			st.push_back(*it);
	}
	return order;
}

// Whether ascii is the drawing box in ASCII, character for character, but
// for the cut names' marks ("…" and "...") and so how much of the name
// each keeps.
bool sameascii(const std::string &box, const std::string &ascii);

std::string asciiof(const std::string &box)
{
	static const std::pair<const char *, char> map[] = {
		{"─", '-'}, {"│", '|'}, {"┌", '+'}, {"└", '`'}, {"├", '+'},
		{"┤", '+'}, {"┬", '+'}, {"┼", '+'}, {"•", '+'}, {"┴", '+'}, {"┐", '+'},
		{"┘", '+'}};
	std::string r;
	for (std::size_t i = 0; i < box.size();) {
		bool hit = false;
		for (const auto &[from, to] : map)
			if (box.compare(i, std::strlen(from), from) == 0) {
				r += to;
				i += std::strlen(from);
				hit = true;
				break;
			}
		if (!hit)
			r += box[i++];
	}
	return r;
}

bool sameascii(const std::string &box, const std::string &ascii)
{
	std::istringstream b(asciiof(box)), a(ascii);
	std::string x, y;
	while (std::getline(b, x)) {
		if (!std::getline(a, y))
			return false;
		bool cx = x.ends_with("…"), cy = y.ends_with("...");
		if (cx)
			x.resize(x.size() - std::strlen("…"));
		if (cy)
			y.resize(y.size() - 3);
		if (!cx && !cy ? x != y : x.rfind(y, 0) != 0 && y.rfind(x, 0) != 0)
			return false;
	}
	return !std::getline(a, y);
}

// What the drawing checks saw, over a run of them.
struct drawcounts {
	int phylo = 0;      // drawn to scale
	int tight = 0;      // tips with no branch too short for a column above them
	int hidden = 0;     // drawings with a label left out
	int labels = 0;     // inner labels read back
	int fitted = 0;     // a column for every branch, read back node for node
	int shared = 0;     // nodes sharing columns to keep within the width
};

// Checks the text drawing of the written tree w (n tips) at this width.
// Every tip line ends in its tip's name, in preorder, or where the name
// has too little room in the start of it and "…", and no line passes the
// width (from 4 columns on).  The names get the room the longest needs
// while the tree part keeps a third of the width, else what that third
// leaves.  When every branch certainly has room for a column of its own
// (each tip's scaled column plus one for each short branch above it, and
// its name's room, within the width), the drawing is read back as the
// written tree node for node, each tip at its scaled column or up to one
// further per short branch on its way; when some tip's line certainly
// cannot fit so, nodes share columns and each tip is at its scaled
// column.  Then the scale bar, where its line fits.
void checkdrawing(const std::vector<wnode> &w, int n, int width, const std::string &drawing,
		  const std::string &what, drawcounts &count)
{
	auto grid = gridof(drawing);
	ASSERT_GE(grid.size(), ix(n)) << what << drawing;
	std::vector<int> level(w.size(), 0), nkids(w.size(), 0);
	std::vector<double> depth(w.size(), 0);
	std::vector<std::size_t> tips;
	std::vector<int> namecols(w.size(), 0);
	bool lengths = false;
	double maxdepth = 0;
	int maxname = 0, maxlevel = 1;
	for (std::size_t k = 0; k < w.size(); k++) {
		if (w[k].nkids == 0) {
			tips.push_back(k);
			namecols[k] = static_cast<int>(gridof(w[k].name + "\n")[0].size());
			maxname = std::max(maxname, namecols[k]);
		}
		if (k > 0) {
			int p = w[k].parent;
			lengths = lengths || !w[k].len.empty();
			double len = std::strtod(w[k].len.c_str(), nullptr);
			depth[k] = depth[ix(p)] + std::max(0.0, len);
			level[k] = level[ix(p)] + 1;
			maxlevel = std::max(maxlevel, level[k]);
		}
		maxdepth = std::max(maxdepth, depth[k]);
	}
	ASSERT_EQ(ix(n), tips.size()) << what;

	// The tips' lines: the name last, or its start and the mark where the
	// line ends at the width; none past the width.
	int limit = std::max(width, 2);
	std::vector<long> tipcol(ix(n));
	std::vector<std::string> shown(w.size());
	for (int r = 0; r < n; r++) {
		std::size_t k = tips[ix(r)];
		std::u32string name = gridof(w[k].name + "\n")[0], tail = U" " + name;
		const std::u32string &line = grid[ix(r)];
		auto endsin = [&](const std::u32string &t) {
			return line.size() > t.size() && line.compare(line.size() - t.size(), t.size(), t) == 0;
		};
		if (!endsin(tail)) {
			ASSERT_EQ(ix(std::max(width, 4)), line.size())
				<< what << "row " << r << " is not of " << w[k].name << "\n" << drawing;
			for (std::size_t j = name.size(); j-- > 0 && !endsin(tail);) {
				std::u32string cut = U" ";
				cut.append(name, 0, j);
				cut += U'…';
				if (endsin(cut))
					tail = cut;
			}
			ASSERT_TRUE(endsin(tail)) << what << "row " << r << " is not of " << w[k].name << "\n" << drawing;
		}
		shown[k] = utf8(tail.substr(1));
		long tree = static_cast<long>(line.size() - tail.size());
		ASSERT_LE(tree, limit) << what << "row " << r << "\n" << drawing;
		if (width >= 4) {
			ASSERT_LE(line.size(), ix(width)) << what << "row " << r << "\n" << drawing;
		}
		tipcol[ix(r)] = tree - 1;
	}

	// Which layout: certainly one column per branch, certainly shared
	// columns, or either (only a few short branches decide).
	bool scaled = lengths && maxdepth > 0;
	int third = std::max(2, (width + 2) / 3);
	int names = maxname <= width - third - 1 ? maxname : std::max(width - third - 1, std::min(maxname, 1));
	int least = width - names - 3;   // the span that keeps every name's room
	double span = std::max(least, maxlevel);
	double scale = scaled ? span / maxdepth : 0;
	std::vector<int> nshort(w.size(), 0);
	bool fitted = true, shared = false;
	for (std::size_t k = 1; k < w.size(); k++) {
		int p = w[k].parent;
		nshort[k] = nshort[ix(p)] + (scaled && (depth[k] - depth[ix(p)]) * scale < 1);
		if (w[k].nkids)
			continue;
		// The tip's column with a column for every branch, at most and
		// at least, and its line's room after it.
		double hi = 1 + (scaled ? depth[k] * scale + 1 + nshort[k] : lengths ? level[k] : span);
		double lo = 1 + std::max<double>(level[k], scaled ? depth[k] * scale - 0.5 : lengths ? 0 : span);
		int room = 2 + std::min(namecols[k], names);
		fitted = fitted && hi + room <= width - 1e-9;
		shared = shared || lo + room > width + 1e-9;
	}
	fitted = fitted && !shared;

	// Each tip at its distance from the top scaled to the names' room (the
	// top's joint at column 1).  With a column for every branch, a branch
	// too short for one still takes one (all lengths 0: one column each);
	// with shared columns none does.  Where the layout is not certain,
	// either must hold.  The first tip that is not where a layout puts it,
	// or -1.
	auto misplaced = [&](bool joint, double sp) {
		double sc = scaled ? sp / maxdepth : 0;
		for (int r = 0; r < n; r++) {
			std::size_t k = tips[ix(r)];
			double want = 1 + (scaled ? depth[k] * sc : !lengths ? sp : joint ? 0 : level[k]);
			int slack = scaled && !joint ? nshort[k] : 0;
			double off = static_cast<double>(tipcol[ix(r)]) - want;
			if (!(off >= -1 - 1e-9 && off <= 1 + slack + 1e-9))
				return r;
		}
		return -1;
	};
	double ownspan = span, jointspan = std::max(least, 0);
	int ownmiss = shared ? 0 : misplaced(false, ownspan), jointmiss = fitted ? 0 : misplaced(true, jointspan);
	if (ownmiss >= 0 && jointmiss >= 0) {
		int r = shared ? jointmiss : ownmiss;
		FAIL() << what << " tip " << w[tips[ix(r)]].name << " at " << tipcol[ix(r)]
		       << (shared ? ", nodes sharing columns" : fitted ? ", a column per branch" : ", either layout")
		       << "\n" << drawing;
	}
	bool joint = ownmiss >= 0;
	count.fitted += !joint && (fitted || jointmiss >= 0);
	count.shared += joint;
	span = joint ? jointspan : ownspan;
	scale = scaled ? span / maxdepth : 0;
	for (int r = 0; r < n; r++)
		count.tight += !(scaled && !joint) || nshort[tips[ix(r)]] == 0;

	// A column for every branch, certainly or as the tips stand: read
	// back node for node in preorder: children, names, the labels shown.
	if (fitted || (ownmiss < 0 && jointmiss >= 0)) {
		std::vector<std::u32string> rows(grid.begin(), grid.begin() + n);
		std::string err;
		auto d = readdrawing(rows, err);
		ASSERT_EQ("", err) << what << drawing;
		auto order = preorder(d);
		ASSERT_EQ(w.size(), order.size()) << what << drawing;
		int hidden = 0;
		for (std::size_t k = 0; k < w.size(); k++) {
			const drawn &dn = d[ix(order[k])];
			ASSERT_EQ(ix(w[k].nkids), dn.kids.size()) << what << " node " << k << "\n" << drawing;
			if (w[k].nkids == 0) {
				ASSERT_EQ(shown[k], dn.name) << what << drawing;
			} else if (k > 0 && dn.label != w[k].name) {
				ASSERT_EQ("", dn.label) << what << " node " << k << "\n" << drawing;
				hidden++;
			}
			count.labels += k > 0 && !dn.label.empty() && w[k].nkids;
		}
		std::string hidenote = std::to_string(hidden) + (hidden == 1 ? " branch label" : " branch labels") +
				       " left out for lack of room";
		// The notes under the tips' lines, wrapped at blanks.
		std::size_t at = 0;
		for (int r = 0; r < n; r++)
			at = drawing.find('\n', at) + 1;
		std::string notes = " " + drawing.substr(at) + " ";
		std::replace(notes.begin(), notes.end(), '\n', ' ');
		EXPECT_EQ(hidden > 0, notes.find(" " + hidenote + " ") != std::string::npos) << what << drawing;
		count.hidden += hidden > 0;
	}

	// No scale bar where the tree part has one column.
	if (scaled && span < 1) {
		ASSERT_TRUE(grid.size() == ix(n) || grid[ix(n)].substr(0, 2) != U" ├") << what << drawing;
	}
	if (scaled && span >= 1 && (grid.size() == ix(n) || grid[ix(n)].substr(0, 2) != U" ├")) {
		// Left out only where its line would pass the width.
		double v = 0;
		for (int e = static_cast<int>(std::floor(std::log10(maxdepth / 2))) - 1, k = e; k <= e + 2; k++)
			for (double m : {1.0, 2.0, 5.0})
				if (double b = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr) * m; b <= maxdepth / 2)
					v = std::max(v, b);
		char text[32];
		auto end = std::to_chars(text, text + sizeof text, v).ptr;
		double cols = std::max(1.0, std::round(v * scale));
		ASSERT_GT(cols + 3 + static_cast<double>(end - text), width) << what << drawing;
	} else if (scaled && span >= 1) {
		count.phylo++;
		// The bar: 1, 2 or 5 times a power of ten, the largest not above
		// half the deepest distance, its columns to scale.
		ASSERT_GT(grid.size(), ix(n)) << what;
		const std::u32string &bar = grid[ix(n)];
		std::size_t end = bar.find(U'┤');
		ASSERT_TRUE(bar.substr(0, 2) == U" ├" && end != std::u32string::npos) << what << "\n" << drawing;
		double v = std::strtod(utf8(bar.substr(end + 2)).c_str(), nullptr);
		double mant = v / std::pow(10, std::floor(std::log10(v)));
		EXPECT_TRUE(std::fabs(mant - 1) < 1e-9 || std::fabs(mant - 2) < 1e-9 || std::fabs(mant - 5) < 1e-9)
			<< what << " bar " << v;
		EXPECT_TRUE(v <= maxdepth / 2 * (1 + 1e-12) && v > maxdepth / 5)
			<< what << " bar " << v << " of " << maxdepth;
		EXPECT_LE(std::fabs(static_cast<double>(end - 1) - std::max(1.0, v * scale)), 1.0) << what << "\n" << drawing;
	}
}

TEST(property, drawingsAreTheWrittenTree)
{
	tempdir scratch;
	const fs::path &dir = scratch.path;
	std::string topopath = (dir / "tree.txt").string(), treepath = (dir / "out.tre").string();
	std::mt19937 rng(20261224);
	int runs = 0;
	drawcounts count;
	for (int ti = 0; ti < ntrees / 3; ti++) {
		int n = leafcount(rng, ti);
		gentree g = generate(rng, n);
		std::remove(topopath.c_str());
		writefile(topopath, g.text);
		auto roots = rootings(g, rng);
		// Midpoint, one leaf, a clade of two or more where there is one.
		roots.resize(std::min<std::size_t>(roots.size(), 4));
		roots.erase(roots.begin() + 2);
		for (const auto &out : roots) {
			int combo = pick(rng, 0, 15);
			opts o{(combo & 1) != 0, (combo & 2) != 0, (combo & 4) != 0, INT_MIN};
			int width = pick(rng, 0, 3) == 0 ? 80 : pick(rng, 10, 200);
			std::vector<std::string> args = {"halvorp", topopath, "-u", treepath, "--draw"};
			if (width != 80 || pick(rng, 0, 1))
				args.push_back("--width=" + std::to_string(width));
			if (o.id)
				args.push_back("-id");
			if (o.nobranch)
				args.push_back("-nobranch");
			if (o.name)
				args.push_back("-name");
			if (combo & 8) {
				o.low = pick(rng, -1, 101);
				args.push_back("-l" + std::to_string(o.low));
			}
			if (!out.empty()) {
				args.push_back("-o");
				for (int x : out)
					args.push_back(std::to_string(x));
			}
			// Clades only; of n-1 leaves the program finds only some.
			if (out.size() >= 2 && (!isclade(g, out) || out.size() >= ix(n - 1)))
				continue;
			std::remove(treepath.c_str());
			result r = runinproc(args, dir);
			int status = r.status;
			std::string msgs = r.out;
			std::string tree = readfile(treepath);
			runs++;
			std::ostringstream what;
			what << "tree " << ti << " n=" << n << " mode=" << g.mode << " combo=" << combo
			     << " width=" << width << " outgroup";
			for (int x : out)
				what << " " << x;
			ASSERT_EQ(0, status) << what.str() << "\n" << msgs;

			// The written tree, parsed as the round-trip test parses it.
			std::map<std::string, int> leafof;
			for (int x = 1; x <= n; x++)
				leafof[(o.name ? g.shortlabel : g.label)[ix(x)]] = x;
			std::string flat;
			for (char c : tree)
				if (c != '\n')
					flat += c;
			parser p{flat, leafof, n, 0, {}};
			member top;
			top.kids.resize(3);
			bool ok = p.i < flat.size() && flat[p.i++] == '(';
			for (int k = 0; ok && k < 3; k++) {
				if (k)
					ok = p.i < flat.size() && flat[p.i++] == ',';
				ok = ok && p.parse(top.kids[ix(k)]);
			}
			ASSERT_TRUE(ok) << what.str() << ": " << p.err << "\n" << tree;

			// The drawing: after the messages, n tip rows, then the bar
			// and the notes.
			std::size_t from = msgs.rfind("outgroup =");
			from = from == std::string::npos ? 0 : msgs.find('\n', from) + 1;
			for (std::size_t nl; from < msgs.size() && std::isdigit(static_cast<unsigned char>(msgs[from])) &&
					     (nl = msgs.find('\n', from)) != std::string::npos;)
				from = nl + 1;   // clade search lines
			std::string drawing = msgs.substr(from);

			// The written tree in preorder, as the drawing shows it.
			bool lengths = !o.nobranch || o.id;
			std::vector<wnode> w;
			struct at {
				const member *m;
				int parent;
			};
			std::vector<at> st = {{&top, -1}};
			while (!st.empty()) {
				at a = st.back();
				st.pop_back();
				const member &m = *a.m;
				w.push_back({a.parent, static_cast<int>(m.kids.size()),
					     m.leaf ? (o.name ? g.shortlabel : g.label)[ix(m.leaf)] : m.num,
					     lengths && a.parent >= 0 ? m.len : ""});
				for (auto it = m.kids.rbegin(); it != m.kids.rend(); ++it)
					st.push_back({&*it, static_cast<int>(w.size() - 1)});
			}
			ASSERT_EQ(ix(2 * n - 2), w.size()) << what.str();
			checkdrawing(w, n, width, drawing, what.str() + "\n", count);
			if (HasFatalFailure())
				return;

			// The ASCII form is the same drawing, character for character.
			if (pick(rng, 0, 3) == 0) {
				std::string box = drawing;
				for (auto &a : args)
					if (a == "--draw")
						a = "--draw=ascii";
				result a = runinproc(args, dir);
				ASSERT_EQ(0, a.status) << what.str();
				ASSERT_TRUE(sameascii(box, a.out.substr(from))) << what.str() << box << a.out.substr(from);
			}
		}
	}
	EXPECT_GT(count.phylo, runs / 3);
	EXPECT_GT(count.tight, runs);
	EXPECT_GT(count.hidden, 0);
	// Both layouts are reached (sharing in more than half of these, whose
	// names keep their room within widths from 10 on).
	EXPECT_GT(count.fitted, runs / 3);
	EXPECT_GT(count.shared, 0);
	RecordProperty("runs", runs);
}

// Newick input: random trees of any degree (rooted and unrooted input,
// quoted names, numeric and other branch labels, lengths in several forms)
// rooted at the midpoint, on a leaf or on a clade, with or without a binary
// root, drawn beside the -u file.  The drawing read back must be the
// written tree node for node, each tip at its scaled distance, as for a
// topology file.
// Reads one strict Newick line (no comments) into preorder nodes.
std::vector<wnode> parsewritten(const std::string &s, std::string &err)
{
	std::vector<wnode> v;
	std::size_t i = 0;
	auto label = [&]() {
		std::string r;
		if (i < s.size() && s[i] == '\'') {
			for (i++; i < s.size(); i++) {
				if (s[i] == '\'' && (i + 1 >= s.size() || s[i + 1] != '\''))
					break;
				if (s[i] == '\'')
					i++;
				r += s[i];
			}
			i++;
			return r;
		}
		while (i < s.size() && !std::strchr("()[]':;,", s[i]))
			r += s[i++];
		return r;
	};
	auto length = [&]() {
		if (i >= s.size() || s[i] != ':')
			return std::string();
		std::size_t from = ++i;
		while (i < s.size() && !std::strchr("(),;", s[i]))
			i++;
		return s.substr(from, i - from);
	};
	if (s.empty() || s[0] != '(') {
		err = "no '(' first";
		return v;
	}
	v.push_back({});
	int cur = 0;
	i = 1;
	for (;;) {
		if (i < s.size() && s[i] == '(') {
			v[ix(cur)].nkids++;
			v.push_back({cur, 0, "", ""});
			cur = static_cast<int>(v.size() - 1);
			i++;
			continue;
		}
		v[ix(cur)].nkids++;
		wnode leaf{cur, 0, label(), ""};
		leaf.len = length();
		v.push_back(leaf);
		while (i < s.size() && s[i] == ')') {
			i++;
			v[ix(cur)].name = label();
			v[ix(cur)].len = length();
			if (cur == 0)
				break;
			cur = v[ix(cur)].parent;
		}
		if (i < s.size() && s[i] == ',') {
			i++;
			continue;
		}
		if (s.compare(i, std::string::npos, ";\n") != 0)
			err = "unexpected text at " + std::to_string(i);
		return v;
	}
}

TEST(property, newickDrawingsAreTheWrittenTree)
{
	tempdir scratch;
	const fs::path &dir = scratch.path;
	std::string in = (dir / "in.nwk").string(), outpath = (dir / "out.nwk").string();
	std::mt19937 rng(20261225);
	int runs = 0, polytomies = 0;
	drawcounts count;
	for (int ti = 0; ti < ntrees / 4; ti++) {
		int n = ti == 0 ? 3 : pick(rng, 0, 9) ? pick(rng, 3, 40) : pick(rng, 41, 300);
		bool withlen = pick(rng, 0, 5) != 0;
		// Items are subtree texts with their leaves; random runs of two to
		// four join under a new node until two (a rooted input) or three
		// or more remain.
		struct item {
			std::string text;
			std::vector<int> leaves;
		};
		auto lengthtext = [&]() -> std::string {
			if (!withlen)
				return "";
			static const char *forms[] = {"1", "0.5", ".25", "2e-1", "1.5E0", "0", "3.125"};
			return std::string(":") + forms[pick(rng, 0, 6)];
		};
		std::vector<item> items;
		std::vector<std::string> names(ix(n) + 1);
		for (int x = 1; x <= n; x++) {
			int k = pick(rng, 0, 3);
			names[ix(x)] = k == 0 ? "it's " + std::to_string(x)
				       : k == 1 ? "L " + std::to_string(x)
						: "s" + std::to_string(x);
			std::string raw = k == 0 ? "'it''s " + std::to_string(x) + "'"
				          : k == 1 ? "'L " + std::to_string(x) + "'"
						   : names[ix(x)];
			items.push_back({raw + lengthtext(), {x}});
		}
		std::vector<std::vector<int>> clades;
		bool rooted = pick(rng, 0, 3) == 0;
		std::size_t keep = rooted ? 2 : ix(pick(rng, 3, 4));
		while (items.size() > keep) {
			std::size_t k = std::min<std::size_t>(items.size() - (keep - 1),
							      ix(pick(rng, 2, pick(rng, 0, 2) ? 2 : 4)));
			k = std::max<std::size_t>(k, 2);
			std::size_t at = ix(pick(rng, 0, static_cast<int>(items.size() - k)));
			polytomies += k > 2;
			item joined{"(", {}};
			for (std::size_t q = at; q < at + k; q++) {
				joined.text += (q > at ? "," : "") + items[q].text;
				joined.leaves.insert(joined.leaves.end(), items[q].leaves.begin(),
						     items[q].leaves.end());
			}
			int l = pick(rng, 0, 4);
			joined.text += ")" + std::string(l == 0 ? "" : l == 1 ? "x/" + std::to_string(at)
								    : std::to_string(pick(rng, 0, 100))) +
				       lengthtext();
			clades.push_back(joined.leaves);
			items.erase(items.begin() + static_cast<long>(at), items.begin() + static_cast<long>(at + k));
			items.insert(items.begin() + static_cast<long>(at), joined);
		}
		std::string text = "(";
		for (std::size_t q = 0; q < items.size(); q++)
			text += (q ? "," : "") + items[q].text;
		text += ")name;\n";
		writefile(in, text);
		// Leaves are numbered in text order, not by x.
		std::map<int, int> number;
		{
			int k = 0;
			std::vector<int> order;
			for (const auto &it : items)
				order.insert(order.end(), it.leaves.begin(), it.leaves.end());
			for (int x : order)
				number[x] = ++k;
		}
		for (int rep = 0; rep < 2; rep++) {
			std::vector<std::string> args = {"halvorp", "--from", "newick", in, "-u", outpath,
							 "--draw"};
			// Now and then too narrow for a column per branch.
			int width = pick(rng, 0, 3) == 0 ? 80 : pick(rng, 0, 5) == 0 ? pick(rng, 1, 12) : pick(rng, 10, 200);
			if (width != 80 || pick(rng, 0, 1))
				args.push_back("--width=" + std::to_string(width));
			bool nobranch = pick(rng, 0, 4) == 0;
			if (nobranch)
				args.push_back("-nobranch");
			// The root branch split: drawn as written, a top of two.
			if (pick(rng, 0, 3) == 0)
				args.push_back("--binary-root");
			if (pick(rng, 0, 2) == 0)
				args.insert(args.end(), {"-l", std::to_string(pick(rng, 0, 100))});
			int how = withlen ? pick(rng, 0, 2) : pick(rng, 1, 2);
			if (how == 1) {
				args.insert(args.end(), {"-o", std::to_string(pick(rng, 1, n))});
			} else if (how == 2 && !clades.empty()) {
				args.push_back("-o");
				for (int x : clades[ix(pick(rng, 0, static_cast<int>(clades.size() - 1)))])
					args.push_back(std::to_string(number[x]));
			}
			std::remove(outpath.c_str());
			result r = runinproc(args, dir);
			runs++;
			std::ostringstream what;
			for (const auto &a : args)
				what << a << " ";
			what << "\n" << text;
			ASSERT_EQ(0, r.status) << what.str() << r.err;
			std::string err;
			auto w = parsewritten(readfile(outpath), err);
			ASSERT_EQ("", err) << what.str() << readfile(outpath);
			std::string drawing = r.out;
			bool lengths = false;
			for (std::size_t k = 1; k < w.size(); k++)
				lengths = lengths || !w[k].len.empty();
			ASSERT_TRUE(!nobranch || !lengths) << what.str();
			checkdrawing(w, n, width, drawing, what.str(), count);
			if (HasFatalFailure())
				return;

			// Without -u the drawing takes the tree text's place, in ASCII
			// the same drawing character for character (where the names'
			// room is the same: the marks' widths differ below 3 columns).
			if (pick(rng, 0, 3) == 0 && width >= 7) {
				for (auto &a : args)
					if (a == "--draw")
						a = "--draw=ascii";
				args.erase(std::find(args.begin(), args.end(), "-u"));
				args.erase(std::find(args.begin(), args.end(), outpath));
				result a = runinproc(args, dir);
				ASSERT_EQ(0, a.status) << what.str();
				ASSERT_TRUE(sameascii(drawing, a.out)) << what.str() << drawing << a.out;
			}
		}
	}
	EXPECT_GT(count.phylo, runs / 2);
	EXPECT_GT(count.hidden, 0);
	EXPECT_GT(polytomies, runs / 4);
	EXPECT_GT(count.labels, runs);
	// Both layouts are reached.
	EXPECT_GT(count.fitted, runs / 2);
	EXPECT_GT(count.shared, 0);
	RecordProperty("runs", runs);
}

} // namespace
