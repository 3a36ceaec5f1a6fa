// The criteria's frame: the root at distance z from the lower end c of
// a branch record, as a point on a node where it lies within rounding
// of one, as a place to root on, and each leaf's distance from it (one
// loop down the numbers).
#include "criteria/criteria.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

double atend(double z, double l)
{
	constexpr double near = 1e-12;
	return z <= l * near ? 0 : z >= l - l * near ? l : z;
}

void onnode(const gtree &t, critroot &cr)
{
	double l = t.length(cr.c);
	cr.z = atend(cr.z, l);
	if (cr.z <= 0) {
		cr.z = 0;
		return;
	}
	if (cr.z < l)
		return;
	nid p = t.par[cr.c];
	if (p != gtree::top) {
		cr.c = p;
		cr.z = 0;
		return;
	}
	nid first = nonode;
	for (nid k = t.kid(p); k != nonode; k = t.sib[k])
		first = std::min(first, k);
	cr.c = first;
	cr.z = t.length(first);
}

rootplace critplace(const gtree &t, const critroot &cr)
{
	assert(cr.c != nonode && cr.c != gtree::top);
	return {cr.c, t.par[cr.c], cr.z};
}

void rootdistances(const gtree &t, nid c, double z, flat<double> &dist)
{
	std::size_t n = t.size(), nl = t.leaves.size();
	dist.resize(n);
	// The root's path up to the top, the other way round from below it.
	std::vector<nid> path;
	dist[c] = z;
	double from = t.length(c) - z;
	for (nid a = c; a != gtree::top; a = t.par[a]) {
		path.push_back(a);
		dist[t.par[a]] = from;
		from = t.par[a] == gtree::top ? 0 : from + t.length(t.par[a]);
	}
	// Parents before children, the path's nodes (in rising numbers) set.
	std::size_t k = path.size();
	for (nid v = 1; v < n; v++) {
		if (k > 0 && path[k - 1] == v) {
			k--;
			continue;
		}
		dist[v] = dist[t.par[v]] + t.length(v);
	}
	// The leaves' distances in leaf order, in place: leaf i is node i or
	// a later one.
	for (std::size_t i = 0; i < nl; i++)
		dist[i] = dist[t.leaves[i]];
	dist.resize(nl);
}
