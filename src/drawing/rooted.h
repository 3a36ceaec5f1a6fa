// A rooted tree as the drawing takes it: the writer's members in its
// order, with what it shows; the tree value's (rooted.cpp) and a topology
// file's (toporooted.cpp).
#pragma once

#include <string>
#include <string_view>

#include "drawing/draw.h"
#include "formats/newick/nwkwrite.h"
#include "rooting/forms.h"
#include "topology/run/toporun.h"
#include "tree/gtree.h"

// r as the drawing takes it, with what writetree writes under o: the same
// members in the same order, the lengths (none under nobranch) and the
// branch labels it shows, names shortened under -name; the top stands for
// rootb and roota's side is the outside.  With a key, each inner branch's
// label is instead that key's value in the branch's [&...] comments (none
// where they lack it).  An iterative walk, linear.
drawtree drawnewick(const rtree &r, const wopts &o, std::string_view key = {});

// The value of key in the comment c ("[&k=v,k=v]", or "[&&NHX:k=v:k=v]"),
// as its text stands, blanks around it and its quotes taken off; false
// where c is no such annotation or lacks the key.  A value may hold
// quoted text and braces, {1.1,1.3}, whose commas part nothing.
bool annotation(std::string_view c, std::string_view key, std::string &value);

// A topology file's tree rooted on roota-rootb as its writetree writes it
// (the same members, order, lengths and inner labels under the same
// settings): the top stands for rootb, roota's side is the outside.  With split (as
// writebinary writes it): a top of two, roota with split->a and rootb
// with split->b and its other two subtrees.
drawtree drawrooted(toporun &r, const halves *split = nullptr);
