// The topology file's program as values: one run's settings, counts,
// tables, midpoint state, root branch and writer state (toporun), made
// afresh for each run and handed by reference to every part of the wing
// (formats/topology/, topology/tree, rooting, run); the channels its bytes
// leave by (topoout), which the caller prints; and the failure that ends a
// run with its message (topofail).
//
// Nothing here is process-wide, so two runs in two threads share nothing.
// The tables are sized once and never reallocated, so node records keep
// raw pointers into them.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mem.h"

// One node of the unrooted tree.  Slot 0 faces the node a walk came from;
// the four per-slot fields always move together (see orient).
struct node {
	int id;                    // node number: 1..nseq leaves, then internal
	int mark;                  // midpoint rooting: on the longest path
	double dist;               // midpoint rooting: a path length
	node *nbr[3];              // neighbours, nullptr for an empty slot
	double *blen[3];           // per slot, that branch's entry of brlen
	int *supp[3];              // per slot, that branch's entry of brsup
	unsigned char *clade[3];   // per slot, a row of cladebits
};

// A table of rows of equal length: the rows lie one after another in one
// block and are reached through a table of row references.  The entries
// start undefined.
template <class T>
struct matrix {
	std::vector<T *> rows;     // row references
	rawvec<T> cells;           // every row's entries (left undefined:
	                           // pages a run never uses stay untouched)
	std::size_t len = 0;       // entries per row

	std::size_t size() const { return rows.size(); }
	std::span<T> operator[](std::size_t i) const { return {rows[i], len}; }
	void clear()
	{
		rows.clear();
		cells.clear();
		len = 0;
	}
};
using cmat = matrix<unsigned char>;
using imat = matrix<int>;

// The channels a run's bytes leave by, in the order the program has
// always written them; the caller prints them.  Each call is one write of
// the program's own:
// - messages: what the program prints on standard output (the caller
//   sends it to standard error with --newick, so that the tree stands
//   alone), flushed where flushmessages says;
// - summary: its lines on standard error, each written and flushed alone;
// - tree: the tree's text, for standard output or the -u file, whole at
//   flushtree.  A tree write that fails is the caller's to report: it may
//   throw, and the run's parts let that pass.
enum class channel { messages, summary };
struct topoout {
	virtual void message(std::string_view s) = 0;
	virtual void flushmessages() = 0;
	virtual void summary(std::string_view s) = 0;
	virtual void tree(std::string_view s) = 0;
	virtual void flushtree() = 0;

protected:
	~topoout() = default;
};

// A failure that ends the run, with the exact bytes of its message and
// the channel it goes to; the caller prints it and ends with status 1.
struct topofail {
	std::string text;
	channel where = channel::messages;
};

// One run of the topology file's program, from its command line to the
// written tree.
struct toporun {
	explicit toporun(topoout &o) : out(o) {}
	toporun(const toporun &) = delete;
	toporun &operator=(const toporun &) = delete;

	topoout &out;              // where its bytes go

	// Settings, from the command line.
	int nobrflg = 0;           // -nobranch: leave lengths out
	int idnflg = 0;            // -id: write internal node numbers
	int nameflg = 0;           // -name: shorten leaf names
	int lowlimit = 0;          // -l: lowest support value written
	int newickflg = 0;         // --newick: write the strict Newick form
	std::string toponame;      // the topology file's name, for the summary

	// Counters and values of the topology file.
	int nseq = 0;              // number of leaves
	int bstflg = 0;            // mode: 0 plain, 1 bootstrap, 2 confidence,
	                           // 3 rate test, 4 tied trees
	int ntietree = 0;          // mode 4: number of tied trees
	int nboot = 0;             // mode 1: number of bootstrap replicates
	int maxnamelen = -1;       // longest leaf name, -1 before any

	// Outgroup.
	int noutgroup = 0;         // leaf numbers given with the last -o
	std::vector<int> outgroup;   // those numbers, sorted once checked

	// Tables, sized from nseq once the file has been pre-scanned.
	std::vector<double> brlen;   // branch lengths, file order
	std::vector<int> brsup;      // branch support figures, file order
	std::vector<node> nodes;     // node number x is nodes[x-1]
	cmat seqname;                // leaf x's name in row x-1, zero ended
	cmat cladebits;              // one leaf bit row per internal node
	std::vector<node *> cladenode;   // the node of each cladebits row
	int nclade = 0;              // cladebits rows filled

	// Midpoint pass state.
	double maxdist = 0.0;      // longest leaf-to-leaf path found so far
	node *srcleaf = nullptr;   // source leaf of the current distwalk
	node *farsrc = nullptr;    // source leaf of the longest path
	node *farleaf = nullptr;   // the leaf at its other end
	int midfound = 0;          // 1 once midwalk has chosen a node
	node *midnode = nullptr;   // root branch end on farleaf's side
	node *midnbr = nullptr;    // its slot-0 neighbour, on farsrc's side

	// Root branch: roota is written first, rootb is the top level.
	node *roota = nullptr;
	node *rootb = nullptr;

	// Writer state.
	int column = 0;            // characters on the current output line
	int npending = 0;          // "(" still to be written before a leaf
	int nopen = 0;             // "(" written less closings, for checks
	std::string piece;         // text not yet handed to the tree channel

	const char *leafname(int x) const
	{
		return reinterpret_cast<const char *>(seqname[static_cast<std::size_t>(x) - 1].data());
	}
	bool isleaf(const node *n) const { return n->id <= nseq; }
	// A record's index in nodes.
	std::size_t at(const node *n) const { return static_cast<std::size_t>(n - nodes.data()); }
};

// The text printf would print for a format and its arguments.
[[gnu::format(printf, 1, 2)]] std::string printed(const char *format, ...);

// Ends the run with that text as its message (topofail).
[[noreturn, gnu::format(printf, 1, 2)]] void fail(const char *format, ...);

// Reports a table that cannot be had: "memory allocation error\n", then
// the table's own line (empty for none), and ends the run.
[[noreturn]] void nomem(const std::string &line);

// Makes a table of n entries, or reports it as "<kind> vector[n]".
template <class T>
void mkvec(std::vector<T> &v, long long n, const char *kind)
{
	try {
		v.assign(static_cast<std::size_t>(n < 0 ? 0 : n), T{});
	} catch (const std::exception &) {
		nomem(std::string(kind) + " vector[" + std::to_string(n) + "]\n");
	}
}
