// Midpoint rooting, the fast exact search: what the plain walks
// (midwalk.cpp) leave, results, orientation, marks and dists alike, in
// time linear in nseq.
//
// Exactness: when every sum of the lengths is exact in double (see
// exactsums), a path's length does not depend on the order of addition,
// so the longest length and the lowest source leaf that reaches it come
// from one pass of leaf eccentricities, and only that source's walk is
// searched for its first farthest leaf.  Between consecutive sources only
// the nodes on the path joining them turn, each by one swap of slot 0, so
// a node's order after any run of walks follows from the number of those
// paths that hold it and the way it faces last.  When a sum may round,
// midroot runs the plain walks instead.
//
// Cost: the first walk, the eccentricities, the paths' meeting points
// (Tarjan's offline method), the turn counts, one search and the last
// midwalk each visit every node once: linear in nseq.
#include "topology/rooting/rooting.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "topology/tree/tree.h"

namespace {

node *leaf(toporun &r, int x)
{
	return &r.nodes[static_cast<std::size_t>(x) - 1];
}

// |x| = sig 2^e with sig odd; false for inf, nan and zeros.
bool magnitude(double x, std::uint64_t &sig, int &e)
{
	auto b = std::bit_cast<std::uint64_t>(x);
	int be = static_cast<int>(b >> 52 & 0x7ff);
	sig = b & ((UINT64_C(1) << 52) - 1);
	if (be == 0x7ff || (sig == 0 && be == 0))
		return false;
	e = be ? be - 1075 : -1074;
	if (be)
		sig |= UINT64_C(1) << 52;
	int tz = std::countr_zero(sig);
	sig >>= tz;
	e += tz;
	return true;
}

// Every length is a whole multiple of g, the lowest set bit among their
// significands.  With the total of the magnitudes below 2^53 g, every
// partial sum of any path, in any order, is a multiple of g below 2^53 g:
// exact, and so equal to the real sum.  A sum of zeros is -0.0 only when
// every term is, whatever the order.
bool exactsums(const toporun &r)
{
	// brlen holds each branch of the linked tree once (and a spare zero).
	int gexp = INT32_MAX;
	std::uint64_t sig;
	int e;
	for (double x : r.brlen) {
		if (!std::isfinite(x))
			return false;
		if (magnitude(x, sig, e))
			gexp = std::min(gexp, e);
	}
	const std::uint64_t lim = UINT64_C(1) << 53;
	std::uint64_t total = 0;
	for (double x : r.brlen) {
		if (!magnitude(x, sig, e))
			continue;       // a zero
		// sig 2^(e - gexp) in units of g, below 2^53 or refused
		int sh = e - gexp;
		if (sh >= 53 || sig >= lim >> sh)
			return false;
		total += sig << sh;
		if (total >= lim)
			return false;
	}
	return true;
}

using idx = std::uint32_t;      // a node's index in nodes

// The tree as the first walk leaves it, rooted at leaf 1 (index 0).
struct rooted {
	std::vector<idx> order;     // the walk's order, parents first, without leaf 1
	std::vector<idx> up;        // each node's parent
};

// The first walk: turns every node toward leaf 1.
rooted firstwalk(toporun &r)
{
	rooted t;
	t.order.reserve(r.nodes.size());
	t.up.resize(r.nodes.size());
	std::vector<idx> stack;
	stack.reserve(r.nodes.size());
	node *one = leaf(r, 1);
	enter(one->nbr[0], one);
	stack.push_back(static_cast<idx>(r.at(one->nbr[0])));
	t.up[stack.back()] = 0;
	while (!stack.empty()) {
		idx i = stack.back();
		stack.pop_back();
		t.order.push_back(i);
		node *n = &r.nodes[i];
		for (int s : {2, 1})
			if (node *c = n->nbr[s]) {
				enter(c, n);
				auto ci = static_cast<idx>(r.at(c));
				t.up[ci] = i;
				stack.push_back(ci);
			}
	}
	return t;
}

// meet[s], for each pair of consecutive sources s-1 and s (2 <= s < nseq):
// the node where their paths to leaf 1 meet.  Tarjan's offline method,
// each node finishing before its parent: linear in nseq.
std::vector<idx> meets(const toporun &r, const rooted &t)
{
	std::size_t n = r.nodes.size(), ns = static_cast<std::size_t>(r.nseq);
	std::vector<idx> uf(n), anc(n), meet(ns, 0);
	std::vector<char> done(n, 0);
	for (std::size_t i = 0; i < n; i++)
		uf[i] = anc[i] = static_cast<idx>(i);
	auto find = [&](idx i) {
		while (uf[i] != i)
			i = uf[i] = uf[uf[i]];
		return i;
	};
	// Pair 2 holds leaf 1, the root, which never finishes here.
	for (auto it = t.order.rbegin(); it != t.order.rend(); ++it) {
		idx i = *it;
		done[i] = 1;
		if (i < ns) {
			std::size_t x = i + 1;    // the leaf's number
			if (x >= 3 && x < ns && done[i - 1])
				meet[x] = anc[find(i - 1)];
			if (x + 1 < ns && done[i + 1])
				meet[x + 1] = anc[find(i + 1)];
		}
		idx top = find(t.up[i]);
		uf[find(i)] = top;
		anc[top] = t.up[i];
	}
	return meet;
}

// Puts a node into the order the walks from sources lo-1 .. hi leave it
// in, from the order the walk from lo-1 left: toward leaf hi, after an odd
// or even number of turns.  Each turn swaps slot 0 with slot 1 or 2, so
// those two facts decide the order of the other two slots.
void settle(node *v, const node *to, bool odd)
{
	if (v->nbr[0] == to) {
		if (odd)
			swapslots(v, 1, 2);
		return;
	}
	int k = v->nbr[1] == to ? 1 : 2;
	assert(v->nbr[k] == to);
	swapslots(v, 0, k);             // one turn: odd
	if (!odd)
		swapslots(v, 1, 2);     // three-cycle: even
}

// Leaves every node as the walks from sources lo-1 .. hi would, the tree
// facing leaf lo-1: a node turns once for each pair s-1, s (lo <= s <= hi)
// whose path holds it, counted from the pairs' ends and meeting points by
// sums over subtrees.  turns and toward: scratch, one entry per node.
void settleall(toporun &r, const rooted &t, const std::vector<idx> &meet, int lo, int hi,
	       std::vector<int> &turns, std::vector<idx> &toward)
{
	std::fill(turns.begin(), turns.end(), 0);
	for (int s = lo; s <= hi; s++) {
		auto us = static_cast<std::size_t>(s);
		idx m = meet[us];
		turns[us - 2]++;
		turns[us - 1]++;
		turns[m]--;
		if (m != 0)
			turns[t.up[m]]--;
	}
	for (auto it = t.order.rbegin(); it != t.order.rend(); ++it)
		turns[t.up[*it]] += turns[*it];
	// Each node then faces its child toward leaf hi, or else its parent.
	for (idx i : t.order)
		toward[i] = t.up[i];
	for (idx x = static_cast<idx>(hi) - 1; x != 0; x = t.up[x])
		toward[t.up[x]] = x;
	for (idx i : t.order)
		if (!r.isleaf(&r.nodes[i]))
			settle(&r.nodes[i], &r.nodes[toward[i]], turns[i] & 1);
}

// The first leaf that the walk from source src meets at length m, its
// length summed in that walk's order; the tree already faces src.
std::pair<node *, double> firstat(const toporun &r, node *src, double m)
{
	std::vector<std::pair<node *, double>> stack;
	stack.reserve(r.nodes.size());
	stack.push_back({src->nbr[0], *src->blen[0]});
	while (!stack.empty()) {
		auto [n, d] = stack.back();
		stack.pop_back();
		if (r.isleaf(n)) {
			if (d == m)
				return {n, d};
			continue;
		}
		// popped in walk order: slot 2's subtree first
		stack.push_back({n->nbr[1], d + *n->blen[1]});
		stack.push_back({n->nbr[2], d + *n->blen[2]});
	}
	return {nullptr, 0.0};
}

// Longest leaf-to-leaf path length and its lowest-numbered end, by the
// longest path from each leaf (down its subtree, or up past its parent);
// the tree faces leaf 1 as the first walk left it.
std::pair<double, int> eccentric(toporun &r, const rooted &t)
{
	std::vector<double> down(r.nodes.size(), 0.0), up(r.nodes.size(), 0.0);
	for (auto it = t.order.rbegin(); it != t.order.rend(); ++it) {
		node *n = &r.nodes[*it];
		if (!r.isleaf(n))
			down[*it] = std::max(*n->blen[1] + down[r.at(n->nbr[1])],
					     *n->blen[2] + down[r.at(n->nbr[2])]);
	}
	for (idx i : t.order) {
		node *n = &r.nodes[i];
		idx pi = t.up[i];
		if (pi == 0) {
			up[i] = *n->blen[0];
			continue;
		}
		node *p = &r.nodes[pi];
		int w = p->nbr[1] == n ? 2 : 1;
		up[i] = *n->blen[0] + std::max(up[pi], *p->blen[w] + down[r.at(p->nbr[w])]);
	}
	node *one = leaf(r, 1);
	double best = *one->blen[0] + down[r.at(one->nbr[0])];
	int end = 1;
	for (int x = 2; x <= r.nseq; x++) {
		double e = up[static_cast<std::size_t>(x) - 1];
		if (e > best) {
			best = e;
			end = x;
		}
	}
	return {best, end};
}

} // namespace

void midroot(toporun &r)
{
	if (!exactsums(r)) {
		midrootref(r);
		return;
	}
	r.maxdist = -990.0;
	r.srcleaf = r.farsrc = r.farleaf = r.midnode = r.midnbr = nullptr;
	r.midfound = 0;

	rooted t = firstwalk(r);
	auto [m, src] = eccentric(r, t);
	std::vector<idx> meet = meets(r, t);
	std::vector<int> turns(r.nodes.size());
	std::vector<idx> toward(r.nodes.size());
	int next = 2;
	if (m > r.maxdist) {
		settleall(r, t, meet, next, src, turns, toward);
		auto [far, d] = firstat(r, leaf(r, src), m);
		r.maxdist = d;
		r.farsrc = leaf(r, src);
		r.farleaf = far;
		next = src + 1;
	}
	settleall(r, t, meet, next, r.nseq - 1, turns, toward);
	r.srcleaf = leaf(r, r.nseq - 1);
	lastwalk(r);
}
