// Newick reader: frames the trees of a stream and hands each to the
// parser.
//
// The input is read in large blocks into one buffer that holds the text
// of the current tree from its first byte (a tree longer than the buffer
// doubles it).  A scan finds the tree's ';' outside quotes and comments,
// going on where it stopped when more text comes; the blanks and
// comments before the tree's first token are the text between trees.
// Lines and columns are counted only per tree (to its start).  Linear in
// the input's size.  Read with read(2), so that each tree from a pipe is
// handled as soon as its ';' arrives.  left() counts the trees still to
// come by the same framing, one pass over the rest of a regular file read
// with pread, so that the reader's place stays.
#include "formats/newick/nwkread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "run/fault.h"

namespace {

// Trees as next() frames them, over text given in pieces: each ';'
// outside quotes and comments ends one, and text after the last that is
// not blanks and closed comments is one more.
struct framecount {
	long long trees = 0;
	char close = 0;      // the byte that ends the quote or comment the text is in
	bool open = false;   // a tree's text since the last ';'

	void feed(const char *p, std::size_t n)
	{
		for (std::size_t i = 0; i < n; i++) {
			char c = p[i];
			if (close) {
				close = c == close ? 0 : close;
			} else if (c == ';') {
				trees++;
				open = false;
			} else if (c == '\'' || c == '[') {
				close = c == '[' ? ']' : c;
				open = open || c == '\'';
			} else if (!(bytekind(c) & nspace)) {
				open = true;
			}
		}
	}
	long long end() const { return trees + (open || close == ']'); }
};

} // namespace

nwkreader::nwkreader(halvorp::source &in, bool values, std::size_t most)
	: nwkreader(in, parseopts{values, nullptr, {}, 1}, most)
{
}

nwkreader::nwkreader(halvorp::source &in, const parseopts &o, std::size_t most)
	: in_(in, true), o_(o), most_(most)
{
}

// The blanks and closed comments at the front of the kept text's n bytes.
std::size_t nwkreader::lead(std::size_t n) const
{
	const char *b = in_.at();
	std::size_t i = 0;
	for (; i < n; i++) {
		if (b[i] == '[') {
			const void *e = std::memchr(b + i, ']', n - i);
			if (!e)
				break;
			i = static_cast<std::size_t>(static_cast<const char *>(e) - b);
		} else if (!(bytekind(b[i]) & nspace)) {
			break;
		}
	}
	return i;
}

bool nwkreader::next(gtree &t)
{
	treefault f;
	got g = next(t, f);
	if (g == got::fault)
		throw t.failure(f);
	return g == got::tree;
}

got nwkreader::next(gtree &t, treefault &f)
{
	f = {};
	between_ = {};
	if (stuck_)
		return got::end;
	// A byte-order mark before the first tree is no text (and no column).
	if (ntrees_ == 0 && in_.line == 1 && in_.col == 1 && !bomchecked_) {
		bomchecked_ = true;
		while (in_.kept() < 3 && in_.more())
			;
		if (in_.kept() >= 3 && !std::memcmp(in_.at(), "\xef\xbb\xbf", 3))
			in_.base += 3;
	}
	// The ';' that ends the tree, outside quotes and comments.  The scan
	// goes on where it stopped when more text comes, inside a quoted label
	// or a comment too, so that a long token read in pieces (a pipe gives
	// 64 KiB at a time) is scanned once.
	std::size_t s = 0;
	char close = 0;   // the byte that ends the quote or comment s is in
	bool found = false;
	for (;;) {
		const char *b = in_.at();
		std::size_t n = in_.kept();
		// The next ';', quote and '[' at or after s, each found once with
		// memchr (SIMD) and kept while s has not passed it.
		std::size_t semi = SIZE_MAX, quote = SIZE_MAX, open = SIZE_MAX;
		auto nextof = [&](std::size_t &at, char c) {
			if (at == SIZE_MAX || at < s) {
				const void *e = std::memchr(b + s, c, n - s);
				at = e ? static_cast<std::size_t>(static_cast<const char *>(e) - b) : n;
			}
			return at;
		};
		while (s < n) {
			if (close) {
				// Past the quoted label or the comment ('' in a label
				// closes and opens again at once).
				const void *end = std::memchr(b + s, close, n - s);
				if (!end) {
					s = n;
					break;
				}
				s = static_cast<std::size_t>(static_cast<const char *>(end) - b) + 1;
				close = 0;
				continue;
			}
			std::size_t e = nextof(semi, ';');
			std::size_t q = nextof(quote, '\''), c = nextof(open, '[');
			if (e < q && e < c) {
				s = e;
				found = true;
				break;
			}
			if (q == n && c == n) {
				s = n;
				break;
			}
			close = q < c ? '\'' : ']';
			s = std::min(q, c) + 1;
		}
		// The limit holds before the text grows past it, whatever the
		// input: a ';' past it, or none in all of it.
		if (s >= most_ || (!found && n >= most_)) {
			t.clear();
			t.name = name();
			t.index = ++ntrees_;
			f = {treefault::whole,
			     "its text is longer than " +
				     (most_ % (std::size_t(1) << 30) ? std::to_string(most_) + " bytes"
								     : std::to_string(most_ >> 30) + " GiB")};
			// No ';' within reach: nothing after it is read.
			stuck_ = true;
			return got::fault;
		}
		if (found || !in_.more())
			break;
	}
	o_.name = name();
	o_.index = ntrees_ + 1;
	if (!found) {
		// Only blanks and comments left: the end.  Anything else is a
		// tree without its ';', which the parse reports.
		std::size_t n = in_.kept(), i = lead(n);
		between_ = std::string_view(in_.at(), i);
		if (i == n) {
			if (ntrees_ == 0)
				complain(name(), "no tree in the input");
			return got::end;
		}
		in_.advance(i);
		n -= i;
		// The scans stop at a ';' after the text, as after a whole tree.
		if (in_.fill == in_.buf.size())
			in_.buf.resize(in_.fill + 1, in_.fill, false);
		in_.buf[in_.fill] = ';';
		f = parseuntil(std::string_view(in_.at(), n), in_.line, in_.col, t, o_);
		if (!f)
			f = {n, "the input ends inside a tree"};
		ntrees_++;
		stuck_ = true;
		return got::fault;
	}
	std::size_t i = lead(s);
	between_ = std::string_view(in_.at(), i);
	in_.advance(i);
	f = parseuntil(std::string_view(in_.at(), s + 1 - i), in_.line, in_.col, t, o_);
	in_.advance(s + 1 - i);
	ntrees_++;
	return f ? got::fault : got::tree;
}

int nwkreader::follows()
{
	std::size_t i = lead(in_.kept());
	for (;;) {
		if (i < in_.kept() && in_.at()[i] != '[')
			return 1;
		if (in_.eof || stuck_)
			return 0;
		long r = in_.intoroom();
		if (r < 0)
			return -1;
		// An unclosed comment at the end is the parse's fault to report,
		// not a tree.
		if (r == 0)
			return i < in_.kept() && in_.at()[i] != '[' ? 1 : 0;
		i = lead(in_.kept());
	}
}

long long nwkreader::left()
{
	if (stuck_)
		return 0;
	if (!in_.eof && !regular())
		return -1;
	framecount c;
	c.feed(in_.at(), in_.kept());
	if (!in_.eof) {
		halvorp::source rest = in_.in.rest();
		if (!rest.regular())
			return -1;
		std::string chunk(inbuf::block, '\0');
		for (;;) {
			long r = rest.read(chunk.data(), chunk.size());
			if (r == 0)
				break;
			if (r < 0)
				return -1;
			c.feed(chunk.data(), static_cast<std::size_t>(r));
		}
	}
	return c.end();
}
