// The tree value: a tree of any degree as read from Newick or Nexus text,
// and a rooted view of it; the value the readers fill, the rootings read
// and the writer writes.
//
// gtree: one input tree as flat arrays indexed by node number (parent,
// first child, next sibling), numbered in the order of the text, so that
// every parent comes before its children: a loop over increasing numbers
// visits parents first, a loop over decreasing numbers children first,
// with no recursion and no stack.  Labels, lengths and comments are not
// copied: each is an offset into the tree's text and is read back from it
// on demand, so a label's exact text is what gets written.  The value is
// refilled in place for every tree of a file (vectors keep their room).
//
// rtree: the same tree rooted on one branch (roota, rootb), as one more
// array, each node's parent in the rooted tree; its children are its
// other neighbours in their cyclic text order.  Walking it needs no stack
// either: up() and next() climb back.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem.h"
#include "formats/newick/lex.h"
#include "run/fault.h"

using nid = std::uint32_t;           // node number
constexpr nid nonode = UINT32_MAX;   // no such node (no parent, no child)
constexpr std::uint32_t notext = UINT32_MAX;   // no length text

// Bit of a comment record: the comment stood after the length.
constexpr std::uint32_t aftermark = UINT32_C(1) << 31;

// A fault in one tree: at an offset of its text, or of the tree as a whole.
struct treefault {
	static constexpr std::size_t whole = SIZE_MAX;
	std::size_t off = whole;
	std::string msg;           // empty: no fault
	explicit operator bool() const { return !msg.empty(); }
};

struct gtree {
	// Where the text came from, for messages.
	std::string_view name;     // the input's name ("-" for standard input)
	std::size_t index = 0;     // 1-based number of the tree in the input
	std::size_t line = 1, col = 1;   // where text starts in the input

	// The tree's text from its first token to its ";", owned by the
	// reader (or the parser's caller) and valid until the next tree.
	std::string_view text;

	// Per node.  The top is node 0; every record is live (those taken out
	// when the top was settled are compacted away before the tree is
	// handed on).
	// No first-child array: a node's first child is the next number (its
	// children are read right after it), but for the top, whose children
	// settling may change.  At 1,000,000 leaves: 8 MiB less, and weighed
	// again, 15% off both ladder runs (the random tree's within noise).
	flat<nid> par, sib;               // parent, next sibling
	nid topkid = nonode;              // the top's first child
	// Settling may take out the node the top record stands for (a chain of
	// single children, a rooted input's first child): that node's label,
	// its name under --labels names, or notext when none was taken out.
	std::uint32_t toplab = notext;
	flat<std::uint32_t> labat;        // offset of the label (or of where
	                                  // it would stand, when empty)
	flat<std::uint32_t> lenat;        // offset of the length's text, or notext
	flat<double> lv;                  // the length's value, 0 when none
	                                  // (empty unless the reader was asked)
	flat<nid> leaves;                 // the leaves in text order
	// When not empty, one raw label per node (as it is written: quoted
	// where it must be) that overrides a leaf's label in the text: a
	// translate table's names.  Only the leaves' entries are read.
	std::vector<std::string> names;
	// Comments: node v's are cmt[cbeg[v] .. cbeg[v+1]), each the offset of
	// its '[' (aftermark set when it followed the length), in text order.
	// cbeg is empty when the tree has none.
	std::vector<std::uint32_t> cmt, cbeg;

	// A rooted input's two top branches are one branch, kept at node
	// merged (nonode if none).  Its halves keep their own, for a root on
	// it: in the text's order (mhalves[0] the top's first child's), each
	// one's label as a branch's (notext for a leaf's or none) and length
	// (notext when none); merged's comments are the two halves', the
	// first mcmt0 the first's.  mown: the half below, merged's own.
	struct mhalf {
		std::uint32_t lab = notext, len = notext;
	};
	std::array<mhalf, 2> mhalves{};
	std::uint8_t mown = 0;
	std::uint32_t mcmt0 = 0;
	// As one branch: the label one half carries, or one of two the same
	// (mlab, an offset or notext), two different joined in the text's
	// order (mjoin); its comments but the second half's repeats of the
	// first's (mrep, one flag per comment of merged); and, when both
	// halves had a length, their sum as made text.
	nid merged = nonode;
	std::uint32_t mlab = notext;
	std::string mjoin;
	std::vector<std::uint8_t> mrep;
	bool msum = false;
	double mval = 0;           // the merged length's value
	std::string mtext;         // its exact decimal, or else shortest one

	// No blank and no comment from the first token to the ';': each
	// subtree's text is then what the writer makes of it.
	bool clean = false;
	// Some unquoted label has a blank inside: the writer quotes it.
	bool blanklabel = false;

	// Made anew by every clear(): tells one filling of the value from
	// the next.
	std::uint64_t serial = 0;

	static constexpr nid top = 0;

	// The offset of v's own label as a node's name (see toplab).
	std::uint32_t nameat(nid v) const { return v == top && toplab != notext ? toplab : labat[v]; }
	std::size_t size() const { return par.size(); }
	// v's first child, nonode for a leaf.
	nid kid(nid v) const
	{
		if (v == top)
			return topkid;
		std::size_t c = std::size_t{v} + 1;
		return c < par.size() && par[c] == v ? static_cast<nid>(c) : nonode;
	}
	bool isleaf(nid v) const { return kid(v) == nonode; }

	// The raw label of v (quotes and all; empty when none).  For a leaf
	// its name; for another node the label of the branch above it; for
	// the top the tree's name.
	std::string_view label(nid v) const;
	// The raw label that starts at offset off of text.
	std::string_view labelat(std::uint32_t off) const;
	// The raw label of the branch above v (empty for a leaf's branch,
	// except the merged branch).
	std::string_view branchlabel(nid v) const;
	// The text of the length of the branch above v; empty when none.
	std::string_view lengthtext(nid v) const;
	// The text of the length at offset off of text (notext: empty).
	std::string_view lengthat(std::uint32_t off) const;
	// Of the merged branch, the half on side's side (merged, or the top):
	// its own label and its own comments (offsets into cmt, [b, e)).
	int halfof(nid side) const { return side == merged ? mown : 1 - mown; }
	std::string_view halflabel(nid side) const { return mhalflabel(halfof(side)); }
	std::string_view mhalflabel(int h) const;   // by the text's order
	void halfcomments(nid side, std::uint32_t &b, std::uint32_t &e) const;
	// Whether merged's comment k is left out of the one branch.
	bool repeated(std::uint32_t k) const { return mrep[k - cbeg[merged]] != 0; }
	bool haslength(nid v) const { return lenat[v] != notext || (v == merged && msum); }
	// That length's value; 0 when none.
	double length(nid v) const { return lv.empty() ? readback(v) : lv[v]; }
	double readback(nid v) const;
	// v's comments: offsets into cmt.
	std::uint32_t cfirst(nid v) const { return cbeg.empty() ? 0 : cbeg[v]; }
	std::uint32_t cend(nid v) const { return cbeg.empty() ? 0 : cbeg[v + 1]; }
	// The text of the comment at offset off, brackets included.
	std::string_view comment(std::uint32_t rec) const;

	// A fault as its error: "NAME:LINE:COLUMN: msg" for the place at its
	// offset of text, or "NAME: tree K: msg".
	halvorp::error failure(const treefault &f) const;
	std::string where(const treefault &f) const { return failure(f).text; }
	// A fault of rooting the tree, thrown as a rootfault.
	[[noreturn]] void failat(std::size_t off, const std::string &msg) const;
	[[noreturn]] void failtree(const std::string &msg) const;

	void clear();
};

// The tree rooted on the branch between a and b: b is the top node, its
// first child is a, and every other node's children follow their
// parent in its cyclic neighbour order.
struct rtree {
	const gtree *t = nullptr;
	nid a = nonode, b = nonode;   // roota (written first) and rootb (the top)
	// Midpoint rooting: how far from a the halfway point lies on the root
	// branch (measured along it, so negative on a negative branch); none
	// for the other rootings.
	std::optional<double> mid;
	std::array<nid, 2> ends{nonode, nonode};   // the midpoint's path: its leaves
	flat<nid> upv;                // each node's parent; upv[b] == a

	// Sets a and b and orients every node.  Linear.
	void set(const gtree &tree, nid ra, nid rb);

	nid up(nid v) const { return upv[v]; }
	// v's first child and the one after c (nonode past the last).
	nid first(nid v) const
	{
		if (v == b)
			return a;
		nid n = around(v, upv[v]);
		return n == upv[v] ? nonode : n;
	}
	nid next(nid v, nid c) const
	{
		nid n = around(v, c);
		return n == (v == b ? a : upv[v]) ? nonode : n;
	}
	// The node whose record holds the branch between v and its parent
	// (v's own or its parent's; for v == b, the root branch).
	nid branch(nid v) const
	{
		nid u = upv[v];
		return t->par[v] == u ? v : u;
	}

	// The neighbour after u in v's cyclic order: parent, then children.
	nid around(nid v, nid u) const
	{
		const gtree &g = *t;
		if (u == g.par[v])
			{
			nid k = g.kid(v);
			return k != nonode ? k : u;
		}
		nid s = g.sib[u];
		if (s != nonode)
			return s;
		return g.par[v] != nonode ? g.par[v] : g.kid(v);
	}
};
