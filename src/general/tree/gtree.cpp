// The general tree: reading its texts back, its messages, and orienting
// a rooted view.  Each text is found by scanning from its offset to its
// end (linear in its length); orienting is linear in the number of nodes.
#include "general/tree/gtree.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/common.h"

namespace {

bool delim(char c)
{
	return bytekind(c) == ndelim;
}

bool blank(char c)
{
	return bytekind(c) & nspace;
}

// The raw label starting at off: a quoted label through its closing
// quote, an unquoted one up to the next delimiter, less its end blanks.
std::string_view token(std::string_view text, std::size_t off)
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
	// Every tree's text ends in ';', which stops the scan.
	while (!delim(text[e]))
		e++;
	while (e > off && blank(text[e - 1]))
		e--;
	return text.substr(off, e - off);
}

} // namespace

std::string_view gtree::label(nid v) const
{
	return token(text, lab[v]);
}

std::string_view gtree::labelat(std::uint32_t off) const
{
	return token(text, off);
}

std::string_view gtree::branchlabel(nid v) const
{
	if (v == merged)
		return mlab == notext ? std::string_view() : token(text, mlab);
	return isleaf(v) ? std::string_view() : token(text, lab[v]);
}

std::string_view gtree::lengthtext(nid v) const
{
	if (v == merged && msum)
		return {mtext, mn};
	std::uint32_t o = len[v];
	if (o == notext)
		return {};
	std::size_t e = o;
	while (bytekind(text[e]) == nplain)
		e++;
	return text.substr(o, e - o);
}

double gtree::readback(nid v) const
{
	if (v == merged)
		return mval;
	double x = 0;
	readlength(lengthtext(v), x);
	return x;
}

std::string_view gtree::comment(std::uint32_t rec) const
{
	std::size_t o = cmt[rec] & ~aftermark;
	std::size_t e = text.find(']', o);
	return text.substr(o, e == std::string_view::npos ? std::string_view::npos : e + 1 - o);
}

void gtree::failat(std::size_t off, const std::string &msg) const
{
	std::size_t l = line, c = col;
	for (std::size_t i = 0; i < off && i < text.size(); i++) {
		if (text[i] == '\n') {
			l++;
			c = 1;
		} else {
			c++;
		}
	}
	complain(std::string(name) + ":" + std::to_string(l) + ":" + std::to_string(c) + ": " + msg);
}

void gtree::failtree(const std::string &msg) const
{
	complain(std::string(name) + ": tree " + std::to_string(index) + ": " + msg);
}

void gtree::clear()
{
	text = {};
	par.clear();
	topkid = nonode;
	sib.clear();
	lab.clear();
	len.clear();
	lv.clear();
	down.clear();
	diam = {};
	downready = false;
	leaves.clear();
	cmt.clear();
	cbeg.clear();
	clean = false;
	merged = nonode;
	mlab = notext;
	msum = false;
	mval = 0;
	mn = 0;
}

std::string unquote(std::string_view raw)
{
	if (raw.empty() || raw[0] != '\'')
		return std::string(raw);
	std::string v;
	v.reserve(raw.size());
	for (std::size_t i = 1; i + 1 < raw.size(); i++) {
		v += raw[i];
		if (raw[i] == '\'')
			i++;
	}
	return v;
}

bool islength(std::string_view s)
{
	// Plain decimals of up to 300 digits before the point are finite.
	const char *p = s.data(), *e = p + s.size();
	p += p < e && (*p == '-' || *p == '+');
	int whole = 0, digits = 0;
	for (; p < e && *p >= '0' && *p <= '9'; p++)
		whole++;
	digits = whole;
	if (p < e && *p == '.')
		for (p++; p < e && *p >= '0' && *p <= '9'; p++)
			digits++;
	if (p == e && digits > 0 && whole <= 300)
		return true;
	double v;
	return readlength(s, v);
}

bool readlength(std::string_view s, double &v)
{
	const char *p = s.data(), *e = p + s.size();
	// Most lengths have few digits and no exponent: the digits as a whole
	// number below 2^53 and a power of ten that double holds exactly give
	// the correctly rounded value in one division, as from_chars would.
	{
		const char *q = p;
		bool neg = q < e && *q == '-';
		q += q < e && (*q == '-' || *q == '+');
		std::uint64_t m = 0;
		int digits = 0, frac = 0;
		for (; q < e && *q >= '0' && *q <= '9' && digits < 19; q++, digits++)
			m = m * 10 + static_cast<unsigned>(*q - '0');
		if (q < e && *q == '.')
			for (q++; q < e && *q >= '0' && *q <= '9' && digits < 19; q++, digits++, frac++)
				m = m * 10 + static_cast<unsigned>(*q - '0');
		if (q == e && digits > 0 && m <= (UINT64_C(1) << 53) && frac <= 22) {
			double x = static_cast<double>(m) / exact10[frac];
			v = neg ? -x : x;
			return true;
		}
	}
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

void rtree::set(const gtree &tree, nid ra, nid rb)
{
	t = &tree;
	a = ra;
	b = rb;
	mid.reset();
	upv.assign(tree.par.begin(), tree.par.end());
	// Only the path from b to the top turns: each of its nodes' old
	// parent becomes its child.
	for (nid x = b, p = tree.par[b]; p != nonode; x = p, p = tree.par[p])
		upv[p] = x;
	upv[b] = a;
}
