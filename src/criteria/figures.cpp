// A criterion's figures, as numbers and as text: the line on standard
// error, the report's row and its header, and the branch named by its
// smaller side's leaves (from the run of leaf numbers under it: a walk
// down its first and last children, and a binary search).
#include "criteria/criteria.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

const char *critname(method m)
{
	switch (m) {
	case method::minvar:
		return "minvar";
	case method::rtt:
		return "rtt";
	case method::mad:
		return "mad";
	case method::midpoint:
		break;
	}
	return "midpoint";
}

namespace {

// A figure in the one form of the line and the report.
std::string num(double v)
{
	if (v == 0)
		v = 0;   // no "-0"
	if (std::isnan(v))
		return "nan";
	char b[40];
	std::snprintf(b, sizeof b, "%.6g", v);
	return b;
}

// A figure's text: "none" for one the root has not.
std::string text(const critfigure &f)
{
	return f.none ? "none" : num(f.v);
}

// A position: at least six decimals and six significant digits, the
// zeros at the end dropped; or, where that is longer than any shortest
// text of a double can be (a very large or small one), the shortest text
// that reads back as the same number.
std::string pos(double v)
{
	if (v == 0 || !std::isfinite(v))
		return num(v);
	char r[32];
	auto [end, ec] = std::to_chars(r, r + sizeof r, v);
	assert(ec == std::errc());
	std::size_t shortest = static_cast<std::size_t>(end - r);
	int dec = std::max(6, 5 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
	if (dec > 40 || std::fabs(v) >= 1e30)   // longer than any shortest text
		return std::string(r, shortest);
	char b[80];
	std::snprintf(b, sizeof b, "%.*f", dec, v);
	std::string s = b;
	while (s.back() == '0')
		s.pop_back();
	if (s.back() == '.')
		s.pop_back();
	return s.size() <= std::max<std::size_t>(shortest, 24) ? s : std::string(r, shortest);
}

} // namespace

std::string critbranch(const gtree &t, nid c, double z, double &x)
{
	auto leafno = [&](nid v) {
		auto it = std::lower_bound(t.leaves.begin(), t.leaves.end(), v);
		assert(it != t.leaves.end() && *it == v);
		return static_cast<std::size_t>(it - t.leaves.begin());
	};
	nid lo = c, hi = c;
	while (!t.isleaf(lo))
		lo = t.kid(lo);
	while (!t.isleaf(hi)) {
		hi = t.kid(hi);
		while (t.sib[hi] != nonode)
			hi = t.sib[hi];
	}
	std::size_t n = t.leaves.size(), a = leafno(lo), b = leafno(hi) + 1;
	bool own = 2 * (b - a) <= n;
	std::vector<std::size_t> pick;
	std::size_t count = own ? b - a : n - (b - a);
	for (std::size_t i = 0; i < n && pick.size() < 3; i++)
		if ((i >= a && i < b) == own)
			pick.push_back(i);
	std::string name;
	for (std::size_t i : pick) {
		if (!name.empty())
			name += ',';
		name += leafname(t, i);
	}
	if (count > pick.size())
		name.append(1, '+').append(std::to_string(count - pick.size()));
	x = own ? z : t.length(c) - z;
	return name;
}

std::vector<critfigure> critfigures(method m, const critroot &cr)
{
	switch (m) {
	case method::rtt:
		return {{"rate", cr.rate, ""},
			{"root_date", cr.rootdate, "", cr.nodate},
			{"r2", cr.r2, ""},
			{"rms", cr.rms, ""}};
	case method::mad:
		return {{"mad", cr.score, ""}, {"ai", cr.ai, ""}, {"ccv", cr.ccv, "%"}};
	case method::minvar:
	case method::midpoint:
		break;
	}
	return {{"variance", cr.score, ""}};
}

std::string leafname(const gtree &t, std::size_t i)
{
	std::string_view l = t.label(t.leaves[i]);
	if (!l.empty())
		return std::string(l);
	std::string s(1, '#');
	return s.append(std::to_string(i + 1));
}

std::string critline(const gtree &t, method m, const critroot &cr)
{
	std::string s = critname(m);
	for (const critfigure &f : critfigures(m, cr))
		s += std::string(" ") + f.key + "=" + text(f) + f.unit;
	double x;
	std::string b = critbranch(t, cr.c, cr.z, x);
	return s + " branch=" + b + " x=" + pos(x);
}

std::string critrow(const gtree &t, method m, const critroot &cr)
{
	double x;
	std::string b = critbranch(t, cr.c, cr.z, x);
	std::string s = std::to_string(t.index);
	s.append(1, '\t').append(critname(m)).append(1, '\t').append(b);
	s.append(1, '\t').append(pos(x));
	for (const critfigure &f : critfigures(m, cr))
		s.append(1, '\t').append(text(f));
	return s;
}

std::string critnote(method m, const critroot &cr)
{
	return m == method::rtt && cr.nodate ? "the best rate is zero: no root date" : "";
}

std::string critheader(method m)
{
	std::string s = "tree\tmethod\tbranch\tx";
	for (const critfigure &f : critfigures(m, critroot{}))
		s += std::string("\t") + f.key + (*f.unit ? "_percent" : "");
	return s;
}
