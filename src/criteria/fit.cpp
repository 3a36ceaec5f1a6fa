// The fit at the root, leaf by leaf: the leaves whose residual lies far
// out (the median and the quartiles by selection, linear), and the
// --residuals table, its rows made in blocks on up to eight threads (a
// row's four numbers as their shortest text took 120 ms of 10^6 rows on
// one) and handed on in order, so that the table is never whole in
// memory.
#include "criteria/criteria.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "base/threads.h"
#include "formats/newick/lex.h"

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

// A number at p as the shortest text that reads back, NaN as R's NA;
// where it ends.  Room for 24 bytes.
char *number(char *p, double v)
{
	if (std::isnan(v)) {
		p[0] = 'N';
		p[1] = 'A';
		return p + 2;
	}
	if (v == 0)
		v = 0;   // no "-0"
	return std::to_chars(p, p + 24, v).ptr;
}

// A label's value at p (its quotes off), with a blank for a tab or a
// line break, which would end a field or a row; where it ends.  Room for
// the label's bytes.
char *name(char *p, std::string_view raw)
{
	char *from = p;
	p = unquoteto(p, raw);
	for (char *q = from; q < p; q++)
		if (*q == '\t' || *q == '\n' || *q == '\r')
			*q = ' ';
	return p;
}

} // namespace

farleaves farout(const leaffit &fit, const leafdates &by, const leafdates &all, double k)
{
	std::vector<double> r;
	r.reserve(all.size());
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
	constexpr std::size_t most = 4 * 24 + 16;             // a row's bytes but its name's
	// Past a few blocks, the calling thread writes a round's rows while
	// the others make the next round's.
	unsigned k = nl < 4 * block ? 1 : threadsfor(f.threads, 8), makers = k > 1 ? k - 1 : 1;
	std::vector<std::string> made(makers), done(makers);
	auto rows = [&](std::size_t from, std::size_t to, std::string &s) {
		std::size_t room = (to - from) * (most + tree.size());
		for (std::size_t i = from; i < to; i++)
			room += t.label(t.leaves[i]).size();
		s.resize(room);
		char *at = s.data();
		for (std::size_t i = from; i < to; i++) {
			if (f.tree)
				at = std::copy(tree.begin(), tree.end(), at);
			at = name(at, t.label(t.leaves[i]));
			*at++ = '\t';
			if (f.dates) {
				double d = (*dates)[i];
				bool in = !std::isnan(d) && fit.line;
				at = number(at, d);
				*at++ = '\t';
				at = number(at, fit.dist[i]);
				*at++ = '\t';
				at = number(at, in ? fit.fitted(d) : NAN);
				*at++ = '\t';
				at = number(at, in ? fit.residual(i, d) : NAN);
			} else {
				at = number(at, fit.dist[i]);
			}
			if (f.filter)
				at = std::copy_n(out[i] ? "\tTRUE" : "\tFALSE", out[i] ? 5 : 6, at);
			*at++ = '\n';
		}
		s.resize(static_cast<std::size_t>(at - s.data()));
	};
	auto putall = [&](std::vector<std::string> &v) {
		for (std::string &s : v) {
			put(s);
			s.clear();
		}
	};
	for (std::size_t base = 0; base < nl; base += makers * block) {
		auto make = [&](unsigned p) {
			std::size_t from = std::min(nl, base + p * block);
			rows(from, std::min(nl, from + block), made[p]);
		};
		if (k == 1) {
			make(0);
			putall(made);
			continue;
		}
		inparallel(k, [&](unsigned p) {
			if (p == 0)
				putall(done);
			else
				make(p - 1);
		});
		std::swap(made, done);
	}
	putall(done);
}
