// Rootings of a general tree, each a function of a const tree that returns
// the root branch and, where it has one, a position on it: one leaf, a
// clade, the midpoint, the closest split.  The run picks the rooting,
// rtree::set orients the tree on its answer.
//
// Ties, midpoint: of several longest leaf-to-leaf paths, a is the
// lowest-numbered leaf that ends one and b the lowest-numbered leaf at
// that distance from a; the root branch is the first on the path from b
// to a whose far end lies at least half the path from b, so a halfway
// point on a node picks the branch on b's side.  Lengths are added in
// double along the walks: each path's two ways down from its highest
// node, then from a outward, then from b along the path (a is then the
// lower of a and b, should rounding have made them differ).
//
// Ties, closest split (an outgroup that is not a clade): of both sides of
// every branch, the one taken as the outgroup's puts the fewest leaves on
// the wrong side (outgroup leaves on the other side plus other leaves on
// its side); of several, the one that leaves the fewest outgroup leaves
// outside; then the branch above the lowest-numbered node (text order).
// The two sides of one branch never tie on both counts and win, since a
// leaf's branch then does better.  A clade is its own closest split.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "tree/gtree.h"
#include "tree/ways.h"

// A rooting's answer: the root branch between a and b (b the top of the
// rooted view, and not a leaf), and how far from a a position on it lies
// (measured along it), where the rooting has one.
struct rootplace {
	nid a = nonode, b = nonode;
	std::optional<double> pos;
	std::array<nid, 2> ends{nonode, nonode};   // the midpoint's path: its leaves
};

// What the rootings keep from tree to tree: their per-node work arrays
// and the midpoint's ways down.  A tree that cannot be rooted so ends the
// run with a message.

// The split nearest to og (leaf numbers as for rooter::root, not every
// leaf), with a on the outgroup's side.  Linear.
constexpr std::size_t maxstray = 10;   // leaves on the wrong side named
struct nearsplit {
	nid a = nonode, b = nonode;   // the root branch
	std::size_t wrong = 0;        // leaves on the wrong side
	std::vector<nid> stray;       // the first maxstray of them, in text order
};
nearsplit closestsplit(const gtree &t, const std::vector<std::uint64_t> &og);

class rooter {
public:
	// What the parser is to make for the midpoint: its lengths' values,
	// and the ways down into this rooter's own arrays.
	downways *ways() { return &ways_; }

	// On the outgroup's leaves (1-based numbers in text order, distinct,
	// at least one): its leaf's branch, or the branch that separates it.
	// With near, an outgroup that is not a clade roots on its closest
	// split, told there (near->wrong stays 0 otherwise).
	rootplace outgroup(const gtree &t, const std::vector<std::uint64_t> &og,
			   nearsplit *near = nullptr);
	// At the midpoint of the longest path (every branch needs a length).
	rootplace midpoint(const gtree &t);

	// Either, by the outgroup list alone (the midpoint when it is empty),
	// into r.
	void root(const gtree &t, const std::vector<std::uint64_t> &og, rtree &r)
	{
		rootplace p = og.empty() ? midpoint(t) : outgroup(t, og);
		r.set(t, p.a, p.b);
		r.mid = p.pos;
		r.ends = p.ends;
	}

private:
	// Each node's longest way down into dist, children first (the pass
	// the parse makes when asked); the lowest-numbered leaf that ends a
	// longest path.
	nid waysdown(const gtree &t, const double *len, double *&dist);

	downways ways_;
	flat<double> dist_;                    // per node, reused per tree
	flat<nid> end_;
	std::vector<double> own_;              // lengths, when t holds no values
	std::vector<std::uint64_t> bits_;      // the outgroup's leaves
	std::vector<nid> chain_, kids_;
};
