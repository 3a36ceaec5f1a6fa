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
#include "general/read/nwkread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "output/output.h"

namespace {

constexpr std::size_t block = std::size_t(1) << 18;   // first buffer size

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

nwkreader::nwkreader(const std::string &path, bool values, std::size_t most, std::FILE *opened,
		     std::string_view head)
	: nwkreader(path, parseopts{values, nullptr, {}, 1}, most, opened, head)
{
}

nwkreader::nwkreader(const std::string &path, const parseopts &o, std::size_t most,
		     std::FILE *opened, std::string_view head)
	: o_(o), most_(most)
{
	name_ = path.empty() ? std::string("-") : path;
	if (name_ != "-") {
		f_ = opened ? opened : openfile(path.c_str(), false);
		fd_ = f_ ? fileno(f_) : -1;
	} else {
		fd_ = 0;
	}
	if (fd_ < 0)
		complain(path, std::strerror(errno));
	buf_.resize(std::max(block, head.size()), 0, false);
	head.copy(buf_.data(), head.size());
	fill_ = head.size();
	struct stat st;
	regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

nwkreader::~nwkreader()
{
	if (f_)
		std::fclose(f_);
}

// Moves the current tree's text to the front (or doubles the buffer when
// it fills it) and reads what the input has.  False at its end.
bool nwkreader::more()
{
	if (eof_)
		return false;
	if (base_ > 0) {
		std::memmove(buf_.data(), buf_.data() + base_, fill_ - base_);
		fill_ -= base_;
		base_ = 0;
	}
	if (fill_ == buf_.size())
		buf_.resize(buf_.size() * 2, fill_, hugegranted(&thp_));
	for (;;) {
		ssize_t r = ::read(fd_, buf_.data() + fill_, buf_.size() - fill_);
		if (r > 0) {
			fill_ += static_cast<std::size_t>(r);
			return true;
		}
		if (r == 0) {
			eof_ = true;
			return false;
		}
		if (errno != EINTR)
			complain(name_, std::string("read error: ") + std::strerror(errno));
	}
}

// The blanks and closed comments at the front of the n bytes from base_.
std::size_t nwkreader::lead(std::size_t n) const
{
	const char *b = buf_.p + base_;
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
	if (ntrees_ == 0 && line_ == 1 && col_ == 1 && !bomchecked_) {
		bomchecked_ = true;
		while (fill_ - base_ < 3 && more())
			;
		if (fill_ - base_ >= 3 && !std::memcmp(buf_.data() + base_, "\xef\xbb\xbf", 3))
			base_ += 3;
	}
	// The ';' that ends the tree, outside quotes and comments.  The scan
	// goes on where it stopped when more text comes, inside a quoted label
	// or a comment too, so that a long token read in pieces (a pipe gives
	// 64 KiB at a time) is scanned once.
	std::size_t s = 0;
	char close = 0;   // the byte that ends the quote or comment s is in
	bool found = false;
	for (;;) {
		const char *b = buf_.data() + base_;
		std::size_t n = fill_ - base_;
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
			t.name = name_;
			t.index = ++ntrees_;
			f = {treefault::whole,
			     "its text is longer than " +
				     (most_ % (std::size_t(1) << 30) ? std::to_string(most_) + " bytes"
								     : std::to_string(most_ >> 30) + " GiB")};
			// No ';' within reach: nothing after it is read.
			stuck_ = true;
			return got::fault;
		}
		if (found || !more())
			break;
	}
	o_.name = name_;
	o_.index = ntrees_ + 1;
	if (!found) {
		// Only blanks and comments left: the end.  Anything else is a
		// tree without its ';', which the parse reports.
		std::size_t n = fill_ - base_, i = lead(n);
		between_ = std::string_view(buf_.data() + base_, i);
		if (i == n) {
			if (ntrees_ == 0)
				complain(name_, "no tree in the input");
			return got::end;
		}
		advance(i);
		n -= i;
		// The scans stop at a ';' after the text, as after a whole tree.
		if (fill_ == buf_.size())
			buf_.resize(fill_ + 1, fill_, false);
		buf_[fill_] = ';';
		f = parseuntil(std::string_view(buf_.data() + base_, n), line_, col_, t, o_);
		if (!f)
			f = {n, "the input ends inside a tree"};
		ntrees_++;
		stuck_ = true;
		return got::fault;
	}
	std::size_t i = lead(s);
	between_ = std::string_view(buf_.data() + base_, i);
	advance(i);
	f = parseuntil(std::string_view(buf_.data() + base_, s + 1 - i), line_, col_, t, o_);
	advance(s + 1 - i);
	ntrees_++;
	return f ? got::fault : got::tree;
}

int nwkreader::follows()
{
	std::size_t i = lead(fill_ - base_);
	for (;;) {
		if (base_ + i < fill_ && buf_[base_ + i] != '[')
			return 1;
		if (eof_ || stuck_)
			return 0;
		if (fill_ == buf_.size())
			return -1;
		ssize_t r = ::read(fd_, buf_.data() + fill_, buf_.size() - fill_);
		if (r == 0) {
			eof_ = true;
			// An unclosed comment at the end is the parse's fault to
			// report, not a tree.
			return base_ + i < fill_ && buf_[base_ + i] != '[' ? 1 : 0;
		}
		if (r < 0) {
			if (errno != EINTR)
				complain(name_, std::string("read error: ") + std::strerror(errno));
			continue;
		}
		fill_ += static_cast<std::size_t>(r);
		i = lead(fill_ - base_);
	}
}

long long nwkreader::left()
{
	if (stuck_)
		return 0;
	if (!eof_ && !regular_)
		return -1;
	framecount c;
	c.feed(buf_.data() + base_, fill_ - base_);
	if (!eof_) {
		off_t at = ::lseek(fd_, 0, SEEK_CUR);
		if (at < 0)
			return -1;
		std::string chunk(block, '\0');
		for (;;) {
			ssize_t r = ::pread(fd_, chunk.data(), chunk.size(), at);
			if (r == 0)
				break;
			if (r < 0) {
				if (errno == EINTR)
					continue;
				return -1;
			}
			c.feed(chunk.data(), static_cast<std::size_t>(r));
			at += r;
		}
	}
	return c.end();
}

void nwkreader::advance(std::size_t n)
{
	const char *p = buf_.data() + base_, *e = p + n, *last = nullptr;
	std::size_t lines = 0;
	while (const void *q = std::memchr(p, '\n', static_cast<std::size_t>(e - p))) {
		last = static_cast<const char *>(q);
		p = last + 1;
		lines++;
	}
	if (lines) {
		line_ += lines;
		col_ = 1 + static_cast<std::size_t>(e - (last + 1));
	} else {
		col_ += n;
	}
	base_ += n;
}
