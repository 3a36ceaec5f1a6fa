// The midpoint's first pass, which the parse makes on the way when the
// rooting hands it the room: each node's two longest ways down and the
// longest leaf-to-leaf path.  The reader needs nothing else of rooting.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/mem.h"
#include "tree/gtree.h"

// A node's two longest ways down through different children (w1 >= w2),
// each with the lowest-numbered leaf at its end.  Children are offered in
// text order, whose leaves are numbered in rising order, so on a tie the
// earlier child stays: its leaves are the lower.
inline void addway(double x, nid leaf, double &w1, nid &l1, double &w2, nid &l2)
{
	if (x > w1) {
		w2 = w1;
		l2 = l1;
		w1 = x;
		l1 = leaf;
	} else if (x > w2) {
		w2 = x;
		l2 = leaf;
	}
}

// The longest leaf-to-leaf path found so far and the lowest-numbered leaf
// that ends one of that length.  Every path has one highest node, whose
// two longest ways down make it: offering every node's finds them all.
struct longest {
	double d = -HUGE_VAL;
	nid a = nonode;
	void offer(double w1, nid l1, double w2, nid l2)
	{
		double x = w1 + w2;
		nid e = l1 < l2 ? l1 : l2;
		if (x > d || (x == d && e < a)) {
			d = x;
			a = e;
		}
	}
};

// The midpoint's first pass, made by the parser while it reads the text
// when the rooting asks for it (against a pass of its own, 3 to 5% of a
// midpoint run at 1,000,000 leaves, and 9 to 10% more for the longest
// path): each node's longest way down to a leaf (the top's is left to the
// rooting, as settling changes its children) and the longest path with
// its lowest end.  of and serial tell which tree it was made for.
struct downways {
	flat<double> down;
	longest diam;
	const gtree *of = nullptr;
	std::uint64_t serial = 0;
	bool madefor(const gtree &t) const
	{
		return of == &t && serial == t.serial && down.size() == t.size();
	}
};
