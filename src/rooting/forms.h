// Forms that both wings write alike: the strict Newick label, the -name
// shortening and the root branch split in two.  The topology file's
// writer (formats/topology/) and the Newick writer use them; the
// general path's reader and writer also add and halve lengths' texts
// exactly in decimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Strict Newick (--newick): a label written bare when every reader takes
// it as it stands, else in single quotes with each ' doubled.
std::string newicklabel(const std::string &label);

// The -name label: the characters from index 2 up to the last "_"; the
// whole name when it has no "_" after its first two characters.
std::string shortname(const char *name);

// A root branch of length len split at distance toa from roota (clamped
// to the branch): two lengths, a on roota's side and b on rootb's, in
// single precision (or double), that add up to len exactly.
struct halves {
	double a, b;
};
halves splitroot(double len, double toa, bool single = true);

// A length's text as an exact decimal, whole * 10^exp, and how it was
// written, for a sum or half of it to be written alike.
struct exactdec {
	std::int64_t whole = 0;   // signed; no trailing zero
	int exp = 0;
	bool sci = false;         // with an exponent, and then:
	char e = 'e';             // its letter,
	bool plus = false;        // a '+' before one of zero or more,
	int width = 1;            // and at least so many digits
};
constexpr int exactdigits = 15;   // significant digits an exact decimal may have

// s read as an exact decimal: optional sign, digits with an optional
// point (a digit on either side), optional exponent.  False for any
// other text, or more than exactdigits significant digits.
bool readexact(std::string_view s, exactdec &d);
// Of several, the one whose style the result x * 10^exp takes: the
// nearest to it in magnitude (the place of the first digit; a zero is
// nearest to none), the first of equals, as writers that choose an
// exponent by magnitude do.
const exactdec &stylesource(std::span<const exactdec> terms, std::int64_t x, int exp);
// x * 10^exp in the style of like: the fewest digits (no trailing zero,
// no point for a whole number, one digit before the point with an
// exponent); zero as "0".
std::string exacttext(std::int64_t x, int exp, const exactdec &like);
// The sum of terms in units of 10^exp (at most each one's exp); false on
// an overflow of 64 bits.
bool unitsum(std::span<const exactdec> terms, int exp, std::int64_t &sum);
// The exact sum of two lengths' texts, written in their style (see
// stylesource); false where either is no exact decimal or
// the sum has more digits than 64 bits hold.
bool exactsum(std::string_view x, std::string_view y, std::string &sum);
