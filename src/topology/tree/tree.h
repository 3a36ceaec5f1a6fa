// Tree model of the topology file's program: re-orientation of a node
// record, the walk the tree's passes share (with an explicit stack,
// linear in the nodes walked) and the linking of a run's records from its
// branch table.
#pragma once

#include <utility>
#include <vector>

#include "topology/run/toporun.h"

inline void swapslots(node *n, int i, int j)
{
	std::swap(n->nbr[i], n->nbr[j]);
	std::swap(n->blen[i], n->blen[j]);
	std::swap(n->supp[i], n->supp[j]);
	std::swap(n->clade[i], n->clade[j]);
}

// Puts `from` into slot 0 of n, moving the slot's four fields together.
// Returns 1 (already there), 2 (was in slot 1) or 3 (was in slot 2) on
// success; 0 when from is no neighbour, 4 to 6 when it holds several slots.
// Inline: every walk calls it on every node it enters.
inline int orient(node *n, const node *from)
{
	int flg = n->nbr[0] == from;
	if (n->nbr[1] == from) {
		swapslots(n, 0, 1);
		flg += 2;
	}
	if (n->nbr[2] == from) {
		swapslots(n, 0, 2);
		flg += 3;
	}
	return flg;
}

inline bool oriented(int flg)
{
	return flg >= 1 && flg <= 3;
}

// The depth-first walk that getclade, midwalk and writenode share, with
// an explicit stack: each node of the subtree of n seen from `from` is
// entered (enter(node, parent) must orient it or not return), then the
// subtree in its slot `first` and then the one in the other slot are
// walked alike, each after down(node, slot), and then the node is left:
// exactly the calls, in the order, that a recursive walk makes.  The stack
// holds the nodes above, each with the slot being walked: popped, it says
// where to go on without reading the record again, which costs more than
// the stack (bm_clade/1000: 17.6 us climbing back by slot 0, 15.2 us with
// the stack, as recursively).  The records must form one tree.  Linear in
// the subtree's size.
template <int first, class Enter, class Down, class Leave>
void walk(node *n, node *from, Enter &&enter, Down &&down, Leave &&leave)
{
	static_assert(first == 1 || first == 2);
	constexpr int second = 3 - first;
	std::vector<std::pair<node *, int>> above;
	above.reserve(64);
	enter(n, from);
	for (;;) {
		// down the first slots (else the second) to a node with none
		for (;;) {
			int s = n->nbr[first] ? first : second;
			node *c = n->nbr[s];
			if (!c)
				break;
			down(n, s);
			enter(c, n);
			above.push_back({n, s});
			n = c;
		}
		// up, leaving each node, to one whose second subtree is to come
		for (;;) {
			leave(n);
			if (above.empty())
				return;
			auto [up, s] = above.back();
			above.pop_back();
			node *c = up->nbr[second];
			if (s == first && c) {
				down(up, second);
				enter(c, up);
				above.push_back({up, second});
				n = c;
				break;
			}
			n = up;
		}
	}
}

// orient for the walks that report a failure as "flg =%d\n" and end.
// Inline, as orient: every node of every walk is entered.
[[noreturn]] void badorient(int flg);
inline void enter(node *n, const node *from)
{
	int flg = orient(n, from);
	if (!oriented(flg))
		badorient(flg);
}

// Links the run's nodes (2*nseq-2 of them) from brpair (two node numbers
// per branch, file order), with references into brlen and brsup.  A leaf
// gets its branch in slot 0; an internal node its first, second and third
// branches in file order in slots 1, 2 and 0.  Leaves on no branch or on
// several are reported and the run goes on; an internal node without
// exactly three branches ends it.
void buildtree(toporun &r, const imat &brpair);

// Ends the run with "topology error\n" unless the records form one tree:
// distinct neighbours, mirrored links, every node reachable from leaf 1.
void checktree(const toporun &r);
