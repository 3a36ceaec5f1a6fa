// The general tree of a Newick text, and a rooted view of it.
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

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"

// The allocator of the per-node arrays: entries start undefined (written
// before read), and a long array asks for huge pages, since the first
// touches of its pages cost as much as filling it.  At 1,000,000 leaves,
// with the text's buffer (nwkreader) alike: 15 to 30% of a run.
template <class T>
struct nodealloc : uninit<T> {
	template <class U>
	struct rebind {
		using other = nodealloc<U>;
	};
	nodealloc() = default;
	template <class U>
	nodealloc(const nodealloc<U> &) noexcept {}
	T *allocate(std::size_t n)
	{
		T *p = uninit<T>::allocate(n);
		if (n * sizeof(T) >= 2 * hugepage)
			hugepages(p, n * sizeof(T));
		return p;
	}
};

// A per-node array.
template <class T>
using flat = std::vector<T, nodealloc<T>>;

// Byte classes of Newick text: a label's or number's byte, a delimiter,
// a blank, a line break (bits: nspace tests for either spacing).
enum : unsigned char { nplain = 0, ndelim = 1, nblank = 2, nbreak = 4, nspace = 6 };
struct byteclasses {
	unsigned char c[256];
	constexpr byteclasses() : c()
	{
		for (const char *p = "()[]':;,"; *p; p++)
			c[static_cast<unsigned char>(*p)] = ndelim;
		c[unsigned(' ')] = c[unsigned('\t')] = nblank;
		c[unsigned('\r')] = c[unsigned('\n')] = nbreak;
	}
};
inline constexpr byteclasses nwkbytes;
inline unsigned char bytekind(char ch)
{
	return nwkbytes.c[static_cast<unsigned char>(ch)];
}

using nid = std::uint32_t;           // node number
constexpr nid nonode = UINT32_MAX;   // no such node (no parent, no child)
constexpr nid deadnode = UINT32_MAX - 1;   // parent of a record taken out
constexpr std::uint32_t notext = UINT32_MAX;   // no length text

// Bit of a comment record: the comment stood after the length.
constexpr std::uint32_t aftermark = UINT32_C(1) << 31;

// A node's two longest ways down through different children (w1 >= w2),
// each with the lowest-numbered leaf at its end.  Children are offered in
// text order, whose leaves are numbered in rising order, so on a tie the
// earlier child stays: its leaves are the lower.
// Without branches: x comes at the end of a long chain (digits, a
// division), and a wrong guess on it costs the whole chain.
inline void addway(double x, nid leaf, double &w1, nid &l1, double &w2, nid &l2)
{
	bool first = x > w1, second = x > w2;
	double o1 = w1;
	nid m1 = l1;
	w2 = first ? o1 : second ? x : w2;
	l2 = first ? m1 : second ? leaf : l2;
	w1 = first ? x : o1;
	l1 = first ? leaf : m1;
}

// The longest leaf-to-leaf path found so far and the lowest-numbered leaf
// that ends one of that length.  Every path has one highest node, whose
// two longest ways down make it: offering every node's finds them all.
struct longest {
	double d = -HUGE_VAL;
	nid a = nonode;
	void offer(double w1, nid l1, double w2, nid l2)
	{
		double x = w1 + w2;
		nid e = l1 < l2 ? l1 : l2;
		if (x > d || (x == d && e < a)) {
			d = x;
			a = e;
		}
	}
};

struct gtree {
	// Where the text came from, for messages.
	std::string_view name;     // the input's name ("-" for standard input)
	std::size_t index = 0;     // 1-based number of the tree in the input
	std::size_t line = 1, col = 1;   // where text starts in the input

	// The tree's text from its first byte to its ";", owned by the reader
	// and valid until the next tree is read.
	std::string_view text;

	// Per node.  The top is node 0; records taken out when the top was
	// settled have parent deadnode and are linked from nowhere.
	// No first-child array: a node's first child is the next number (its
	// children are read right after it), but for the top, whose children
	// settling may change.  At 1,000,000 leaves: 8 MiB less, 2 to 4% off
	// a clade run, none measurable off a midpoint run.
	flat<nid> par, sib;               // parent, next sibling
	nid topkid = nonode;              // the top's first child
	flat<std::uint32_t> lab;          // offset of the label (or of where
	                                  // it would stand, when empty)
	flat<std::uint32_t> len;          // offset of the length's text, or notext
	flat<double> lv;                  // the length's value, 0 when none
	                                  // (empty unless the reader was asked)
	flat<nid> leaves;                 // the leaves in text order
	// With the values, each node's longest way down to a leaf, and the
	// longest path with its lowest end, made while the text is read (the
	// top's way is left to the rooting, as settling changes its
	// children; the paths are not changed by it).  The midpoint rooting
	// turns down in place into distances, after which downready is false.
	flat<double> down;
	longest diam;
	bool downready = false;

	// Comments: node v's are cmt[cbeg[v] .. cbeg[v+1]), each the offset of
	// its '[' (aftermark set when it followed the length), in text order.
	// cbeg is empty when the tree has none.
	std::vector<std::uint32_t> cmt, cbeg;

	// A rooted input's two top branches are one branch, kept at node
	// merged (nonode if none), with a label from either half (offset or
	// notext) and, when both halves had a length, their sum as made text.
	nid merged = nonode;
	std::uint32_t mlab = notext;
	bool msum = false;
	double mval = 0;           // the merged length's value
	char mtext[32] = {};       // its shortest round-trip decimal
	std::uint8_t mn = 0;

	// No blank and no comment from the first token to the ';': each
	// subtree's text is then what the writer makes of it.
	bool clean = false;

	static constexpr nid top = 0;

	std::size_t size() const { return par.size(); }
	// v's first child, nonode for a leaf (v live).
	nid kid(nid v) const
	{
		if (v == top)
			return topkid;
		std::size_t c = std::size_t{v} + 1;
		return c < par.size() && par[c] == v ? static_cast<nid>(c) : nonode;
	}
	bool isleaf(nid v) const { return kid(v) == nonode; }
	bool live(nid v) const { return par[v] != deadnode; }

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
	bool haslength(nid v) const { return v == merged ? msum || len[v] != notext : len[v] != notext; }
	// That length's value; 0 when none.
	double length(nid v) const { return lv.empty() ? readback(v) : lv[v]; }
	double readback(nid v) const;
	// v's comments: offsets into cmt.
	std::uint32_t cfirst(nid v) const { return cbeg.empty() ? 0 : cbeg[v]; }
	std::uint32_t cend(nid v) const { return cbeg.empty() ? 0 : cbeg[v + 1]; }
	// The text of the comment at offset off, brackets included.
	std::string_view comment(std::uint32_t rec) const;

	// Ends the run with "halvorp: NAME:LINE:COLUMN: msg" for the place at
	// offset off of text, or "halvorp: NAME: tree K: msg".
	[[noreturn]] void failat(std::size_t off, const std::string &msg) const;
	[[noreturn]] void failtree(const std::string &msg) const;

	void clear();
};

// A label's value: quotes taken off and each '' read as ', or an
// unquoted label as it stands.
std::string unquote(std::string_view raw);

// Reads a length's text as a double; false unless all of it is one finite
// decimal number (optional sign, point and exponent).
bool readlength(std::string_view s, double &v);
// Whether readlength would take s, without making the number.
bool islength(std::string_view s);

// The powers of ten that a double holds exactly: a whole number below
// 2^53 divided by one of them is correctly rounded.
inline constexpr double exact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
				     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
				     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
