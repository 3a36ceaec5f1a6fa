// The fit at the root, leaf by leaf: the leaves whose residual lies far
// out (the median and the quartiles by selection, linear), and the
// --residuals table, its rows made in blocks on up to eight threads (a
// row's four numbers as their shortest text took 120 ms of 10^6 rows on
// one) and handed on in order, so that the table is never whole in
// memory.
#include "general/criteria/criteria.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "threads/threads.h"

namespace {

// The q-quantile of v (not empty), linear between the order statistics
// around (n - 1) q, as numpy's default; v is reordered.
double quantile(std::vector<double> &v, double q)
{
	double h = static_cast<double>(v.size() - 1) * q;
	auto lo = static_cast<std::size_t>(std::floor(h));
	std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(lo), v.end());
	double a = v[lo];
	if (lo + 1 >= v.size() || h == static_cast<double>(lo))
		return a;
	double b = *std::min_element(v.begin() + static_cast<std::ptrdiff_t>(lo) + 1, v.end());
	return a + (b - a) * (h - static_cast<double>(lo));
}

// A number as the shortest text that reads back, NaN as R's NA.
void number(std::string &s, double v)
{
	if (std::isnan(v)) {
		s += "NA";
		return;
	}
	if (v == 0)
		v = 0;   // no "-0"
	char b[32];
	auto r = std::to_chars(b, b + sizeof b, v);
	s.append(b, r.ptr);
}

// A label's value (its quotes off), with a blank for a tab or a line
// break, which would end a field or a row.
void name(std::string &s, std::string_view raw)
{
	std::size_t from = s.size();
	if (!raw.empty() && raw[0] == '\'') {
		for (std::size_t i = 1; i + 1 < raw.size(); i++) {
			s += raw[i];
			if (raw[i] == '\'')
				i++;
		}
	} else {
		s.append(raw);
	}
	for (std::size_t i = from; i < s.size(); i++)
		if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r')
			s[i] = ' ';
}

} // namespace

farleaves farout(const leaffit &fit, const leafdates &by, const leafdates &all, double k)
{
	std::vector<double> r;
	double far = 0;
	for (std::size_t i = 0; i < all.size(); i++) {
		far = std::max(far, std::fabs(fit.dist[i]));
		if (!std::isnan(by[i]))
			r.push_back(fit.residual(i, by[i]));
	}
	farleaves out;
	if (r.empty())
		return out;
	out.median = quantile(r, 0.5);
	double q1 = quantile(r, 0.25), q3 = quantile(r, 0.75);
	out.iqr = q3 - q1;
	// Residuals a few units of a distance apart differ by rounding alone.
	double floor = 1e-12 * far;
	for (std::size_t i = 0; i < all.size(); i++) {
		if (std::isnan(all[i]))
			continue;
		double off = std::fabs(fit.residual(i, all[i]) - out.median);
		if (off > k * out.iqr && off > floor)
			out.leaves.push_back(i);
	}
	return out;
}

std::string residualheader(const residualform &f)
{
	std::string s = f.tree ? "tree\tname\t" : "name\t";
	s += f.dates ? "date\tdistance\tfitted\tresidual" : "distance";
	if (f.filter)
		s += "\tfiltered";
	return s + "\n";
}

void residualrows(const gtree &t, const residualform &f, const leaffit &fit, const leafdates *dates,
		  const std::vector<std::size_t> &left, const std::function<void(std::string_view)> &put)
{
	std::size_t nl = t.leaves.size();
	std::vector<char> out(f.filter ? nl : 0, 0);
	for (std::size_t i : left)
		out[i] = 1;
	std::string tree = std::to_string(t.index) + "\t";
	constexpr std::size_t block = std::size_t(1) << 14;   // rows a thread makes at once
	unsigned k = nl < 4 * block ? 1 : std::min(cores(), 8u);
	std::vector<std::string> part(k);
	for (std::size_t base = 0; base < nl; base += k * block) {
		inparallel(k, [&](unsigned p) {
			std::string &s = part[p];
			s.clear();
			std::size_t from = std::min(nl, base + p * block), to = std::min(nl, from + block);
			for (std::size_t i = from; i < to; i++) {
				if (f.tree)
					s += tree;
				name(s, t.label(t.leaves[i]));
				s += '\t';
				if (f.dates) {
					double d = (*dates)[i];
					bool in = !std::isnan(d) && fit.line;
					number(s, d);
					s += '\t';
					number(s, fit.dist[i]);
					s += '\t';
					number(s, in ? fit.fitted(d) : NAN);
					s += '\t';
					number(s, in ? fit.residual(i, d) : NAN);
				} else {
					number(s, fit.dist[i]);
				}
				if (f.filter)
					s += out[i] ? "\tTRUE" : "\tFALSE";
				s += '\n';
			}
		});
		for (const std::string &s : part)
			put(s);
	}
}
