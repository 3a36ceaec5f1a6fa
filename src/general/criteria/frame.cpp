// What the criteria share: the checks of a tree's lengths (one pass), the
// root as a rooted view, and the figures as a line and as a report row
// (the branch's name from the run of leaf numbers under it: a walk down
// its first and last children, and a binary search).
#include "general/criteria/criteria.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

const char *methodname(method m)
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

// The branch's smaller side (c's on equal counts) by up to three leaf
// names then "+" the count of the others, and the root's distance from
// that side's end.
struct named {
	std::string name;
	double x;
};
named branchname(const gtree &t, const critroot &cr)
{
	auto leafno = [&](nid v) {
		auto it = std::lower_bound(t.leaves.begin(), t.leaves.end(), v);
		assert(it != t.leaves.end() && *it == v);
		return static_cast<std::size_t>(it - t.leaves.begin());
	};
	nid lo = cr.c, hi = cr.c;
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
	named r;
	for (std::size_t i : pick) {
		if (!r.name.empty())
			r.name += ',';
		r.name += leafname(t, i);
	}
	if (count > pick.size())
		r.name.append(1, '+').append(std::to_string(count - pick.size()));
	r.x = own ? cr.z : t.length(cr.c) - cr.z;
	return r;
}

struct field {
	const char *key;
	double v;
	const char *unit;
	bool none = false;   // no such figure for this root
};

// A figure's text: "none" for one the root has not.
std::string text(const field &f)
{
	return f.none ? "none" : num(f.v);
}

std::vector<field> figures(method m, const critroot &cr)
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

std::string leafname(const gtree &t, std::size_t i)
{
	std::string_view l = t.label(t.leaves[i]);
	if (!l.empty())
		return std::string(l);
	std::string s(1, '#');
	return s.append(std::to_string(i + 1));
}

void critcheck(const gtree &t, method m)
{
	std::string why = std::string(methodname(m)) + " rooting needs ";
	if (t.leaves.size() < 3)
		t.failtree("fewer than three leaves: " + why + "three or more");
	bool some = false;
	for (nid v = 1; v < t.size(); v++) {
		if (!t.haslength(v))
			t.failat(t.labat[v], "a branch without a length: " + why + "every length");
		double l = t.length(v);
		if (l < 0 || !std::isfinite(l)) {
			std::string_view lab = t.isleaf(v) ? t.label(v) : t.branchlabel(v);
			std::string what = lab.empty() ? "a branch" : "the branch of " + std::string(lab);
			t.failat(t.lenat[v] != notext && v != t.merged ? t.lenat[v] : t.labat[v],
				 "negative length " + std::string(t.lengthtext(v)) + " on " + what +
					 ": " + why + "lengths of zero or more");
		}
		some = some || l > 0;
	}
	if (!some)
		t.failtree("every length is zero: " + why + "a length above zero");
}

double atend(double z, double l)
{
	constexpr double near = 1e-12;
	return z <= l * near ? 0 : z >= l - l * near ? l : z;
}

void onnode(const gtree &t, critroot &cr)
{
	double l = t.length(cr.c);
	cr.z = atend(cr.z, l);
	if (cr.z <= 0) {
		cr.z = 0;
		return;
	}
	if (cr.z < l)
		return;
	nid p = t.par[cr.c];
	if (p != gtree::top) {
		cr.c = p;
		cr.z = 0;
		return;
	}
	nid first = nonode;
	for (nid k = t.kid(p); k != nonode; k = t.sib[k])
		first = std::min(first, k);
	cr.c = first;
	cr.z = t.length(first);
}

rootplace critplace(const gtree &t, const critroot &cr)
{
	assert(cr.c != nonode && cr.c != gtree::top);
	return {cr.c, t.par[cr.c], cr.z};
}

std::string critline(const gtree &t, method m, const critroot &cr)
{
	std::string s = methodname(m);
	for (const field &f : figures(m, cr))
		s += std::string(" ") + f.key + "=" + text(f) + f.unit;
	named b = branchname(t, cr);
	return s + " branch=" + b.name + " x=" + pos(b.x);
}

std::string critrow(const gtree &t, method m, const critroot &cr)
{
	named b = branchname(t, cr);
	std::string s = std::to_string(t.index);
	s.append(1, '\t').append(methodname(m)).append(1, '\t').append(b.name);
	s.append(1, '\t').append(pos(b.x));
	for (const field &f : figures(m, cr))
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
	for (const field &f : figures(m, critroot{}))
		s += std::string("\t") + f.key + (*f.unit ? "_percent" : "");
	return s;
}
