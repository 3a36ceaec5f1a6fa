// Format detection: a few compares on the first bytes, read a block of
// 512 at a time only while a byte-order mark and blanks fill them.
#include "run/detect.h"

#include <string>

namespace {

bool blankbyte(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

informat formatof(std::string_view s, bool eof, bool &more)
{
	more = false;
	std::size_t n = s.size();
	auto need = [&](std::size_t k) {
		more = n < k && !eof;
		return more;
	};
	if (!s.empty() && s[0] == '\x1f' && need(2))
		return informat::topology;
	if (n >= 2 && s[0] == '\x1f' && s[1] == '\x8b')
		return informat::gzip;
	std::size_t i = 0;
	constexpr std::string_view bom = "\xef\xbb\xbf";
	if (!s.empty() && bom.starts_with(s.substr(0, 3)) && need(3))
		return informat::topology;
	if (s.starts_with(bom))
		i = 3;
	while (i < n && blankbyte(s[i]))
		i++;
	if (i == n) {
		more = !eof;
		return informat::topology;
	}
	if (s[i] == '(' || s[i] == '[')
		return informat::newick;
	if (s[i] != '#' || need(i + 6))
		return informat::topology;
	constexpr std::string_view word = "#nexus";
	for (std::size_t k = 0; k < word.size(); k++)
		if (i + k >= n || (s[i + k] | 0x20) != word[k])
			return informat::topology;
	return informat::nexus;
}

informat detect(halvorp::source &in)
{
	constexpr std::size_t peek = 512;   // bytes looked at per read
	informat what = informat::topology;
	bool more = true;
	for (std::size_t n = peek; more; n += peek) {
		std::string_view s = in.look(n);
		what = formatof(s, s.size() < n, more);
	}
	return what;
}

halvorp::format halvorp::formatof(source &in)
{
	informat w = detect(in);
	return w == informat::nexus ? format::nexus : w == informat::newick ? format::newick : format::topology;
}
