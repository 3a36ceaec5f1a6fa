// Reading Newick text: the parser, a function of one tree's text, and the
// reader, which frames the trees of a stream read once.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem.h"
#include "run/inbuf.h"
#include "tree/gtree.h"
#include "tree/ways.h"

// What the parser makes besides the tree, and how its messages name it.
struct parseopts {
	bool values = true;           // each length's value (gtree::lv); else
	                              // lengths are only checked
	downways *ways = nullptr;     // the midpoint's ways down, made on the way
	                              // (values with them)
	std::string_view name = "-";  // the input's name
	std::size_t index = 1;        // the tree's number in its input
	bool prefault = true;         // a long tree's pages made on a second thread
};

// Parses text, one tree from its first token (blanks and comments before
// it are skipped) through its ';', into t, whose text it then is (t keeps
// a view, not a copy).  line and col are where text starts in its input,
// for messages.  A text that does not end in ';' is one the input cut
// short.  Returns the fault that stopped it, none when t holds the tree,
// settled and checked.
treefault parse(std::string_view text, std::size_t line, std::size_t col, gtree &t,
		const parseopts &o = {});
// As parse, for a text whose next byte in memory is a ';' of no tree.
treefault parseuntil(std::string_view text, std::size_t line, std::size_t col, gtree &t,
		     const parseopts &o = {});

// The longest text of one tree: its offsets fit in 31 bits.
constexpr std::size_t maxtext = std::size_t(1) << 31;

// What the reader found next.
enum class got { tree, fault, end };

class nwkreader {
public:
	// Reads in, o saying what the parse makes (its name and index are
	// the reader's).  A tree's text longer than most bytes (at most
	// maxtext) is a fault found before more is read.
	explicit nwkreader(halvorp::source &in, const parseopts &o, std::size_t most = maxtext);
	// With values, every tree keeps its lengths' values.
	explicit nwkreader(halvorp::source &in, bool values = true, std::size_t most = maxtext);
	nwkreader(const nwkreader &) = delete;
	nwkreader &operator=(const nwkreader &) = delete;

	// The input's name in messages.
	const std::string &name() const { return in_.in.name(); }
	// How many trees have been framed, good or faulty.
	std::size_t trees() const { return ntrees_; }

	// The next tree into t: got::tree, or got::fault with f set, the
	// reader then past that tree's ';' (or at the input's end, where the
	// fault left no ';' to find); got::end at the end of the input, which
	// is a fault when it held no tree.
	got next(gtree &t, treefault &f);
	// The same, a fault thrown as its error; false at the end.
	bool next(gtree &t);

	// The text between the tree before (or the input's start, after a
	// byte-order mark) and the one next() last gave, or the input's end:
	// blanks and comments.  Valid until the next call of next().
	std::string_view between() const { return between_; }

	// Whether text other than blanks and comments follows the tree
	// next() last gave: 1, or 0, or -1 when the buffer's free room runs
	// out first (it reads only into that room, so the tree's text stays
	// where it is).
	int follows();
	// The input is regular (a text, or a regular file), whose end
	// follows() sees without waiting for a writer.
	bool regular() const { return in_.in.regular(); }
	// How many trees next() would frame after the one it last gave, where
	// that is known without waiting: the input's end is read, or it is
	// regular, whose rest is then scanned once without being taken.  -1
	// where it is not known.
	long long left();

private:
	inbuf in_;
	bool bomchecked_ = false;
	bool stuck_ = false;       // a fault left no ';' to go on from
	parseopts o_;
	std::size_t most_;
	std::size_t ntrees_ = 0;
	std::string_view between_;

	std::size_t lead(std::size_t n) const;
};
