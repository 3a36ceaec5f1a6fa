// Drawing a rooted tree: a text drawing for the terminal and an SVG
// picture, from a small tree value that any input path can fill.  Both
// wings use it (formats/topology/drawing.cpp and drawing/rooted.cpp fill
// it).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct drawnode {
	int parent;           // index of the parent in drawtree::nodes; -1 for the top
	double len;           // length of the branch above; NaN when it has none
	                      // (the top's is not drawn)
	std::string label;    // a tip's name, or the label shown at an inner node
	                      // (the top's is not drawn)
	bool outside;         // on the outgroup's side of the root
};

// Nodes in preorder: node 0 is the top, every node's children follow it in
// their order, each parent before its children.  A node without children is
// a tip; a node may have any number of children.
struct drawtree {
	std::vector<drawnode> nodes;
};

struct drawstyle {
	int width = 80;       // columns the text drawing aims at
	bool ascii = false;   // only "-", "|", "+" and "`" for the lines
};

// The title (which of several trees it is; empty: none) on a line of its
// own, then one line per tip, the root at the left: a phylogram when
// any branch has a length, else a cladogram with the tips lined up; then a
// scale bar (for a phylogram) and a line for each note (negative, infinite
// or missing lengths drawn as 0, labels left out for lack of room), wrapped
// at blanks.  Every line stays within the width: the tree part (all but
// the blank and the tip's name) keeps a third of it at least (two columns),
// each branch one column or more where that fits, else nodes share
// columns; a name longer than its line leaves, and the title, are cut with
// "…" ("..." in ASCII).  Only where the width is too small for the tree's
// two columns, a blank and that mark do lines pass it.  UTF-8; a code
// point counts one column.
// Throws std::invalid_argument when the nodes are not in preorder.
std::string drawtext(const drawtree &t, const drawstyle &s, const std::string &title = {});

// The same drawing as a self-contained SVG picture: a fixed height per tip,
// the outgroup's side in a second colour, each branch label above its
// branch from the parent's end where it fits there (else left out and
// counted in a note), a scale bar and the notes; the picture as wide as
// its texts reach, each text's width reckoned generously.  No title.
// Text is escaped for XML; bytes that are not UTF-8 become U+FFFD.  Throws
// std::invalid_argument as drawtext does.
std::string drawsvg(const drawtree &t);
