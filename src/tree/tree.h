// Tree model of the topology file's program: re-orientation of a node
// record and the linking of a run's records from its branch table.
#pragma once

#include <utility>
#include <vector>

#include "common/common.h"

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

// orient for the walks that report a failure as "flg =%d\n" and end.
void enter(node *n, const node *from);
[[noreturn]] void badorient(int flg);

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
