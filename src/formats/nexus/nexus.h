// Nexus files: nexreader takes one apart a tree statement at a time,
// every other byte handed on as it stands.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/fault.h"
#include "run/inbuf.h"

// A TRANSLATE table: the taxon name of each token (its value), as the
// table has the name (quotes and all), sorted by token.
using nametable = std::vector<std::pair<std::string, std::string>>;

// One piece of a Nexus file as nexreader hands them out: text to echo
// as it stands, then (unless tree is null) the Newick of one TREE or
// UTREE statement, whose own ';' starts the next piece's text.
struct nexpiece {
	std::string_view text;
	// Where in text the statement's rooting comment ([&R] or [&U], any
	// case) stands, or npos; the rooted tree's mark goes there, else just
	// before the tree.
	std::size_t mark = std::string_view::npos;
	// Where in text the statement's first word (TREE or UTREE) stands.
	std::size_t stmt = 0;
	// Where in text the tree's name stands (quotes and all), and its length.
	std::size_t name = 0, namelen = 0;
	const char *tree = nullptr;   // the tree's text, through its ';'
	std::size_t n = 0;
	std::size_t line = 1, col = 1;   // where the tree's text starts
	std::size_t index = 0;        // 1-based, over the whole file
};

// Reads a Nexus file one command at a time, holding the text from the
// last piece handed out: one command or tree statement, besides what the
// other blocks hold.  Blocks other than TREES, and commands of a TREES
// block other than TRANSLATE, TREE and UTREE, are passed over.
class nexreader {
public:
	explicit nexreader(halvorp::source &in);
	nexreader(const nexreader &) = delete;
	nexreader &operator=(const nexreader &) = delete;

	// The next piece; false at the end of the file, with the rest of its
	// text in p.text.  A fault of the file is thrown as its error.
	bool next(nexpiece &p);

	const std::string &name() const { return text_.in.name(); }
	std::size_t trees() const { return ntrees_; }
	// The TRANSLATE table that applies to the tree handed out last (empty:
	// none).
	const nametable &table() const { return table_; }

	// The tree statements of a Nexus file read whole, read through again
	// from its start without a message: -1 where it is not a whole
	// regular input, or has a fault that would end its reading (the run's
	// own reading then says so where it gets there).
	static long long count(const halvorp::source &in);

private:
	enum class where { top, trees, other };
	inbuf text_;
	bool started_ = false;
	std::size_t ntrees_ = 0;
	std::size_t blocks_ = 0;   // TREES blocks met
	where in_ = where::top;
	std::size_t resume_ = 0;   // where the next piece starts, in the kept text
	bool pending_ = false;     // a piece is out: the kept text starts at resume_ next
	nametable table_;
	std::size_t nulline_ = 0, nulcol_ = 0;   // the first NUL byte passed over; 0: none
	bool quiet_ = false;       // a fault throws, with no message (count)

	bool more();
	int at(std::size_t k);
	std::size_t junk(std::size_t k, std::size_t *mark = nullptr);
	std::size_t comment(std::size_t k);
	std::size_t flatcomment(std::size_t k);
	std::size_t quoted(std::size_t k);
	std::size_t word(std::size_t k);
	std::size_t tosemi(std::size_t k, std::size_t *eq = nullptr);
	std::size_t treetext(std::size_t k);
	std::string tokenvalue(std::size_t b, std::size_t e);
	bool is(std::size_t b, std::size_t e, std::string_view w);
	std::string shownword(std::size_t b, std::size_t e);
	void nul(std::size_t k);
	void translate(std::size_t k, std::size_t &end);
	[[noreturn]] void failat(std::size_t k, const std::string &msg);
	[[noreturn]] void fault(halvorp::error e);
};
