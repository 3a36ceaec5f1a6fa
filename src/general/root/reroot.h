// Rooting of a general tree: on one leaf's branch, on the branch that
// separates an outgroup, or at the midpoint of the longest path.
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

#include <cstdint>
#include <vector>

#include "general/tree/gtree.h"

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
	// Roots t into r: on the outgroup's leaves (1-based numbers in text
	// order, distinct), or at the midpoint when there are none.  A tree
	// that cannot be rooted so ends the run with a message.  The midpoint
	// works in t's down values (t.downready false after).
	void root(gtree &t, const std::vector<std::uint64_t> &og, rtree &r);

private:
	flat<double> dist_;                    // per node, reused per tree
	flat<nid> end_;
	std::vector<double> own_;              // lengths, when t holds no values
	std::vector<std::uint64_t> bits_;      // the outgroup's leaves
	std::vector<nid> chain_, kids_;

	void clade(const gtree &t, const std::vector<std::uint64_t> &og, rtree &r);
	void midpoint(gtree &t, rtree &r);
};
