// The lexer of Newick text: byte classes, the extents of labels and
// comments, and the one decimal scanner that lengths are read and checked
// by.  The reader, the tree's read-back and the writer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Byte classes of Newick text: a label's or number's byte, a delimiter,
// a blank, a line break (bits: nspace tests for either spacing).
enum : unsigned char { nplain = 0, ndelim = 1, nblank = 2, nbreak = 4, nspace = 6 };
struct byteclasses {
	unsigned char c[256];
	constexpr byteclasses() : c()
	{
		for (const char *p = "()[]':;,"; *p; p++)
			c[static_cast<unsigned char>(*p)] = ndelim;
		c[unsigned(' ')] = c[unsigned('\t')] = nblank;
		c[unsigned('\r')] = c[unsigned('\n')] = nbreak;
	}
};
inline constexpr byteclasses nwkbytes;
inline unsigned char bytekind(char ch)
{
	return nwkbytes.c[static_cast<unsigned char>(ch)];
}

// The powers of ten that a double holds exactly: a whole number below
// 2^53 divided by one of them is correctly rounded.
inline constexpr double exact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
				     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
				     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// What the scanner found of a plain decimal: optional sign, digits,
// optional point and digits.  With the value asked for, m holds the
// digits as one whole number (wrapped past 19 of them).
struct decimal {
	const char *end;        // the first byte after it
	std::uint64_t m;
	int whole, frac;        // digits before and after the point
	bool neg;
	int digits() const { return whole + frac; }
	// The value by one correctly rounded division, where that is exact:
	// most lengths have few digits and no exponent.
	bool quick(double &v) const
	{
		if (digits() == 0 || digits() > 19 || m > (UINT64_C(1) << 53) || frac > 22)
			return false;
		double x = static_cast<double>(m) / exact10[frac];
		v = neg ? -x : x;
		return true;
	}
	// Finite whatever its digits: at most 300 before the point.
	bool finite() const { return digits() > 0 && whole <= 300; }
};

// The decimal scanner, the only one: from p, up to e when bounded, else up
// to the first byte that cannot be part of it (the text must hold one).
template <bool bounded, bool value>
inline decimal scandecimal(const char *p, const char *e)
{
	auto more = [&] { return !bounded || p < e; };
	auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
	decimal d{p, 0, 0, 0, false};
	if (more() && (*p == '-' || *p == '+')) {
		d.neg = *p == '-';
		p++;
	}
	const char *from = p;
	for (; more() && digit(*p); p++)
		if constexpr (value)
			d.m = d.m * 10 + static_cast<unsigned char>(*p - '0');
	d.whole = static_cast<int>(p - from);
	if (more() && *p == '.') {
		from = ++p;
		for (; more() && digit(*p); p++)
			if constexpr (value)
				d.m = d.m * 10 + static_cast<unsigned char>(*p - '0');
		d.frac = static_cast<int>(p - from);
	}
	d.end = p;
	return d;
}

// Reads a length's text as a double; false unless all of it is one finite
// decimal number (optional sign, point and exponent).
bool readlength(std::string_view s, double &v);
// Whether readlength would take s, without making the number.
bool islength(std::string_view s);

// The raw label starting at off: a quoted label through its closing
// quote, an unquoted one up to the next delimiter, less its end blanks.
// The text ends in a delimiter (a tree's ';').
std::string_view rawlabel(std::string_view text, std::size_t off);

// A label's value: quotes taken off and each '' read as ', or an
// unquoted label as it stands.  unquoted: the same, made in buf when it
// is not raw itself; unquoteto: written from to on (room for raw's
// bytes), returning its end.  The one unquoting of the program.
std::string unquote(std::string_view raw);
std::string_view unquoted(std::string_view raw, std::string &buf);
char *unquoteto(char *to, std::string_view raw);

// The end of the quoted label whose quote is at i (the offset after its
// closing quote), or SIZE_MAX when it does not close before n.
std::size_t quotedend(const char *s, std::size_t i, std::size_t n);

// The end of an unquoted label from its first blank at i: blanks inside
// it are kept.  brk: the first line break inside it (one followed by a
// label byte), SIZE_MAX if none.
std::size_t unquotedend(const char *s, std::size_t i, std::size_t n, std::size_t &brk);
