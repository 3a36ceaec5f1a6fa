// The topology file's program: its process-wide settings, counters and
// tables, shared by its subsystems (driver, topology, tree, rooting,
// newick).  The messages and checked output both wings use are in output/.
//
// The run is one pass from the command line to the written tree; all state
// lives here, is created once per run and is read by later stages.  The
// tables are sized once and never reallocated, so node records may keep raw
// pointers into them.  reset() returns everything to its start value so that
// tests and fuzz targets can run the program many times in one process.
#pragma once

#include <cstdio>
#include <exception>
#include <span>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "output/output.h"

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

// Leaves new entries uninitialised, so that pages of a table that a run
// never uses are never touched.  For tables written before they are read.
// Saves 3% of a midpoint or one-leaf run at 500 leaves.
template <class T>
struct uninit : std::allocator<T> {
	template <class U>
	struct rebind {
		using other = uninit<U>;
	};
	uninit() = default;
	template <class U>
	uninit(const uninit<U> &) noexcept {}
	template <class U>
	void construct(U *p) noexcept
	{
		::new (static_cast<void *>(p)) U;
	}
	template <class U, class... A>
	void construct(U *p, A &&...a)
	{
		::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
	}
};

// Asks the system to back the block at p with huge pages (transparent
// huge pages on Linux, granted on request where they are enabled that
// way): its first touches then fault once per 2 MiB instead of once per
// 4 KiB.  Only a hint; nothing happens where there are none, nor for a
// block shorter than two huge pages.
constexpr std::size_t hugepage = std::size_t(2) << 20;
void hugepages(void *p, std::size_t bytes);

// A table of rows of equal length: the rows lie one after another in one
// block and are reached through a table of row references.  The entries
// start undefined.
template <class T>
struct matrix {
	std::vector<T *> rows;     // row references
	std::vector<T, uninit<T>> cells;   // every row's entries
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

// Settings, from the command line.
extern int nobrflg;            // -nobranch: leave lengths out
extern int idnflg;             // -id: write internal node numbers
extern int nameflg;            // -name: shorten leaf names
extern int lowlimit;           // -l: lowest support value written
extern int newickflg;          // --newick: write the strict Newick form
constexpr int namepre = 2;     // characters -name drops from a name's front
extern FILE *outfp;            // receives the tree: stdout or the -u file
extern const char *outname;    // outfp's name in a write error message
extern FILE *topofp;           // topology file opened while parsing arguments
extern const char *toponame;   // its argument

// Counters and values of the topology file.
extern int nseq;               // number of leaves
extern int bstflg;             // mode: 0 plain, 1 bootstrap, 2 confidence,
                               // 3 rate test, 4 tied trees
extern int ntietree;           // mode 4: number of tied trees
extern int nboot;              // mode 1: number of bootstrap replicates
extern int maxnamelen;         // longest leaf name, -1 before any

// Outgroup.
extern int noutgroup;          // leaf numbers given with the last -o
extern std::vector<int> outgroup;   // those numbers, sorted once checked

// Tables, sized from nseq once the file has been pre-scanned.
extern std::vector<double> brlen;   // branch lengths, file order
extern std::vector<int> brsup;      // branch support figures, file order
extern std::vector<node> nodes;     // node number x is nodes[x-1]
extern cmat seqname;                // leaf x's name in row x-1, zero ended
extern cmat cladebits;              // one leaf bit row per internal node
extern std::vector<node *> cladenode;  // the node of each cladebits row
extern int nclade;                  // cladebits rows filled

// Midpoint pass state.
extern double maxdist;         // longest leaf-to-leaf path found so far
extern node *srcleaf;          // source leaf of the current distwalk
extern node *farsrc;           // source leaf of the longest path
extern node *farleaf;          // the leaf at its other end
extern int midfound;           // 1 once midwalk has chosen a node
extern node *midnode;          // root branch end on farleaf's side
extern node *midnbr;           // its slot-0 neighbour, on farsrc's side

// Root branch: roota is written first, rootb is the top level.
extern node *roota;
extern node *rootb;

// Writer state.
extern int column;             // characters on the current output line
extern int npending;           // "(" still to be written before a leaf
extern int nopen;              // "(" written less closings, for checks
extern std::string piece;      // text not yet handed to outfp

// Prints a message (a printf format and its arguments) to standard output
// and ends the run with status 1.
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

// Returns every value above to its start value, closing any open file,
// and forgets a failed write to standard output (outputreset).
void reset();

// Where progress and error messages go: standard output, as they always
// have, but standard error with --newick, so that the tree stands alone.
inline FILE *msgfp()
{
	return newickflg ? stderr : stdout;
}

inline const char *leafname(int x)
{
	return reinterpret_cast<const char *>(seqname[x - 1].data());
}

inline bool isleaf(const node *n)
{
	return n->id <= nseq;
}

// A record's index in nodes.
inline std::size_t at(const node *n)
{
	return static_cast<std::size_t>(n - nodes.data());
}
