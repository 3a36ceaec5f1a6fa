// The rooting criteria against a brute force of this test's own: on
// generated trees (3 to 60 leaves, polytomies, equal and zero lengths,
// a rooted top now and then), every branch of the test's own copy of the
// tree is scanned on a dense grid plus the vertex of the quadratic through
// three of its points, each score computed from its definition (the
// variance of the root-to-tip distances, the least-squares fit against
// the dates, every leaf pair's deviation).  The program's root must be a
// best point (its root-to-tip distances those of the test's best, or of
// one tied with it), with the same score.  Then the precision cases: a
// million leaves whose distances all lie near 1000, against a long double
// computation; rtt's printed figures on near-perfect fits, each to its
// digits; the root kept where it was when every leaf's branch grows by
// one length; and a dates file's line numbers past skipped lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output.h"
#include "criteria/criteria.h"
#include "formats/newick/nwkread.h"
#include "support/files.h"
#include "support/run.h"
#include "tree/gtree.h"

namespace {

using ld = long double;

// The test's tree: an adjacency with lengths, leaves named L0, L1, ...
struct ttree {
	std::vector<std::vector<std::pair<int, double>>> adj;
	std::vector<int> leafof;   // node of leaf i
	std::vector<int> kids0;    // the top's children, for the text
};

// Distances from node s to every node.
std::vector<ld> from(const ttree &t, int s)
{
	std::vector<ld> d(t.adj.size(), -1);
	std::vector<int> st{s};
	d[static_cast<std::size_t>(s)] = 0;
	std::vector<bool> seen(t.adj.size(), false);
	seen[static_cast<std::size_t>(s)] = true;
	while (!st.empty()) {
		int v = st.back();
		st.pop_back();
		for (auto [u, l] : t.adj[static_cast<std::size_t>(v)])
			if (!seen[static_cast<std::size_t>(u)]) {
				seen[static_cast<std::size_t>(u)] = true;
				d[static_cast<std::size_t>(u)] = d[static_cast<std::size_t>(v)] + l;
				st.push_back(u);
			}
	}
	return d;
}

// The leaves on v's side of branch (u, v).
std::vector<bool> side(const ttree &t, int u, int v)
{
	std::vector<bool> in(t.adj.size(), false), seen(t.adj.size(), false);
	seen[static_cast<std::size_t>(u)] = seen[static_cast<std::size_t>(v)] = true;
	in[static_cast<std::size_t>(v)] = true;
	std::vector<int> st{v};
	while (!st.empty()) {
		int x = st.back();
		st.pop_back();
		for (auto [y, l] : t.adj[static_cast<std::size_t>(x)])
			if (!seen[static_cast<std::size_t>(y)]) {
				seen[static_cast<std::size_t>(y)] = in[static_cast<std::size_t>(y)] = true;
				st.push_back(y);
			}
	}
	std::vector<bool> r;
	for (int leaf : t.leafof)
		r.push_back(in[static_cast<std::size_t>(leaf)]);
	return r;
}

// A random shape, as parents (node 0 the top): leaves added on a random
// node (a polytomy) or in the middle of a random branch, and now and then
// a rooted top.
std::vector<int> makeshape(int n, std::mt19937 &rng)
{
	// node 0 the top with three leaves
	std::vector<int> par{-1, 0, 0, 0};
	std::vector<bool> leaf{false, true, true, true};
	while (static_cast<int>(std::count(leaf.begin(), leaf.end(), true)) < n) {
		int v = static_cast<int>(rng() % par.size());
		if (!leaf[static_cast<std::size_t>(v)] && rng() % 3 == 0) {
			par.push_back(v);
			leaf.push_back(true);
		} else if (v != 0) {
			// a new node above v, with the new leaf beside v
			int m = static_cast<int>(par.size());
			par.push_back(par[static_cast<std::size_t>(v)]);
			leaf.push_back(false);
			par[static_cast<std::size_t>(v)] = m;
			par.push_back(m);
			leaf.push_back(true);
		}
	}
	// now and then a rooted top: two children
	if (rng() % 4 == 0) {
		int m = static_cast<int>(par.size());
		par.push_back(0);
		leaf.push_back(false);
		int moved = 0;
		for (std::size_t v = 1; v + 1 < par.size(); v++)
			if (par[v] == 0 && moved++ > 0)
				par[v] = m;
	}
	return par;
}

// The test's tree of a shape with lengths len, and its Newick text, the
// leaves named L0, L1, ... in the order they are written.
std::string build(const std::vector<int> &par, const std::vector<double> &len, ttree &t)
{
	std::size_t nn = par.size();
	std::vector<std::vector<int>> kids(nn);
	for (std::size_t v = 1; v < nn; v++)
		kids[static_cast<std::size_t>(par[v])].push_back(static_cast<int>(v));
	t.adj.assign(nn, {});
	for (std::size_t v = 1; v < nn; v++) {
		t.adj[v].push_back({par[v], len[v]});
		t.adj[static_cast<std::size_t>(par[v])].push_back({static_cast<int>(v), len[v]});
	}
	t.leafof.clear();
	std::string s;
	std::vector<std::pair<int, std::size_t>> st{{0, 0}};
	while (!st.empty()) {
		auto &[v, i] = st.back();
		auto &k = kids[static_cast<std::size_t>(v)];
		if (k.empty()) {
			s.append(1, 'L').append(std::to_string(t.leafof.size()));
			t.leafof.push_back(v);
		} else if (i < k.size()) {
			s += i ? "," : "(";
			int c = k[i++];
			st.push_back({c, 0});
			continue;
		} else {
			s += ")";
		}
		if (v != 0) {
			char b[40];
			std::snprintf(b, sizeof b, ":%.17g", len[static_cast<std::size_t>(v)]);
			s += b;
		}
		st.pop_back();
	}
	return s + ";";
}

// A random tree and its Newick text; lengths by kind: 0 random reals,
// 1 small whole numbers with zeros, 2 all ones but a few.
std::string maketree(int n, int kind, std::mt19937 &rng, ttree &t)
{
	std::uniform_real_distribution<double> u01(0, 1);
	auto length = [&] {
		if (kind == 0)
			return std::round(u01(rng) * 1e6) / 1e6 + 1e-6;
		if (kind == 1)
			return static_cast<double>(rng() % 4);
		return rng() % 8 ? 1.0 : static_cast<double>(rng() % 3);
	};
	std::vector<int> par = makeshape(n, rng);
	std::vector<double> len(par.size());
	bool some = false;
	for (double &l : len) {
		l = length();
		some = some || l > 0;
	}
	if (!some)
		len[1] = 1;
	return build(par, len, t);
}

struct scorer {
	const ttree &t;
	int m;   // 0 minvar, 1 rtt, 2 mad
	const std::vector<double> &dates;
	bool negrate;
	std::vector<std::vector<ld>> pair;   // leaf-to-leaf distances (mad)
	double known = NAN;                  // rtt: the rate given, NaN: fitted

	// The score of root-to-tip distances d, and the rate (rtt), over the
	// dated leaves (rtt: NaN, none).
	ld score(const std::vector<ld> &d, ld *rate = nullptr) const
	{
		if (m == 0) {
			std::size_t n = d.size();
			ld md = 0, v = 0;
			for (ld x : d)
				md += x;
			md /= n;
			for (ld x : d)
				v += (x - md) * (x - md);
			return v / n;
		}
		if (m == 1) {
			ld n = 0, md = 0, mt = 0;
			for (std::size_t i = 0; i < d.size(); i++)
				if (!std::isnan(dates[i])) {
					md += d[i];
					mt += dates[i];
					n++;
				}
			md /= n;
			mt /= n;
			ld sdt = 0, stt = 0;
			for (std::size_t i = 0; i < d.size(); i++)
				if (!std::isnan(dates[i])) {
					sdt += (d[i] - md) * (dates[i] - mt);
					stt += (dates[i] - mt) * (dates[i] - mt);
				}
			ld b = std::isnan(known) ? sdt / stt : known, a = md - b * mt, rss = 0;
			for (std::size_t i = 0; i < d.size(); i++)
				if (!std::isnan(dates[i]))
					rss += (d[i] - a - b * dates[i]) * (d[i] - a - b * dates[i]);
			if (rate)
				*rate = b;
			return rss / n;
		}
		std::size_t n = d.size();
		ld s = 0;
		for (std::size_t i = 0; i < n; i++)
			for (std::size_t j = i + 1; j < n; j++)
				if (pair[i][j] > 0) {
					ld r = (d[i] - d[j]) / pair[i][j];
					s += r * r;
				}
		return std::sqrt(s / (n * (n - 1) / 2));
	}
};

struct point {
	ld score;
	std::vector<ld> d;
	std::size_t branch = 0;   // the branch's place in the scan (from 1)
};

// Every branch's best point: the clamped vertex of the quadratic through
// x = 0, l/2, l (of the squared score for mad), and a grid of steps.
std::vector<point> bestpoints(const scorer &sc, int steps)
{
	const ttree &t = sc.t;
	std::vector<point> out;
	std::size_t branch = 0;
	for (std::size_t u = 0; u < t.adj.size(); u++)
		for (auto [v, l] : t.adj[u]) {
			if (static_cast<int>(u) > v)
				continue;
			// a top of two branches: one branch through it
			if (u != 0 || t.adj[0].size() != 2 || branch == 0)
				branch++;
			std::vector<ld> du = from(t, static_cast<int>(u));
			std::vector<bool> vs = side(t, static_cast<int>(u), v);
			auto at = [&](ld x) {
				std::vector<ld> d;
				for (std::size_t i = 0; i < t.leafof.size(); i++)
					d.push_back(du[static_cast<std::size_t>(t.leafof[i])] + (vs[i] ? -x : x));
				return d;
			};
			auto f = [&](ld x, ld *rate = nullptr) {
				ld s = sc.score(at(x), rate);
				return sc.m == 2 ? s * s : s;
			};
			ld lo = 0, hi = l;
			if (sc.m == 1 && !sc.negrate && std::isnan(sc.known)) {
				ld r0 = 0, r1 = 0;
				f(0, &r0);
				f(l, &r1);
				if (r0 < 0 && r1 < 0)
					continue;
				if (r0 < 0)
					lo = l * (-r0) / (r1 - r0);
				if (r1 < 0)
					hi = l * r0 / (r0 - r1);
			}
			std::vector<ld> xs;
			if (l > 0) {
				ld f0 = f(0), fh = f(l / 2), f1 = f(l);
				ld a = 2 * (f0 - 2 * fh + f1) / (l * l), b = (f1 - f0) / l - a * l;
				xs.push_back(a > 0 ? std::clamp(-b / (2 * a), lo, hi) : (f0 <= f1 ? lo : hi));
			}
			for (int k = 0; k <= steps; k++)
				xs.push_back(lo + (hi - lo) * k / steps);
			for (ld x : xs) {
				point p{sc.score(at(x)), at(x), branch};
				out.push_back(p);
			}
		}
	return out;
}

// The program's root-to-tip distances, by leaf name.
std::vector<ld> programdist(const gtree &g, const critroot &cr, std::size_t nl)
{
	std::size_t n = g.size();
	std::vector<std::vector<std::pair<nid, double>>> adj(n);
	for (nid v = 1; v < n; v++) {
		adj[v].push_back({g.par[v], g.length(v)});
		adj[g.par[v]].push_back({v, g.length(v)});
	}
	auto dist = [&](nid s, nid block) {
		std::vector<ld> d(n, -1);
		d[s] = 0;
		std::vector<nid> st{s};
		while (!st.empty()) {
			nid x = st.back();
			st.pop_back();
			for (auto [y, l] : adj[x])
				if (d[y] < 0 && y != block) {
					d[y] = d[x] + l;
					st.push_back(y);
				}
		}
		return d;
	};
	nid c = cr.c, p = g.par[c];
	std::vector<ld> below = dist(c, p), above = dist(p, c);
	std::vector<ld> r(nl);
	for (nid leaf : g.leaves) {
		std::size_t i = std::stoul(std::string(g.label(leaf)).substr(1));
		r[i] = below[leaf] >= 0 ? below[leaf] + cr.z
					: above[leaf] + (g.length(c) - cr.z);
	}
	return r;
}

bool near(ld a, ld b, ld tol)
{
	return std::fabs(a - b) <= tol * std::max<ld>(1, std::max(std::fabs(a), std::fabs(b)));
}

// MAD's ambiguity index from every branch's points: the best over the
// best of the other root points, a node that several branches reach
// counted once (two points are one where every leaf is as far from both).
ld ambiguity(const std::vector<point> &pts)
{
	std::vector<const point *> each;   // each branch's best
	for (const point &p : pts)
		if (each.size() < p.branch)
			each.push_back(&p);
		else if (p.score < each.back()->score)
			each.back() = &p;
	const point *top = each[0];
	for (const point *p : each)
		top = p->score < top->score ? p : top;
	ld second = HUGE_VALL;
	for (const point *p : each) {
		bool same = true;
		for (std::size_t i = 0; i < p->d.size() && same; i++)
			same = near(p->d[i], top->d[i], 1e-9);
		if (!same)
			second = std::min(second, p->score);
	}
	return second == HUGE_VALL ? 0 : second == 0 ? 1 : top->score / second;
}

// How an rtt round dates its leaves and fits them.
struct rttround {
	bool undated = false;   // some leaves without a date
	bool known = false;     // a rate given (--rate)
};

// One criterion on one generated tree: the program's score is the best,
// and its point is one of the best points; rtt's figures are those of
// the test's own fit there.
void check(int m, int n, int kind, bool negrate, std::mt19937 &rng, int &limited, rttround how = {})
{
	ttree tt;
	std::string text = maketree(n, kind, rng, tt);
	gtree g;
	treefault f = parse(text, 1, 1, g);
	ASSERT_FALSE(f) << f.msg << "\n" << text;
	std::vector<double> dates(tt.leafof.size());
	for (double &d : dates)
		d = 2000 + static_cast<double>(rng() % (rng() % 2 ? 4 : 20));
	// Undated leaves: a third of them, or whole clades of the shape (the
	// first leaves in the text are often one), three dated ones kept.
	if (how.undated) {
		std::size_t run = rng() % 2 ? rng() % (dates.size() - 2) : 0;
		for (std::size_t i = 0; i + 3 < dates.size(); i++)
			if (i < run || rng() % 3 == 0)
				dates[i] = NAN;
	}
	std::vector<double> dated;
	for (double d : dates)
		if (!std::isnan(d))
			dated.push_back(d);
	if (std::all_of(dated.begin(), dated.end(), [&](double d) { return d == dated[0]; }))
		dates.back() += 1;
	scorer sc{tt, m, dates, negrate, {}};
	if (how.known)
		sc.known = 0.02 + static_cast<double>(rng() % 1000) / 2000;
	if (m == 2)
		for (int a : tt.leafof)
			sc.pair.push_back([&] {
				std::vector<ld> d = from(tt, a), r;
				for (int b : tt.leafof)
					r.push_back(d[static_cast<std::size_t>(b)]);
				return r;
			}());
	std::vector<point> pts = bestpoints(sc, m == 2 ? 16 : 64);
	if (m == 1 && !negrate && !how.known) {
		scorer free = sc;
		free.negrate = true;
		std::vector<point> all = bestpoints(free, 8);
		ld fb = HUGE_VALL, lb = HUGE_VALL;
		for (const point &p : all)
			fb = std::min(fb, p.score);
		for (const point &p : pts)
			lb = std::min(lb, p.score);
		limited += lb > fb * (1 + 1e-6) + 1e-12;
	}
	critcheck(g, m == 0 ? method::minvar : m == 1 ? method::rtt : method::mad);
	if (pts.empty()) {
		// No admissible point: the tree is refused.
		EXPECT_THROW(rttroot(g, dates, negrate), halvorp::error) << text;
		return;
	}
	ld best = HUGE_VALL;
	for (const point &p : pts)
		best = std::min(best, p.score);
	critopts o;
	o.threads = static_cast<unsigned>(1 + rng() % 3);
	critroot cr = m == 0   ? minvarroot(g)
		      : m == 1 ? rttroot(g, dates, negrate, sc.known)
			       : madroot(g, o);
	std::vector<ld> got = programdist(g, cr, tt.leafof.size());
	ld mine = sc.score(got);
	EXPECT_TRUE(near(cr.score, best, 1e-9)) << text << " program " << cr.score << " test " << (double)best;
	EXPECT_TRUE(near(mine, best, 1e-9)) << text << " at the program's point " << (double)mine;
	// Its point is a best one: the distances of one within the tolerance.
	bool found = false;
	for (const point &p : pts) {
		if (!near(p.score, best, 1e-9))
			continue;
		bool same = true;
		for (std::size_t i = 0; i < got.size() && same; i++)
			same = near(got[i], p.d[i], 1e-9);
		found = found || same;
	}
	EXPECT_TRUE(found) << text << " method " << m << " branch " << cr.c << " z " << cr.z;
	if (m == 1) {
		// The figures at the program's point, over the dated leaves.
		ld rate = 0, rms = std::sqrt(sc.score(got, &rate));
		std::size_t k = static_cast<std::size_t>(std::count_if(dates.begin(), dates.end(),
									 [](double d) { return !std::isnan(d); }));
		EXPECT_EQ(k, cr.dated) << text;
		EXPECT_TRUE(near(cr.rms, rms, 1e-7)) << text << " rms " << cr.rms << " test " << (double)rms;
		if (how.known) {
			EXPECT_EQ(sc.known, cr.rate) << text;
		} else if (!cr.nodate) {
			EXPECT_TRUE(near(cr.rate, rate, 1e-7)) << text << " rate " << cr.rate << " test " << (double)rate;
		}
	}
	if (m != 2)
		return;
	EXPECT_TRUE(near(cr.ai, ambiguity(pts), 1e-6)) << text << " ai " << cr.ai << " test " << (double)ambiguity(pts);
}

// The test's tree of a parsed one, leaf i the one named L<i>.
ttree fromparsed(const gtree &g)
{
	ttree t;
	t.adj.assign(g.size(), {});
	for (nid v = 1; v < g.size(); v++) {
		t.adj[v].push_back({static_cast<int>(g.par[v]), g.length(v)});
		t.adj[g.par[v]].push_back({static_cast<int>(v), g.length(v)});
	}
	t.leafof.assign(g.leaves.size(), -1);
	for (nid leaf : g.leaves)
		t.leafof[std::stoul(std::string(g.label(leaf)).substr(1))] = static_cast<int>(leaf);
	return t;
}

// t written with node top (not a leaf) as the text's top: the same
// unrooted tree.
std::string textfrom(const ttree &t, int top)
{
	std::vector<int> leafno(t.adj.size(), -1);
	for (std::size_t i = 0; i < t.leafof.size(); i++)
		leafno[static_cast<std::size_t>(t.leafof[i])] = static_cast<int>(i);
	struct at {
		int v, from;
		double len;
		std::size_t next = 0;
	};
	std::string s;
	std::vector<at> st{{top, -1, 0}};
	while (!st.empty()) {
		at &a = st.back();
		const auto &nb = t.adj[static_cast<std::size_t>(a.v)];
		if (a.v != top && leafno[static_cast<std::size_t>(a.v)] >= 0) {
			s.append(1, 'L').append(std::to_string(leafno[static_cast<std::size_t>(a.v)]));
		} else {
			if (a.next == 0)
				s += '(';
			while (a.next < nb.size() && nb[a.next].first == a.from)
				a.next++;
			if (a.next < nb.size()) {
				if (s.back() != '(')
					s += ',';
				auto [u, l] = nb[a.next++];
				st.push_back({u, a.v, l});
				continue;
			}
			s += ')';
		}
		if (a.from >= 0) {
			char b[40];
			std::snprintf(b, sizeof b, ":%.17g", a.len);
			s += b;
		}
		st.pop_back();
	}
	return s + ";";
}

// madroot on text, with the test's own scores of its tree.
struct madrun {
	gtree g;
	critroot cr;
	std::vector<ld> d;   // the root's distance to each leaf
	ld best = HUGE_VALL; // the test's least deviation
	ld ai = 0;           // and ambiguity index
};
void runmad(const std::string &text, madrun &r, unsigned threads = 1)
{
	treefault f = parse(text, 1, 1, r.g);
	ASSERT_FALSE(f) << f.msg << "\n" << text;
	ttree tt = fromparsed(r.g);
	std::vector<double> dates(tt.leafof.size(), 0);   // not read by mad's score
	scorer sc{tt, 2, dates, false, {}};
	for (int a : tt.leafof)
		sc.pair.push_back([&] {
			std::vector<ld> d = from(tt, a), out;
			for (int b : tt.leafof)
				out.push_back(d[static_cast<std::size_t>(b)]);
			return out;
		}());
	std::vector<point> pts = bestpoints(sc, 4);
	for (const point &p : pts)
		r.best = std::min(r.best, p.score);
	r.ai = ambiguity(pts);
	critcheck(r.g, method::mad);
	critopts o;
	o.threads = threads;
	r.cr = madroot(r.g, o);
	r.d = programdist(r.g, r.cr, tt.leafof.size());
}

} // namespace

TEST(criteria, everyBranchAgainstBruteForce)
{
	std::mt19937 rng(25);
	int limited = 0;
	for (int round = 0; round < 240; round++) {
		int m = round % 4 == 3 ? 1 : round % 4;
		int n = 3 + static_cast<int>(rng() % 58);
		int kind = static_cast<int>(rng() % 3);
		SCOPED_TRACE("round " + std::to_string(round));
		check(m, n, kind, m == 1 && round % 8 == 7, rng, limited);
		if (HasFatalFailure())
			return;
	}
	// The rate limit decided some of the roots.
	EXPECT_GT(limited, 0);
}

// rtt with leaves that have no date (left out of the fit, their branches
// still in the tree), and with a known rate (--rate), with and without
// them: every branch scored, as above.
TEST(criteria, rttUndatedAndKnownRateAgainstBruteForce)
{
	std::mt19937 rng(26);
	int limited = 0;
	for (int round = 0; round < 240; round++) {
		rttround how{round % 3 != 1, round % 3 != 0};
		int n = 4 + static_cast<int>(rng() % 57);
		int kind = static_cast<int>(rng() % 3);
		SCOPED_TRACE("round " + std::to_string(round) + (how.undated ? " undated" : "") +
			     (how.known ? " known rate" : ""));
		check(1, n, kind, !how.known && round % 6 == 5, rng, limited, how);
		if (HasFatalFailure())
			return;
	}
	EXPECT_GT(limited, 0);
}

// MAD on one unrooted tree written from several tops gets the same root
// (every leaf as far from it) and figures; also with lengths near 1e-3
// and a stem of 1e7, where sums about the top had lost every digit.
TEST(criteria, madTheSameFromEveryTop)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 40; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		ttree tt;
		std::string first = maketree(4 + static_cast<int>(rng() % 30), 0, rng, tt);
		madrun r0;
		runmad(first, r0);
		if (HasFatalFailure())
			return;
		tt = fromparsed(r0.g);
		std::vector<int> inner;
		for (std::size_t v = 0; v < tt.adj.size(); v++)
			if (tt.adj[v].size() > 1)
				inner.push_back(static_cast<int>(v));
		if (round % 2) {
			// the stem: a branch between two inner nodes
			for (auto &nb : tt.adj)
				for (auto &e : nb)
					e.second *= 1e-3;
			int a = inner[rng() % inner.size()], b = -1;
			for (auto [u, l] : tt.adj[static_cast<std::size_t>(a)])
				if (tt.adj[static_cast<std::size_t>(u)].size() > 1)
					b = u;
			if (b < 0)
				continue;
			for (auto &e : tt.adj[static_cast<std::size_t>(a)])
				if (e.first == b)
					e.second = 1e7;
			for (auto &e : tt.adj[static_cast<std::size_t>(b)])
				if (e.first == a)
					e.second = 1e7;
			inner.insert(inner.begin(), {a, b});
		}
		std::shuffle(inner.begin() + (round % 2 ? 2 : 0), inner.end(), rng);
		inner.resize(std::min<std::size_t>(inner.size(), 5));
		std::vector<madrun> runs(inner.size());
		for (std::size_t i = 0; i < inner.size(); i++) {
			std::string text = textfrom(tt, inner[i]);
			SCOPED_TRACE(text);
			madrun &r = runs[i];
			runmad(text, r, static_cast<unsigned>(1 + i % 3));
			if (HasFatalFailure())
				return;
			EXPECT_TRUE(near(r.cr.score, r.best, 1e-9)) << r.cr.score << " test " << (double)r.best;
			const madrun &a = runs[0];
			EXPECT_TRUE(near(r.cr.score, a.cr.score, 1e-9)) << r.cr.score << " first " << a.cr.score;
			EXPECT_TRUE(near(r.cr.ai, a.cr.ai, 1e-9)) << r.cr.ai << " first " << a.cr.ai;
			EXPECT_TRUE(near(r.cr.ccv, a.cr.ccv, 1e-9)) << r.cr.ccv << " first " << a.cr.ccv;
			for (std::size_t k = 0; k < r.d.size(); k++)
				EXPECT_TRUE(near(r.d[k], a.d[k], 1e-9)) << "leaf " << k << " " << r.d[k] << " first " << a.d[k];
		}
	}
}

// Two halves the same subtree, on either side of a leaf: a root in one
// half ties with the same point in the other, and the rule gives it to
// the first half (the branch above the lower-numbered node), not to
// rounding.
TEST(criteria, madMirroredHalvesTieToTheFirst)
{
	int inhalf = 0;
	for (int seed = 0; seed < 40; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		std::mt19937 rng(static_cast<unsigned>(seed));
		ttree tt;
		int k = 3 + static_cast<int>(rng() % 10);
		std::string half = maketree(k, 0, rng, tt);
		half.pop_back();
		std::string copy;
		for (std::size_t i = 0; i < half.size(); i++) {
			copy += half[i];
			if (half[i] == 'L') {
				std::size_t e = half.find_first_not_of("0123456789", i + 1);
				copy += std::to_string(std::stoi(half.substr(i + 1, e - i - 1)) + k);
				i = e - 1;
			}
		}
		char len[40];
		std::snprintf(len, sizeof len, "%.6f", 0.05 + 0.5 * static_cast<double>(rng() % 1000) / 1000);
		std::string text = "(" + half + ":" + len + "," + copy + ":" + len + ",L" + std::to_string(2 * k) + ":0.01);";
		SCOPED_TRACE(text);
		madrun r;
		runmad(text, r, static_cast<unsigned>(1 + seed % 3));
		if (HasFatalFailure())
			return;
		EXPECT_TRUE(near(r.cr.score, r.best, 1e-9)) << r.cr.score << " test " << (double)r.best;
		// the second half: its top's number on
		nid second = r.g.topkid;
		for (nid c = r.g.kid(gtree::top); c != nonode; c = r.g.sib[c])
			if (!r.g.isleaf(c))
				second = std::max(second, c);
		EXPECT_LT(r.cr.c, second) << "rooted in the second half";
		inhalf += r.cr.c != r.g.topkid && r.cr.c != second && !r.g.isleaf(r.cr.c) ? 1 : r.g.isleaf(r.cr.c) && r.cr.c < second;
	}
	// Most roots lie in a half, where the tie is.
	EXPECT_GT(inhalf, 20);
}

// Three copies of one subtree around the top: the top is often the best
// point, which each copy's branch reaches; it counts once in the
// ambiguity index (which was 1 there).
TEST(criteria, madAmbiguityCountsANodeOnce)
{
	int attop = 0;
	for (int seed = 0; seed < 30; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		std::mt19937 rng(static_cast<unsigned>(seed));
		ttree tt;
		int k = 3 + static_cast<int>(rng() % 6);
		std::string sub = maketree(k, static_cast<int>(rng() % 2), rng, tt);
		sub.pop_back();
		std::string text = "(";
		for (int j = 0; j < 3; j++) {
			for (std::size_t i = 0; i < sub.size(); i++) {
				text += sub[i];
				if (sub[i] == 'L') {
					std::size_t e = sub.find_first_not_of("0123456789", i + 1);
					text += std::to_string(std::stoi(sub.substr(i + 1, e - i - 1)) + j * k);
					i = e - 1;
				}
			}
			text += j < 2 ? ":1," : ":1);";
		}
		SCOPED_TRACE(text);
		madrun r;
		runmad(text, r);
		if (HasFatalFailure())
			return;
		EXPECT_TRUE(near(r.cr.score, r.best, 1e-9)) << r.cr.score << " test " << (double)r.best;
		EXPECT_TRUE(near(r.cr.ai, r.ai, 1e-6)) << r.cr.ai << " test " << (double)r.ai;
		attop += r.g.par[r.cr.c] == gtree::top && r.cr.z == r.g.length(r.cr.c);
	}
	EXPECT_GT(attop, 10);
}

// A tree of 3,000 leaves, two of its parts the same subtree (ties), rooted
// by MAD on 1, 2, 3 and 7 threads: the same bytes, every length written
// in full.
TEST(criteria, madSameBytesOnEveryThreadCount)
{
	std::mt19937 rng(3);
	ttree tt;
	std::string half = maketree(1200, 0, rng, tt), rest = maketree(600, 0, rng, tt);
	half.pop_back();
	rest.pop_back();
	auto renamed = [](const std::string &t, char to) {
		std::string r = t;
		for (char &ch : r)
			ch = ch == 'L' ? to : ch;
		return r;
	};
	tempdir dir;
	writefile(dir.path / "t.nwk", "(" + half + ":0.5," + renamed(half, 'M') + ":0.5," + renamed(rest, 'R') + ":0.2);\n");
	result first;
	for (const char *k : {"1", "2", "3", "7"}) {
		result r = runprog(dir.path, {"--from", "newick", "t.nwk", "--root", "mad", "--binary-root", "--newick",
					      "--report", "r.txt", "--threads", k});
		ASSERT_EQ(0, r.status) << r.err;
		r.out += readfile(dir.path / "r.txt");
		if (first.out.empty())
			first = r;
		EXPECT_TRUE(first.out == r.out) << k << " threads: " << r.out.substr(r.out.size() - 200);
		EXPECT_EQ(first.err, r.err) << k << " threads";
	}
}

// A million leaves whose root-to-tip distances all lie near 1000: three
// branches of about 1000 at the top, ones below 1e-5 under them.  The long double
// computation sums raw moments (count, sum, sum of squares of the
// distances from each branch's lower end) and takes E[d^2] - E[d]^2 at
// each branch's vertex; its 64-bit mantissa keeps the 1e-4 variance that
// doubles would lose.
TEST(criteria, minvarKeepsItsDigitsAtAMillionLeaves)
{
	const std::size_t n = 1000000;
	std::mt19937_64 rng(1000);
	std::uniform_real_distribution<double> u(0, 1e-5);
	// Leaves split at random (Yule): kids of each node, node 0 the top.
	std::vector<std::vector<std::uint32_t>> kids(1);
	std::vector<double> len(1, 0);
	std::vector<std::uint32_t> leaves;
	for (int i = 0; i < 3; i++) {
		kids[0].push_back(static_cast<std::uint32_t>(kids.size()));
		leaves.push_back(static_cast<std::uint32_t>(kids.size()));
		kids.emplace_back();
		len.push_back(1000 + u(rng));
	}
	while (leaves.size() < n) {
		std::size_t k = rng() % leaves.size();
		std::uint32_t v = leaves[k];
		for (int i = 0; i < 2; i++) {
			auto c = static_cast<std::uint32_t>(kids.size());
			kids[v].push_back(c);
			kids.emplace_back();
			len.push_back(u(rng));
			if (i == 0)
				leaves[k] = c;
			else
				leaves.push_back(c);
		}
	}
	std::string text;
	std::vector<std::pair<std::uint32_t, std::size_t>> st{{0, 0}};
	std::size_t named = 0;
	while (!st.empty()) {
		auto &[v, i] = st.back();
		if (kids[v].empty()) {
			text.append(1, 'L').append(std::to_string(named++));
		} else if (i < kids[v].size()) {
			text += i ? ',' : '(';
			std::uint32_t c = kids[v][i++];
			st.push_back({c, 0});
			continue;
		} else {
			text += ')';
		}
		if (v) {
			char b[40];
			std::snprintf(b, sizeof b, ":%.17g", len[v]);
			text += b;
		}
		st.pop_back();
	}
	text += ';';
	gtree g;
	treefault f = parse(text, 1, 1, g);
	ASSERT_FALSE(f) << f.msg;
	ASSERT_EQ(n, g.leaves.size());
	critroot cr = minvarroot(g);

	// Long double: moments of each side about the branch's lower end.
	struct mom {
		ld k = 0, s = 0, q = 0;
		mom shifted(ld by) const { return {k, s + by * k, q + 2 * by * s + by * by * k}; }
		mom &operator+=(const mom &o)
		{
			k += o.k, s += o.s, q += o.q;
			return *this;
		}
	};
	std::size_t nn = g.size();
	std::vector<mom> down(nn), up(nn), kidsum(nn);
	for (nid v = static_cast<nid>(nn); v-- > 1;) {
		if (g.isleaf(v))
			down[v].k = 1;
		kidsum[g.par[v]] += down[v].shifted(g.length(v));
		down[g.par[v]] = kidsum[g.par[v]];
	}
	for (nid v = 1; v < nn; v++) {
		nid p = g.par[v];
		mom m = up[p];
		mom rest = kidsum[p];
		mom self = down[v].shifted(g.length(v));
		rest.k -= self.k, rest.s -= self.s, rest.q -= self.q;
		m += rest;
		up[v] = m.shifted(g.length(v));
	}
	nid bestc = nonode;
	ld bestv = HUGE_VALL, bestz = 0;
	for (nid c = 1; c < nn; c++) {
		const mom &a = down[c], &b = up[c];
		ld l = g.length(c), N = a.k + b.k;
		ld z = std::clamp((b.s / b.k - a.s / a.k) / 2, 0.0L, l);
		ld s = a.s + z * a.k + b.s - z * b.k;
		ld q = a.q + 2 * z * a.s + z * z * a.k + b.q - 2 * z * b.s + z * z * b.k;
		ld v = q / N - (s / N) * (s / N);
		if (v < bestv)
			bestv = v, bestc = c, bestz = z;
	}
	critroot want;
	want.c = bestc;
	want.z = static_cast<double>(bestz);
	onnode(g, want);
	EXPECT_EQ(want.c, cr.c);
	EXPECT_NEAR(want.z, cr.z, 1e-9 * std::max(1.0, want.z));
	// The long double's own rounding: E[d^2], some 1e6, less E[d]^2
	// leaves it about 1e-13 of a variance near 7e-10.
	EXPECT_NEAR(static_cast<double>(bestv), cr.score, 1e-3 * static_cast<double>(bestv));
	EXPECT_GT(bestv, 0);
}

// A dates file of n entries (the many-name lookup) in no order, between
// runs of skipped lines (blank, blanks alone, "#"), some ending in CR,
// one long run in the middle, after a byte-order mark: it dates the tree
// as the plain file does, a fault names the line the test counted itself,
// and a name no leaf has is passed over with a note.
void datelines(int n)
{
	tempdir dir;
	std::string tree = "(t1:1";
	for (int i = 2; i <= n; i++)
		tree += ",t" + std::to_string(i) + ":" + std::to_string(1 + i % 7);
	writefile(dir.path / "t.nwk", tree + ");\n");
	std::mt19937 rng(25);
	std::vector<std::string> entries;
	for (int i = 1; i <= n; i++)
		entries.push_back(std::string("t").append(std::to_string(i)).append(" ").append(
			std::to_string(1990 + i % 31)));
	std::string plain;
	for (const std::string &e : entries)
		plain += e + "\n";
	writefile(dir.path / "dates.txt", plain);
	result want = runprog(dir.path, {"--from", "newick", "t.nwk", "--root", "rtt", "--dates", "dates.txt"});
	ASSERT_EQ(0, want.status) << want.err;
	std::shuffle(entries.begin(), entries.end(), rng);
	// The file, and each entry's line.
	auto write = [&](const std::vector<std::string> &es, std::vector<int> &line) {
		static const char *const skipped[] = {"", "  \t", "# a comment", "#", "\r"};
		std::string text = "\xEF\xBB\xBF";
		int at = 1;
		line.clear();
		for (const std::string &e : es) {
			for (int k = static_cast<int>(rng() % 4) == 0 ? static_cast<int>(rng() % 3) + 1 : 0; k > 0;
			     k--, at++)
				text.append(skipped[rng() % 5]).append(rng() % 2 ? "\r\n" : "\n");
			if (&e == &es[es.size() / 2])
				for (int k = 0; k < n; k++, at++)
					text.append(k % 2 ? "\n" : " \n");
			text.append(e).append(rng() % 2 ? "\r\n" : "\n");
			line.push_back(at++);
		}
		writefile(dir.path / "dates.txt", text + "# end\n");
	};
	std::vector<int> line;
	write(entries, line);
	result got = runprog(dir.path, {"--from", "newick", "t.nwk", "--root", "rtt", "--dates", "dates.txt"});
	EXPECT_EQ(want.out, got.out) << got.err;
	EXPECT_EQ(want.err, got.err);
	const std::string in = "halvorp: t.nwk: tree 1: dates file dates.txt: line ";
	const auto m = static_cast<std::size_t>(n);
	struct fault {
		const char *what;
		std::size_t at;     // where the faulty entry goes
		std::size_t copy;   // the entry given again (else a name no leaf has)
	} faults[] = {{"again", m / 5 * 4, 17}, {"again", 20, m / 5 * 3}, {"no leaf", m / 2, 0}, {"no leaf", m - 1, 0}};
	for (const fault &f : faults) {
		std::vector<std::string> es = entries;
		std::string name = f.copy ? es[f.copy].substr(0, es[f.copy].find(' ')) : "u0";
		es.insert(es.begin() + static_cast<std::ptrdiff_t>(f.at), name + " 2000");
		write(es, line);
		std::size_t copy = f.copy < f.at ? f.copy : f.copy + 1;
		std::string msg = in + std::to_string(line[f.at]) + ": " + name;
		if (f.copy)
			msg = f.copy < f.at ? msg + " is dated again (first on line " +
						      std::to_string(line[copy]) + ")"
					    : in + std::to_string(line[copy]) + ": " + name +
						      " is dated again (first on line " +
						      std::to_string(line[f.at]) + ")";
		result r = runprog(dir.path, {"--from", "newick", "t.nwk", "--root", "rtt", "--dates", "dates.txt"});
		if (!f.copy) {
			// passed over: the same fit, and a note
			EXPECT_EQ(0, r.status) << f.what << " at " << f.at << ": " << r.err;
			EXPECT_EQ(want.out, r.out) << f.what;
			EXPECT_EQ(want.err + "halvorp: t.nwk: tree 1: 1 name in dates.txt is no leaf of this tree (ignored)\n",
				  r.err)
				<< f.what << " at " << f.at;
			continue;
		}
		EXPECT_EQ(1, r.status) << f.what;
		EXPECT_EQ(msg + "\n", r.err) << f.what << " at " << f.at;
	}
	std::vector<std::string> es = entries;
	es[m / 8 * 7] = "t1 2000-13-01";
	write(es, line);
	result r = runprog(dir.path, {"--from", "newick", "t.nwk", "--root", "rtt", "--dates", "dates.txt"});
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("halvorp: dates file dates.txt: line " + std::to_string(line[m / 8 * 7]) +
			  ": unreadable date 2000-13-01 (a decimal year, 2009.5, YYYY-MM-DD, YYYY-MM, 2009-XX-XX or [2009:2010])\n",
		  r.err);
}

// In one piece, and past a mebibyte in several read at once, each
// counting its lines from the pieces before it.
TEST(criteria, datesLinesCountedPastSkippedOnes)
{
	for (int n : {5000, 120000}) {
		SCOPED_TRACE(n);
		datelines(n);
	}
}

// Every form of a date's text, as a decimal year: a day is its middle, a
// month, a year of unknown month and day, and a range are the middle of
// their interval.
TEST(criteria, dateForms)
{
	struct form {
		const char *text;
		datetext how;
		double year;
	} forms[] = {
		{"2009.5", datetext::year, 2009.5},
		{"2015", datetext::year, 2015},
		{"-500.25", datetext::year, -500.25},
		{"2.5e-3", datetext::year, 2.5e-3},
		{"6e-160", datetext::year, 6e-160},
		{"-2e-1", datetext::year, -0.2},
		{"2009-07-01", datetext::year, 2009 + 181.5 / 365},
		{"2016-02-29", datetext::year, 2016 + 59.5 / 366},
		{"2015-06", datetext::middle, 2015 + (151 + 15) / 365.0},
		{"2016-02", datetext::middle, 2016 + (31 + 14.5) / 366},
		{"2015-06-XX", datetext::middle, 2015 + (151 + 15) / 365.0},
		{"2015-XX-XX", datetext::middle, 2015.5},
		{"1991-xx-xx", datetext::middle, 1991.5},
		{"2015-XX", datetext::middle, 2015.5},
		{"[2014.5:2015.5]", datetext::middle, 2015},
		{"[2014:2014-12-31]", datetext::middle, (2014 + 2014 + 364.5 / 365) / 2},
		{"", datetext::undated, 0},
		{"?", datetext::undated, 0},
		{"2015-13-01", datetext::bad, 0},
		{"2015-02-29", datetext::bad, 0},
		{"2015-XX-01", datetext::bad, 0},
		{"2015-6-1", datetext::bad, 0},
		{"[2015.5:2014.5]", datetext::bad, 0},
		{"[2015:]", datetext::bad, 0},
		{"[2015", datetext::bad, 0},
		{"2015.5.1", datetext::bad, 0},
		{"NA", datetext::bad, 0},
	};
	for (const form &f : forms) {
		double y = 0;
		EXPECT_EQ(f.how, readdate(f.text, y)) << f.text;
		if (f.how == datetext::year || f.how == datetext::middle) {
			EXPECT_DOUBLE_EQ(f.year, y) << f.text;
		}
	}
}

namespace {

// A figure of a criterion's line ("KEY=VALUE"), as printed.
std::string printed(const std::string &line, const std::string &key)
{
	std::size_t at = line.find(" " + key + "=");
	if (at == std::string::npos)
		return "(no " + key + ")";
	at += key.size() + 2;
	return line.substr(at, line.find(' ', at) - at);
}

std::string g6(long double v)
{
	char b[64];
	std::snprintf(b, sizeof b, "%.6Lg", v == 0 ? 0.0L : v);
	return b;
}

// Whether a figure printed in %.6g has want's digits; a want within 1e-9
// of where its sixth digit turns may be printed either way.
bool samedigits(const std::string &got, long double want)
{
	return got == g6(want) || got == g6(want * (1 + 1e-9L)) || got == g6(want * (1 - 1e-9L));
}

// The regression's figures of root-to-tip distances d, in long double
// from their definitions.
struct fit {
	ld rate, rootdate, r2, rms, spread;   // spread: sqrt(Sdd / Stt), a rate's scale
};
fit regress(const std::vector<ld> &d, const std::vector<double> &t)
{
	std::size_t n = d.size();
	ld md = 0, mt = 0;
	for (std::size_t i = 0; i < n; i++) {
		md += d[i];
		mt += t[i];
	}
	md /= n;
	mt /= n;
	ld sdt = 0, stt = 0, sdd = 0;
	for (std::size_t i = 0; i < n; i++) {
		sdt += (d[i] - md) * (t[i] - mt);
		stt += (t[i] - mt) * (t[i] - mt);
		sdd += (d[i] - md) * (d[i] - md);
	}
	fit f;
	f.rate = sdt / stt;
	f.rootdate = mt - md / f.rate;
	f.r2 = sdd > 0 ? sdt * sdt / (sdd * stt) : 0;
	ld rss = 0;
	for (std::size_t i = 0; i < n; i++) {
		ld r = (d[i] - md) - f.rate * (t[i] - mt);
		rss += r * r;
	}
	f.rms = std::sqrt(rss / n);
	f.spread = std::sqrt(sdd / stt);
	return f;
}

// A tree whose root-to-tip distances from a point inside one of its
// inner branches are a rate times the leaf's date, plus a length, plus
// noise of about 1e-7 of them: a near-perfect fit, where the residuals
// are a difference of two nearly equal sums.  (At a node, every branch
// there would have its best point a hair from it, and which is best a
// matter of the scan's rounding.)  False when the shape has no inner
// branch.
bool clocktree(int n, std::mt19937 &rng, ttree &tt, std::vector<double> &dates, std::string &text)
{
	std::uniform_real_distribution<double> u01(0, 1);
	std::normal_distribution<double> noise(0, 1);
	std::vector<int> par = makeshape(n, rng);
	std::size_t nn = par.size();
	std::vector<bool> inner(nn, false);
	for (std::size_t v = 1; v < nn; v++)
		inner[static_cast<std::size_t>(par[v])] = true;
	std::vector<double> len(nn, 0);
	std::vector<std::size_t> branches;
	for (std::size_t v = 1; v < nn; v++)
		if (inner[v]) {
			len[v] = std::round(u01(rng) * 1e6) / 1e6 + 1e-3;
			branches.push_back(v);
		}
	if (branches.empty())
		return false;
	// the distances from the point, f of the way up from node c
	std::size_t c = branches[rng() % branches.size()];
	double f = 0.2 + 0.6 * u01(rng);
	std::vector<std::vector<std::size_t>> adj(nn);
	for (std::size_t v = 1; v < nn; v++) {
		adj[v].push_back(static_cast<std::size_t>(par[v]));
		adj[static_cast<std::size_t>(par[v])].push_back(v);
	}
	std::vector<double> d(nn, -1);
	d[c] = f * len[c];
	d[static_cast<std::size_t>(par[c])] = (1 - f) * len[c];
	std::vector<std::size_t> st{c, static_cast<std::size_t>(par[c])};
	double far = std::max(d[c], d[st[1]]);
	while (!st.empty()) {
		std::size_t x = st.back();
		st.pop_back();
		for (std::size_t y : adj[x]) {
			if (d[y] >= 0)
				continue;
			if (!inner[y]) {
				d[y] = d[x];   // a leaf: its parent's distance, its own length to come
				continue;
			}
			d[y] = d[x] + len[y == static_cast<std::size_t>(par[x]) ? x : y];
			far = std::max(far, d[y]);
			st.push_back(y);
		}
	}
	double rate = 0.01 + 0.09 * u01(rng), base = far + 0.01 + u01(rng);
	std::vector<double> datenode(nn);
	for (std::size_t v = 1; v < nn; v++) {
		if (inner[v])
			continue;
		datenode[v] = 2000 + std::round(u01(rng) * 20000) / 1000;
		double want = base + rate * (datenode[v] - 2000);
		want += want * 1e-7 * noise(rng);
		len[v] = want - d[v];
	}
	text = build(par, len, tt);
	dates.clear();
	for (int leaf : tt.leafof)
		dates.push_back(datenode[static_cast<std::size_t>(leaf)]);
	return true;
}

} // namespace

// rtt's printed figures against the test's own at its best point, in
// long double: T2 and T4, near-perfect fits of 4 to 60 leaves, and random
// dates, where the limit often holds the rate at zero and no root date
// is printed.  Every figure must be right to its printed digits.
TEST(criteria, rttFiguresRightToTheirDigits)
{
	struct given {
		std::vector<int> par;
		std::vector<double> len, dates;
	};
	const given fixed[] = {
		// T2: (A:1,B:2,(C:3,(D:1,E:4):2):0.5)
		{{-1, 0, 0, 0, 3, 3, 5, 5}, {0, 1, 2, 0.5, 3, 2, 1, 4}, {2000, 2004, 2010, 2001, 2012}},
		// T4: ((A:0.12,B:0.15):0.05,(C:0.20,(D:0.10,E:0.14):0.06):0.03,F:0.30)
		{{-1, 0, 1, 1, 0, 4, 4, 6, 6, 0},
		 {0, 0.05, 0.12, 0.15, 0.03, 0.20, 0.06, 0.10, 0.14, 0.30},
		 {2001, 2004, 2010, 2002, 2006, 2015}},
	};
	std::mt19937 rng(31);
	int zero = 0, near = 0;
	for (int round = 0; round < 200; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		ttree tt;
		std::vector<double> dates;
		std::string text;
		// three leaves fit exactly on more than one branch
		int n = 4 + static_cast<int>(rng() % 57);
		if (round < 2) {
			text = build(fixed[round].par, fixed[round].len, tt);
			dates = fixed[round].dates;
		} else if (round % 5 != 0) {
			if (!clocktree(n, rng, tt, dates, text))
				continue;
			near++;
		} else {
			text = maketree(n, 0, rng, tt);
			for (std::size_t i = 0; i < tt.leafof.size(); i++)
				dates.push_back(2000 + static_cast<double>(rng() % 20));
			if (std::all_of(dates.begin(), dates.end(), [&](double d) { return d == dates[0]; }))
				dates[0] += 1;
		}
		gtree g;
		treefault f = parse(text, 1, 1, g);
		ASSERT_FALSE(f) << f.msg << "\n" << text;
		critcheck(g, method::rtt);
		scorer sc{tt, 1, dates, false, {}};
		std::vector<point> pts = bestpoints(sc, 16);
		if (pts.empty())
			continue;
		const point *best = &pts[0];
		for (const point &p : pts)
			if (p.score < best->score)
				best = &p;
		critroot cr = rttroot(g, dates, false);
		std::string line = critline(g, method::rtt, cr);
		fit want = regress(best->d, dates);
		if (std::fabs(want.rate) <= 1e-12L * want.spread) {
			// held at zero by the limit: a flat line
			zero++;
			EXPECT_EQ("0", printed(line, "rate")) << text << "\n" << line;
			EXPECT_EQ("none", printed(line, "root_date")) << text << "\n" << line;
			EXPECT_EQ("0", printed(line, "r2")) << text << "\n" << line;
		} else {
			EXPECT_TRUE(samedigits(printed(line, "rate"), want.rate))
				<< text << "\n" << line << "\nrate " << g6(want.rate);
			EXPECT_TRUE(samedigits(printed(line, "root_date"), want.rootdate))
				<< text << "\n" << line << "\nroot date " << g6(want.rootdate);
			EXPECT_TRUE(samedigits(printed(line, "r2"), want.r2))
				<< text << "\n" << line << "\nr2 " << g6(want.r2);
		}
		EXPECT_TRUE(samedigits(printed(line, "rms"), want.rms))
			<< text << "\n" << line << "\nrms " << g6(want.rms) << " (at the program's point "
			<< g6(regress(programdist(g, cr, tt.leafof.size()), dates).rms) << ")";
		if (HasFailure())
			return;
	}
	// Both kinds were reached.
	EXPECT_GT(zero, 5);
	EXPECT_GT(near, 100);
}

// A length common to every leaf's branch moves no best root: each
// root-to-tip distance grows by it, the variance and the fit's residuals
// do not change.  Three clades of a thousand leaves under the top, and
// random shapes of 100 to 3000, their dates rising in text order (the
// order in which sums of a length times a date grow largest), lengths in
// 2^-20 so that the longer branches are exactly the shorter ones plus C:
// the root must stay where it was on its branch, to 1e-12 of the tree's
// height for C = 1e3, and as much more as C is larger (at 1e9 a length's
// last digit is 1e-7).  Measured from the branch's upper end on a leaf's
// branch, which is C longer.
TEST(criteria, rootStaysWhenEveryLeafBranchGrows)
{
	std::mt19937 rng(1000);
	auto dyadic = [&] { return std::ldexp(static_cast<double>(rng() % (1 << 20)), -20); };
	for (int round = 0; round < 8; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		std::vector<int> par;
		if (round < 3) {
			par = {-1, 0, 0, 0};
			for (int i = 0; i < 3000; i++)
				par.push_back(1 + i / 1000);
		} else {
			par = makeshape(100 + static_cast<int>(rng() % 2900), rng);
		}
		std::size_t nn = par.size();
		std::vector<bool> inner(nn, false);
		for (std::size_t v = 1; v < nn; v++)
			inner[static_cast<std::size_t>(par[v])] = true;
		std::vector<double> len(nn);
		for (double &l : len)
			l = dyadic();
		ttree tt;
		std::string text = build(par, len, tt);
		std::vector<double> dates;
		for (std::size_t i = 0; i < tt.leafof.size(); i++)
			dates.push_back(2000 + 20.0 * static_cast<double>(i) / static_cast<double>(tt.leafof.size()) +
					static_cast<double>(rng() % 1000) / 1000);
		double height = 0;
		for (std::size_t v = 1; v < nn; v++) {
			double h = 0;
			for (std::size_t a = v; a != 0; a = static_cast<std::size_t>(par[a]))
				h += len[a];
			height = std::max(height, h);
		}
		for (int m = 0; m < 2; m++) {
			auto place = [&](const std::string &s, double &pos) {
				gtree g;
				treefault f = parse(s, 1, 1, g);
				EXPECT_FALSE(f) << f.msg;
				critroot cr = m == 0 ? minvarroot(g) : rttroot(g, dates, true);
				pos = g.isleaf(cr.c) ? g.length(cr.c) - cr.z : cr.z;
				return cr.c;
			};
			double at = 0;
			nid c = place(text, at);
			for (double add : {1e3, 1e9}) {
				std::vector<double> longer = len;
				for (std::size_t v = 1; v < nn; v++)
					if (!inner[v])
						longer[v] += add;
				ttree tl;
				double moved = 0;
				EXPECT_EQ(c, place(build(par, longer, tl), moved)) << (m ? "rtt" : "minvar") << " C " << add;
				EXPECT_LE(std::fabs(moved - at), 1e-12 * height * std::max(1.0, add / 1e3))
					<< (m ? "rtt" : "minvar") << " C " << add << ": " << moved << " for " << at << " of "
					<< height;
			}
		}
		if (HasFailure())
			return;
	}
}

namespace {

// The rows of a --residuals table: its columns by the header's names.
std::vector<std::vector<std::string>> tsv(const std::string &text, std::vector<std::string> &header)
{
	std::vector<std::vector<std::string>> rows;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);) {
		std::vector<std::string> f;
		std::size_t at = 0;
		for (std::size_t e; (e = line.find('\t', at)) != std::string::npos; at = e + 1)
			f.push_back(line.substr(at, e - at));
		f.push_back(line.substr(at));
		if (header.empty())
			header = f;
		else
			rows.push_back(f);
	}
	return rows;
}

std::size_t col(const std::vector<std::string> &header, const std::string &name)
{
	return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// The q-quantile of v, linear between the order statistics around
// (n - 1) q, as numpy's percentile, from a sorted copy.
ld quantile(std::vector<ld> v, ld q)
{
	std::sort(v.begin(), v.end());
	ld h = (v.size() - 1) * q, lo = std::floor(h);
	auto i = static_cast<std::size_t>(lo);
	return i + 1 < v.size() ? v[i] + (v[i + 1] - v[i]) * (h - lo) : v[i];
}

} // namespace

// --clock-filter against its definition, on clock-like trees of 20 to 200
// leaves with a few leaves' branches made longer or shorter and a few
// leaves undated: the leaves it marks are those whose residual in the
// unfiltered run's table lies beyond K interquartile ranges from the
// median (the test's own quartiles), and its tree and figures are those of
// a run whose dates file leaves them out.  Each table holds every leaf,
// its distance less its fitted one its residual, the residuals of the
// fitted leaves summing to zero and giving the printed rms.
TEST(criteria, clockFilterLeavesOutWhatItsDefinitionSays)
{
	std::mt19937 rng(40);
	std::uniform_real_distribution<double> u01(0, 1);
	int filtered = 0;
	for (int round = 0; round < 12; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		tempdir dir;
		int n = 20 + static_cast<int>(rng() % 181);
		std::vector<int> par = makeshape(n, rng);
		std::size_t nn = par.size();
		std::vector<bool> inner(nn, false);
		for (std::size_t v = 1; v < nn; v++)
			inner[static_cast<std::size_t>(par[v])] = true;
		// a date a node, parents earlier: the leaves' from 2000 to 2020,
		// the deepest nodes first
		std::vector<double> when(nn, 0), len(nn, 0);
		std::vector<std::pair<int, std::size_t>> bydepth;
		for (std::size_t v = 1; v < nn; v++) {
			int depth = 0;
			for (std::size_t a = v; a != 0; a = static_cast<std::size_t>(par[a]))
				depth++;
			bydepth.push_back({-depth, v});
			if (!inner[v])
				when[v] = 2000 + 20 * u01(rng);
		}
		std::sort(bydepth.begin(), bydepth.end());
		for (auto [depth, v] : bydepth) {
			auto p = static_cast<std::size_t>(par[v]);
			double up = when[v] - 0.5 - u01(rng);
			when[p] = when[p] == 0 ? up : std::min(when[p], up);
		}
		for (std::size_t v = 1; v < nn; v++) {
			double l = 0.01 * (when[v] - when[static_cast<std::size_t>(par[v])]) * (0.8 + 0.4 * u01(rng));
			if (!inner[v] && rng() % 25 == 0)
				l += (rng() % 2 ? 1 : -0.5) * l;
			len[v] = std::max(0.0, std::round(l * 1e6) / 1e6);
		}
		ttree tt;
		writefile(dir.path / "t.nwk", build(par, len, tt) + "\n");
		auto datefile = [&](const std::set<std::size_t> &without) {
			std::string d;
			for (std::size_t i = 0; i < tt.leafof.size(); i++)
				if (!without.count(i) && i % 17 != 5)
					d += "L" + std::to_string(i) + " " +
					     std::to_string(when[static_cast<std::size_t>(tt.leafof[i])]) + "\n";
			return d;
		};
		writefile(dir.path / "d.txt", datefile({}));
		const double k = round % 2 ? 3 : 1.5;
		char ks[16];
		std::snprintf(ks, sizeof ks, "%g", k);
		std::vector<std::string> args = {"t.nwk", "--root", "rtt", "--dates", "d.txt", "--residuals", "r.tsv"};
		result plain = runprog(dir.path, args);
		ASSERT_EQ(0, plain.status) << plain.err;
		std::vector<std::string> h0;
		auto r0 = tsv(readfile(dir.path / "r.tsv"), h0);
		ASSERT_EQ(tt.leafof.size(), r0.size());
		std::vector<ld> res;
		for (const auto &r : r0)
			if (r[col(h0, "residual")] != "NA")
				res.push_back(std::stold(r[col(h0, "residual")]));
		ld med = quantile(res, 0.5), iqr = quantile(res, 0.75) - quantile(res, 0.25);
		std::set<std::size_t> out;
		for (std::size_t i = 0; i < r0.size(); i++) {
			const std::string &x = r0[i][col(h0, "residual")];
			if (x != "NA" && std::fabs(std::stold(x) - med) > k * iqr)
				out.insert(std::stoul(r0[i][col(h0, "name")].substr(1)));
		}
		args.insert(args.end(), {"--clock-filter", ks});
		result got = runprog(dir.path, args);
		ASSERT_EQ(0, got.status) << got.err;
		std::vector<std::string> h1;
		auto r1 = tsv(readfile(dir.path / "r.tsv"), h1);
		ASSERT_EQ(tt.leafof.size(), r1.size());
		std::set<std::size_t> marked;
		ld sum = 0, squares = 0, scale = 0;
		std::size_t fitted = 0;
		for (const auto &r : r1) {
			if (r[col(h1, "filtered")] == "TRUE")
				marked.insert(std::stoul(r[col(h1, "name")].substr(1)));
			ld d = std::stold(r[col(h1, "distance")]);
			scale = std::max(scale, std::fabs(d));
			if (r[col(h1, "date")] == "NA") {
				EXPECT_EQ("NA", r[col(h1, "residual")]);
				continue;
			}
			ld e = std::stold(r[col(h1, "residual")]), f = std::stold(r[col(h1, "fitted")]);
			EXPECT_NEAR(static_cast<double>(d - f), static_cast<double>(e), 1e-12 * static_cast<double>(scale));
			if (r[col(h1, "filtered")] == "FALSE") {
				sum += e;
				squares += e * e;
				fitted++;
			}
		}
		EXPECT_EQ(out, marked);
		filtered += !marked.empty();
		EXPECT_NEAR(0, static_cast<double>(sum), 1e-9 * static_cast<double>(scale));
		std::string line = got.err.substr(0, got.err.find('\n'));
		EXPECT_TRUE(samedigits(printed(line, "rms"), std::sqrt(squares / fitted))) << line;
		// The refit is a fit without them.
		writefile(dir.path / "d.txt", datefile(out));
		result without = runprog(dir.path, {"t.nwk", "--root", "rtt", "--dates", "d.txt"});
		ASSERT_EQ(0, without.status) << without.err;
		EXPECT_EQ(without.out, got.out);
		EXPECT_EQ(without.err.substr(0, without.err.find('\n')), line);
		if (HasFailure())
			return;
	}
	// The filter left some out.
	EXPECT_GT(filtered, 3);
}
