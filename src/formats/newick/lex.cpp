// The lexer's out-of-line parts: lengths read whole (the scanner first,
// from_chars for the rest), labels' extents and values.  Each is linear in
// the text it reads.
#include "formats/newick/lex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool islength(std::string_view s)
{
	const char *e = s.data() + s.size();
	decimal d = scandecimal<true, false>(s.data(), e);
	if (d.end == e && d.finite())
		return true;
	double v;
	return readlength(s, v);
}

bool readlength(std::string_view s, double &v)
{
	const char *p = s.data(), *e = p + s.size();
	decimal d = scandecimal<true, true>(p, e);
	if (d.end == e && d.quick(v))
		return true;
	// from_chars takes no '+'; a second sign after it is still refused.
	if (p < e && *p == '+' && (p + 1 == e || p[1] != '-'))
		p++;
	if (p == e)
		return false;
	// Only decimal forms: no "inf", "nan" or hexadecimal.
	for (const char *q = p; q < e; q++) {
		char c = *q;
		if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' ||
		      c == '+'))
			return false;
	}
	auto r = std::from_chars(p, e, v);
	if (r.ptr != e)
		return false;
	if (r.ec == std::errc::result_out_of_range) {
		// Too small reads as zero or a subnormal; too large is no finite
		// number.  strtod tells them apart (the text is a number).
		std::string z(p, e);
		v = std::strtod(z.c_str(), nullptr);
	} else if (r.ec != std::errc()) {
		return false;
	}
	return std::isfinite(v);
}

std::string_view rawlabel(std::string_view text, std::size_t off)
{
	std::size_t e = off, n = text.size();
	if (e < n && text[e] == '\'') {
		for (e++; e < n; e++) {
			if (text[e] != '\'')
				continue;
			if (e + 1 < n && text[e + 1] == '\'')
				e++;
			else
				return text.substr(off, e + 1 - off);
		}
		return text.substr(off);
	}
	while (bytekind(text[e]) != ndelim)
		e++;
	while (e > off && (bytekind(text[e - 1]) & nspace))
		e--;
	return text.substr(off, e - off);
}

char *unquoteto(char *to, std::string_view raw)
{
	if (raw.empty() || raw[0] != '\'')
		return std::copy(raw.begin(), raw.end(), to);
	for (std::size_t i = 1; i + 1 < raw.size(); i++) {
		*to++ = raw[i];
		if (raw[i] == '\'')
			i++;
	}
	return to;
}

std::string_view unquoted(std::string_view raw, std::string &buf)
{
	if (raw.empty() || raw[0] != '\'')
		return raw;
	buf.resize(raw.size());
	buf.resize(static_cast<std::size_t>(unquoteto(buf.data(), raw) - buf.data()));
	return buf;
}

std::string unquote(std::string_view raw)
{
	if (raw.empty() || raw[0] != '\'')
		return std::string(raw);
	std::string v;
	unquoted(raw, v);
	return v;
}

std::size_t quotedend(const char *s, std::size_t i, std::size_t n)
{
	std::size_t j = i + 1;
	for (;;) {
		const void *q = std::memchr(s + j, '\'', n - j);
		if (!q)
			return SIZE_MAX;
		j = static_cast<std::size_t>(static_cast<const char *>(q) - s) + 1;
		if (j < n && s[j] == '\'')
			j++;
		else
			return j;
	}
}

std::size_t unquotedend(const char *s, std::size_t i, std::size_t n, std::size_t &brk)
{
	std::size_t brkat = SIZE_MAX;
	brk = SIZE_MAX;
	for (; i < n; i++) {
		unsigned char k = bytekind(s[i]);
		if (k == nplain) {
			if (brkat != SIZE_MAX) {
				brk = brkat;
				return i;
			}
		} else if (k == ndelim) {
			break;
		} else if (k == nbreak && brkat == SIZE_MAX) {
			brkat = i;
		}
	}
	return i;
}
