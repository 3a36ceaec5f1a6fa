// Tree drawing.
//
// Both forms share one layout, made by walks over the preorder array (no
// recursion): a tip per row in preorder, an inner node on the row halfway
// between its first and last child, and a column (or x) from the node's
// distance from the top (phylogram) or from its height above the tips
// (cladogram).  The text form is placed (every line within the width:
// names cut where the tree leaves them too little, nodes sharing columns
// where the tree is deeper than its part; one pass over the tips checks a
// layout), painted as a grid of rows by columns of line directions, each
// cell a bounded number of times, plus a sort of the vertical lines, and
// only then made characters: O(n log n + rows x width + names).
// The SVG form is linear in the number of nodes.
#include "drawing/draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/utf8.h"

namespace {

std::size_t ix(int i)
{
	return static_cast<std::size_t>(i);
}

// Columns a label takes: one per code point (or stray byte).
int columns(const std::string &s)
{
	int n = 0;
	for (std::size_t i = 0; i < s.size(); n++)
		nextcode(s, i);
	return n;
}

// The bytes of s's first code points that take at most cols columns.
std::size_t within(const std::string &s, long long cols)
{
	std::size_t i = 0;
	for (long long k = 0; k < cols && i < s.size(); k++)
		nextcode(s, i);
	return i;
}

// The mark that ends a cut name: "…", or "..." in ASCII.
struct cutmark {
	std::string_view text;
	int cols;
};

// s, of w columns, onto out in at most cols: whole where it fits or is
// no wider than the mark, else its start and the mark (the mark alone
// where nothing else fits).
void putcut(std::string &out, const std::string &s, int w, long long cols, cutmark m)
{
	if (w <= cols || w <= m.cols) {
		out += s;
		return;
	}
	out.append(s, 0, within(s, cols - m.cols));
	out += m.text;
}

// A line of ASCII text in lines of at most width columns, broken at a
// blank; a word longer than the width is broken where the width ends.
void putwrapped(std::string &out, std::string_view line, std::size_t width)
{
	width = std::max<std::size_t>(width, 1);
	while (line.size() > width) {
		std::size_t b = line.rfind(' ', width);
		std::size_t take = b == std::string_view::npos || b == 0 ? width : b;
		out += line.substr(0, take);
		out += '\n';
		line.remove_prefix(take);
		if (!line.empty() && line[0] == ' ')
			line.remove_prefix(1);
	}
	out += line;
	out += '\n';
}

struct notes {
	int negative = 0;     // lengths below 0, drawn as 0
	int infinite = 0;     // infinite lengths, drawn as 0
	int missing = 0;      // branches without a length in a phylogram
	bool toolarge = false;   // distances overflow: drawn as a cladogram
	int hidden = 0;       // inner labels with no room (text only)
};

std::string plural(int n, const char *one, const char *many)
{
	return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::vector<std::string> notelines(const notes &n)
{
	std::vector<std::string> r;
	if (n.toolarge)
		r.push_back("branch lengths too large to draw to scale: drawn as a cladogram");
	if (n.negative)
		r.push_back(plural(n.negative, "negative branch length", "negative branch lengths") +
			    " drawn as 0");
	if (n.infinite)
		r.push_back(plural(n.infinite, "infinite branch length", "infinite branch lengths") +
			    " drawn as 0");
	if (n.missing)
		r.push_back(plural(n.missing, "branch without a length", "branches without a length") +
			    " drawn as 0");
	if (n.hidden)
		r.push_back(plural(n.hidden, "branch label", "branch labels") +
			    " left out for lack of room");
	return r;
}

// What both forms draw from.
struct layout {
	std::vector<int> first, last;   // a node's first and last child; -1 for a tip
	std::vector<int> tiprow;        // a tip's row; -1 for an inner node
	std::vector<double> depth;      // distance from the top, lengths cleaned
	std::vector<int> height;        // branches down to the farthest tip
	std::vector<int> level;         // branches up to the top
	int ntips = 0;
	bool phylo = false;             // to scale
	double maxdepth = 0;
	notes note;
};

layout lay(const drawtree &t)
{
	const auto &v = t.nodes;
	int n = static_cast<int>(v.size());
	layout l;
	l.first.assign(ix(n), -1);
	l.last.assign(ix(n), -1);
	l.tiprow.assign(ix(n), -1);
	l.depth.assign(ix(n), 0);
	l.height.assign(ix(n), 0);
	l.level.assign(ix(n), 0);
	if (n == 0)
		return l;
	// Preorder: each node's parent is on the path from the top to the node
	// before it.
	if (v[0].parent != -1)
		throw std::invalid_argument("drawtree: node 0 must be the top");
	std::vector<int> path = {0};
	bool anylen = false;
	for (int i = 1; i < n; i++) {
		int p = v[ix(i)].parent;
		while (!path.empty() && path.back() != p)
			path.pop_back();
		if (path.empty())
			throw std::invalid_argument("drawtree: nodes not in preorder");
		path.push_back(i);
		if (l.first[ix(p)] < 0)
			l.first[ix(p)] = i;
		l.last[ix(p)] = i;
		l.level[ix(i)] = l.level[ix(p)] + 1;
		anylen = anylen || !std::isnan(v[ix(i)].len);
	}
	l.phylo = anylen;
	for (int i = 1; i < n; i++) {
		double len = v[ix(i)].len;
		if (std::isnan(len)) {
			l.note.missing += anylen;
			len = 0;
		} else if (std::isinf(len)) {
			l.note.infinite++;
			len = 0;
		} else if (len < 0) {
			l.note.negative++;
			len = 0;
		}
		double d = l.depth[ix(v[ix(i)].parent)] + len;
		l.depth[ix(i)] = d;
		l.maxdepth = std::max(l.maxdepth, d);
	}
	if (l.phylo && !std::isfinite(l.maxdepth)) {
		l.phylo = false;
		l.note.toolarge = true;
	}
	for (int i = 0; i < n; i++)
		if (l.first[ix(i)] < 0)
			l.tiprow[ix(i)] = l.ntips++;
	for (int i = n - 1; i > 0; i--) {
		int p = v[ix(i)].parent;
		l.height[ix(p)] = std::max(l.height[ix(p)], l.height[ix(i)] + 1);
	}
	return l;
}

// The round length of a scale bar: 1, 2 or 5 times a power of ten, the
// largest such not above half the deepest distance; 0 when there is none.
double barlength(double maxdepth)
{
	double want = maxdepth / 2;
	if (!(want >= std::numeric_limits<double>::min()) || !std::isfinite(want))
		return 0;
	int e = static_cast<int>(std::floor(std::log10(want)));
	double best = 0;
	for (int k = e - 1; k <= e + 1; k++)
		for (int m : {1, 2, 5}) {
			// m 10^k read from its text, so correctly rounded: it then
			// prints as written
			char text[16];
			int len = std::snprintf(text, sizeof text, "%de%d", m, k);
			double b = 0;
			std::from_chars(text, text + len, b);
			if (b <= want && b > best)
				best = b;
		}
	return best;
}

std::string shortest(double v)
{
	char buf[64];
	auto r = std::to_chars(buf, buf + sizeof buf, v);
	return std::string(buf, r.ptr);
}

// A text cell is the set of directions its lines leave in, painted as the
// union of everything that passes through it; a unary node and a label's
// cells are marked apart.
enum : unsigned char { north = 1, south = 2, west = 4, east = 8, unarymark = 16, labelmark = 32 };

// Box and ASCII characters by the four direction bits.
constexpr std::string_view boxchars[16] = {" ", "│", "│", "│", "─", "┘", "┐", "┤",
					   "─", "└", "┌", "├", "─", "┴", "┬", "┼"};
constexpr std::string_view asciichars[16] = {" ", "|", "|", "|", "-", "+", "+", "+",
					     "-", "`", "+", "+", "-", "+", "+", "+"};

struct placed {
	int row, col, node;
};

// A node's vertical line: in column col from row a to row b.
struct segment {
	long long col;
	int a, b;
};

} // namespace

namespace {

// Where the text drawing puts each node: its row and column, and the
// room of the names.
struct textplace {
	std::vector<int> row;
	std::vector<long long> col;
	std::vector<int> namew;   // a tip's name's columns
	long long names = 0;      // the names' room
	double scale = 0;         // columns a unit of length
	bool shared = false;      // nodes share columns
};

// Rows: an inner node on the row halfway between its first and last
// child, the upper one of two.  Columns: a stub in column 0, the top's
// joint in 1.  A line is its tree part, a blank and the tip's name,
// within the width: the names get the room the longest needs while the
// tree part keeps a third of the width, else what that third leaves (the
// mark's at least), and a name longer than its line leaves is cut.  The
// deepest tip ends where that room starts, at 1 + span.  Where every
// branch can take a column of its own and each line still fits, each
// does; else nodes share columns, each at its own scaled place.
textplace placetext(const drawtree &t, const layout &l, long long wide, const cutmark &mark)
{
	const auto &v = t.nodes;
	int n = static_cast<int>(v.size());
	textplace p;
	std::vector<int> &row = p.row;
	row.resize(ix(n));
	for (int i = n - 1; i >= 0; i--)
		row[ix(i)] = l.first[ix(i)] < 0 ? l.tiprow[ix(i)]
						: (row[ix(l.first[ix(i)])] + row[ix(l.last[ix(i)])]) / 2;
	std::vector<int> &namew = p.namew;
	namew.assign(ix(n), 0);
	int namecols = 0, deepest = 1;
	for (int i = 0; i < n; i++) {
		if (l.first[ix(i)] < 0) {
			namew[ix(i)] = columns(v[ix(i)].label);
			namecols = std::max(namecols, namew[ix(i)]);
		}
		deepest = std::max(deepest, l.level[ix(i)]);
	}
	long long third = std::max(2LL, (wide + 2) / 3);
	long long names = namecols <= wide - third - 1
				  ? namecols
				  : std::max(wide - third - 1, static_cast<long long>(std::min(namecols, mark.cols)));
	p.names = names;
	long long want = wide - names - 3;
	int tall = std::max(l.height[0], 1);
	std::vector<long long> &col = p.col;
	col.resize(ix(n));
	auto place = [&](long long span, bool own) {
		double fspan = static_cast<double>(span);
		double scale = l.phylo && l.maxdepth > 0 ? fspan / l.maxdepth : 0;
		col[0] = 1;
		for (int i = 1; i < n; i++) {
			double x = l.phylo ? l.depth[ix(i)] * scale
					   : static_cast<double>(tall - l.height[ix(i)]) * fspan / tall;
			long long c = 1 + std::llround(std::clamp(x, 0.0, fspan));
			col[ix(i)] = std::max(c, col[ix(v[ix(i)].parent)] + own);
		}
		return scale;
	};
	// Every line within the width, each name keeping the room it gets.
	auto fits = [&] {
		for (int i = 0; i < n; i++)
			if (l.first[ix(i)] < 0 &&
			    col[ix(i)] + 1 + (namew[ix(i)] ? 1 + std::min<long long>(namew[ix(i)], names) : 0) >
				    wide)
				return false;
		return true;
	};
	p.scale = place(std::max(want, static_cast<long long>(deepest)), true);
	p.shared = !fits();
	if (p.shared)
		p.scale = place(std::max(want, 0LL), false);
	return p;
}

// The drawing as cells, row by row, each the set of directions its lines
// leave in (a unary node and a label's cells marked apart), and the
// branch labels placed.  Each row runs to its tip, the rightmost thing on
// it: one array of rows, each cell painted once or a few times, so the
// cost is that of the text.
struct cells {
	std::vector<std::size_t> start;   // each row's first cell, and the end
	std::vector<int> tipof;           // each row's tip
	std::vector<unsigned char> grid;
	std::vector<placed> labels;       // in row and column order
};

cells paint(const drawtree &t, layout &l, const textplace &p)
{
	const auto &v = t.nodes;
	int n = static_cast<int>(v.size());
	const std::vector<int> &row = p.row;
	const std::vector<long long> &col = p.col;
	cells g;
	std::vector<std::size_t> &start = g.start;
	start.assign(ix(l.ntips) + 1, 0);
	g.tipof.resize(ix(l.ntips));
	for (int i = 0; i < n; i++)
		if (l.first[ix(i)] < 0) {
			g.tipof[ix(row[ix(i)])] = i;
			start[ix(row[ix(i)]) + 1] = static_cast<std::size_t>(col[ix(i)] + 1);
		}
	for (std::size_t r = 0; r < ix(l.ntips); r++)
		start[r + 1] += start[r];
	g.grid.assign(start.back(), 0);
	auto at = [&](int r, long long c) -> unsigned char & {
		return g.grid[start[ix(r)] + static_cast<std::size_t>(c)];
	};
	at(row[0], 0) = west | east;
	at(row[0], 1) |= west;
	std::vector<segment> lines;
	for (int i = 0; i < n; i++) {
		int r = row[ix(i)];
		long long c = col[ix(i)];
		if (l.first[ix(i)] < 0) {
			at(r, c) |= east;   // into the name
		} else if (l.first[ix(i)] == l.last[ix(i)]) {
			at(r, c) |= unarymark;
		} else {
			lines.push_back({c, row[ix(l.first[ix(i)])], row[ix(l.last[ix(i)])]});
		}
		if (i == 0)
			continue;
		long long pc = col[ix(v[ix(i)].parent)];
		if (c > pc) {
			at(r, pc) |= east;
			for (long long k = pc + 1; k < c; k++)
				at(r, k) |= west | east;
			at(r, c) |= west;
		}
		if (l.first[ix(i)] >= 0 && !v[ix(i)].label.empty()) {
			// On the branch, just left of the node, where it fits.
			int w = columns(v[ix(i)].label);
			if (w <= c - pc - 1) {
				g.labels.push_back({r, static_cast<int>(c - w), i});
				for (long long k = c - w; k < c; k++)
					at(r, k) |= labelmark;
			} else {
				l.note.hidden++;
			}
		}
	}
	// Lines in one column are apart unless nodes share columns; then they
	// may overlap, and each column's cells are painted once, in order down
	// the column.
	if (p.shared)
		std::sort(lines.begin(), lines.end(), [](const segment &x, const segment &y) {
			return x.col != y.col ? x.col < y.col : x.a < y.a;
		});
	for (std::size_t k = 0; k < lines.size();) {
		long long c = lines[k].col;
		int a = lines[k].a, b = lines[k].b;
		for (k++; k < lines.size() && lines[k].col == c && lines[k].a <= b; k++)
			b = std::max(b, lines[k].b);
		at(a, c) |= south;
		for (int r = a + 1; r < b; r++)
			at(r, c) |= north | south;
		at(b, c) |= north;
	}
	std::sort(g.labels.begin(), g.labels.end(),
		  [](const placed &a, const placed &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
	return g;
}

// The cells in characters, box-drawing or ASCII, with the labels and the
// names (cut to their room), the title above, the scale bar and the
// notes below.
std::string glyphs(const drawtree &t, const layout &l, const textplace &p, const cells &g,
		   const drawstyle &s, const std::string &title)
{
	const auto &v = t.nodes;
	const std::string_view *chars = s.ascii ? asciichars : boxchars;
	std::string_view unary = s.ascii ? "+" : "•";
	const long long wide = s.width;
	const cutmark mark = s.ascii ? cutmark{"...", 3} : cutmark{"…", 1};
	const std::vector<std::size_t> &start = g.start;
	std::string out;
	// Room for the most the text can take (a cell is 4 bytes at most), so
	// that it is never copied; pages it does not fill are never touched.
	std::size_t namebytes = 0;
	for (int tip : g.tipof)
		namebytes += v[ix(tip)].label.size();
	out.reserve(4 * start.back() + namebytes + title.size() + 2 * static_cast<std::size_t>(l.ntips) +
		    4096);
	if (!title.empty()) {
		putcut(out, title, columns(title), wide, mark);
		out += '\n';
	}
	std::size_t next = 0;
	for (int r = 0; r < l.ntips; r++) {
		std::size_t len = start[ix(r) + 1] - start[ix(r)];
		for (std::size_t k = 0; k < len; k++) {
			unsigned char c = g.grid[start[ix(r)] + k];
			if (c & labelmark) {
				if (next < g.labels.size() && g.labels[next].row == r &&
				    ix(g.labels[next].col) == k)
					out += v[ix(g.labels[next++].node)].label;
				continue;
			}
			out += c & unarymark ? unary : chars[c & 15];
		}
		int tip = g.tipof[ix(r)];
		if (!v[ix(tip)].label.empty()) {
			out += ' ';
			putcut(out, v[ix(tip)].label, p.namew[ix(tip)],
			       wide - static_cast<long long>(len) - 1, mark);
		}
		out += '\n';
	}
	// No bar where the tree is squeezed into one column, or where its
	// line would pass the width.
	if (double bar = l.phylo && p.scale > 0 ? barlength(l.maxdepth) : 0; bar > 0) {
		long long k = std::max(1LL, std::llround(bar * p.scale));
		std::string value = shortest(bar);
		if (k + 3 + static_cast<long long>(value.size()) <= wide) {
			out += ' ';
			out += chars[north | south | east];
			for (long long j = 1; j < k; j++)
				out += chars[west | east];
			out += chars[north | south | west];
			out += ' ';
			out += value;
			out += '\n';
		}
	}
	for (const auto &line : notelines(l.note))
		putwrapped(out, line, static_cast<std::size_t>(wide));
	return out;
}

} // namespace

std::string drawtext(const drawtree &t, const drawstyle &s, const std::string &title)
{
	layout l = lay(t);
	if (t.nodes.empty())
		return "";
	textplace p = placetext(t, l, s.width, s.ascii ? cutmark{"...", 3} : cutmark{"…", 1});
	cells g = paint(t, l, p);
	return glyphs(t, l, p, g, s, title);
}

namespace {

template <class... A>
void add(std::string &s, const A &...a)
{
	(s.append(a), ...);
}

std::string px(double v)
{
	char buf[64];
	auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
	return std::string(buf, r.ptr);
}

// Picture settings, in pixels.
constexpr double margin = 10;      // around the picture
constexpr double rowh = 20;        // per tip
constexpr double stub = 10;        // the line into the top
constexpr double treew = 560;      // the top to the farthest tip
constexpr double namesize = 12;    // type of the names, the scale bar and the notes
constexpr double labelsize = 10;   // type of the branch labels
constexpr double labelgap = 3;     // a branch label's room from the lines at its ends
constexpr double noteh = 16;       // per note line
const char *const ink = "#222222";       // lines and names
const char *const outink = "#c0392b";    // the outgroup's side
const char *const labelink = "#555555";  // inner labels, scale bar

// Advance widths of printable ASCII in DejaVu Sans, the widest of the
// common sans-serif faces, in thousandths of an em.
constexpr short asciiwidth[95] = {
	318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
	636, 636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
	1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
	603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
	500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
	635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};

// The most a text of s may take at size px: ASCII by the table, Latin,
// Greek and Cyrillic an em a character, any other (CJK, symbols a
// fallback face draws, U+FFFD) an em and a half; and 5% more.
double textwidth(const std::string &s, double size)
{
	double em = 0;
	for (std::size_t i = 0; i < s.size();) {
		long c = nextcode(s, i);
		em += c >= 32 && c < 127 ? asciiwidth[c - 32] / 1000.0 : c >= 0xa0 && c < 0x500 ? 1.0 : 1.5;
	}
	return em * size * 1.05;
}

} // namespace

std::string drawsvg(const drawtree &t)
{
	const auto &v = t.nodes;
	layout l = lay(t);
	int n = static_cast<int>(v.size());
	std::vector<double> x(ix(n)), y(ix(n));
	double x0 = margin + stub;
	int tall = n ? std::max(l.height[0], 1) : 1;
	std::size_t textbytes = 0;   // of all names and labels
	for (int i = n - 1; i >= 0; i--) {
		textbytes += v[ix(i)].label.size();
		double f = l.phylo ? (l.maxdepth > 0 ? l.depth[ix(i)] / l.maxdepth : 0)
				   : static_cast<double>(tall - l.height[ix(i)]) / tall;
		x[ix(i)] = x0 + (i ? f : 0) * treew;
		if (l.first[ix(i)] < 0)
			y[ix(i)] = margin + (l.tiprow[ix(i)] + 0.5) * rowh;
		else
			y[ix(i)] = (y[ix(l.first[ix(i)])] + y[ix(l.last[ix(i)])]) / 2;
	}
	// A branch label stands above its branch from the parent's end, in the
	// band over the branch that only the node's own subtree reaches into,
	// right of the node: so it is drawn where it ends before the node, and
	// overlaps nothing.  Each name ends the picture's width where it
	// reaches farthest.
	std::vector<char> shown(ix(n), 0);
	double right = x0;
	for (int i = 0; i < n; i++) {
		right = std::max(right, x[ix(i)]);
		if (l.first[ix(i)] < 0) {
			right = std::max(right, x[ix(i)] + 5 + textwidth(v[ix(i)].label, namesize));
		} else if (i && !v[ix(i)].label.empty()) {
			double w = textwidth(v[ix(i)].label, labelsize);
			shown[ix(i)] = x[ix(v[ix(i)].parent)] + labelgap + w + labelgap <= x[ix(i)];
			l.note.hidden += !shown[ix(i)];
		}
	}
	double bottom = margin + l.ntips * rowh;
	double barlen = l.phylo ? barlength(l.maxdepth) : 0;
	std::string barvalue = barlen > 0 ? shortest(barlen) : "";
	double barw = barlen > 0 ? barlen / l.maxdepth * treew : 0;
	if (barlen > 0)
		right = std::max(right, x0 + barw + 6 + textwidth(barvalue, namesize));
	std::vector<std::string> nl = notelines(l.note);
	for (const auto &line : nl)
		right = std::max(right, margin + textwidth(line, namesize));
	double width = std::ceil(right + margin);
	double height =
		std::ceil(bottom + (barlen > 0 ? 26 : 0) + static_cast<double>(nl.size()) * noteh + margin);

	// Each part straight into the text, in the picture's order: a pass
	// over the nodes for each colour's lines, the names, the labels.
	std::string w = std::to_string(static_cast<long long>(width)),
		    h = std::to_string(static_cast<long long>(height)), out;
	out.reserve(static_cast<std::size_t>(n) * 100 + 2 * textbytes + 4096);
	add(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
	    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", w, "\" height=\"", h,
	    "\" viewBox=\"0 0 ", w, " ", h, "\" font-family=\"sans-serif\" font-size=\"12\">\n",
	    "<rect width=\"", w, "\" height=\"", h, "\" fill=\"#ffffff\"/>\n");
	for (bool outside : {false, true}) {
		if (std::none_of(v.begin(), v.end(), [&](const drawnode &d) { return d.outside == outside; }))
			continue;
		add(out, "<path fill=\"none\" stroke=\"", outside ? outink : ink,
		    "\" stroke-width=\"1.5\" stroke-linecap=\"square\" d=\"");
		if (v[0].outside == outside)
			add(out, "M", px(margin), " ", px(y[0]), "H", px(x0));
		for (int i = 0; i < n; i++) {
			if (v[ix(i)].outside != outside)
				continue;
			if (i)
				add(out, "M", px(x[ix(v[ix(i)].parent)]), " ", px(y[ix(i)]), "H", px(x[ix(i)]));
			if (l.first[ix(i)] >= 0)
				add(out, "M", px(x[ix(i)]), " ", px(y[ix(l.first[ix(i)])]), "V",
				    px(y[ix(l.last[ix(i)])]));
		}
		out += "\"/>\n";
	}
	add(out, "<g fill=\"", ink, "\">\n");
	for (int i = 0; i < n; i++)
		if (l.first[ix(i)] < 0)
			add(out, "<text x=\"", px(x[ix(i)] + 5), "\" y=\"", px(y[ix(i)] + 4), "\"",
			    v[ix(i)].outside ? " fill=\"" : "", v[ix(i)].outside ? outink : "",
			    v[ix(i)].outside ? "\"" : "", ">", xmltext(v[ix(i)].label), "</text>\n");
	out += "</g>\n";
	bool labels = false;
	for (int i = 1; i < n; i++) {
		if (!shown[ix(i)])
			continue;
		if (!labels)
			add(out, "<g fill=\"", labelink, "\" font-size=\"10\">\n");
		labels = true;
		add(out, "<text x=\"", px(x[ix(v[ix(i)].parent)] + labelgap), "\" y=\"", px(y[ix(i)] - 3),
		    "\">", xmltext(v[ix(i)].label), "</text>\n");
	}
	if (labels)
		out += "</g>\n";
	double at = bottom;
	if (barlen > 0) {
		double by = bottom + 14;
		add(out, "<path fill=\"none\" stroke=\"", labelink, "\" stroke-width=\"1.5\" d=\"M", px(x0),
		    " ", px(by), "H", px(x0 + barw), "M", px(x0), " ", px(by - 4), "V", px(by + 4), "M",
		    px(x0 + barw), " ", px(by - 4), "V", px(by + 4), "\"/>\n", "<text x=\"",
		    px(x0 + barw + 6), "\" y=\"", px(by + 4), "\" fill=\"", labelink, "\">", barvalue,
		    "</text>\n");
		at += 26;
	}
	for (const auto &line : nl) {
		at += noteh;
		add(out, "<text x=\"", px(margin), "\" y=\"", px(at - 4), "\" fill=\"", labelink, "\">",
		    xmltext(line), "</text>\n");
	}
	out += "</svg>\n";
	return out;
}
