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
#pragma once

#include <cstdint>
#include <vector>

#include "general/tree/gtree.h"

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
