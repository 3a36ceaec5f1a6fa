// Rooting of a general tree: functions of a const tree, each writing only
// its own work arrays.
//
// Nodes are numbered parents first, so one loop down the numbers sums
// over subtrees and one loop up the numbers carries values from the top;
// no walk recurses.  Clade: the outgroup's leaves or the rest are one run
// of leaf numbers, and the walks up from the run's two ends meet at the
// node whose subtree it is (cost: a bit per leaf and the two walks).
// Midpoint: the two longest ways down from every node (made by the
// parser when asked), which give the longest path's lowest end a, then the distances
// from a, then one walk along the path from b.  All linear.
#include "rooting/reroot.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

rootplace rooter::outgroup(const gtree &t, const std::vector<std::uint64_t> &og,
			   nearsplit *near)
{
	std::size_t nl = t.leaves.size(), k = og.size();
	for (std::uint64_t x : og)
		if (x < 1 || x > nl)
			t.failtree("leaf " + std::to_string(x) + " is out of range: the tree has " +
				   std::to_string(nl) + " leaves");
	if (k >= nl)
		t.failtree("the outgroup holds every leaf");
	nid a, b;
	if (k == 1) {
		a = t.leaves[og[0] - 1];
		b = t.par[a];
	} else {
		// Leaves are numbered in text order and a subtree's text is one
		// piece, so the side of a branch away from the top holds one run
		// of leaf numbers: the outgroup is a clade only if it or the rest
		// is one run, and then only if the run is a node's.  Against
		// counts of both sides of every branch: 5% of a clade run on a
		// random tree of 1,000,000 leaves.
		bits_.assign(nl / 64 + 1, 0);
		for (std::uint64_t x : og)
			bits_[(x - 1) / 64] |= std::uint64_t{1} << ((x - 1) % 64);
		// The first leaf at or after i whose bit is on (or off), else nl.
		auto nextbit = [&](std::size_t i, bool on) {
			while (i < nl) {
				std::uint64_t w = bits_[i / 64] ^ (on ? 0 : ~std::uint64_t{0});
				w >>= i % 64;
				if (w)
					return std::min(nl, i + static_cast<std::size_t>(std::countr_zero(w)));
				i = (i / 64 + 1) * 64;
			}
			return nl;
		};
		std::size_t lo = nextbit(0, true), hi = nextbit(lo, false);
		std::size_t lo2 = nextbit(hi, true), hi2 = nextbit(lo2, false);
		// The node whose leaves are the run [p, q): up from its first leaf
		// through first children and from its last through last children.
		auto runnode = [&](std::size_t p, std::size_t q) {
			nid x = t.leaves[p], y = t.leaves[q - 1];
			while (x != y) {
				nid &z = x > y ? x : y;
				nid u = t.par[z];
				if (u == gtree::top || (x > y ? t.kid(u) != z : t.sib[z] != nonode))
					return nonode;
				z = u;
			}
			return x;
		};
		nid found = nonode;
		bool ogside = true;   // found's side is the outgroup's
		if (lo2 == nl)
			found = runnode(lo, hi);
		if (found == nonode) {
			ogside = false;
			if (lo2 == nl && lo == 0)
				found = runnode(hi, nl);
			else if (lo2 == nl && hi == nl)
				found = runnode(0, lo);
			else if (lo == 0 && hi2 == nl)
				found = runnode(hi, lo2);
		}
		if (found == nonode && !near)
			t.failtree("outgroup is not a clade");
		if (found == nonode) {
			*near = closestsplit(t, og);
			a = near->a;
			b = near->b;
		} else {
			a = found;
			b = t.par[found];
			if (!ogside)
				std::swap(a, b);
		}
	}
	// The other side one leaf: rooted on that leaf instead, since a leaf
	// cannot stand as the top.
	if (t.isleaf(b))
		std::swap(a, b);
	return {a, b, std::nullopt};
}

nid rooter::waysdown(const gtree &t, const double *len_, double *&dist)
{
	const std::size_t n = t.size();
	const double ninf = -std::numeric_limits<double>::infinity();
	dist_.resize(n);
	end_.resize(n);
	dist = dist_.data();
	longest best;
	for (nid p = static_cast<nid>(n); p-- > 0;) {
		nid k = t.kid(p);
		if (k == nonode) {
			dist[p] = 0;
			end_[p] = p;
			continue;
		}
		// In text order, as the reader offers them: settling may have
		// put the top's first.
		kids_.clear();
		for (nid c = k; c != nonode; c = t.sib[c])
			kids_.push_back(c);
		if (p == gtree::top)
			std::sort(kids_.begin(), kids_.end());
		double w1 = ninf, w2 = ninf;
		nid l1 = nonode, l2 = nonode;
		for (nid c : kids_)
			addway(dist[c] + len_[c], end_[c], w1, l1, w2, l2);
		best.offer(w1, l1, w2, l2);
		dist[p] = w1;
		end_[p] = l1;
	}
	return best.a;
}

rootplace rooter::midpoint(const gtree &t)
{
	const std::size_t n = t.size();
	// The reader keeps the values for a midpoint rooting; else read here.
	if (t.lv.empty()) {
		own_.resize(n);
		for (nid v = 1; v < n; v++)
			own_[v] = t.length(v);
	}
	const double *len_ = t.lv.empty() ? own_.data() : t.lv.data();
	// a: the lowest-numbered leaf that ends a longest path, from the two
	// longest ways down of every node: the parser's where it made them
	// for t (the fast path), else a pass of their own.  The ways down are
	// then worked on in place.
	double *dist;
	nid a;
	if (ways_.madefor(t)) {
		dist = ways_.down.data();
		ways_.of = nullptr;
		a = ways_.diam.a;
	} else {
		a = waysdown(t, len_, dist);
	}
	// Only when every path's sum is NaN (lengths overflowing both ways).
	if (a == nonode)
		a = t.leaves[0];

	// Distances from a: up its path to the top, then down from there.
	// a's path, from a up, has falling numbers: the loop up the numbers
	// passes its nodes in the path's order from the top.  b: the leaf
	// farthest from a, the lowest-numbered of several.
	// On the first walk, also the first branch in the text without a
	// length.
	nid b = nonode;
	std::size_t have = 0;
	nid missing = nonode;
	auto from = [&](nid src, bool check) {
		chain_.clear();
		dist[src] = 0;
		for (nid x = src; x != nonode; x = t.par[x]) {
			chain_.push_back(x);
			if (t.par[x] != nonode)
				dist[t.par[x]] = dist[x] + len_[x];
		}
		std::size_t next = chain_.size() - 1;   // the top
		b = nonode;
		for (nid v = 0; v < n; v++) {
			bool onchain = next != SIZE_MAX && v == chain_[next];
			if (onchain)
				next = next ? next - 1 : SIZE_MAX;
			if (check && v != gtree::top) {
				if (t.haslength(v))
					have++;
				else if (missing == nonode)
					missing = v;
			}
			if (onchain)
				continue;
			double d = dist[t.par[v]] + len_[v];
			dist[v] = d;
			if (t.isleaf(v) && (b == nonode || d > dist[b]))
				b = v;
		}
	};
	from(a, true);
	if (have == 0)
		t.failtree("no branch has a length: midpoint rooting needs them (or give -o)");
	if (missing != nonode)
		t.failat(t.labat[missing],
			 "a branch without a length: midpoint rooting needs every length (or give -o)");
	// b ends a longest path too, so a lower b means that the sums above,
	// added in another order, put a's end of the path just ahead by
	// rounding: the path's lower end is a.
	if (b < a) {
		a = b;
		from(a, false);
	}

	// The path from b up to where it meets a's path, then down to a.
	auto onpath = [&](nid x) {
		return std::binary_search(chain_.rbegin(), chain_.rend(), x);
	};
	nid meet = b;
	while (!onpath(meet))
		meet = t.par[meet];
	while (chain_.back() != meet)
		chain_.pop_back();
	chain_.pop_back();
	double total = 0;
	for (nid x = b; x != meet; x = t.par[x])
		total += len_[x];
	for (std::size_t k = chain_.size(); k-- > 0;)
		total += len_[chain_[k]];
	if (!std::isfinite(total))
		t.failtree("the longest path's length is no finite number (its lengths are too large)");
	double half = total / 2;

	// The first branch whose far end lies at least half the path from b.
	double s = 0;
	nid near = nonode, far = nonode;
	double snear = 0, sfar = 0;
	auto step = [&](nid x, nid y, nid rec) {
		double sy = s + len_[rec];
		if (far == nonode && sy >= half) {
			near = x;
			far = y;
			snear = s;
			sfar = sy;
		}
		s = sy;
	};
	for (nid x = b; x != meet; x = t.par[x])
		step(x, t.par[x], x);
	nid prev = meet;
	for (std::size_t k = chain_.size(); k-- > 0;) {
		step(prev, chain_[k], chain_[k]);
		prev = chain_[k];
	}
	if (far == nonode)
		t.failtree("no branch reaches half the longest path (its length is negative)");
	nid ra = near, rb = far;
	double mid = half - snear;
	if (t.isleaf(far)) {
		std::swap(ra, rb);
		mid = sfar - half;
	}
	if (!std::isfinite(mid))
		t.failtree("the midpoint's place on its branch is no finite number (its lengths are too large)");
	return {ra, rb, mid, {a, b}};
}
