// Nexus reader.
//
// The file is read in blocks into one buffer that holds the text from
// the first byte not yet handed out; a command is scanned token by token
// (blanks and nested comments between them, quoted tokens whole), and
// only the words that matter are compared: BEGIN and the block's name,
// END or ENDBLOCK, and in a TREES block TRANSLATE, TREE and UTREE.  The
// rest of a command is passed over to its ';' outside quotes and
// comments.  A tree's text is found with memchr for ';', quote and '['
// (those two only up to the ';'), and in a tree a comment ends at its
// first ']', as the Newick reader takes it; the tree is handed out in
// place.  Lines and columns are
// counted only for the text handed out and, for a message, to its place.
// Linear in the input's size; count() is one such reading of a whole file
// on its own descriptor, a fault ending it without a message.
#include "formats/nexus/nexus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "formats/newick/lex.h"

namespace {

constexpr std::size_t handout = std::size_t(1) << 20;    // text kept before it is handed out
constexpr std::size_t npos = std::string_view::npos;

bool blank(int c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The bytes that end a word besides blanks: Nexus punctuation that
// matters here.  A '-' or '.' stays in a word, as in a taxon name.
// A NUL byte is none of them, though strchr would find the string's end.
bool endsword(int c)
{
	return c < 0 || blank(c) || (c != 0 && std::strchr("()[]{}',;=*\"", c) != nullptr);
}

std::string shown(int c)
{
	if (c >= 33 && c < 127)
		return std::string("'") + static_cast<char>(c) + "'";
	char b[16];
	std::snprintf(b, sizeof b, "byte 0x%02x", static_cast<unsigned>(c));
	return b;
}

constexpr std::size_t shownbytes = 24;   // a word shown in a message, at most

// What a fault throws while the file is only counted.
struct quietfault {};

} // namespace

nexreader::nexreader(halvorp::source &in) : text_(in, false) {}

// The byte at k, or -1 past the end of the input.
int nexreader::at(std::size_t k)
{
	while (k >= text_.kept())
		if (!more())
			return -1;
	return static_cast<unsigned char>(text_.at()[k]);
}

// The input's buffer, refilled; a read error is a fault of the file.
bool nexreader::more()
{
	try {
		return text_.more();
	} catch (halvorp::error &e) {
		fault(std::move(e));
	}
}

void nexreader::failat(std::size_t k, const std::string &msg)
{
	at(k);   // the place's bytes are in the buffer
	std::size_t line, col;
	text_.place(std::min(k, text_.kept()), line, col);
	fault(placeerror(name(), line, col, msg));
}

void nexreader::fault(halvorp::error e)
{
	if (quiet_)
		throw quietfault{};
	throw e;
}

long long nexreader::count(const halvorp::source &in)
{
	if (!in.whole() || !in.regular())
		return -1;
	halvorp::source all = in.all();
	nexreader r(all);
	r.quiet_ = true;
	nexpiece p;
	try {
		while (r.next(p))
			;
	} catch (const quietfault &) {
		return -1;
	}
	return static_cast<long long>(r.ntrees_);
}

// The comment at k (nested comments inside it); the offset after it.
std::size_t nexreader::comment(std::size_t k)
{
	std::size_t depth = 0, i = k;
	for (;; i++) {
		int c = at(i);
		if (c < 0)
			failat(k, "comment not closed");
		if (c == '[')
			depth++;
		else if (c == ']' && --depth == 0)
			return i + 1;
	}
}

// The comment at k as the Newick reader takes it, without nesting.
std::size_t nexreader::flatcomment(std::size_t k)
{
	for (std::size_t i = k + 1;; i++) {
		int c = at(i);
		if (c < 0)
			failat(k, "comment not closed");
		if (c == ']')
			return i + 1;
	}
}

// Blanks and comments from k; the offset after them.  With mark, the
// first comment that is a rooting comment ([&R] or [&U], any case).
std::size_t nexreader::junk(std::size_t k, std::size_t *mark)
{
	for (;;) {
		int c = at(k);
		if (blank(c)) {
			k++;
		} else if (c == '[') {
			std::size_t e = comment(k);
			if (mark && *mark == npos && e == k + 4 && at(k + 1) == '&' &&
			    ((at(k + 2) | 0x20) == 'r' || (at(k + 2) | 0x20) == 'u'))
				*mark = k;
			k = e;
		} else {
			return k;
		}
	}
}

// The quoted token at k; the offset after its closing quote.
std::size_t nexreader::quoted(std::size_t k)
{
	for (std::size_t i = k + 1;; i++) {
		int c = at(i);
		if (c < 0)
			failat(k, "quote not closed");
		if (c != '\'')
			continue;
		if (at(i + 1) != '\'')
			return i + 1;
		i++;
	}
}

// The unquoted word at k; its end (k when there is none).
std::size_t nexreader::word(std::size_t k)
{
	for (int c; !endsword(c = at(k)); k++)
		if (c == 0)
			nul(k);
	return k;
}

// The first NUL byte outside trees, comments and quotes: a damaged file,
// which a message about what the file lacks then names.
void nexreader::nul(std::size_t k)
{
	if (!nulline_)
		text_.place(k, nulline_, nulcol_);
}

// Past the rest of a command: the offset after its ';' (or the end of
// the input, where a last command may stop).
// With eq, the first '=' that a tree follows ('(' or '[' after blanks),
// or npos.
std::size_t nexreader::tosemi(std::size_t k, std::size_t *eq)
{
	for (;;) {
		int c = at(k);
		if (c < 0 || c == ';')
			return c < 0 ? k : k + 1;
		if (c == '[') {
			k = comment(k);
		} else if (c == '\'') {
			k = quoted(k);
		} else {
			if (c == 0)
				nul(k);
			if (c == '=' && eq && *eq == npos) {
				std::size_t j = k + 1;
				while (blank(at(j)))
					j++;
				if (at(j) == '(' || at(j) == '[')
					*eq = k;
			}
			k++;
		}
	}
}

// The tree's text from k: the offset of the ';' that ends it.  Each scan
// for a quote or a '[' stops at the next ';', so that a tree costs its
// own length however much text the buffer holds after it: scanning to
// the buffer's end cost 15% of a run over 10,000 trees of 100 leaves.
std::size_t nexreader::treetext(std::size_t k)
{
	std::size_t start = k;
	for (;;) {
		const char *b = text_.at();
		std::size_t n = text_.kept();
		auto find = [&](char c, std::size_t to) {
			const void *e = k < to ? std::memchr(b + k, c, to - k) : nullptr;
			return e ? static_cast<std::size_t>(static_cast<const char *>(e) - b) : to;
		};
		std::size_t e = find(';', n), q = find('\'', e), c = find('[', q);
		if (q < e || c < e) {
			// through the quoted label or the comment, reading on if need be;
			// in a tree a comment ends at its first ']', as the Newick
			// reader takes it, so that both find the same ';'
			k = c < q ? flatcomment(c) : quoted(q);
			continue;
		}
		if (e < n)
			return e;
		k = n;
		if (at(k) < 0)
			failat(start, "the input ends before a ';' ends the tree that starts here");
	}
}

std::string nexreader::tokenvalue(std::size_t b, std::size_t e)
{
	at(e);
	return unquote(std::string_view(text_.at() + b, e - b));
}

// The word from b to e as a message shows it: quoted, bytes outside
// printable ASCII as \xHH, a long word cut.
std::string nexreader::shownword(std::size_t b, std::size_t e)
{
	std::string s = "\"";
	for (std::size_t i = b; i < e && i < b + shownbytes; i++) {
		int c = at(i);
		char x[16];
		std::snprintf(x, sizeof x, "\\x%02x", static_cast<unsigned>(c) & 0xff);
		s += c >= 32 && c < 127 && c != '"' && c != '\\' ? std::string(1, static_cast<char>(c)) : x;
	}
	return s + (e - b > shownbytes ? "...\"" : "\"");
}

bool nexreader::is(std::size_t b, std::size_t e, std::string_view w)
{
	if (e - b != w.size())
		return false;
	for (std::size_t i = 0; i < w.size(); i++)
		if ((at(b + i) | 0x20) != w[i])
			return false;
	return true;
}

// The pairs of a TRANSLATE command from k, after its word; end: after
// its ';'.  Each token once.
void nexreader::translate(std::size_t k, std::size_t &end)
{
	table_.clear();
	std::vector<std::size_t> at_;
	k = junk(k);
	auto token = [&](std::size_t b) {
		std::size_t e = at(b) == '\'' ? quoted(b) : word(b);
		if (e == b)
			failat(b, at(b) < 0 ? "the input ends inside TRANSLATE"
					    : "a TRANSLATE entry is a token and a taxon name, not " +
						      shown(at(b)));
		return e;
	};
	while (at(k) != ';') {
		std::size_t tb = k, te = token(k);
		std::size_t nb = junk(te), ne = token(nb);
		table_.emplace_back(tokenvalue(tb, te), std::string(text_.at() + nb, ne - nb));
		at_.push_back(tb);
		k = junk(ne);
		int c = at(k);
		if (c == ',')
			k = junk(k + 1);
		else if (c != ';')
			failat(k, c < 0 ? "the input ends inside TRANSLATE"
					: "',' or ';' must follow a TRANSLATE entry, not " + shown(c));
	}
	end = k + 1;
	// Sorted by token for the lookups, the first of a token twice told.
	std::vector<std::size_t> order(table_.size());
	for (std::size_t i = 0; i < order.size(); i++)
		order[i] = i;
	std::stable_sort(order.begin(), order.end(),
			 [&](std::size_t a, std::size_t b) { return table_[a].first < table_[b].first; });
	nametable sorted;
	sorted.reserve(table_.size());
	for (std::size_t i = 0; i < order.size(); i++) {
		if (i > 0 && table_[order[i]].first == sorted.back().first)
			failat(at_[order[i]], "TRANSLATE gives the token " + table_[order[i]].first +
							" twice");
		sorted.push_back(std::move(table_[order[i]]));
	}
	table_ = std::move(sorted);
}

bool nexreader::next(nexpiece &p)
{
	p = nexpiece{};
	std::size_t k = 0;
	if (!started_) {
		started_ = true;
		if (at(0) == 0xef && at(1) == 0xbb && at(2) == 0xbf)
			k = 3;
		while (blank(at(k)))
			k++;
		std::size_t e = word(k);
		if (e - k > 6 && is(k, k + 6, "#nexus"))
			failat(k, "not a Nexus file: its first word is " + shownword(k, e) +
					  ", not #NEXUS");
		if (!is(k, e, "#nexus"))
			failat(k, "not a Nexus file: it does not start with #NEXUS");
		k = e;
	} else if (pending_) {
		// The tree's text, now written, gives way to its ';'.
		text_.advance(resume_);
		pending_ = false;
	}
	for (;;) {
		// A command starts here: its first word says what it is.
		if (k >= handout) {
			p.text = std::string_view(text_.at(), k);
			resume_ = k;
			pending_ = true;
			return true;
		}
		k = junk(k);
		int c = at(k);
		if (c < 0)
			break;
		std::size_t b = k, e = word(k);
		// A command passed over to its ';'.  In a TREES block, one that
		// holds a tree is a tree statement whose first word was damaged
		// or mistyped: passed over, its tree would be lost unrooted.
		auto passover = [&](std::size_t from) {
			std::size_t eq = npos;
			k = tosemi(from, in_ == where::trees ? &eq : nullptr);
			if (eq != npos)
				failat(b, "a command that starts with " + (e > b ? shownword(b, e) : shown(c)) +
						  " holds a tree: a tree statement starts with TREE or UTREE");
		};
		if (e == b) {
			// A stray ';' or mark: passed over with the command it ends.
			if (c == ';')
				k++;
			else
				passover(k);
			continue;
		}
		if (in_ == where::top) {
			if (!is(b, e, "begin")) {
				k = tosemi(e);
				continue;
			}
			std::size_t nb = junk(e), ne = word(nb);
			if (ne == nb)
				failat(nb, "BEGIN needs the block's name");
			in_ = is(nb, ne, "trees") ? where::trees : where::other;
			if (in_ == where::trees) {
				blocks_++;
				table_.clear();
			}
			k = junk(ne);
			if (at(k) != ';')
				failat(k, "';' must follow BEGIN and the block's name");
			k++;
			continue;
		}
		if (is(b, e, "end") || is(b, e, "endblock")) {
			k = junk(e);
			if (at(k) != ';')
				failat(k, "';' must follow END");
			k++;
			in_ = where::top;
			continue;
		}
		if (in_ == where::trees && is(b, e, "translate")) {
			translate(e, k);
			continue;
		}
		if (in_ != where::trees || !(is(b, e, "tree") || is(b, e, "utree"))) {
			passover(e);
			continue;
		}
		// TREE [*] name = [comments] newick;
		k = junk(e);
		if (at(k) == '*')
			k = junk(k + 1);
		std::size_t nb = k, ne = at(k) == '\'' ? quoted(k) : word(k);
		if (ne == k)
			failat(k, "a tree statement needs the tree's name");
		k = junk(ne);
		if (at(k) != '=')
			failat(k, "'=' must follow the tree's name");
		std::size_t mark = npos;
		k = junk(k + 1, &mark);
		std::size_t semi = treetext(k);
		ntrees_++;
		p.text = std::string_view(text_.at(), k);
		p.stmt = b;
		p.name = nb;
		p.namelen = ne - nb;
		p.mark = mark;
		p.tree = text_.at() + k;
		p.n = semi + 1 - k;
		text_.place(k, p.line, p.col);
		p.index = ntrees_;
		resume_ = semi;
		pending_ = true;
		return true;
	}
	if (ntrees_ == 0) {
		std::string why = blocks_ ? "the TREES block holds no tree"
					  : "no TREES block: the Nexus file holds no tree";
		if (nulline_)
			fault(placeerror(name(), nulline_, nulcol_, "a NUL byte, and " + why));
		fault(inputerror(name(), why));
	}
	p.text = std::string_view(text_.at(), text_.kept());
	return false;
}
