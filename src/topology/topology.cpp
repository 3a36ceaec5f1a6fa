// Topology file reader.
//
// Both passes run the same code over the same rules, so every structural
// fault is reported by the pre-scan, before any table is made from the
// file's sizes; the full read adds the 500-leaf and 100-character limits
// and stores the values.  Each pass reads the file once, in blocks: linear
// in the file's size.
#include "topology/topology.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tree/tree.h"

namespace {

// space, \t, \n, \v, \f, \r
bool isws(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

void skipws(scanner &s)
{
	while (s.p < s.end && isws(*s.p))
		s.p++;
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

[[noreturn]] void fail(const char *msg)
{
	std::fputs(msg, stdout);
	die(1);
}

first readfirst(lines &fp, bool full)
{
	std::string line;
	int r;
	while ((r = rdline(fp, line)) == 2)
		;
	if (r == 1)
		fail("first line read error\n");

	std::string kind, tok3, tok4;
	first f;
	scanner s = scanof(line);
	if (scanint(s, nseq) && scanword(s, kind))
		scanword(s, tok3);
	kind.clear();
	s = scanof(line);
	if (scanint(s, nseq) && scanword(s, kind) && scanint(s, f.count))
		scanword(s, tok4);

	if (kind != "sequences" && kind != "populations" &&
	    kind != "individuals" && kind != "otus")
		fail("first line invalid format\n");
	if (nseq < 3)
		fail("too few sequences\n");
	if (full && nseq > 500)
		fail("too many sequences\n");
	bool boot = tok4 == "bootstraping";
	if (boot)
		bstflg = 1;
	if (tok4 == "tie" || tok4 == "ties") {
		bstflg = 4;
		ntietree = f.count;
	}
	if (tok3 == "ratetest") {
		bstflg = 3;
		f.rate = true;
	}
	if (boot && f.count <= 0) {
		std::printf("invalid bootstrap count %d\n", f.count);
		die(1);
	}
	return f;
}

void readnames(lines &fp, bool full)
{
	std::string line, name;
	for (int i = 1; i <= nseq; i++) {
		if (rdline(fp, line) != 0)
			std::fputs("sequence names read error\n", stdout);
		int num;
		rdname(line, num, name);
		if (num != i) {
			std::printf("sequence number read error %d %d\n", num, i);
			die(1);
		}
		int len = static_cast<int>(std::min<std::size_t>(name.size(), INT_MAX));
		if (!full) {
			maxnamelen = std::max(maxnamelen, len);
			continue;
		}
		if (len > 100) {
			std::printf("sequence name too long %s\n", name.c_str());
			die(1);
		}
		// The rows were sized by the pre-scan; a file that changed since
		// must not write past them.
		if (len > maxnamelen)
			fail("format error\n");
		std::memcpy(seqname[i - 1].data(), name.c_str(), name.size() + 1);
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

// Scans a branch line by the current mode into a, b, len and sup (the
// pre-scan only into a and b).  Returns false when a, "and", b or the
// length does not convert.
bool scanbranch(std::string &line, int &a, int &b, float &len, int &sup,
		int count, bool full)
{
	if (bstflg == 2 || bstflg == 3)
		chkconf(line);
	scanner s = scanof(line);
	if (!(scanint(s, a) && scanlit(s, "and") && scanint(s, b)))
		return false;
	if (!full)
		return floatahead(s);
	if (!scanfloat(s, len))
		return false;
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
		if (std::count(w5.begin(), w5.end(), '-') >= 2) {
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

void readbranches(lines &fp, bool full, imat *brpair, int count)
{
	std::string line;
	long long nbranch = 2LL * nseq - 3;
	long long maxnode = 2LL * nseq - 2;
	for (long long k = 0; k < nbranch; k++) {
		int r;
		while ((r = rdline(fp, line)) == 2)
			;
		if (r == 1)
			fail("format error\n");
		if (k == 0 && line.find('%') != std::string::npos)
			bstflg = 2;
		int a, b, sup;
		float len;
		if (!scanbranch(line, a, b, len, sup, count, full))
			fail("format error\n");
		for (int x : {a, b})
			if (x < 1 || x > maxnode) {
				std::printf("invalid node number %d\n", x);
				die(1);
			}
		if (!full)
			continue;
		auto row = (*brpair)[static_cast<std::size_t>(k)];
		row[0] = a;
		row[1] = b;
		brlen[static_cast<std::size_t>(k)] = len;
		brsup[static_cast<std::size_t>(k)] = sup;
	}
}

} // namespace

scanner scanof(const std::string &line)
{
	const char *p = line.c_str();
	return {p, p + std::strlen(p)};
}

bool scanint(scanner &s, int &v)
{
	skipws(s);
	const char *p = s.p;
	bool neg = false;
	if (p < s.end && (*p == '+' || *p == '-'))
		neg = *p++ == '-';
	if (p == s.end || *p < '0' || *p > '9')
		return false;
	long long x = 0;
	for (; p < s.end && *p >= '0' && *p <= '9'; p++)
		if (x <= INT_MAX)
			x = x * 10 + (*p - '0');
	s.p = p;
	v = saturate(neg ? -x : x);
	return true;
}

bool scanfloat(scanner &s, float &v)
{
	skipws(s);
	if (s.p == s.end)
		return false;
	// A plain decimal number reads the same through from_chars, correctly
	// rounded like strtof but without its arbitrary-precision work.  Signs
	// other than '-', hex, inf, nan and values out of range go to strtof.
	const char *d = s.p + (*s.p == '-');
	if (d < s.end && ((*d >= '0' && *d <= '9') || *d == '.') &&
	    !(d + 1 < s.end && d[0] == '0' && (d[1] == 'x' || d[1] == 'X'))) {
		float f;
		auto r = std::from_chars(s.p, s.end, f);
		if (r.ec == std::errc{}) {
			s.p = r.ptr;
			v = f;
			return true;
		}
	}
	// The text ends at a NUL byte (the line's or the one that ends it), so
	// strtof cannot read past the scanner's end.
	char *e;
	float f = std::strtof(s.p, &e);
	if (e == s.p)
		return false;
	s.p = e;
	v = f;
	return true;
}

// A sign, then a digit, a point and a digit, or inf or nan in any case.
bool floatahead(scanner s)
{
	skipws(s);
	const char *p = s.p;
	if (p < s.end && (*p == '+' || *p == '-'))
		p++;
	auto digit = [&](const char *q) { return q < s.end && *q >= '0' && *q <= '9'; };
	auto word = [&](const char *w) {
		for (const char *q = p; *w; w++, q++)
			if (q == s.end || (*q | 0x20) != *w)
				return false;
		return true;
	};
	return digit(p) || (p < s.end && *p == '.' && digit(p + 1)) || word("inf") ||
	       word("nan");
}

bool scanword(scanner &s, std::string &w)
{
	skipws(s);
	if (s.p == s.end)
		return false;
	const char *b = s.p;
	while (s.p < s.end && !isws(*s.p))
		s.p++;
	w.assign(b, s.p);
	return true;
}

bool scanlit(scanner &s, const char *lit)
{
	skipws(s);
	for (; *lit; lit++, s.p++)
		if (s.p == s.end || *s.p != *lit)
			return false;
	return true;
}

bool strint(const char *text, int &v)
{
	scanner s = {text, text + std::strlen(text)};
	return scanint(s, v);
}

// The stream is read in blocks and each line cut out of the block with
// memchr: a few instructions a byte, NUL bytes included.
int rdline(lines &in, std::string &line)
{
	line.clear();
	for (;;) {
		const std::size_t block = 1 << 16;
		if (in.at == in.end) {
			if (!in.buf)
				in.buf.reset(new char[block]);
			in.at = 0;
			in.end = std::fread(in.buf.get(), 1, block, in.fp);
			if (in.end == 0)
				return 1;
		}
		const char *p = in.buf.get() + in.at;
		std::size_t left = in.end - in.at;
		auto nl = static_cast<const char *>(std::memchr(p, '\n', left));
		std::size_t n = nl ? static_cast<std::size_t>(nl - p) + 1 : left;
		line.append(p, n);
		in.at += n;
		if (nl)
			break;
	}
	std::size_t n = line.size();
	if (n >= 2 && line[n - 2] == '\r')
		line.erase(n - 2, 1);
	return line.find_first_not_of(' ') == line.size() - 1 ? 2 : 0;
}

int rdname(const std::string &line, int &num, std::string &name)
{
	name.clear();
	num = -1;
	const char *p = line.data();
	const char *end = p + line.size();
	const char *i = p;
	while (i < end && *i == ' ')
		i++;
	const char *j = i;
	while (j < end && *j != ' ')
		j++;
	if (i == end || j == end)
		return -1;
	for (const char *k = i; k < j; k++)
		if (*k < '0' || *k > '9')
			return -1;
	scanner field = {i, j};
	scanint(field, num);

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

void chkconf(std::string &line)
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
		std::printf("invalid format in input file confidence level is "
			    "assumed %d\n%s\n",
			    count, line.c_str());
		die(1);
	}
}

void scantopo(FILE *fp)
{
	lines in{fp};
	maxnamelen = -1;
	first f = readfirst(in, false);
	readnames(in, false);
	readbranches(in, false, nullptr, f.count);
}

void readtopo(FILE *fp)
{
	int scanned = nseq;
	imat brpair = imatrix(2LL * nseq - 3);
	std::fill(seqname.cells.begin(), seqname.cells.end(), 0);
	lines in{fp};
	first f = readfirst(in, true);
	if (nseq != scanned)
		fail("format error\n");
	nboot = f.count;
	readnames(in, true);
	readbranches(in, true, &brpair, f.count);
	buildtree(nseq, brpair, nodes, brlen);
	checktree();
	if (f.rate)
		bstflg = 3;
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
