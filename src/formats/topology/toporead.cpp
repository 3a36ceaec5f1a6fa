// Topology file reader.
//
// Both passes run the same code over the same rules, so every structural
// fault is reported by the pre-scan, before any table is made from the
// file's sizes; the full read adds the 500-leaf and 100-character limits
// and stores the values.  The file is read once, in blocks, from the
// caller's stream by the pre-scan, which keeps a copy of each block for
// the full read: linear in the file's size, and at most 1 MiB of one line
// is held.
#include "formats/topology/toporead.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "topology/tree/tree.h"

namespace {

// More than any file of 500 leaves holds (its lines are short).
constexpr std::size_t keepsize = 1 << 20;

// space, \t, \n, \v, \f, \r
bool isws(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isdigit(char c)
{
	return static_cast<unsigned char>(c - '0') <= 9;
}

void skipws(scanner &s)
{
	const char *p = s.p;
	while (isws(*p))
		p++;
	s.p = p;
}

// Digits, a point and digits with no exponent, at most 2^24 in units of
// the last digit and at most ten decimals: the value is the quotient of
// two floats held exactly, and one division rounds it correctly, as
// strtof would.  d is the first digit or point, past any '-'.
// Saves 13% of a whole run at 500 leaves against strtof.
bool shortdecimal(scanner &s, const char *d, float &v)
{
	static const float pow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
				      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
	const std::uint32_t lim = 1u << 24;
	std::uint32_t w = 0;
	int ndig = 0;
	const char *p = d;
	for (; isdigit(*p) && w <= lim; p++, ndig++)
		w = w * 10 + static_cast<unsigned>(*p - '0');
	const char *point = p;
	if (*p == '.')
		for (p++; isdigit(*p) && w <= lim; p++, ndig++)
			w = w * 10 + static_cast<unsigned>(*p - '0');
	int nfrac = *point == '.' ? static_cast<int>(p - point - 1) : 0;
	if (ndig == 0 || nfrac > 10 || w > lim)
		return false;
	if (isdigit(*p) || *p == 'e' || *p == 'E')
		return false;
	float f = static_cast<float>(w) / pow10[nfrac];
	v = d != s.p ? -f : f;
	s.p = p;
	return true;
}

int saturate(long long v)
{
	return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// What one pass reads of the first line.
struct first {
	int count = 0;        // token 3 as a number
	bool rate = false;    // token 3 is "ratetest"
};

// The end of a whole line: CR LF reads as LF; 2 for a blank line, else 0.
int lineend(std::span<char> &line)
{
	std::size_t n = line.size();
	if (n >= 2 && line[n - 2] == '\r') {
		line[n - 2] = '\n';
		line = line.first(n - 1);
	}
	std::size_t i = 0;
	while (line[i] == ' ')
		i++;
	return i == line.size() - 1 ? 2 : 0;
}

// rdline where the line lies whole in the block read last, the common
// case, inlined into the passes; anything else goes to rdline itself.
// Saves 2% of a whole run at 500 leaves.
[[gnu::always_inline]] inline int nextline(lines &in, std::span<char> &line)
{
	if (in.at < in.end) {
		char *p = in.buf + in.at;
		if (auto nl = static_cast<char *>(std::memchr(p, '\n', in.end - in.at))) {
			auto n = static_cast<std::size_t>(nl - p) + 1;
			in.at += n;
			line = {p, n};
			return lineend(line);
		}
	}
	return rdline(in, line);
}

// Where the next line starts in the kept text: the block read last is its
// tail.
std::size_t keptat(const lines &in)
{
	return in.kept->size() - (in.end - in.at);
}

// The bytes that the line just read took from the stream (CR LF counts
// two, though it reads as LF).
std::size_t rawlen(const lines &in, std::span<char> line)
{
	if (line.data() == in.spill.data())
		return in.spill.size();
	return static_cast<std::size_t>(in.buf + in.at - line.data());
}

// The next line that is not blank.  The pre-scan drops the blank lines
// skipped here from the kept text, a block's worth at a time, so that any
// number of them costs no memory.
int filledline(lines &in, std::span<char> &line)
{
	int r = nextline(in, line);
	if (r != 2)
		return r;
	std::size_t from = 0, to = 0;
	if (in.kept) {
		to = keptat(in);
		from = to - rawlen(in, line);
	}
	while ((r = nextline(in, line)) == 2) {
		if (!in.kept)
			continue;
		to = keptat(in);
		if (to - from >= rdblock) {
			in.kept->erase(from, to - from);
			to = from;
		}
	}
	if (to != from)
		in.kept->erase(from, to - from);
	return r;
}

first readfirst(toporun &r, lines &fp, bool full)
{
	std::span<char> line;
	int got = filledline(fp, line);
	if (got == 1)
		fail("first line read error\n");
	if (got == 3)
		fail("first line invalid format\n");

	std::string kind, tok3, tok4;
	first f;
	scanner s = scanof(line);
	if (scanint(s, r.nseq) && scanword(s, kind))
		scanword(s, tok3);
	kind.clear();
	s = scanof(line);
	if (scanint(s, r.nseq) && scanword(s, kind) && scanint(s, f.count))
		scanword(s, tok4);

	if (kind != "sequences" && kind != "populations" &&
	    kind != "individuals" && kind != "otus")
		fail("first line invalid format\n");
	if (r.nseq < 3)
		fail("too few sequences\n");
	if (full && r.nseq > 500)
		fail("too many sequences\n");
	bool boot = tok4 == "bootstraping";
	if (boot)
		r.bstflg = 1;
	if (tok4 == "tie" || tok4 == "ties") {
		r.bstflg = 4;
		r.ntietree = f.count;
	}
	if (tok3 == "ratetest") {
		r.bstflg = 3;
		f.rate = true;
	}
	if (boot && f.count <= 0)
		fail("invalid bootstrap count %d\n", f.count);
	return f;
}

void readnames(toporun &r, lines &fp, bool full)
{
	std::span<char> line;
	std::string name;
	for (int i = 1; i <= r.nseq; i++) {
		int got = nextline(fp, line);
		if (got == 1 || got == 2)
			r.out.message("sequence names read error\n");
		int num;
		rdname(line, num, name);
		if (num != i)
			fail("sequence number read error %d %d\n", num, i);
		int len = static_cast<int>(std::min<std::size_t>(name.size(), INT_MAX));
		// Too long a line is too long a name, in either pass.
		if (got == 3)
			fail("sequence name too long %s\n", name.c_str());
		if (!full) {
			r.maxnamelen = std::max(r.maxnamelen, len);
			continue;
		}
		if (len > 100)
			fail("sequence name too long %s\n", name.c_str());
		// The rows were sized by the pre-scan; a file that changed since
		// must not write past them.
		if (len > r.maxnamelen)
			fail("format error\n");
		std::memcpy(r.seqname[static_cast<std::size_t>(i) - 1].data(), name.c_str(), name.size() + 1);
	}
}

// The support figure of a confidence-form float: truncated toward zero.
int truncsup(float v)
{
	if (std::isnan(v))
		return -1;
	if (v >= 2147483648.0f)
		return INT_MAX;
	if (v <= -2147483648.0f)
		return INT_MIN;
	return static_cast<int>(v);
}

// Scans a branch line by the mode bstflg into a, b, len and sup (the
// pre-scan not into sup).  Returns false when a, "and", b or the
// length does not convert.
bool scanbranch(int bstflg, std::span<char> line, int &a, int &b, float &len, int &sup,
		int count, bool full)
{
	if (bstflg == 2 || bstflg == 3)
		chkconf(line);
	scanner s = scanof(line);
	if (!(scanint(s, a) && scanlit(s, "and") && scanint(s, b)))
		return false;
	if (!scanfloat(s, len))
		return false;
	if (!full)
		return true;
	int c;
	switch (bstflg) {
	case 1:
		// count is above 0 whenever the first line chose this mode.
		sup = scanint(s, c) && count > 0 ? saturate(c * 100LL / count) : -1;
		break;
	case 4:
		sup = scanint(s, c) ? c : -1;
		break;
	case 2:
	case 3: {
		std::string w4, w5;
		if (scanword(s, w4))
			scanword(s, w5);
		if (std::ranges::count(w5, '-') >= 2) {
			sup = -1;
			break;
		}
		// Scanned again from the start, the fourth and fifth as numbers.
		float f4, f5;
		s = scanof(line);
		scanint(s, a);
		scanlit(s, "and");
		scanint(s, b);
		scanfloat(s, len);
		sup = scanfloat(s, f4) && scanfloat(s, f5) ? truncsup(f5) : -1;
		break;
	}
	default:
		sup = 0;
	}
	return true;
}

void readbranches(toporun &r, lines &fp, bool full, imat *brpair, int count)
{
	std::span<char> line;
	long long nbranch = 2LL * r.nseq - 3;
	long long maxnode = 2LL * r.nseq - 2;
	for (long long k = 0; k < nbranch; k++) {
		int got = filledline(fp, line);
		if (got == 1 || got == 3)
			fail("format error\n");
		if (k == 0 && std::memchr(line.data(), '%', line.size()))
			r.bstflg = 2;
		int a, b, sup = 0;
		float len = 0;
		if (!scanbranch(r.bstflg, line, a, b, len, sup, count, full))
			fail("format error\n");
		for (int x : {a, b})
			if (x < 1 || x > maxnode)
				fail("invalid node number %d\n", x);
		if (!full)
			continue;
		auto row = (*brpair)[static_cast<std::size_t>(k)];
		row[0] = a;
		row[1] = b;
		r.brlen[static_cast<std::size_t>(k)] = len;
		r.brsup[static_cast<std::size_t>(k)] = sup;
	}
}

} // namespace

scanner scanof(std::span<char> line)
{
	// Scanned again, the line already ends in its NUL.
	assert(!line.empty() && (isws(line.back()) || !line.back()));
	line.back() = '\0';
	return {line.data()};
}

scanner scanof(const std::string &line)
{
	return {line.c_str()};
}

bool scanint(scanner &s, int &v)
{
	skipws(s);
	const char *p = s.p;
	bool neg = *p == '-';
	if (*p == '+' || *p == '-')
		p++;
	if (!isdigit(*p))
		return false;
	long long y = 0;
	for (; isdigit(*p); p++)
		if (y <= INT_MAX)
			y = y * 10 + (*p - '0');
	s.p = p;
	v = saturate(neg ? -y : y);
	return true;
}

bool scanfloat(scanner &s, float &v)
{
	skipws(s);
	// "0x" after the sign is hex, for strtof
	const char *d = s.p + (*s.p == '-');
	if (!(d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) && shortdecimal(s, d, v))
		return true;
	char *e;
	float f = std::strtof(s.p, &e);
	if (e == s.p)
		return false;
	s.p = e;
	v = f;
	return true;
}

bool scanword(scanner &s, std::string &w)
{
	skipws(s);
	if (!*s.p)
		return false;
	const char *b = s.p;
	while (*s.p && !isws(*s.p))
		s.p++;
	w.assign(b, s.p);
	return true;
}

bool scanlit(scanner &s, const char *lit)
{
	skipws(s);
	for (; *lit; lit++, s.p++)
		if (*s.p != *lit)
			return false;
	return true;
}

bool strint(const char *text, int &v)
{
	scanner s = {text};
	return scanint(s, v);
}

namespace {

// The next block of the stream; false at its end, or for a text.
bool refill(lines &in)
{
	if (!in.src)
		return false;
	if (!in.block)
		in.block.reset(new char[rdblock]);
	in.buf = in.block.get();
	in.at = 0;
	in.end = in.src->read(in.buf, rdblock);
	if (in.kept)
		in.kept->append(in.buf, in.end);
	return in.end > 0;
}

} // namespace

std::size_t textin::read(char *buf, std::size_t n)
{
	n = std::min(n, text.size());
	text.copy(buf, n);
	text.remove_prefix(n);
	return n;
}

// The stream is read in blocks and each line found in the block with
// memchr: a few instructions a byte, NUL bytes included.  A line is
// copied only when it runs across the end of a block.
int rdline(lines &in, std::span<char> &line)
{
	in.spill.clear();
	bool spilled = false;
	for (;;) {
		if (in.at == in.end && !refill(in)) {
			line = in.spill;
			return 1;
		}
		char *p = in.buf + in.at;
		std::size_t left = in.end - in.at;
		auto nl = static_cast<char *>(std::memchr(p, '\n', left));
		std::size_t n = nl ? static_cast<std::size_t>(nl - p) + 1 : left;
		in.at += n;
		if (nl && !spilled) {
			line = {p, n};
			break;
		}
		if (in.spill.size() + n > maxline) {
			in.spill.append(p, maxline - in.spill.size());
			line = in.spill;
			return 3;
		}
		in.spill.append(p, n);
		spilled = true;
		if (nl) {
			line = in.spill;
			break;
		}
	}
	return lineend(line);
}

int rdline(lines &in, std::string &line)
{
	std::span<char> v;
	int r = rdline(in, v);
	line.assign(v.data(), v.size());
	return r;
}

int rdname(std::span<const char> line, int &num, std::string &name)
{
	name.clear();
	num = -1;
	const char *p = line.data();
	const char *end = p + line.size();
	const char *i = p;
	while (i < end && *i == ' ')
		i++;
	// The field up to the next space, its value had as "%d" has it.
	const char *j = i;
	bool digits = true;
	long long x = 0;
	for (; j < end && *j != ' '; j++) {
		digits = digits && isdigit(*j);
		if (digits && x <= INT_MAX)
			x = x * 10 + (*j - '0');
	}
	if (i == end || j == end || !digits)
		return -1;
	num = saturate(x);

	// The name: after the spaces that follow the field, up to the
	// newline or the first NUL, without its trailing spaces.
	const char *stop = end;
	if (stop > j && stop[-1] == '\n')
		stop--;
	if (const void *nul = std::memchr(j, '\0', line.size() - static_cast<std::size_t>(j - p)))
		stop = std::min(stop, static_cast<const char *>(nul));
	const char *b = j;
	while (b < end && *b == ' ')
		b++;
	if (b == end || b >= stop)
		return 0;
	while (stop > b && stop[-1] == ' ')
		stop--;
	name.assign(b, stop);
	return 0;
}

void chkconf(std::span<char> line)
{
	int count = 0;
	for (char &c : line) {
		if (c == '%')
			count++;
		auto v = static_cast<signed char>(c);
		if (v < 38 || v > 126)
			c = ' ';
	}
	if (count != 1) {
		// Its own NULs are spaces by now: all of it is printed.
		fail("invalid format in input file confidence level is assumed %d\n%.*s\n", count,
		     static_cast<int>(line.size()), line.data());
	}
}

std::string scantopo(toporun &r, topoin &src)
{
	std::string kept;
	// A file's size, as far as a valid file goes, spares the copies of
	// growing the text.  Saves 3% of a whole run at 500 leaves.
	if (std::size_t size = src.size())
		kept.reserve(std::min(size, keepsize));
	lines in{src};
	in.kept = &kept;
	if (refill(in) && in.end >= 3 && !std::memcmp(in.buf, "\xef\xbb\xbf", 3)) {
		in.at = 3;
		kept.erase(0, 3);
	}
	r.maxnamelen = -1;
	first f = readfirst(r, in, false);
	// The full read refuses such a file at its first line.
	if (r.nseq > 500) {
		kept.resize(keptat(in));
		in.kept = nullptr;
	}
	readnames(r, in, false);
	readbranches(r, in, false, nullptr, f.count);
	return kept;
}

void maketables(toporun &r)
{
	long long n = r.nseq;
	mkvec(r.outgroup, r.noutgroup ? r.noutgroup : 2, "integer");
	mkvec(r.brlen, 2 * n - 2, "double");
	mkvec(r.nodes, 2 * n - 2, "integer");
	mkvec(r.cladenode, n - 2, "integer");
	r.cladebits = cmatrix(n - 2, (n - 1) / 8 + 1);
	r.seqname = cmatrix(n, r.maxnamelen + 1LL);
	mkvec(r.brsup, 2 * n - 3, "integer");
}

void readtopo(toporun &r, std::string &text)
{
	int scanned = r.nseq;
	imat brpair = imatrix(2LL * r.nseq - 3);
	std::fill(r.seqname.cells.begin(), r.seqname.cells.end(), 0);
	lines in{text};
	first f = readfirst(r, in, true);
	if (r.nseq != scanned)
		fail("format error\n");
	r.nboot = f.count;
	readnames(r, in, true);
	readbranches(r, in, true, &brpair, f.count);
	buildtree(r, brpair);
	checktree(r);
	if (f.rate)
		r.bstflg = 3;
}

namespace {

// Makes rows x len entries: the row table first, then the rows' block.
// Returns false when the block cannot be had (the row table ends the run).
template <class T>
bool mkmatrix(matrix<T> &m, long long rows, long long len, const std::string &step1)
{
	m.clear();
	if (rows <= 0)
		return true;
	auto n = static_cast<std::size_t>(rows);
	auto l = static_cast<std::size_t>(len < 0 ? 0 : len);
	try {
		m.rows.resize(n);
	} catch (const std::exception &) {
		nomem(step1);
	}
	try {
		m.cells.resize(n * l);
	} catch (const std::exception &) {
		return false;
	}
	m.len = l;
	for (std::size_t i = 0; i < n; i++)
		m.rows[i] = m.cells.data() + i * l;
	return true;
}

} // namespace

imat imatrix(long long rows)
{
	imat m;
	if (!mkmatrix(m, rows, 2, "step1 integer matrix " + std::to_string(rows) + " 2\n"))
		nomem("step2(i=0) integer matrix " + std::to_string(rows) + " 2\n");
	return m;
}

cmat cmatrix(long long rows, long long len)
{
	cmat m;
	if (!mkmatrix(m, rows, len,
		      "step1 char matrix " + std::to_string(rows) + " " + std::to_string(len) + "\n"))
		nomem("");
	return m;
}
