// The dates file of the regression: "NAME DATE" lines read once (a long
// file read, parsed in pieces of whole lines and joined, each on several
// threads), the date the last blank-separated word, kept as the names
// back to back and the dates (the bytes of the names and 12 more an
// entry); an entry's line is found again, for a message, from the runs of
// skipped lines.
// Then, per tree, each name found among the leaves by the outgroup
// names' lookup (a hash of the labels: linear in the leaves and names),
// a name no leaf has counted and passed over, a leaf no name dates NaN
// (left out of the fit); the notes from the counts, the first ten leaves
// named.
#include "criteria/criteria.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "base/mem.h"
#include "base/threads.h"
#include "rooting/names.h"

namespace {

bool blank(char c)
{
	return c == ' ' || c == '\t';
}

// A whole number of digits exactly.
bool digits(std::string_view s, int &v)
{
	if (s.empty())
		return false;
	v = 0;
	for (char c : s) {
		if (c < '0' || c > '9' || v > 100000)
			return false;
		v = v * 10 + (c - '0');
	}
	return true;
}

// "3 names in FILE are no leaf of this tree".
std::string strangers(const datefile &f, std::size_t k)
{
	return std::to_string(k) + (k == 1 ? " name in " : " names in ") + f.path +
	       (k == 1 ? " is" : " are") + " no leaf of this tree";
}

// The whole of in, into text: a regular file in one read into room made
// for its size, anything else in growing blocks.  Appending 64 KiB at a
// time, each new block's pages made anew, took 50 ms of 10^6 dates.
bool slurp(halvorp::source &in, std::string &text)
{
	std::size_t room = std::size_t(1) << 16, size = in.size();
	if (in.regular() && size > 0 && size != static_cast<std::size_t>(-1))
		room = size + 1;   // the end seen in the same read
	std::size_t len = 0;
	for (;;) {
		if (len == text.size()) {
			text.resize(std::max(room, 2 * len));
			askhuge(text.data(), text.size());
		}
		long got = in.read(text.data() + len, text.size() - len);
		if (got < 0)
			return false;
		len += static_cast<std::size_t>(got);
		if (got == 0)
			break;
	}
	text.resize(len);
	return true;
}

// Past this many bytes a file is read, and its lines parsed, in pieces at
// once on several threads.
constexpr std::size_t alone = std::size_t(1) << 20;
constexpr unsigned mostpieces = 8;   // pieces at most

using chars = std::vector<char, rawalloc<char>>;

// A regular file of size bytes read in pieces at once, the kernel's
// copies and the room's pages made on several threads, the room not
// zeroed first (10^6 dates read in 22 ms, not 36, by median).  False when
// the file is not size bytes long as it is read (it changed): then it is
// read as any other.
bool preadall(const halvorp::source &in, std::size_t size, chars &buf, unsigned threads)
{
	buf.resize(size);
	askhuge(buf.data(), size);
	unsigned k = threadsfor(threads, mostpieces);
	std::atomic<bool> whole{true};
	inparallel(k, [&](unsigned i) {
		std::size_t at = size * i / k, end = size * (i + 1) / k;
		while (at < end) {
			long r = in.readat(buf.data() + at, end - at, at);
			if (r <= 0) {
				whole = false;
				return;
			}
			at += static_cast<std::size_t>(r);
		}
	});
	char more;
	return whole && in.readat(&more, 1, size) == 0;
}

// A fault of a piece of the file: its line there (0: none) and the
// message after "line N: "; and the piece's lines.
struct piecefault {
	std::size_t line = 0, lines = 0;
	std::string msg;
};

// How a file's lines are read: "NAME DATE" (the date its last word), or
// a table whose header named the columns.
struct tableform {
	bool table = false;
	char sep = 0;             // ',' or '\t'; 0: runs of blanks
	std::size_t namecol = 0, datecol = 0, columns = 0;
};

bool lower(std::string_view a, std::string_view b)
{
	return a.size() == b.size() &&
	       std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
		       return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
	       });
}

// The fields of the row at p in text (RFC 4180 quoting: a quoted field
// may hold the separator, line breaks and "" for a quote; blanks around a
// field dropped), and where the next row starts; lines: the line breaks
// the row took.  False for a quote not closed.
bool row(std::string_view text, std::size_t &p, char sep, std::vector<std::string> &out,
	 std::size_t &lines)
{
	out.clear();
	lines = 0;
	auto sepc = [&](char c) { return sep ? c == sep : blank(c); };
	auto end = [&](std::size_t i) { return i >= text.size() || text[i] == '\n'; };
	std::size_t i = p;
	for (;;) {
		while (!end(i) && blank(text[i]) && !(sep && text[i] == sep))
			i++;
		if (!sep && end(i))
			break;
		std::string f;
		if (!end(i) && text[i] == '"') {
			for (i++;; i++) {
				if (i >= text.size())
					return false;
				if (text[i] == '"') {
					if (i + 1 < text.size() && text[i + 1] == '"') {
						f += '"';
						i++;
						continue;
					}
					i++;
					break;
				}
				lines += text[i] == '\n';
				f += text[i];
			}
			while (!end(i) && !sepc(text[i]))
				i++;   // text after the closing quote: dropped
		} else {
			std::size_t b = i;
			while (!end(i) && !sepc(text[i]))
				i++;
			std::string_view v = text.substr(b, i - b);
			while (!v.empty() && (blank(v.back()) || v.back() == '\r'))
				v.remove_suffix(1);
			f = v;
		}
		out.push_back(std::move(f));
		if (end(i))
			break;
		i++;   // the separator
		if (!sep)
			while (!end(i) && blank(text[i]))
				i++;
	}
	p = i < text.size() ? i + 1 : text.size();
	return true;
}

// The header's form: its separator (a tab, else a comma, else blanks,
// from the line itself) and the columns of the names and the dates; false
// when the line names no dates column.  The names column is the one
// named, else the first of name, strain, accession and taxon, else the
// first.
bool header(std::string_view line, const datecolumns &cols, tableform &form, std::string &why)
{
	if (!line.empty() && line[0] == '#')
		line.remove_prefix(1);
	form.sep = line.find('\t') != std::string_view::npos ? '\t'
		   : line.find(',') != std::string_view::npos ? ','
							       : 0;
	std::vector<std::string> f;
	std::size_t p = 0, lines;
	if (!row(line, p, form.sep, f, lines))
		return false;
	std::string date = cols.date.empty() ? "date" : cols.date;
	auto find = [&](std::string_view want) {
		for (std::size_t i = 0; i < f.size(); i++)
			if (lower(f[i], want))
				return i;
		return f.size();
	};
	form.datecol = find(date);
	if (form.datecol == f.size())
		return false;
	form.table = true;
	form.columns = f.size();
	if (!cols.name.empty()) {
		form.namecol = find(cols.name);
		if (form.namecol == f.size())
			why = "the header names no column " + cols.name;
	} else {
		form.namecol = 0;
		for (std::string_view n : {"name", "strain", "accession", "taxon"})
			if (std::size_t i = find(n); i < f.size()) {
				form.namecol = i;
				break;
			}
	}
	if (why.empty() && form.namecol == form.datecol)
		why = "the names and the dates are one column, " + f[form.datecol];
	return true;
}

// The entries of text, whole lines (rows), into f's names, dates and
// skipped runs as if it were the whole file.
piecefault readpiece(std::string_view text, datefile &f, const tableform &form)
{
	// Room for every entry made once, as pages are touched (an entry a
	// line at most, names no longer than the text): growing them took a
	// third of reading 10^6 dates.
	std::size_t most = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
	f.names.all.reserve(text.size());
	f.names.ends.reserve(most);
	f.dates.reserve(most);
	askhuge(f.names.all.data(), f.names.all.capacity());
	askhuge(f.names.ends.data(), most * sizeof(std::uint32_t));
	askhuge(f.dates.data(), most * sizeof(double));
	piecefault r;
	std::size_t &lineno = r.lines;
	auto fail = [&](std::string msg) {
		r.line = lineno;
		r.msg = std::move(msg);
		return r;
	};
	// n lines that give no entry, before the next one
	auto skipped = [&](std::size_t n) {
		std::size_t before = f.dates.size();
		if (f.skips.empty() || f.skips.back().before != before)
			f.skips.push_back({before, f.skips.empty() ? 0 : f.skips.back().lines});
		f.skips.back().lines += n;
	};
	std::vector<std::string> fields;
	for (std::size_t p = 0; p < text.size();) {
		std::size_t e = text.find('\n', p);
		if (e == std::string::npos)
			e = text.size();
		std::string_view l(text.data() + p, e - p);
		std::size_t at = p;
		p = e + 1;
		lineno++;
		while (!l.empty() && (blank(l.back()) || l.back() == '\r'))
			l.remove_suffix(1);
		while (!l.empty() && blank(l.front()))
			l.remove_prefix(1);
		if (l.empty() || l[0] == '#') {
			skipped(1);
			continue;
		}
		std::string_view date, name;
		std::size_t more = 0;   // the row's lines after its first
		if (form.table) {
			p = at;
			if (!row(text, p, form.sep, fields, more))
				return fail("a quote that is not closed");
			static const std::string none;
			name = form.namecol < fields.size() ? fields[form.namecol] : none;
			date = form.datecol < fields.size() ? fields[form.datecol] : none;
			if (name.empty()) {
				lineno += more;
				skipped(1 + more);
				continue;
			}
		} else {
			std::size_t sp = l.size();
			while (sp > 0 && !blank(l[sp - 1]))
				sp--;
			if (sp == 0)
				return fail("no date after the name " + std::string(l));
			date = l.substr(sp);
			name = l.substr(0, sp);
			while (!name.empty() && blank(name.back()))
				name.remove_suffix(1);
		}
		double y = 0;
		datetext how = readdate(date, y);
		if (how == datetext::bad)
			return fail("unreadable date " + std::string(date) +
				    " (a decimal year, 2009.5, YYYY-MM-DD, YYYY-MM, 2009-XX-XX or [2009:2010])");
		if (how == datetext::undated) {
			lineno += more;
			skipped(1 + more);
			continue;
		}
		if (name.size() > UINT32_MAX - f.names.all.size())
			return fail("names of more than " + std::to_string(UINT32_MAX) + " bytes in all");
		if (how == datetext::middle)
			f.middles.push_back(static_cast<std::uint32_t>(f.dates.size()));
		f.names.add(name);
		f.dates.push_back(y);
		if (more) {
			lineno += more;
			skipped(more);
		}
	}
	return r;
}

} // namespace

std::size_t datefile::line(std::size_t k) const
{
	auto after = std::upper_bound(skips.begin(), skips.end(), k,
				      [](std::size_t x, const skip &s) { return x < s.before; });
	return k + 1 + (after == skips.begin() ? 0 : std::prev(after)->lines);
}

datetext readdate(std::string_view s, double &year)
{
	if (s.empty() || s == "?")
		return datetext::undated;
	if (s.front() == '[') {
		// a range, [FROM:TO]: its middle
		std::size_t c = s.find(':');
		double a, b;
		if (s.back() != ']' || c == std::string_view::npos ||
		    readdate(s.substr(1, c - 1), a) == datetext::bad || !std::isfinite(a) ||
		    readdate(s.substr(c + 1, s.size() - c - 2), b) == datetext::bad || !(a <= b) ||
		    s.substr(1, c - 1).empty() || s.substr(c + 1, s.size() - c - 2).empty())
			return datetext::bad;
		year = a / 2 + b / 2;
		return datetext::middle;
	}
	// a date starts with its year's digits and a '-'; a '-' elsewhere is
	// a decimal's (2.5e-3)
	std::size_t a = s.find('-', 1);
	if (a == std::string_view::npos ||
	    s.find_first_not_of("0123456789") != a)
		return readlength(s, year) ? datetext::year : datetext::bad;
	// YYYY-MM-DD, YYYY-MM, and with XX for what is not known
	std::size_t b = s.find('-', a + 1);
	std::string_view ys = s.substr(0, a);
	std::string_view ms = s.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
	std::string_view ds = b == std::string_view::npos ? std::string_view() : s.substr(b + 1);
	auto unknown = [](std::string_view x) { return x.size() == 2 && (x[0] | 0x20) == 'x' && (x[1] | 0x20) == 'x'; };
	int y, m = 0, d = 0;
	if (!digits(ys, y) || ms.size() != 2 || (b != std::string_view::npos && ds.size() != 2))
		return datetext::bad;
	bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
	double ydays = leap ? 366 : 365;
	static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	if (unknown(ms)) {
		if (b != std::string_view::npos && !unknown(ds))
			return datetext::bad;
		year = y + 0.5;
		return datetext::middle;
	}
	if (!digits(ms, m) || m < 1 || m > 12)
		return datetext::bad;
	int before = 0, inmonth = mdays[m - 1] + (m == 2 && leap);
	for (int k = 0; k < m - 1; k++)
		before += mdays[k] + (k == 1 && leap);
	if (b == std::string_view::npos || unknown(ds)) {
		year = y + (before + inmonth / 2.0) / ydays;
		return datetext::middle;
	}
	if (!digits(ds, d) || d < 1 || d > inmonth)
		return datetext::bad;
	year = y + (before + d - 0.5) / ydays;
	return datetext::year;
}

std::string readdates(datefile &f, halvorp::source &in, const std::string &name,
		      const datecolumns &cols, unsigned threads)
{
	f.path = name;
	chars room;
	std::string read;
	std::string_view text;
	std::size_t size = in.size();
	if (in.regular() && in.whole() && size != static_cast<std::size_t>(-1) && size >= alone &&
	    preadall(in, size, room, threads)) {
		text = std::string_view(room.data(), room.size());
	} else {
		room = chars();
		if (!slurp(in, read))
			return "cannot be read";
		text = read;
	}
	std::size_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
	// A table's header: the first line that names a dates column, among
	// the "#" lines and blank lines at the top and the first other line.
	tableform form;
	std::size_t hdrlines = 0;   // the lines up to the header
	for (std::size_t p = from, n = 0; p < text.size(); n++) {
		std::size_t e = std::min(text.find('\n', p), text.size());
		std::string_view l = text.substr(p, e - p);
		p = e + 1;
		while (!l.empty() && (blank(l.back()) || l.back() == '\r'))
			l.remove_suffix(1);
		while (!l.empty() && blank(l.front()))
			l.remove_prefix(1);
		if (l.empty())
			continue;
		std::string why;
		if (header(l, cols, form, why)) {
			if (!why.empty())
				return "line " + std::to_string(n + 1) + ": " + why;
			from = std::min(p, text.size());
			hdrlines = n + 1;
			break;
		}
		if (l[0] != '#')
			break;
	}
	if (!form.table && !(cols.name.empty() && cols.date.empty()))
		return "no header line names the column " + (cols.date.empty() ? "date" : cols.date);
	// A long file in pieces of whole lines, read at once on several
	// threads (10^6 dates: 45 ms on one), then joined; past 4 GiB in one
	// piece, where the names' cap is checked as they are read.  A table
	// with quotes in one piece: a quoted field may hold a line break.
	bool quotes = form.table && text.find('"', from) != std::string_view::npos;
	unsigned k = text.size() < alone || text.size() > UINT32_MAX || quotes
			     ? 1
			     : threadsfor(threads, mostpieces);
	std::vector<std::size_t> cut(k + 1, text.size());
	cut[0] = from;
	for (unsigned i = 1; i < k; i++) {
		std::size_t e = text.find('\n', std::max(cut[i - 1], text.size() * i / k));
		cut[i] = e == std::string::npos ? text.size() : e + 1;
	}
	std::vector<datefile> part(k);
	std::vector<piecefault> fault(k);
	if (hdrlines)
		part[0].skips.push_back({0, hdrlines});
	inparallel(k, [&](unsigned i) {
		std::string_view t(text.data() + cut[i], cut[i + 1] - cut[i]);
		fault[i] = readpiece(t, part[i], form);
	});
	std::size_t lines = hdrlines;
	std::vector<std::size_t> at(k + 1, 0), first(k + 1, 0);   // each piece's first byte and entry
	for (unsigned i = 0; i < k; i++) {
		if (fault[i].line)
			return "line " + std::to_string(lines + fault[i].line) + ": " + fault[i].msg;
		lines += fault[i].lines;
		at[i + 1] = at[i] + part[i].names.all.size();
		first[i + 1] = first[i] + part[i].dates.size();
	}
	if (k == 1) {
		f.names = std::move(part[0].names);
		f.dates = std::move(part[0].dates);
		f.skips = std::move(part[0].skips);
		f.middles = std::move(part[0].middles);
		return "";
	}
	// Each piece's entries copied into their place at once, the room
	// made unzeroed (on one thread, zeroing and copying 19 MiB took 7 to
	// 30 ms of 10^6 dates).
	std::size_t bytes = at[k], entries = first[k];
	f.names.all.resize(bytes);
	f.names.ends.resize(entries);
	f.dates.resize(entries);
	askhuge(f.names.all.data(), bytes);
	askhuge(f.names.ends.data(), entries * sizeof(std::uint32_t));
	askhuge(f.dates.data(), entries * sizeof(double));
	inparallel(k, [&](unsigned i) {
		namelist &nm = part[i].names;
		std::copy(nm.all.begin(), nm.all.end(), f.names.all.begin() + static_cast<std::ptrdiff_t>(at[i]));
		auto off = static_cast<std::uint32_t>(at[i]);
		for (std::size_t j = 0; j < nm.ends.size(); j++)
			f.names.ends[first[i] + j] = off + nm.ends[j];
		std::copy(part[i].dates.begin(), part[i].dates.end(),
			  f.dates.begin() + static_cast<std::ptrdiff_t>(first[i]));
		nm = namelist{};
		part[i].dates = {};
	});
	std::size_t skipped = 0;   // lines skipped before the piece
	for (unsigned i = 0; i < k; i++) {
		for (std::uint32_t m : part[i].middles)
			f.middles.push_back(static_cast<std::uint32_t>(first[i] + m));
		// a run of skipped lines across the cut is one run
		for (const datefile::skip &r : part[i].skips) {
			datefile::skip g{first[i] + r.before, skipped + r.lines};
			if (!f.skips.empty() && f.skips.back().before == g.before)
				f.skips.back().lines = g.lines;
			else
				f.skips.push_back(g);
		}
		if (!part[i].skips.empty())
			skipped += part[i].skips.back().lines;
	}
	return "";
}

leafdates treedates(const gtree &t, const datefile &f, datenotes *notes, unsigned threads)
{
	std::size_t nl = t.leaves.size();
	lookup r = findnames(
		f.names, nl, [&](std::size_t i) { return t.label(t.leaves[i]); }, namerule::newick,
		unknown::any, threads);
	auto found = [](const lookup &x) {
		return static_cast<std::size_t>(std::count_if(x.leaves.begin(), x.leaves.end(),
							      [](int v) { return v != 0; }));
	};
	// Leaves named through a TRANSLATE table: a file keyed by the tree's
	// tokens serves too, where it dates more of them.
	if (!t.names.empty()) {
		lookup bytoken = findnames(
			f.names, nl, [&](std::size_t i) { return t.labelat(t.labat[t.leaves[i]]); },
			namerule::newick, unknown::any, threads);
		if (bytoken.what == lookup::found && (r.what != lookup::found || found(bytoken) > found(r)))
			r = std::move(bytoken);
	}
	std::string in = "dates file " + f.path + ": ";
	if (r.what != lookup::found) {
		std::size_t k = 0;
		while (k < f.names.size() && f.names[k] != r.name)
			k++;
		std::string at = k < f.names.size() ? "line " + std::to_string(f.line(k)) + ": " : "";
		std::string labels;
		for (const std::string &s : r.labels)
			labels += (labels.empty() ? "" : ", ") + s;
		t.failtree(in + at + r.name + " names several leaves: " + labels);
	}
	// NaN: not dated (no date read is NaN); the entry that dated a leaf
	// is looked for again only for the message.
	leafdates d;
	d.reserve(nl);
	askhuge(d.data(), nl * sizeof(double));
	d.assign(nl, NAN);
	datenotes dn;
	for (std::size_t k = 0; k < r.leaves.size() && k < f.dates.size(); k++) {
		if (!r.leaves[k]) {
			dn.strangers++;
			continue;
		}
		std::size_t i = static_cast<std::size_t>(r.leaves[k]) - 1;
		if (!std::isnan(d[i])) {
			std::size_t e = 0;
			while (r.leaves[e] != r.leaves[k])
				e++;
			if (f.names[e] == f.names[k])
				t.failtree(in + "line " + std::to_string(f.line(k)) + ": " +
					   std::string(f.names[k]) + " is dated again (first on line " +
					   std::to_string(f.line(e)) + ")");
			t.failtree(in + "line " + std::to_string(f.line(k)) + ": leaf " +
				   std::string(t.label(t.leaves[i])) + " is dated on line " +
				   std::to_string(f.line(e)) + " too");
		}
		d[i] = f.dates[k];
	}
	for (std::uint32_t k : f.middles)
		dn.middles += k < r.leaves.size() && r.leaves[k] != 0;
	for (std::size_t i = 0; i < nl; i++)
		if (std::isnan(d[i]) && dn.undated++ < maxlisted)
			dn.some.push_back(i);
	std::size_t dated = nl - dn.undated;
	if (dated < 3) {
		std::string why = std::to_string(dated) + " of " + std::to_string(nl) +
				  (nl == 1 ? " leaf has" : " leaves have") + " a date";
		if (dn.strangers)
			why += " (" + std::to_string(dn.strangers) + " of its names " +
			       (dn.strangers == 1 ? "is" : "are") + " no leaf of this tree)";
		t.failtree(in + why + ": rtt rooting needs three dated leaves or more");
	}
	if (!vary(d))
		t.failtree("the dates do not vary: a rate cannot be fitted");
	if (notes)
		*notes = std::move(dn);
	return d;
}

bool vary(const leafdates &d)
{
	double first = NAN;
	for (double x : d) {
		if (std::isnan(x))
			continue;
		if (std::isnan(first))
			first = x;
		else if (x != first)
			return true;
	}
	return false;
}

std::vector<std::string> datenotelines(const gtree &t, const datefile &f, const datenotes &dn)
{
	std::vector<std::string> out;
	std::string m;
	if (dn.undated) {
		m = std::to_string(dn.undated) +
		    (dn.undated == 1 ? " leaf has no date and is" : " leaves have no date and are") +
		    " left out of the fit: ";
		for (std::size_t k = 0; k < dn.some.size(); k++)
			m += (k ? ", " : "") + leafname(t, dn.some[k]);
		if (dn.undated > dn.some.size())
			m += " and " + std::to_string(dn.undated - dn.some.size()) + " more";
	}
	if (dn.strangers)
		m += (m.empty() ? "" : "; ") + strangers(f, dn.strangers) + " (ignored)";
	if (!m.empty())
		out.push_back(std::move(m));
	if (dn.middles)
		out.push_back(std::to_string(dn.middles) +
			      (dn.middles == 1 ? " date is uncertain, taken as the middle of its interval"
					       : " dates are uncertain, each taken as the middle of its interval"));
	return out;
}

std::shared_ptr<const halvorp::datetable> halvorp::readdates(source &in, const std::string &name,
							     const datecolumns &columns, unsigned threads)
{
	std::string why;
	auto d = std::make_shared<datetable>();
	try {
		why = ::readdates(d->f, in, name, columns, threads);
	} catch (const std::bad_alloc &) {
		why = "out of memory";
	} catch (const std::length_error &) {
		why = "out of memory";
	}
	if (!why.empty())
		throw error("dates file " + name + ": " + why);
	return d;
}
