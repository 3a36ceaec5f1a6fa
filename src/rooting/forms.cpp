// Forms: how both wings write a label and split a root branch, and the
// exact decimals of lengths' texts.
//
// Each is a short function of its text or numbers; the -name shortening
// walks the name once, the quoting once.  An exact decimal is its digits
// as a 64-bit whole number and a power of ten, so that sums and halves
// lined up on the smallest power are exact; reading and writing one are
// linear in its text.
#include "rooting/forms.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr int namepre = 2;   // characters -name drops from a name's front

// The length of the UTF-8 sequence at p (1 to 4), or 0 where none starts:
// no overlong form, no surrogate, nothing above U+10FFFF.
int utf8len(const unsigned char *p)
{
	auto cont = [](unsigned char c) { return (c & 0xc0) == 0x80; };
	unsigned char c = p[0];
	if (c < 0x80)
		return 1;
	if (c >= 0xc2 && c <= 0xdf)
		return cont(p[1]) ? 2 : 0;
	if (c >= 0xe0 && c <= 0xef) {
		unsigned char lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
		return p[1] >= lo && p[1] <= hi && cont(p[2]) ? 3 : 0;
	}
	if (c >= 0xf0 && c <= 0xf4) {
		unsigned char lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
		return p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3]) ? 4 : 0;
	}
	return 0;
}

// The bytes of the first namepre characters of a name that is valid
// UTF-8 (as far as it has them); namepre bytes for any other name.
std::size_t prefixbytes(const char *name)
{
	auto p = reinterpret_cast<const unsigned char *>(name);
	std::size_t skip = 0;
	int chars = 0;
	for (std::size_t i = 0; p[i];) {
		int n = utf8len(p + i);
		if (n == 0)
			return namepre;
		if (chars++ < namepre)
			skip = i + static_cast<std::size_t>(n);
		i += static_cast<std::size_t>(n);
	}
	return skip;
}

} // namespace

std::string shortname(const char *name)
{
	const char *last = std::strrchr(name, '_');
	if (!last)
		return name;
	auto skip = static_cast<std::ptrdiff_t>(prefixbytes(name));
	if (last - name < skip)
		return name;
	return std::string(name + skip, last);
}

// Bare only what both common tokenisers take as one plain word: printable
// ASCII without blanks, the Newick punctuation, braces, "=", '"' and "\\";
// an underscore is quoted too, since strict readers read it as a blank.
std::string newicklabel(const std::string &label)
{
	bool bare = true;
	for (unsigned char c : label)
		if (c <= ' ' || c >= 127 || std::strchr("()[]':;,{}=\"\\_", c))
			bare = false;
	if (bare)
		return label;
	std::string q = "'";
	for (char c : label) {
		q += c;
		if (c == '\'')
			q += '\'';
	}
	q += '\'';
	return q;
}

// The longer half is rounded to the lengths' precision (single for a
// topology file, double for Newick input), and the shorter is len less
// it, exactly, since a value between len/2 and len is taken from len
// without rounding.
halves splitroot(double len, double toa, bool single)
{
	if (!std::isfinite(len) || std::isnan(toa))
		return {len / 2, len / 2};
	double lo = len < 0 ? len : 0.0, hi = len < 0 ? 0.0 : len;
	toa = toa < lo ? lo : toa > hi ? hi : toa;
	double tob = len - toa;
	auto round = [single](double x) { return single ? static_cast<double>(static_cast<float>(x)) : x; };
	if (std::fabs(toa) >= std::fabs(tob)) {
		double a = round(toa);
		return {a, len - a};
	}
	double b = round(tob);
	return {len - b, b};
}

namespace {

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
// Past these no two powers line up in 64 bits anyway: an exponent's
// digits, and the place of a number's last digit.
constexpr long mostexp = 100000, mostplace = 10 * mostexp;

// The place of d's first digit: its digits' count plus its exp.
long order(const exactdec &d)
{
	std::int64_t x = d.whole < 0 ? -d.whole : d.whole;
	long n = 0;
	for (; x; x /= 10)
		n++;
	return n + d.exp;
}

// x * 10^k, false on an overflow.
bool scaled(std::int64_t &x, long k)
{
	if (x == 0)
		return true;
	for (; k > 0; k--) {
		if (x > most / 10 || x < -most / 10)
			return false;
		x *= 10;
	}
	return true;
}

} // namespace

bool readexact(std::string_view s, exactdec &d)
{
	d = {};
	std::size_t i = 0, n = s.size();
	bool neg = false;
	if (i < n && (s[i] == '+' || s[i] == '-'))
		neg = s[i++] == '-';
	auto digit = [&](std::size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
	long sig = 0, zeros = 0, frac = 0, seen = 0;
	bool point = false;
	std::int64_t w = 0;
	for (; i < n; i++) {
		if (s[i] == '.' && !point) {
			point = true;
			continue;
		}
		if (!digit(i))
			break;
		seen++;
		frac += point;
		int c = s[i] - '0';
		// Zeros after the first significant digit wait, so that trailing
		// ones cost no digit.
		if (c == 0) {
			zeros += sig > 0;
			continue;
		}
		sig += zeros + 1;
		if (sig > exactdigits)
			return false;
		for (; zeros; zeros--)
			w *= 10;
		w = w * 10 + c;
	}
	if (!seen)
		return false;
	long e = 0;
	if (i < n && (s[i] == 'e' || s[i] == 'E')) {
		d.sci = true;
		d.e = s[i++];
		bool eneg = false;
		if (i < n && (s[i] == '+' || s[i] == '-')) {
			d.plus = s[i] == '+';
			eneg = s[i++] == '-';
		}
		std::size_t from = i;
		for (; digit(i); i++)
			if ((e = e * 10 + (s[i] - '0')) > mostexp)
				return false;
		std::size_t k = i - from;
		if (k == 0)
			return false;
		// "e-05" is padded, and signed whatever its sign; "e-5" neither.
		d.width = s[from] == '0' ? static_cast<int>(k) : static_cast<int>(std::min<std::size_t>(k, 2));
		d.plus = d.plus || d.width > 1;
		if (eneg)
			e = -e;
	}
	if (i != n)
		return false;
	long x = e - frac + zeros;
	if (x < -mostplace || x > mostplace)
		return false;
	d.whole = neg ? -w : w;
	d.exp = w ? static_cast<int>(x) : 0;
	return true;
}

const exactdec &stylesource(std::span<const exactdec> terms, std::int64_t x, int exp)
{
	const exactdec *best = &terms[0];
	long at = order({x, exp}), far = LONG_MAX;
	for (const exactdec &d : terms) {
		long o = d.whole ? std::labs(order(d) - at) : LONG_MAX - 1;
		if (o < far) {
			far = o;
			best = &d;
		}
	}
	return *best;
}

std::string exacttext(std::int64_t x, int exp, const exactdec &like)
{
	if (x == 0)
		return "0";
	std::string s = x < 0 ? "-" : "";
	std::uint64_t u = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
	std::string digits = std::to_string(u);
	long e = exp;
	while (digits.size() > 1 && digits.back() == '0') {
		digits.pop_back();
		e++;
	}
	long nd = static_cast<long>(digits.size());
	if (like.sci) {
		s += digits[0];
		if (nd > 1) {
			s += '.';
			s.append(digits, 1);
		}
		long pe = e + nd - 1;
		s += like.e;
		if (pe < 0)
			s += '-';
		else if (like.plus)
			s += '+';
		std::string ed = std::to_string(pe < 0 ? -pe : pe);
		if (ed.size() < static_cast<std::size_t>(like.width))
			ed.insert(0, static_cast<std::size_t>(like.width) - ed.size(), '0');
		return s + ed;
	}
	if (e >= 0) {
		s += digits;
		s.append(static_cast<std::size_t>(e), '0');
	} else if (-e >= nd) {
		s += "0.";
		s.append(static_cast<std::size_t>(-e - nd), '0');
		s += digits;
	} else {
		auto w = static_cast<std::size_t>(nd + e);
		s.append(digits, 0, w);
		s += '.';
		s.append(digits, w);
	}
	return s;
}

bool unitsum(std::span<const exactdec> terms, int exp, std::int64_t &sum)
{
	sum = 0;
	for (const exactdec &d : terms) {
		std::int64_t x = d.whole;
		if (!scaled(x, static_cast<long>(d.exp) - exp))
			return false;
		if ((x > 0 && sum > most - x) || (x < 0 && sum < -most - x))
			return false;
		sum += x;
	}
	return true;
}

bool exactsum(std::string_view x, std::string_view y, std::string &sum)
{
	exactdec d[2];
	if (!readexact(x, d[0]) || !readexact(y, d[1]))
		return false;
	int exp = std::min(d[0].exp, d[1].exp);
	std::int64_t total;
	if (!unitsum(d, exp, total))
		return false;
	sum = exacttext(total, exp, stylesource(d, total, exp));
	return true;
}
