// The root-to-tip picture.  The points go out as zero-length segments
// with round caps (a dot each, some 14 bytes, where a circle element takes
// 40), their coordinates in tenths of a pixel written as integers, a path
// element for every few hundred so that overlapping dots of a crowd still
// darken, made in pieces on up to eight threads and handed on in order
// (10^6 points in 14 MB took 40 ms on one); the names of the far points
// are placed greedily, the farthest first, where their box meets no
// other's.  Linear in the points.
#include "drawing/rttplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/threads.h"
#include "drawing/utf8.h"

namespace {

// The picture, in pixels: the plot's box within it.
constexpr double width = 900, height = 600;
constexpr double bx0 = 84, bx1 = width - 24, by0 = 44, by1 = height - 58;
const char *const ink = "#222222";       // axes, line, text
const char *const dotink = "#1f5fa8";    // the points in the fit
const char *const farink = "#d62728";    // the far points' rings and names
const char *const leftink = "#888888";   // the points left out
const char *const gridink = "#e6e6e6";

// A pixel coordinate with one decimal, from its tenths.
void tenths(std::string &s, long v)
{
	if (v < 0) {
		s += '-';
		v = -v;
	}
	char b[24];
	int k = 0;
	long whole = v / 10;
	do
		b[k++] = static_cast<char>('0' + whole % 10);
	while ((whole /= 10) > 0);
	while (k)
		s += b[--k];
	if (v % 10) {
		s += '.';
		s += static_cast<char>('0' + v % 10);
	}
}

long tenthsof(double px)
{
	return std::isfinite(px) ? std::lround(std::clamp(px, -1e6, 1e6) * 10) : 0;
}

template <class... A>
void add(std::string &s, const A &...a)
{
	(s.append(a), ...);
}

std::string px(double v)
{
	std::string s;
	tenths(s, tenthsof(v));
	return s;
}

std::string g6(double v)
{
	char b[40];
	std::snprintf(b, sizeof b, "%.6g", v == 0 ? 0.0 : v);
	return b;
}

// An axis: its range and its ticks, about six at 1, 2 or 5 times a power
// of ten.
struct axis {
	axis(double l, double h) : lo(l), hi(h) {}
	double lo, hi;
	double step = 1;
	std::vector<double> ticks;
	int decimals = 0;   // of the labels; -1: in %g

	void tick()
	{
		double raw = (hi * 0.5 - lo * 0.5) / 3;   // a sixth of the span
		if (!(raw > 0) || !std::isfinite(raw))
			return;
		double p = std::pow(10.0, std::floor(std::log10(raw)));
		double m = raw / p;
		step = (m < 1.5 ? 1 : m < 3 ? 2 : m < 7 ? 5 : 10) * p;
		double k = std::ceil(lo / step);
		for (int i = 0; i < 40; i++, k++) {
			double v = k * step;
			if (v > hi || !std::isfinite(v))
				break;
			ticks.push_back(v == 0 ? 0 : v);
		}
		double big = std::max(std::fabs(lo), std::fabs(hi));
		int d = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
		decimals = big >= 1e9 || d > 8 ? -1 : d;
	}
	std::string label(double v) const
	{
		char b[48];
		if (decimals < 0)
			std::snprintf(b, sizeof b, "%.4g", v);
		else
			std::snprintf(b, sizeof b, "%.*f", decimals, v);
		return b;
	}
};

struct box {
	double x0, y0, x1, y1;
	bool meets(const box &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
	bool inside(double a0, double b0, double a1, double b1) const
	{
		return x0 >= a0 && y0 >= b0 && x1 <= a1 && y1 <= b1;
	}
};

} // namespace

void drawrttplot(const rttplot &p, const std::function<void(std::string_view)> &put)
{
	std::size_t leaves = p.date.size(), n = 0;
	// The ranges: the points', the dates' reaching back (or on) to the
	// root date when that at most triples them, the distances' from zero.
	double xlo = HUGE_VAL, xhi = -HUGE_VAL, ylo = 0, yhi = 0;
	for (std::size_t i = 0; i < leaves; i++) {
		if (std::isnan(p.date[i]))
			continue;
		n++;
		xlo = std::min(xlo, p.date[i]);
		xhi = std::max(xhi, p.date[i]);
		ylo = std::min(ylo, p.dist[i]);
		yhi = std::max(yhi, p.dist[i]);
	}
	if (n == 0)
		xlo = 0, xhi = 1;
	double half = xhi * 0.5 - xlo * 0.5;
	bool root = !p.nodate && std::isfinite(p.rootdate);
	if (root && p.rootdate < xlo && xlo * 0.5 - p.rootdate * 0.5 <= 2 * half)
		xlo = p.rootdate;
	if (root && p.rootdate > xhi && p.rootdate * 0.5 - xhi * 0.5 <= 2 * half)
		xhi = p.rootdate;
	half = xhi * 0.5 - xlo * 0.5;
	if (!(half > 0)) {
		double d = std::max(std::fabs(xlo) * 1e-3, 0.5);
		xlo -= d, xhi += d, half = d;
	}
	double pad = half * 0.06;   // 3% of the span each side
	axis xa{xlo - pad, xhi + pad};
	if (!(yhi > ylo))
		yhi = ylo + 1;
	axis ya{ylo, yhi + (yhi * 0.5 - ylo * 0.5) * 0.1};
	xa.tick();
	ya.tick();
	double sx = (bx1 - bx0) / (xa.hi * 0.5 - xa.lo * 0.5), sy = (by1 - by0) / (ya.hi * 0.5 - ya.lo * 0.5);
	auto X = [&](double v) { return bx0 + (v * 0.5 - xa.lo * 0.5) * sx; };
	auto Y = [&](double v) { return by1 - (v * 0.5 - ya.lo * 0.5) * sy; };

	std::string out;
	std::string w = px(width), h = px(height);
	out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
	out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
	       "\" viewBox=\"0 0 " + w + " " + h +
	       "\" font-family=\"sans-serif\" font-size=\"12\">\n";
	out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
	out += std::string("<text x=\"") + px(bx0) + "\" y=\"26\" font-size=\"14\" font-weight=\"bold\" fill=\"" +
	       ink + "\">" + xmltext(p.title) + "</text>\n";

	// The grid, the box and the ticks with their labels.
	std::string grid, ticks, labels;
	for (double v : xa.ticks) {
		std::string x = px(X(v));
		add(grid, "M", x, " ", px(by0), "V", px(by1));
		add(ticks, "M", x, " ", px(by1), "v5");
		add(labels, "<text x=\"", x, "\" y=\"", px(by1 + 19), "\">", xa.label(v), "</text>\n");
	}
	std::string ylabels;
	for (double v : ya.ticks) {
		std::string y = px(Y(v));
		add(grid, "M", px(bx0), " ", y, "H", px(bx1));
		add(ticks, "M", px(bx0), " ", y, "h-5");
		add(ylabels, "<text x=\"", px(bx0 - 8), "\" y=\"", px(Y(v) + 4), "\">", ya.label(v), "</text>\n");
	}
	out += std::string("<path fill=\"none\" stroke=\"") + gridink + "\" d=\"" + grid + "\"/>\n";
	out += std::string("<path fill=\"none\" stroke=\"") + ink + "\" d=\"" + ticks + "\"/>\n";
	out += std::string("<rect x=\"") + px(bx0) + "\" y=\"" + px(by0) + "\" width=\"" + px(bx1 - bx0) +
	       "\" height=\"" + px(by1 - by0) + "\" fill=\"none\" stroke=\"" + ink + "\"/>\n";
	out += std::string("<g fill=\"") + ink + "\" text-anchor=\"middle\">\n" + labels + "</g>\n";
	out += std::string("<g fill=\"") + ink + "\" text-anchor=\"end\">\n" + ylabels + "</g>\n";
	out += std::string("<text x=\"") + px((bx0 + bx1) / 2) + "\" y=\"" + px(height - 14) +
	       "\" text-anchor=\"middle\" fill=\"" + ink + "\">date</text>\n";
	out += std::string("<text transform=\"translate(20 ") + px((by0 + by1) / 2) +
	       ") rotate(-90)\" text-anchor=\"middle\" fill=\"" + ink + "\">root-to-tip distance</text>\n";

	// The line within the box: where it lies between the distances'
	// bounds, within the dates'.
	double a = xa.lo, b = xa.hi;
	bool drawn = true;
	if (p.rate == 0) {
		drawn = p.dmean >= ya.lo && p.dmean <= ya.hi;
	} else {
		double u = p.tmean + (ya.lo - p.dmean) / p.rate, v = p.tmean + (ya.hi - p.dmean) / p.rate;
		if (u > v)
			std::swap(u, v);
		a = std::max(a, u);
		b = std::min(b, v);
		drawn = a < b;
	}
	auto line = [&](double x) { return p.dmean + p.rate * (x - p.tmean); };
	if (drawn && std::isfinite(a) && std::isfinite(b))
		out += std::string("<path fill=\"none\" stroke=\"") + ink + "\" stroke-width=\"1.6\" d=\"M" +
		       px(X(a)) + " " + px(Y(line(a))) + "L" + px(X(b)) + " " + px(Y(line(b))) + "\"/>\n";
	// The root date on the axis, where the line meets it.
	if (root && p.rootdate >= xa.lo && p.rootdate <= xa.hi && ya.lo <= 0) {
		double x = X(p.rootdate), y = Y(0);
		out += std::string("<path fill=\"") + ink + "\" d=\"M" + px(x) + " " + px(y) + "l-5 9h10z\"/>\n";
	}

	// The points: those left out as rings, the fitted as dots.
	double dot = n <= 200 ? 8 : n <= 2000 ? 5 : n <= 20000 ? 3.6 : 2.4;
	const char *opacity = n <= 2000 ? "0.8" : "0.4";
	out += "<g fill=\"none\" stroke-linecap=\"round\" stroke=\"" + std::string(dotink) +
	       "\" stroke-opacity=\"" + opacity + "\" stroke-width=\"" + px(dot) + "\">\n";
	// In pieces of a fixed number of points (whole paths), so that the
	// bytes are the same on any number of threads, several made at once.
	constexpr std::size_t perpath = 400, perpiece = 64 * perpath;
	auto isdot = [&](std::size_t i) { return !std::isnan(p.date[i]) && (p.left.empty() || !p.left[i]); };
	std::vector<std::size_t> from;   // each piece's first leaf, then the end
	for (std::size_t i = 0, k = 0; i < leaves; i++)
		if (isdot(i) && k++ % perpiece == 0)
			from.push_back(i);
	from.push_back(leaves);
	auto piece = [&](std::size_t first, std::size_t end, std::string &s) {
		s.clear();
		std::size_t inpath = 0;
		for (std::size_t i = first; i < end; i++) {
			if (!isdot(i))
				continue;
			s += inpath ? "M" : "<path d=\"M";
			tenths(s, tenthsof(X(p.date[i])));
			s += ' ';
			tenths(s, tenthsof(Y(p.dist[i])));
			s += "h0";
			if (++inpath == perpath) {
				s += "\"/>\n";
				inpath = 0;
			}
		}
		if (inpath)
			s += "\"/>\n";
	};
	unsigned threads = from.size() < 4 ? 1 : threadsfor(p.threads, 8);
	std::vector<std::string> pieces(threads);
	put(out);
	out.clear();
	for (std::size_t at = 0; at + 1 < from.size(); at += threads) {
		inparallel(threads, [&](unsigned j) {
			if (at + j + 1 < from.size())
				piece(from[at + j], from[at + j + 1], pieces[j]);
			else
				pieces[j].clear();
		});
		for (const std::string &x : pieces)
			put(x);
	}
	out += "</g>\n";
	std::size_t nleft = 0;
	for (std::size_t i = 0; i < p.left.size(); i++) {
		if (!p.left[i])
			continue;
		if (!nleft++)
			out += std::string("<g fill=\"none\" stroke=\"") + leftink + "\" stroke-width=\"1.2\">\n";
		out += "<circle cx=\"" + px(X(p.date[i])) + "\" cy=\"" + px(Y(p.dist[i])) + "\" r=\"" +
		       px(dot / 2 + 0.5) + "\"/>\n";
	}
	if (nleft)
		out += "</g>\n";

	// The legend, in the corner the line leaves free.
	std::vector<std::string> lines;
	lines.push_back("rate " + g6(p.rate) + (p.given ? " (given)" : ""));
	lines.push_back("root date " + (p.nodate ? std::string("none") : g6(p.rootdate)));
	lines.push_back("r\xc2\xb2 " + g6(p.r2));
	std::string count = std::to_string(p.fitted) + (p.fitted == 1 ? " leaf" : " leaves") + " in the fit";
	lines.push_back(count);
	if (p.undated)
		lines.push_back(std::to_string(p.undated) + (p.undated == 1 ? " leaf" : " leaves") +
				" without a date, not drawn");
	if (nleft)
		lines.push_back(std::to_string(nleft) + " left out by the clock filter (rings)");
	if (!p.far.empty())
		lines.push_back(std::to_string(p.far.size()) + " beyond " + g6(p.farby) +
				" interquartile ranges (red)");
	std::size_t widest = 0;
	for (const std::string &l : lines) {
		std::size_t c = 0;
		xmltext(l, &c);
		widest = std::max(widest, c);
	}
	double lw = static_cast<double>(widest) * 6.8 + 16, lh = static_cast<double>(lines.size()) * 16 + 10;
	double lx = p.rate >= 0 ? bx0 + 10 : bx1 - 10 - lw, ly = by0 + 10;
	box legend{lx, ly, lx + lw, ly + lh};
	out += "<rect x=\"" + px(lx) + "\" y=\"" + px(ly) + "\" width=\"" + px(lw) + "\" height=\"" + px(lh) +
	       "\" fill=\"#ffffff\" fill-opacity=\"0.85\" stroke=\"#bbbbbb\"/>\n";
	out += std::string("<g fill=\"") + ink + "\">\n";
	for (std::size_t k = 0; k < lines.size(); k++)
		out += "<text x=\"" + px(lx + 8) + "\" y=\"" + px(ly + 20 + 16 * static_cast<double>(k)) + "\">" +
		       xmltext(lines[k]) + "</text>\n";
	out += "</g>\n";

	// The far points ringed, and the named named where a name finds
	// room: beside its point, clear of the legend, of the rings and of
	// the names before it.
	std::vector<box> taken{legend};
	std::vector<char> isfar(leaves, 0);
	if (!p.far.empty()) {
		out += std::string("<g fill=\"none\" stroke=\"") + farink + "\" stroke-width=\"1.5\">\n";
		double r = dot / 2 + 3;
		for (std::size_t i : p.far) {
			double x = X(p.date[i]), y = Y(p.dist[i]);
			add(out, "<circle cx=\"", px(x), "\" cy=\"", px(y), "\" r=\"", px(r), "\"/>\n");
			taken.push_back({x - r, y - r, x + r, y + r});
			isfar[i] = 1;
		}
		out += "</g>\n";
	}
	std::string named[2];   // grey, red
	for (std::size_t k = 0; k < p.named.size() && k < p.names.size(); k++) {
		std::size_t chars = 0, i = p.named[k];
		std::string text = xmltext(p.names[k], &chars);
		double tw = static_cast<double>(chars) * 6.4, x = X(p.date[i]), y = Y(p.dist[i]);
		double r = dot / 2 + 5, q = r * 0.7;
		// right, left, above, below, then the four corners, then the
		// same twice as far
		struct spot {
			double x0, y0;
			char anchor;
		};
		std::vector<spot> at;
		for (double f : {1.0, 2.5})
			for (spot c : {spot{x + f * r, y - 6, 's'}, spot{x - f * r - tw, y - 6, 'e'},
				       spot{x - tw / 2, y - f * r - 12, 'm'}, spot{x - tw / 2, y + f * r, 'm'},
				       spot{x + f * q, y - f * q - 12, 's'}, spot{x - f * q - tw, y - f * q - 12, 'e'},
				       spot{x + f * q, y + f * q, 's'}, spot{x - f * q - tw, y + f * q, 'e'}})
				at.push_back(c);
		for (const auto &c : at) {
			box bb{c.x0, c.y0, c.x0 + tw, c.y0 + 12};
			if (!bb.inside(bx0 + 2, by0 + 2, bx1 - 2, by1 - 2) ||
			    std::any_of(taken.begin(), taken.end(), [&](const box &o) { return o.meets(bb); }))
				continue;
			taken.push_back(bb);
			double tx = c.anchor == 's' ? bb.x0 : c.anchor == 'e' ? bb.x1 : (bb.x0 + bb.x1) / 2;
			add(named[isfar[i] ? 1 : 0], "<text x=\"", px(tx), "\" y=\"", px(bb.y1 - 2), "\" text-anchor=\"",
			    c.anchor == 's' ? "start" : c.anchor == 'e' ? "end" : "middle", "\">", text, "</text>\n");
			break;
		}
	}
	for (int k = 0; k < 2; k++)
		if (!named[k].empty())
			out += std::string("<g fill=\"") + (k ? farink : leftink) + "\" font-size=\"11\">\n" + named[k] +
			       "</g>\n";
	out += "</svg>\n";
	put(out);
}
