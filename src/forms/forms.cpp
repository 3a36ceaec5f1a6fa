// Forms: how both wings write a label and split a root branch.
//
// Each is a short function of its text or numbers; the -name shortening
// walks the name once, the quoting once.
#include "forms/forms.h"

#include <cmath>
#include <cstddef>
#include <cstring>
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
