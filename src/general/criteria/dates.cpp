// The dates file of the regression: "NAME DATE" lines read once (a long
// file read, parsed in pieces of whole lines and joined, each on several
// threads), the date the last blank-separated word, kept as the names
// back to back and the dates (the bytes of the names and 12 more an
// entry); an entry's line is found again, for a message, from the runs of
// skipped lines.
// Then, per tree, each name found among the leaves by the outgroup
// names' lookup (a hash of the labels: linear in the leaves and names).
#include "general/criteria/criteria.h"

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
#include <string>

#include "common/common.h"
#include "names/names.h"
#include "threads/threads.h"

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

// The message for a name given twice in f ("" if none): the names
// sorted, by their numbers.  Only once the lookup has found fewer
// leaves than names, as it counts a name given again once.
std::string twice(const datefile &f)
{
	const namelist &nm = f.names;
	std::vector<std::uint32_t> order(nm.size());
	for (std::size_t i = 0; i < order.size(); i++)
		order[i] = static_cast<std::uint32_t>(i);
	std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
		return nm[a] != nm[b] ? nm[a] < nm[b] : a < b;
	});
	std::size_t twice = SIZE_MAX;
	for (std::size_t i = 1; i < order.size(); i++)
		if (nm[order[i]] == nm[order[i - 1]] && (twice == SIZE_MAX || order[i] < order[twice]))
			twice = i;
	if (twice != SIZE_MAX)
		return "line " + std::to_string(f.line(order[twice])) + ": " +
		       std::string(nm[order[twice]]) + " is dated again (first on line " +
		       std::to_string(f.line(order[twice - 1])) + ")";
	return "";
}

// The whole of in, into text: a regular file in one read into room made
// for its size, anything else in growing blocks.  Appending 64 KiB at a
// time, each new block's pages made anew, took 50 ms of 10^6 dates.
bool slurp(std::FILE *in, std::string &text)
{
	struct stat st;
	std::size_t room = std::size_t(1) << 16;
	if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
		room = static_cast<std::size_t>(st.st_size) + 1;   // the end seen in the same read
	std::size_t len = 0;
	for (;;) {
		if (len == text.size()) {
			text.resize(std::max(room, 2 * len));
			hugepages(text.data(), text.size());
		}
		std::size_t got = std::fread(text.data() + len, 1, text.size() - len, in);
		len += got;
		if (got == 0)
			break;
	}
	text.resize(len);
	return !std::ferror(in);
}

// Past this many bytes a file is read, and its lines parsed, in pieces at
// once on several threads.
constexpr std::size_t alone = std::size_t(1) << 20;
constexpr unsigned mostpieces = 8;   // pieces at most

using chars = std::vector<char, uninit<char>>;

// A regular file of size bytes read in pieces at once with pread, the
// kernel's copies and the room's pages made on several threads, the room
// not zeroed first (10^6 dates read in 22 ms, not 36, by median).  False
// when the file is not size bytes long as it is read (it changed): then
// it is read as any other.
bool preadall(int fd, std::size_t size, chars &buf)
{
	buf.resize(size);
	hugepages(buf.data(), size);
	unsigned k = std::min(cores(), mostpieces);
	std::atomic<bool> whole{true};
	inparallel(k, [&](unsigned i) {
		std::size_t at = size * i / k, end = size * (i + 1) / k;
		while (at < end) {
			ssize_t r = ::pread(fd, buf.data() + at, end - at, static_cast<off_t>(at));
			if (r < 0 && errno == EINTR)
				continue;
			if (r <= 0) {
				whole = false;
				return;
			}
			at += static_cast<std::size_t>(r);
		}
	});
	char more;
	return whole && ::pread(fd, &more, 1, static_cast<off_t>(size)) == 0;
}

// A fault of a piece of the file: its line there (0: none) and the
// message after "line N: "; and the piece's lines.
struct piecefault {
	std::size_t line = 0, lines = 0;
	std::string msg;
};

// The entries of text, whole lines, into f's names, dates and skipped
// runs as if it were the whole file.
piecefault readpiece(std::string_view text, datefile &f)
{
	// Room for every entry made once, as pages are touched (an entry a
	// line at most, names no longer than the text): growing them took a
	// third of reading 10^6 dates.
	std::size_t most = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
	f.names.all.reserve(text.size());
	f.names.ends.reserve(most);
	f.dates.reserve(most);
	hugepages(f.names.all.data(), f.names.all.capacity());
	hugepages(f.names.ends.data(), most * sizeof(std::uint32_t));
	hugepages(f.dates.data(), most * sizeof(double));
	piecefault r;
	std::size_t &lineno = r.lines;
	auto fail = [&](std::string msg) {
		r.line = lineno;
		r.msg = std::move(msg);
		return r;
	};
	for (std::size_t p = 0; p < text.size();) {
		std::size_t e = text.find('\n', p);
		if (e == std::string::npos)
			e = text.size();
		std::string_view l(text.data() + p, e - p);
		p = e + 1;
		lineno++;
		while (!l.empty() && (blank(l.back()) || l.back() == '\r'))
			l.remove_suffix(1);
		while (!l.empty() && blank(l.front()))
			l.remove_prefix(1);
		if (l.empty() || l[0] == '#') {
			std::size_t before = f.dates.size();
			if (f.skips.empty() || f.skips.back().before != before)
				f.skips.push_back({before, f.skips.empty() ? 0 : f.skips.back().lines});
			f.skips.back().lines++;
			continue;
		}
		std::size_t sp = l.size();
		while (sp > 0 && !blank(l[sp - 1]))
			sp--;
		if (sp == 0)
			return fail("no date after the name " + std::string(l));
		std::string_view date = l.substr(sp), name = l.substr(0, sp);
		while (!name.empty() && blank(name.back()))
			name.remove_suffix(1);
		double y;
		if (!readdate(date, y))
			return fail("unreadable date " + std::string(date) +
				    " (a decimal year, 2009.5, or YYYY-MM-DD)");
		if (name.size() > UINT32_MAX - f.names.all.size())
			return fail("names of more than " + std::to_string(UINT32_MAX) + " bytes in all");
		f.names.add(name);
		f.dates.push_back(y);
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

bool readdate(std::string_view s, double &year)
{
	int y, m, d;
	std::size_t a = s.find('-', 1);
	if (a != std::string_view::npos && s.size() > a + 1 && s.find('-', a + 1) != std::string_view::npos) {
		std::size_t b = s.find('-', a + 1);
		if (!digits(s.substr(0, a), y) || !digits(s.substr(a + 1, b - a - 1), m) ||
		    !digits(s.substr(b + 1), d) || b - a - 1 != 2 || s.size() - b - 1 != 2)
			return false;
		bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
		static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
		if (m < 1 || m > 12 || d < 1 || d > mdays[m - 1] + (m == 2 && leap))
			return false;
		int doy = d;
		for (int k = 0; k < m - 1; k++)
			doy += mdays[k] + (k == 1 && leap);
		year = y + (doy - 0.5) / (leap ? 366 : 365);
		return true;
	}
	return readlength(s, year);
}

std::string readdates(datefile &f, const char *path)
{
	f.path = path;
	std::FILE *in = std::fopen(path, "rb");
	if (!in)
		return std::strerror(errno);
	chars room;
	std::string read;
	std::string_view text;
	struct stat st;
	if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode) &&
	    static_cast<std::size_t>(st.st_size) >= alone &&
	    preadall(::fileno(in), static_cast<std::size_t>(st.st_size), room)) {
		text = std::string_view(room.data(), room.size());
	} else {
		room = chars();
		bool bad = !slurp(in, read);
		if (bad) {
			std::fclose(in);
			return "cannot be read";
		}
		text = read;
	}
	std::fclose(in);
	std::size_t from = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
	// A long file in pieces of whole lines, read at once on several
	// threads (10^6 dates: 45 ms on one), then joined; past 4 GiB in one
	// piece, where the names' cap is checked as they are read.
	unsigned k = text.size() < alone || text.size() > UINT32_MAX ? 1 : std::min(cores(), mostpieces);
	std::vector<std::size_t> cut(k + 1, text.size());
	cut[0] = from;
	for (unsigned i = 1; i < k; i++) {
		std::size_t e = text.find('\n', std::max(cut[i - 1], text.size() * i / k));
		cut[i] = e == std::string::npos ? text.size() : e + 1;
	}
	std::vector<datefile> part(k);
	std::vector<piecefault> fault(k);
	inparallel(k, [&](unsigned i) {
		std::string_view t(text.data() + cut[i], cut[i + 1] - cut[i]);
		fault[i] = readpiece(t, part[i]);
	});
	std::size_t lines = 0;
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
		return "";
	}
	// Each piece's entries copied into their place at once, the room
	// made unzeroed (on one thread, zeroing and copying 19 MiB took 7 to
	// 30 ms of 10^6 dates).
	std::size_t bytes = at[k], entries = first[k];
	f.names.all.resize(bytes);
	f.names.ends.resize(entries);
	f.dates.resize(entries);
	hugepages(f.names.all.data(), bytes);
	hugepages(f.names.ends.data(), entries * sizeof(std::uint32_t));
	hugepages(f.dates.data(), entries * sizeof(double));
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

leafdates treedates(const gtree &t, const datefile &f)
{
	std::size_t nl = t.leaves.size();
	lookup r = findnames(
		f.names, nl, [&](std::size_t i) { return t.label(t.leaves[i]); }, namerule::newick);
	// Leaves named through a TRANSLATE table: a file keyed by the tree's
	// tokens serves too.
	if (r.what != lookup::found && !t.names.empty()) {
		lookup bytoken = findnames(
			f.names, nl, [&](std::size_t i) { return t.labelat(t.labat[t.leaves[i]]); },
			namerule::newick);
		if (bytoken.what == lookup::found)
			r = std::move(bytoken);
	}
	std::string in = "dates file " + f.path + ": ";
	if (r.what != lookup::found) {
		std::size_t k = 0;
		while (k < f.names.size() && f.names[k] != r.name)
			k++;
		std::string at = k < f.names.size() ? "line " + std::to_string(f.line(k)) + ": " : "";
		if (r.what == lookup::unknown)
			t.failtree(in + at + r.name + " is no leaf of this tree");
		std::string labels;
		for (const std::string &s : r.labels)
			labels += (labels.empty() ? "" : ", ") + s;
		t.failtree(in + at + r.name + " names several leaves: " + labels);
	}
	if (r.leaves.size() != f.dates.size()) {
		std::string why = twice(f);
		t.failtree(in + (why.empty() ? "a name is dated twice" : why));
	}
	// NaN: not dated yet (no date read is NaN); the entry that dated a
	// leaf is looked for again only for the message.
	leafdates d;
	d.reserve(nl);
	hugepages(d.data(), nl * sizeof(double));
	d.assign(nl, NAN);
	for (std::size_t k = 0; k < r.leaves.size() && k < f.dates.size(); k++) {
		std::size_t i = static_cast<std::size_t>(r.leaves[k]) - 1;
		if (!std::isnan(d[i])) {
			std::size_t e = 0;
			while (r.leaves[e] != r.leaves[k])
				e++;
			t.failtree(in + "line " + std::to_string(f.line(k)) + ": leaf " +
				   std::string(t.label(t.leaves[i])) + " is dated on line " +
				   std::to_string(f.line(e)) + " too");
		}
		d[i] = f.dates[k];
	}
	std::size_t missing = 0, first = nl;
	for (std::size_t i = 0; i < nl; i++)
		if (std::isnan(d[i]) && !missing++)
			first = i;
	if (missing) {
		std::string_view lab = t.label(t.leaves[first]);
		std::string name = lab.empty() ? std::string("#").append(std::to_string(first + 1))
					       : std::string(lab);
		t.failtree(in + "leaf " + name + " has no date" +
			   (missing > 1 ? " (nor have " + std::to_string(missing - 1) + " more)" : ""));
	}
	bool vary = false;
	for (std::size_t i = 1; i < nl && !vary; i++)
		vary = d[i] != d[0];
	if (!vary)
		t.failtree("the dates do not vary: a rate cannot be fitted");
	return d;
}
