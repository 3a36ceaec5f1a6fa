// Newick reader.
//
// The input is read in large blocks into one buffer that holds the text
// of the current tree from its first byte (a tree longer than the buffer
// doubles it).  A quick scan finds the tree's ';' outside quotes and
// comments; then one pass over that text builds the tree: a '(' opens a
// node, each label, length and comment is checked and recorded as an
// offset, and an open group's sibling entry holds its last child so far,
// so that nothing recurses and no stack grows.  Each node's two longest
// ways down and the longest path are made on the way.  Lines and columns
// are counted only per tree (to its start) and, for a message, from there
// to the place.  Linear in the input's size.  Read with read(2), so that
// each tree from a pipe is handled as soon as its ';' arrives.  A long
// tree's text and node arrays ask for huge pages, and a second thread
// makes the arrays' pages while the parse fills them.
#include "general/read/nwkread.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr std::size_t block = std::size_t(1) << 18;   // first buffer size
constexpr std::size_t hugecopy = std::size_t(1) << 29;  // largest text grown by a copy
constexpr nid pending = UINT32_MAX - 2;   // comment waiting for its node
constexpr nid dropped = UINT32_MAX - 3;   // comment before the tree

// The byte classes of gtree.h under short names.
constexpr unsigned char plain = nplain, delim = ndelim, blank = nblank, linebrk = nbreak,
			spacing = nspace;

inline unsigned char kind(char ch)
{
	return bytekind(ch);
}

std::string shown(char c)
{
	auto u = static_cast<unsigned char>(c);
	if (u >= 33 && u < 127)
		return std::string("'") + c + "'";
	char b[16];
	std::snprintf(b, sizeof b, "byte 0x%02x", u);
	return b;
}

// The '(' and ',' bytes of n at p (also those in quotes and comments).
// The inner loop's fixed count lets the compiler use vector compares:
// six times as fast as eight bytes at a time in a word, 3% of a run.
std::size_t nodemarks(const char *p, std::size_t n)
{
	std::size_t k = 0, i = 0;
	for (; i + 64 <= n; i += 64) {
		unsigned char c = 0;
		for (std::size_t j = 0; j < 64; j++)
			c = static_cast<unsigned char>(c + ((p[i + j] == '(') | (p[i + j] == ',')));
		k += c;
	}
	for (; i < n; i++)
		k += p[i] == '(' || p[i] == ',';
	return k;
}

// The pages of a long tree's node arrays are made in a second thread
// while the text is parsed into them, a slice of each array at a time
// ahead of the parse: their first touches cost about as much as the
// parse itself.  Saves 14% of a midpoint run and 8% of a clade run on a
// random tree of 1,000,000 leaves without huge pages, and still some with
// them (nothing on a ladder, whose nodes all open in the first half of
// its text).  Without the thread or the call, the pages are made as they
// are first written.
class prefault {
public:
	struct span {
		void *p;
		std::size_t size;   // bytes of one node
	};
	prefault(std::vector<span> arrays, std::size_t count) : a_(std::move(arrays)), n_(count)
	{
		std::size_t bytes = 0;
		for (const span &s : a_)
			bytes += s.size * n_;
		if (bytes >= bigtree) {
			try {
				th_ = std::thread([this] { run(); });
			} catch (const std::system_error &) {
				// No thread: the pages come as they are written.
			}
		}
	}
	~prefault()
	{
		stop_.store(true, std::memory_order_relaxed);
		if (th_.joinable())
			th_.join();
	}
	prefault(const prefault &) = delete;
	prefault &operator=(const prefault &) = delete;

private:
	static constexpr std::size_t bigtree = std::size_t(16) << 20;   // bytes of arrays
	static constexpr std::size_t slice = std::size_t(1) << 16;      // nodes at a time
	std::vector<span> a_;
	std::size_t n_;
	std::atomic<bool> stop_{false};
	std::thread th_;

	void run()
	{
#ifdef MADV_POPULATE_WRITE
		const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
		for (std::size_t from = 0; from < n_; from += slice) {
			std::size_t to = std::min(n_, from + slice);
			for (const span &s : a_) {
				if (stop_.load(std::memory_order_relaxed))
					return;
				auto b = reinterpret_cast<std::uintptr_t>(s.p) + from * s.size;
				auto e = reinterpret_cast<std::uintptr_t>(s.p) + to * s.size;
				b &= ~(page - 1);
				if (::madvise(reinterpret_cast<void *>(b), e - b, MADV_POPULATE_WRITE) != 0)
					return;
			}
		}
#endif
	}
};

} // namespace

nwkreader::nwkreader(const std::string &path, bool values, std::size_t most,
		     std::FILE *opened, std::string_view head)
	: values_(values), most_(most)
{
	name_ = path.empty() ? std::string("-") : path;
	if (name_ != "-") {
		f_ = opened ? opened : openfile(path.c_str(), false);
		fd_ = f_ ? fileno(f_) : -1;
	} else {
		fd_ = 0;
	}
	if (fd_ < 0) {
		std::string msg = path;
		msg += ": ";
		msg += std::strerror(errno);
		complain(msg);
	}
	buf_.resize(std::max(block, head.size()), 0, false);
	head.copy(buf_.data(), head.size());
	fill_ = head.size();
}

void textbuf::resize(std::size_t n, std::size_t keep, bool huge)
{
	if (n <= cap)
		return;
	// Past hugecopy the block grows in place: a copy would hold the old
	// and the new block at once (3 GiB for a text at its 2 GiB limit).
	if (!huge || n < 2 * hugepage || n > hugecopy) {
		void *q = std::realloc(p, n);
		if (!q)
			throw std::bad_alloc();
		p = static_cast<char *>(q);
		cap = n;
		return;
	}
	std::size_t size = (n + hugepage - 1) / hugepage * hugepage;
	void *q = std::aligned_alloc(hugepage, size);
	if (!q)
		throw std::bad_alloc();
	hugepages(q, size);
	std::memcpy(q, p, keep);
	std::free(p);
	p = static_cast<char *>(q);
	cap = size;
}

nwkreader::~nwkreader()
{
	if (f_)
		std::fclose(f_);
}

// Whether huge pages are granted on request (transparent huge pages set
// to "always" or "madvise"), asked once, when a text first grows.
bool nwkreader::hugetext()
{
	if (thp_ < 0) {
		thp_ = 0;
		int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
		if (fd >= 0) {
			char b[128] = {};
			ssize_t k = ::read(fd, b, sizeof b - 1);
			::close(fd);
			if (k > 0)
				thp_ = std::strstr(b, "[always]") || std::strstr(b, "[madvise]");
		}
	}
	return thp_ == 1;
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
		buf_.resize(buf_.size() * 2, fill_, hugetext());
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
			complain(name_ + ": read error: " + std::strerror(errno));
	}
}

bool nwkreader::next(gtree &t)
{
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
			t.name = name_;
			t.index = ntrees_ + 1;
			t.failtree("its text is longer than " +
				   (most_ % (std::size_t(1) << 30) ? std::to_string(most_) + " bytes"
								   : std::to_string(most_ >> 30) + " GiB"));
		}
		if (found || !more())
			break;
	}
	if (!found) {
		// Only blanks and comments left: the end.  Anything else is a
		// tree without its ';', which the parse reports.
		const char *b = buf_.data() + base_;
		std::size_t n = fill_ - base_, i = 0;
		for (; i < n; i++) {
			if (b[i] == '[') {
				const void *e = std::memchr(b + i, ']', n - i);
				if (!e)
					break;
				i = static_cast<std::size_t>(static_cast<const char *>(e) - b);
			} else if (kind(b[i]) != blank && kind(b[i]) != linebrk) {
				break;
			}
		}
		if (i == n) {
			if (ntrees_ == 0)
				complain(name_ + ": no tree in the input");
			return false;
		}
		// The scans stop at a ';' after the text, as after a whole tree.
		if (fill_ == buf_.size())
			buf_.resize(fill_ + 1, fill_, false);
		buf_[fill_] = ';';
		parse(t, n);
		t.failat(n, "the input ends inside a tree");
	}
	parse(t, s + 1);
	settle(t);
	advance(s + 1);
	ntrees_++;
	return true;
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

// Out of line, so that the scanning loops stay small.
[[noreturn]] [[gnu::noinline]] void failparse(const gtree &t, std::size_t at, const char *msg)
{
	t.failat(at, msg);
}

void nwkreader::parse(gtree &t, std::size_t n)
{
	const char *s = buf_.data() + base_;
	t.clear();
	t.name = name_;
	t.index = ntrees_ + 1;
	t.line = line_;
	t.col = col_;
	t.text = std::string_view(s, n);
	// Every node but the first follows a '(' or a ',': room for them all
	// at once, written in place (the arrays are cut to size at the end).
	std::size_t most = 1 + nodemarks(s, n);
	for (auto *a : {&t.par, &t.sib, &t.lab, &t.len, &t.leaves})
		a->resize(most);
	if (values_) {
		t.lv.resize(most);
		t.down.resize(most);
	}
	// Not the leaves: how many of the room they fill is not known.
	std::vector<prefault::span> arrays = {{t.par.data(), 4}, {t.sib.data(), 4},
					      {t.lab.data(), 4}, {t.len.data(), 4}};
	if (values_) {
		arrays.push_back({t.lv.data(), 8});
		arrays.push_back({t.down.data(), 8});
	}
	prefault pf(std::move(arrays), most);
	nid *par = t.par.data(), *sib = t.sib.data();
	std::uint32_t *lab = t.lab.data(), *len = t.len.data();
	nid *leaves = t.leaves.data();
	double *lv = values_ ? t.lv.data() : nullptr;
	double *down = values_ ? t.down.data() : nullptr;
	constexpr double ninf = -HUGE_VAL;
	nid count = 0, nleaves = 0;
	single_.clear();
	cnode_.clear();
	npend_ = 0;
	std::size_t i = 0, start = 0;

	auto fail = [&](std::size_t at, const char *msg) { failparse(t, at, msg); };
	auto atend = [&] { fail(start, "the input ends before a ';' ends the tree that starts here"); };
	// Blanks, and any comments (rare: out of line), which go to owner.
	// The text ends in ';' (or is followed by one): the scans of bytes of
	// one class need no bound.
	bool clean = true;   // no blank and no comment since the first token
	auto skip = [&](nid owner, std::uint32_t mark) __attribute__((always_inline)) {
		// Mostly nothing to skip: one test.
		if (!(kind(s[i]) & spacing) && s[i] != '[')
			return;
		clean = false;
		for (;;) {
			while (kind(s[i]) & spacing)
				i++;
			if (i >= n || s[i] != '[')
				return;
			i = comment(t, i, n, owner, mark);
		}
	};
	// A new node, a group when open (its '(' at i) or else a leaf.
	auto newnode = [&](nid parent, bool open) {
		nid v = count++;
		par[v] = parent;
		sib[v] = nonode;
		if (lv && open) {
			// An open group's lab, len and lv entries are not yet its own:
			// they hold its two longest ways down (down holds the first).
			lab[v] = len[v] = nonode;
			lv[v] = down[v] = ninf;
		} else {
			lab[v] = static_cast<std::uint32_t>(i);
			len[v] = notext;
			if (lv)
				lv[v] = down[v] = 0;
		}
		// An open node's next sibling is not known before it closes: till
		// then its entry holds its last child so far.  Against a stack of
		// its own: 22% off a ladder of 1,000,000 leaves at its midpoint, 9%
		// on a clade.
		if (parent != nonode) {
			nid last = sib[parent];
			if (last != nonode)
				sib[last] = v;
			sib[parent] = v;
		}
		if (npend_) {
			for (std::size_t k = cnode_.size() - npend_; k < cnode_.size(); k++)
				cnode_[k] = v;
			npend_ = 0;
		}
		return v;
	};
	auto label = [&](nid v) {
		lab[v] = static_cast<std::uint32_t>(i);
		if (i < n && s[i] == '\'') {
			i = quoted(t, i, n);
			return;
		}
		while (kind(s[i]) == plain)
			i++;
		if (i < n && kind(s[i]) != delim) {
			clean = false;
			i = unquotedrest(t, i, n);
		}
	};
	// Inlined, so that i stays in a register: 12% of a long tree's parse.
	auto suffix = [&](nid v) __attribute__((always_inline)) {
		skip(v, 0);
		if (i >= n || s[i] != ':')
			return;
		i++;
		skip(v, 0);
		// The usual form, digits with a point, read as it is scanned;
		// anything else through readlength.
		std::size_t j = i + (s[i] == '-' || s[i] == '+');
		std::uint64_t m = 0;
		int digits = 0, whole, frac = 0;
		auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
		if (lv) {
			for (; digit(s[j]); j++, digits++)
				m = m * 10 + static_cast<unsigned char>(s[j] - '0');
			whole = digits;
			if (s[j] == '.')
				for (j++; digit(s[j]); j++, digits++, frac++)
					m = m * 10 + static_cast<unsigned char>(s[j] - '0');
		} else {
			// Only checked: no number is made.
			std::size_t d0 = j;
			while (digit(s[j]))
				j++;
			whole = static_cast<int>(j - d0);
			if (s[j] == '.')
				for (j++; digit(s[j]); j++)
					;
			digits = static_cast<int>(j - d0) - (j - d0 > static_cast<std::size_t>(whole));
		}
		bool quick = digits > 0 && kind(s[j]) != plain && j <= n;
		if (!quick) {
			while (kind(s[j]) == plain)
				j++;
			if (j > n)
				j = n;
			if (j == i) {
				if (i >= n)
					atend();
				fail(i, "a length is missing after ':'");
			}
		}
		std::string_view text(s + i, j - i);
		if (lv) {
			if (quick && digits <= 19 && m <= (UINT64_C(1) << 53) && frac <= 22) {
				double x = static_cast<double>(m) / exact10[frac];
				lv[v] = s[i] == '-' ? -x : x;
			} else if (!readlength(text, lv[v])) {
				fail(i, "the length is not a finite decimal number");
			}
		} else if (!(quick && whole <= 300) && !islength(text)) {
			fail(i, "the length is not a finite decimal number");
		}
		len[v] = static_cast<std::uint32_t>(i);
		i = j;
		skip(v, aftermark);
	};
	// v's subtree and length are done: its way down through its branch,
	// ending at leaf end, for its parent's.  Against passes of their own,
	// 3 to 5% of a midpoint run (random tree of 1,000,000 leaves) for the
	// ways down, and 9 to 10% more for the longest path (that pass read
	// every child twice).
	auto up = [&](nid v, nid end) {
		nid p = par[v];
		if (lv && p != nonode)
			addway(down[v] + lv[v], end, down[p], lab[p], lv[p], len[p]);
	};
	auto done = [&] {
		for (auto *a : {&t.par, &t.sib, &t.lab, &t.len})
			a->resize(count);
		t.topkid = count > 1 ? 1 : nonode;
		t.leaves.resize(nleaves);
		if (lv) {
			t.lv.resize(count);
			t.down.resize(count);
			t.downready = true;
		}
	};

	skip(dropped, 0);
	clean = true;
	start = i;
	if (i < n && s[i] == ';')
		fail(i, "empty tree");
	nid cur = nonode;   // innermost open group
	for (;;) {
		// A subtree starts here.
		if (i >= n)
			atend();
		bool open = s[i] == '(';
		nid v = newnode(cur, open);
		if (open) {
			cur = v;
			i++;
			skip(pending, 0);
			continue;
		}
		leaves[nleaves++] = v;
		label(v);
		suffix(v);
		up(v, v);
		// After a subtree: ',' ')' or ';'.
		for (;;) {
			if (i >= n)
				atend();
			char c = s[i];
			if (c == ',') {
				if (cur == nonode)
					fail(i, "',' outside parentheses");
				i++;
				skip(pending, 0);
				break;
			}
			if (c == ')') {
				if (cur == nonode)
					fail(i, "')' without its '('");
				if (sib[cur] == cur + 1)
					single_.emplace_back(cur, static_cast<std::uint32_t>(i));
				sib[cur] = nonode;
				v = cur;
				cur = par[cur];
				i++;
				nid end = nonode;
				if (lv) {
					t.diam.offer(down[v], lab[v], lv[v], len[v]);
					end = lab[v];
					lv[v] = 0;
					len[v] = notext;
				}
				skip(v, 0);
				label(v);
				suffix(v);
				up(v, end);
				continue;
			}
			if (c == ';') {
				if (cur != nonode)
					fail(i, "';' before every '(' is closed");
				t.clean = clean;
				done();
				return;
			}
			if (c == ']')
				fail(i, "']' outside a comment");
			if (c == '(')
				fail(i, "'(' after a subtree (a ',' is missing)");
			t.failat(i, "unexpected " + shown(c));
		}
	}
}

// The comment at i; returns the offset after it.
std::size_t nwkreader::comment(const gtree &t, std::size_t i, std::size_t n, nid owner,
			       std::uint32_t mark)
{
	const char *s = t.text.data();
	const void *e = std::memchr(s + i, ']', n - i);
	if (!e)
		failparse(t, i, "comment not closed");
	if (owner != dropped) {
		const_cast<gtree &>(t).cmt.push_back(static_cast<std::uint32_t>(i) | mark);
		cnode_.push_back(owner);
		npend_ += owner == pending;
	}
	return static_cast<std::size_t>(static_cast<const char *>(e) - s) + 1;
}

// The quoted label at i; returns the offset after its closing quote.
std::size_t nwkreader::quoted(const gtree &t, std::size_t i, std::size_t n)
{
	const char *s = t.text.data();
	std::size_t j = i + 1;
	for (;;) {
		const void *q = std::memchr(s + j, '\'', n - j);
		if (!q)
			failparse(t, i, "quote not closed");
		j = static_cast<std::size_t>(static_cast<const char *>(q) - s) + 1;
		if (j < n && s[j] == '\'')
			j++;
		else
			break;
	}
	std::size_t k = j;
	while (k < n && (kind(s[k]) & spacing))
		k++;
	if (k < n && kind(s[k]) == plain)
		failparse(t, k, "text after a quoted label");
	return j;
}

// An unquoted label from its first blank at i: blanks inside it are kept,
// a line break inside it is refused.  Returns the offset of its end.
std::size_t nwkreader::unquotedrest(const gtree &t, std::size_t i, std::size_t n)
{
	const char *s = t.text.data();
	std::size_t brkat = SIZE_MAX;
	for (; i < n; i++) {
		unsigned char k = kind(s[i]);
		if (k == plain) {
			if (brkat != SIZE_MAX)
				failparse(t, brkat, "line break inside an unquoted label (quote the label)");
		} else if (k == delim) {
			break;
		} else if (k == linebrk && brkat == SIZE_MAX) {
			brkat = i;
		}
	}
	return i;
}

// The input's own top node: a chain of single children is dropped, a
// rooted input's two top branches become one; then the checks that need
// the whole tree, and the comments ordered by node.
void nwkreader::settle(gtree &t)
{
	const nid top = gtree::top;
	// Takes x's place below the top for x's children.
	auto absorb = [&](nid x, nid firstkid) {
		for (nid c = t.kid(x); c != nonode; c = t.sib[c])
			t.par[c] = top;
		t.par[x] = deadnode;
		t.topkid = firstkid;
	};
	while (!t.isleaf(top) && t.sib[t.kid(top)] == nonode && !t.isleaf(t.kid(top))) {
		nid x = t.kid(top);
		absorb(x, t.kid(x));
	}
	for (auto [v, off] : single_)
		if (t.live(v) && v != top)
			t.failat(off, "a node with a single child (only the top node may have one)");
	if (t.leaves.size() < 3)
		t.failtree("it has " + std::to_string(t.leaves.size()) +
			   (t.leaves.size() == 1 ? " leaf" : " leaves") +
			   ": rooting needs at least three");

	nid c1 = t.kid(top), c2 = t.sib[c1];
	if (t.sib[c2] == nonode) {
		nid m, gone;
		double l1 = t.length(c1), l2 = t.length(c2);
		bool h1 = t.len[c1] != notext, h2 = t.len[c2] != notext;
		if (!t.isleaf(c1)) {
			// c1's neighbours were c2, then its children.
			m = c2;
			gone = c1;
			t.mlab = !t.label(c1).empty() ? t.lab[c1]
				 : !t.label(c2).empty() ? t.lab[c2] : notext;
			nid k = t.kid(c1);
			absorb(c1, c2);
			t.sib[c2] = k;
		} else {
			// c2's neighbours were c1, then its children.  A leaf's
			// branch carries no label: c2's is dropped.
			m = c1;
			gone = c2;
			t.sib[c1] = t.kid(c2);
			absorb(c2, c1);
		}
		t.merged = m;
		if (h1 && h2) {
			t.mval = l1 + l2;
			if (!std::isfinite(t.mval))
				t.failtree("the lengths of the top node's two branches add up to no finite number");
			auto r = std::to_chars(t.mtext, t.mtext + sizeof t.mtext, t.mval);
			t.mn = static_cast<std::uint8_t>(r.ptr - t.mtext);
			t.msum = true;
		} else {
			t.len[m] = h1 ? t.len[c1] : t.len[c2];
			t.mval = l1 + l2;
		}
		if (values_)
			t.lv[m] = t.mval;
		for (nid &o : cnode_)
			if (o == gone)
				o = m;
	}

	if (t.cmt.empty())
		return;
	// A stable counting sort keeps each node's comments in text order.
	std::size_t nn = t.size();
	t.cbeg.assign(nn + 1, 0);
	for (nid o : cnode_)
		t.cbeg[o + 1]++;
	for (std::size_t v = 0; v < nn; v++)
		t.cbeg[v + 1] += t.cbeg[v];
	ctmp_.assign(t.cmt.size(), 0);
	std::vector<std::uint32_t> at(t.cbeg.begin(), t.cbeg.end() - 1);
	for (std::size_t k = 0; k < t.cmt.size(); k++)
		ctmp_[at[cnode_[k]]++] = t.cmt[k];
	std::copy(ctmp_.begin(), ctmp_.end(), t.cmt.begin());
}
