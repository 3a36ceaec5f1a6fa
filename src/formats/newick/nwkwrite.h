// Strict Newick writer of a rooted general tree, into a sink or a
// caller's text, and the rules of what it shows, which the drawing of
// the tree (drawing/rooted.h) follows.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvorp/halvorp.h"
#include "rooting/forms.h"
#include "tree/gtree.h"

// What the writer leaves out or changes.
struct wopts {
	bool nobranch = false;     // no lengths, no branch labels (names kept)
	bool names = false;        // --labels names: an internal label names
	                           // its node and stays on it when re-hung
	bool name = false;         // leaf names shortened
	bool low = false;          // numeric branch labels below lowlimit left out
	double lowlimit = 0;
	bool verbatim = true;      // copy an untouched subtree's text at once
	                           // where that gives the same bytes
	bool binary = true;        // a root node of two children (--no-binary-root: three)
	bool mark = false;         // --mark-rooted: "[&R] " before each tree
};

// Whether the branch label raw (its text as in the input) is written:
// none under nobranch, and under -l a label that reads as a number below
// the limit is left out; any other label is written.
inline bool labelshown(std::string_view raw, const wopts &o)
{
	double x;
	return !o.nobranch && !raw.empty() &&
	       !(o.low && readlength(unquote(raw), x) && x < o.lowlimit);
}

// The label of the branch above rec as it is written under o (raw; empty
// when none is shown).  Of the merged branch each half's is judged, the
// one that is shown written alone.
inline std::string_view shownlabel(const gtree &t, nid rec, const wopts &o)
{
	if (rec != t.merged) {
		std::string_view raw = t.branchlabel(rec);
		return labelshown(raw, o) ? raw : std::string_view();
	}
	std::string_view a = t.mhalflabel(0), b = t.mhalflabel(1);
	bool sa = labelshown(a, o), sb = labelshown(b, o);
	return sa && sb ? t.branchlabel(rec) : sa ? a : sb ? b : std::string_view();
}

// Writes r as one line: "(" roota's subtree, rootb's other subtrees ")"
// the tree's name ";\n".  Every label, length and comment is the text of
// the input; a stackless walk, linear.  With o.binary: "(" roota's subtree
// ",(" rootb's other subtrees ")" the root branch's label, each half of
// its length ")" and the rest as above.
void writetree(const rtree &r, const wopts &o, halvorp::sink &out);
// The same onto out's end, without the line end.
void writetree(const rtree &r, const wopts &o, std::string &out);

// The root branch's two halves as writetree writes them with o.binary:
// halved under an outgroup, else split at the midpoint.
halves roothalves(const rtree &r);

// The tree's body alone, "(" through the top's ")", for a caller that puts
// it into a larger text (the name, the top's comments and ';' are its
// own): onto out's end.
void writebody(const rtree &r, const wopts &o, halvorp::sink &out);
void writebody(const rtree &r, const wopts &o, std::string &out);
// What follows the body in writetree: the top's label (under o.names,
// rootb's name, none with a binary root) and the top's comments.
void writeend(const rtree &r, const wopts &o, halvorp::sink &out);
void writeend(const rtree &r, const wopts &o, std::string &out);

// Under names, the name of v's node: the label written after it in the
// text, the tree's name for the old top.
inline std::string_view nodename(const gtree &t, nid v)
{
	return t.isleaf(v) ? t.label(v) : t.labelat(t.nameat(v));
}

// The root branch's halves as exact decimals, a's first, for a root at the
// midpoint of a path whose lengths from its end on a's side up to a are
// near and from b to its other end far (both empty under an outgroup), on
// a branch whose length is the sum of root (one length, or a merged
// branch's two): (root + far - near) / 2 and (root + near - far) / 2,
// each written in the style of root's (see stylesource).
// False unless every length is an exact decimal (see readexact), the sums
// fit in 64 bits, and both halves lie on the branch.
bool decimalhalves(std::span<const std::string_view> near, std::span<const std::string_view> root,
		   std::span<const std::string_view> far, std::string &ha, std::string &hb);
// The same for r's root branch: halved under an outgroup, else split at
// the midpoint of the path between r.ends.
bool exacthalves(const rtree &r, std::string &ha, std::string &hb);
