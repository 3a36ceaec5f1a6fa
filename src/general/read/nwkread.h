// Reader of Newick text: one tree at a time from a stream read once.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "general/tree/gtree.h"

// A block of bytes that grows, in place where the system can (realloc
// moves a large block's pages instead of copying them).  Where huge pages
// are granted, a large block is instead made anew, aligned for them, and
// the kept bytes copied: reading 26.6 MiB then takes half the time (the
// copies cost less than the page faults saved, and moving huge pages
// splits them).
struct textbuf {
	char *p = nullptr;
	std::size_t cap = 0;
	textbuf() = default;
	~textbuf() { std::free(p); }
	textbuf(const textbuf &) = delete;
	textbuf &operator=(const textbuf &) = delete;
	char *data() { return p; }
	std::size_t size() const { return cap; }
	char &operator[](std::size_t i) { return p[i]; }
	// At least n bytes, the first keep of them kept; huge: as above.
	void resize(std::size_t n, std::size_t keep, bool huge);
};

// The longest text of one tree: its offsets fit in 31 bits.
constexpr std::size_t maxtext = std::size_t(1) << 31;

class nwkreader {
public:
	// Opens path ("-" or empty: standard input, named "-").  An input
	// that cannot be opened ends the run with a message.  With values,
	// every tree keeps its lengths' values (gtree::lv) for a rooting that
	// adds them; else they are only checked.  A tree's text longer than
	// most bytes (at most maxtext) ends the run before more is read.
	// opened: path already open (taken over); head: its first bytes,
	// read already.
	explicit nwkreader(const std::string &path, bool values = true,
			   std::size_t most = maxtext, std::FILE *opened = nullptr,
			   std::string_view head = {});
	~nwkreader();
	nwkreader(const nwkreader &) = delete;
	nwkreader &operator=(const nwkreader &) = delete;

	// The input's name in messages.
	const std::string &name() const { return name_; }
	// How many trees have been read whole.
	std::size_t trees() const { return ntrees_; }

	// Reads the next tree into t, settles its top node and checks it.
	// Returns false at the end of the input (after at least one tree);
	// every fault ends the run with a message.
	bool next(gtree &t);

private:
	std::FILE *f_ = nullptr;   // the file (read through its descriptor)
	int fd_ = -1;
	bool eof_ = false;
	bool values_ = true;
	std::size_t most_;
	bool bomchecked_ = false;
	std::string name_;
	textbuf buf_;
	std::size_t base_ = 0;     // where the next tree's text starts
	std::size_t fill_ = 0;     // bytes in buf_
	std::size_t line_ = 1, col_ = 1;   // input place of buf_[base_]
	std::size_t ntrees_ = 0;
	int thp_ = -1;             // huge pages granted: unknown, no, yes
	std::vector<std::pair<nid, std::uint32_t>> single_;   // groups of one
	std::vector<nid> cnode_, ctmp_;   // each comment's node while reading
	std::size_t npend_ = 0;    // comments waiting for the next node

	bool more();
	bool hugetext();
	std::size_t findend();
	void parse(gtree &t, std::size_t n);
	std::size_t comment(const gtree &t, std::size_t i, std::size_t n, nid owner,
			    std::uint32_t mark);
	static std::size_t quoted(const gtree &t, std::size_t i, std::size_t n);
	static std::size_t unquotedrest(const gtree &t, std::size_t i, std::size_t n);
	void settle(gtree &t);
	void advance(std::size_t n);
};
