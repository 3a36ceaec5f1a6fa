// UTF-8 decoding for the drawings: a code point at a time, a stray byte
// standing for itself; escaping is one pass.  Linear in the bytes.
#include "drawing/utf8.h"

long nextcode(const std::string &s, std::size_t &i)
{
	auto b = static_cast<unsigned char>(s[i++]);
	if (b < 0x80)
		return b;
	int more = b < 0xc2 ? -1 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : b < 0xf5 ? 3 : -1;
	if (more < 0)
		return -1;
	long c = b & (0x3f >> more);
	std::size_t j = i;
	for (int k = 0; k < more; k++, j++) {
		if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xc0) != 0x80)
			return -1;
		c = c << 6 | (static_cast<unsigned char>(s[j]) & 0x3f);
	}
	static const long least[] = {0, 0x80, 0x800, 0x10000};
	if (c < least[more] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
		return -1;
	i = j;
	return c;
}

std::string xmltext(const std::string &s, std::size_t *chars)
{
	std::string r;
	std::size_t n = 0;
	for (std::size_t i = 0; i < s.size(); n++) {
		std::size_t b = i;
		long c = nextcode(s, i);
		if (c == '&')
			r += "&amp;";
		else if (c == '<')
			r += "&lt;";
		else if (c == '>')
			r += "&gt;";
		else if (c < 0 || (c < 0x20 && c != '\t') || c == 0xfffe || c == 0xffff)
			r += "\xef\xbf\xbd";
		else
			r.append(s, b, i - b);
	}
	if (chars)
		*chars = n;
	return r;
}
