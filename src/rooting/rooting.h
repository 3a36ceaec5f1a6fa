// Rooting in the topology file's program: the outgroup, found by name and
// checked, and the two ways of finding the root branch.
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

#include "common/common.h"
#include "forms/forms.h"

struct namelist;

// The names' leaves as the outgroup, each once, in their order; a name no
// leaf has, or several have, ends the run.
void findoutgroup(const namelist &l);

// Ends the run at a number that is no leaf; sorts the outgroup.
void checkoutgroup();

// Sets roota and rootb: the midpoint's branch with no outgroup, one
// leaf's own branch, or the branch that separates the outgroup's clade.
// Ends the run where none is found.
void chooseroot();

// --binary-root: the root branch halved under an outgroup, else split at
// the midpoint.
halves rootsplit();

// Sets midnode, midnbr and midfound; leaves every node but farsrc
// oriented toward farsrc.  midfound stays 0 when no branch qualifies.
// The records must form one tree.  midroot leaves exactly what midrootref,
// the walk from every source, leaves, with less work where it can.
void midroot();
void midrootref();
void distwalk(node *n, node *from);
void midwalk(node *n, node *from);
// The midwalk from farsrc, on cleared marks and dists; midrootref's end.
void lastwalk();

// Midpoint rooting, after midroot and before any other walk: the distance
// along the root branch from the midpoint of the longest path to `end`,
// midnode or midnbr (not clamped to the branch).
double middist(const node *end);

// Fills one cladebits row per internal node, in the order the nodes
// finish on a walk from leaf 1 (slot 1 before slot 2).
void getclade(node *from, node *n);

// Finds the row whose clear or set side is exactly the sorted outgroup.
// Returns 0 with the branch's ends stored (other, then outgroup side), or
// -1.  Prints a line for every row whose side has the outgroup's size.
int findclade(int n, int nout, const std::vector<int> &out, node **other,
	      node **outside);
