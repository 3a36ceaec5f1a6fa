// The topology file's writer (its legacy Newick and --newick's), which
// hands the run's tree channel its text.
#pragma once

#include <string>

#include "rooting/forms.h"
#include "topology/rooting/rooting.h"
#include "topology/run/toporun.h"

// Writes the tree rooted on the branch roota-rootb to the tree channel:
// roota's subtree, then rootb's two others, then ");\n"; flushes it.
void writetree(toporun &r);

// Writes the subtree of n as seen from its neighbour `from`, with the
// comma that follows it when n is roota or a first child.  Opening
// parentheses wait in npending and go out in front of the next leaf; a
// line break follows the piece that brings column to 60 or more.
void writenode(toporun &r, node *n, node *from);

// writenode's steps at each node: on entering it from its parent (its
// orientation, the "(" it will open, a leaf's piece), and on leaving an
// internal node after its second subtree (its closing).  Between its two
// subtrees npending goes to 0.
void writeentry(toporun &r, node *n, node *from);
void writeclosing(toporun &r, node *n);

// Hands the tree channel the text that writenode holds back.  Before
// anything else is written to any channel, and before the run ends.
void treeout(toporun &r);

// Writes the tree rooted on roota-rootb in the strict form with a root
// node of two children, roota's subtree with length h.a and rootb with its
// other two subtrees with length h.b, each with the root branch's label
// where it is an internal node; then ");\n".
void writebinary(toporun &r, halves h);

// Strict Newick: a length as the shortest decimal that reads back to its
// single-precision value ("0.1", "1234.5679", "4e-07").
std::string newicklen(double len);

// Writes v as "%f" writes it into buf (fixedlen bytes: room for any
// double) and returns its length.
constexpr int fixedlen = 400;
int fixedtext(char *buf, double v);

