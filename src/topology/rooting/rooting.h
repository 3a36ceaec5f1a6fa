// Rooting in the topology file's program: a run's outgroup, stored and
// checked, and the two ways of finding its root branch.
//
// Midpoint rooting (midroot) picks the branch that holds the halfway point
// of the longest leaf-to-leaf path; the clade search (getclade, findclade)
// picks the branch that separates a given set of outgroup leaves;
// chooseroot picks between them and sets roota and rootb.
//
// Ties, midpoint: of several equally long paths the first met wins (the
// lowest-numbered source leaf, then the leaf its walk meets first, slot 2
// before slot 1), since only a strictly longer path replaces the pair.  A
// halfway point exactly on a node chooses the branch on farleaf's side.
//
// Ties, clade: distinct branches split the leaves differently, so at most
// one row matches; when the outgroup is half the leaves the clear side
// (the one holding leaf 1) is compared first.
#pragma once

#include <optional>
#include <vector>

#include "rooting/forms.h"
#include "topology/run/toporun.h"

struct namelist;

// The outgroup's leaf numbers as each -o option gives them, in the order
// of the command line: the number attached to "-o" (-o5) and those of the
// words after it.
struct olist {
	std::optional<int> attached;
	std::vector<int> after;
};

// Stores each list in turn into the outgroup table, the last one's
// numbers staying, and writes "outgroup =K" for each, flushed at once.
// More numbers after "-o" than noutgroup (the count from the command
// line's last -o) end the run, and so does a list of none.
void storeoutgroup(toporun &r, const std::vector<olist> &lists);

// The names' leaves as the outgroup, each once, in their order; a name no
// leaf has, or several have, ends the run.
void findoutgroup(toporun &r, const namelist &l);

// Ends the run at a number that is no leaf; sorts the outgroup.
void checkoutgroup(toporun &r);

// Sets roota and rootb: the midpoint's branch with no outgroup, one
// leaf's own branch, or the branch that separates the outgroup's clade.
// Ends the run where none is found.
void chooseroot(toporun &r);

// --binary-root: the root branch halved under an outgroup, else split at
// the midpoint.
halves rootsplit(toporun &r);

// Sets midnode, midnbr and midfound; leaves every node but farsrc
// oriented toward farsrc.  midfound stays 0 when no branch qualifies.
// The records must form one tree.  midroot leaves exactly what midrootref,
// the walk from every source, leaves, with less work where it can.
void midroot(toporun &r);
void midrootref(toporun &r);
void midwalk(toporun &r, node *n, node *from);
// The midwalk from farsrc, on cleared marks and dists; midrootref's end.
void lastwalk(toporun &r);

// Midpoint rooting, after midroot and before any other walk: the distance
// along the root branch from the midpoint of the longest path to `end`,
// midnode or midnbr (not clamped to the branch).
double middist(const toporun &r, const node *end);

// Fills one cladebits row per internal node, in the order the nodes
// finish on a walk from leaf 1 (slot 1 before slot 2).
void getclade(toporun &r, node *from, node *n);

// Finds the row whose clear or set side is exactly the sorted outgroup.
// Returns 0 with the branch's ends stored (other, then outgroup side), or
// -1.  Writes a message line for every row whose side has the outgroup's
// size.
int findclade(toporun &r, int n, int nout, const std::vector<int> &out, node **other,
	      node **outside);
