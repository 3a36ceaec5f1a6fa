// The split nearest to an outgroup that is not a clade.
//
// Every branch is the one above a node v other than the top, and its side
// away from the top is v's subtree, so each count is a sum over subtrees:
// the leaves and the outgroup's leaves below every node, made in one loop
// down the numbers (children have higher numbers than their parents).
// Each branch's two sides are then weighed in one loop up the numbers,
// which meets them in the order of the tie rules; the leaves on the wrong
// side are those of v's run of leaf numbers (a subtree's text is one
// piece) that are not outgroup, and the outgroup's outside it.  Linear:
// two counts per node and a bit per leaf.
#include <algorithm>
#include <string>
#include <vector>

#include "rooting/reroot.h"

nearsplit closestsplit(const gtree &t, const std::vector<std::uint64_t> &og)
{
	const std::size_t n = t.size(), nl = t.leaves.size();
	std::vector<char> inog(nl, 0);
	for (std::uint64_t x : og)
		inog[x - 1] = 1;
	const std::size_t total = og.size();
	// Leaves and outgroup leaves below each node.
	std::vector<std::uint32_t> below(n, 0), ogbelow(n, 0);
	for (std::size_t i = 0; i < nl; i++) {
		below[t.leaves[i]] = 1;
		ogbelow[t.leaves[i]] = inog[i];
	}
	for (nid v = static_cast<nid>(n); v-- > 1;) {
		below[t.par[v]] += below[v];
		ogbelow[t.par[v]] += ogbelow[v];
	}
	// The best side so far: fewest leaves on the wrong side, then fewest
	// outgroup leaves outside; a later branch or side must do better.
	nearsplit s;
	std::size_t bestout = 0;
	bool first = true, down = true;
	nid at = nonode;
	for (nid v = 1; v < n; v++) {
		std::size_t l = below[v], o = ogbelow[v];
		// The outgroup's side below v, then above it (they never tie).
		for (bool side : {true, false}) {
			std::size_t out = side ? total - o : o;
			std::size_t wrong = side ? (l - o) + out : out + (nl - l) - (total - o);
			if (first || wrong < s.wrong || (wrong == s.wrong && out < bestout)) {
				first = false;
				s.wrong = wrong;
				bestout = out;
				at = v;
				down = side;
			}
		}
	}
	s.a = down ? at : t.par[at];
	s.b = down ? t.par[at] : at;
	// at's leaves: the run of leaf numbers from its first leaf, which is
	// the first leaf numbered after it.
	std::size_t lo = static_cast<std::size_t>(
		std::lower_bound(t.leaves.begin(), t.leaves.end(), at) - t.leaves.begin());
	std::size_t hi = lo + below[at];
	for (std::size_t i = 0; i < nl && s.stray.size() < maxstray; i++) {
		bool in = i >= lo && i < hi;
		if (in == down ? !inog[i] : inog[i])
			s.stray.push_back(t.leaves[i]);
	}
	return s;
}
