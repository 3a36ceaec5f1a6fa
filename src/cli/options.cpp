// Options: what both command lines share.
//
// The table of options, which word of a command line is which option and
// which its value (a scan of the table per word: it has two dozen rows),
// the options near a word that is none (an edit distance to each name,
// only once a word has failed), the help text printed from the table,
// --help and --version, the --width
// value and the file name comparisons that keep an output from landing
// on an input.
#include "cli/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/output.h"

// The usage lines, as they have always been printed: the last two
// without their line ends.
const char *const usage = "halvorp  inputfile -o [outgroup] -u[outfile] -id -nobranch "
			      "-l[low limit for showing bootstrap number] -name[show only "
			      "accession number]\n"
			      "-id [show id numbers for internal nodes]"
			      "-nobranch [not show branch lengths";

// The options, one row each, in --help's order: what both command lines
// recognise, how each takes its value, and its help text.
constexpr optrow rows[] = {
	{optid::o, "-o", 'o', takes::numbers, "N",
	 "root on leaf N's branch or the clade N ... (none: midpoint)", wing::both},
	{optid::u, "-u", 'u', takes::value, "FILE",
	 "write the tree to FILE instead of standard output", wing::both},
	{optid::id, "-id", 0, takes::none, nullptr,
	 "write internal node numbers, and lengths even with -nobranch", wing::topology},
	{optid::nobranch, "-nobranch", 0, takes::none, nullptr, "leave branch lengths out",
	 wing::both},
	{optid::l, "-l", 'l', takes::value, "N", "lowest support value written (default 0)",
	 wing::both},
	{optid::name, "-name", 0, takes::none, nullptr,
	 "shorten leaf names: from the third character up to the last \"_\"", wing::both},
	{optid::newick, "--newick", 0, takes::none, nullptr,
	 "strict Newick: every length after \":\", quoted names, one line", wing::both},
	{optid::draw, "--draw", 0, takes::attached, "ascii",
	 "draw the rooted tree on standard output (in place of the tree\n"
	 "text unless -u is given); --draw=ascii: ASCII lines only", wing::both},
	{optid::width, "--width", 0, takes::value, "N", "columns of the drawing (default 80)",
	 wing::both},
	{optid::svg, "--svg", 0, takes::value, "FILE",
	 "also write the drawing as an SVG picture to FILE\n"
	 "example: halvorp tree.txt -o 1 --draw --svg tree.svg", wing::both},
	{optid::drawlabel, "--draw-label", 0, takes::value, "KEY",
	 "on Newick and Nexus input, draw each branch's [&KEY=VALUE]\n"
	 "annotation as its label (BEAST's posterior, MrBayes' prob)", wing::general},
	{optid::from, "--from", 0, takes::value, "FMT",
	 "input format: topology, newick or nexus; without it the first\n"
	 "bytes tell (\"(\" or \"[\": Newick, #NEXUS: Nexus, else topology);\n"
	 "Newick and Nexus read standard input for no file or \"-\"", wing::both},
	{optid::ogname, "--outgroup", 0, takes::value, "NAME",
	 "as -o, with the leaf named NAME; repeated: the clade of them", wing::both},
	{optid::ogfile, "--outgroup-file", 0, takes::value, "FILE",
	 "the same with every name in FILE, one a line", wing::both},
	{optid::binaryroot, "--binary-root", 0, takes::none, nullptr,
	 "a root node of two children, the root branch split (the default\n"
	 "on Newick and Nexus input; on a topology file, with --newick)", wing::both},
	{optid::nobinaryroot, "--no-binary-root", 0, takes::none, nullptr,
	 "on Newick and Nexus input, a top of three children: the root\n"
	 "branch whole, as in an unrooted tree (ape takes it as unrooted)", wing::general},
	{optid::nonclade, "--nonclade", 0, takes::value, "RULE",
	 "an outgroup that is not a clade in a tree: fail (the default)\n"
	 "or, on Newick and Nexus input, closest: root on the split\n"
	 "nearest it", wing::both},
	{optid::labels, "--labels", 0, takes::value, "KIND",
	 "on Newick and Nexus input, internal labels are support (the\n"
	 "default: each moves with its branch) or names (each stays on\n"
	 "its node)", wing::general},
	{optid::root, "--root", 0, takes::value, "METHOD",
	 "on Newick and Nexus input with no outgroup: midpoint (default),\n"
	 "minvar, rtt or mad", wing::general},
	{optid::dates, "--dates", 0, takes::value, "FILE",
	 "rtt's leaf dates: NAME DATE a line (2009.5, 2009-07-01), or a\n"
	 "table (CSV, TSV) with a header naming a date column", wing::general},
	{optid::namecolumn, "--name-column", 0, takes::value, "NAME",
	 "the --dates table's column of names (default: name, strain,\n"
	 "accession or taxon, else the first)", wing::general},
	{optid::datecolumn, "--date-column", 0, takes::value, "NAME",
	 "the --dates table's column of dates (default: date)", wing::general},
	{optid::negrate, "--allow-negative-rate", 0, takes::none, nullptr,
	 "rtt: admit a negative rate", wing::general},
	{optid::rate, "--rate", 0, takes::value, "R",
	 "rtt: a known rate (distance a year), only the root fitted", wing::general},
	{optid::clockfilter, "--clock-filter", 0, takes::value, "K",
	 "rtt: fit again without the leaves whose residual lies\n"
	 "more than K interquartile ranges from the median", wing::general},
	{optid::report, "--report", 0, takes::value, "FILE",
	 "each tree's figures to FILE, tab-separated", wing::general},
	{optid::residuals, "--residuals", 0, takes::value, "FILE",
	 "each leaf's root-to-tip distance to FILE, tab-separated;\n"
	 "with rtt also its date, the fitted distance and residual", wing::general},
	{optid::rttplot, "--rtt-plot", 0, takes::value, "FILE",
	 "rtt: the distances against the dates as an SVG picture;\n"
	 "for several trees one each, %d in FILE their number", wing::general},
	{optid::threads, "--threads", 0, takes::value, "N",
	 "threads for mad (default: every core)", wing::general},
	{optid::keepgoing, "--keep-going", 0, takes::none, nullptr,
	 "on Newick and Nexus input: leave out a tree that cannot be rooted\n"
	 "and go on (a Nexus tree's statement too); the status is then 1", wing::general},
	{optid::markrooted, "--mark-rooted", 0, takes::none, nullptr,
	 "write [&R] before each Newick tree, which some readers need\n"
	 "to take it as rooted (Nexus output always has it)", wing::both},
	{optid::help, "-h", 0, takes::none, nullptr, nullptr, wing::both},
	{optid::help, "--help", 0, takes::none, nullptr, "print this help and end", wing::both},
	{optid::version, "--version", 0, takes::none, nullptr, "print the version and end",
	 wing::both},
};

const std::span<const optrow> optiontable(rows);

namespace {

// What ends the run as soon as it is met: -h, --help, --version.
bool ending(const optrow &o)
{
	return o.id == optid::help || o.id == optid::version;
}

// An option as the synopsis shows it: "[-u FILE]", "[--draw | --draw=ascii]".
std::string synopsisword(const optrow &o)
{
	std::string n = o.name;
	switch (o.value) {
	case takes::none:
		return "[" + n + "]";
	case takes::value:
		return "[" + n + " " + o.valuename + "]";
	case takes::numbers:
		return "[" + n + " " + o.valuename + " [" + o.valuename + " ...]]";
	case takes::attached:
		return "[" + n + " | " + n + "=" + o.valuename + "]";
	}
	return n;
}

// One form of the command line: first, then the words, each line
// continued under the first argument within 79 columns.
std::string form(const std::string &first, const std::vector<std::string> &words)
{
	constexpr std::size_t columns = 79, indent = 15;   // under "usage: halvorp "
	std::string s = first;
	std::size_t at = s.size();
	for (const std::string &w : words) {
		if (at + 1 + w.size() > columns) {
			s += "\n" + std::string(indent, ' ') + w;
			at = indent + w.size();
		} else {
			s += " " + w;
			at += 1 + w.size();
		}
	}
	return s + "\n";
}

} // namespace

std::string synopsis()
{
	std::vector<std::string> topology, general, ends;
	for (const optrow &o : optiontable) {
		if (ending(o)) {
			ends.push_back(o.name);
			continue;
		}
		if (o.runs != wing::general)
			topology.push_back(synopsisword(o));
		if (o.runs != wing::topology)
			general.push_back(synopsisword(o));
	}
	std::string last = "       halvorp";
	for (std::size_t k = 0; k < ends.size(); k++)
		last += (k ? " | " : " ") + ends[k];
	return form("usage: halvorp topologyfile", topology) +
	       form("       halvorp [treefile | -]", general) + last + "\n";
}

// The synopsis, then each option's line: its words, then its text from
// the first of two columns where two blanks still fit, continued lines
// under that column.
std::string helptext()
{
	std::string s = synopsis();
	std::string names;   // the other names of the next row's option
	for (const optrow &o : optiontable) {
		if (!o.help) {
			names += std::string(o.name) + ", ";
			continue;
		}
		std::string left = names + o.name;
		names.clear();
		if (o.value == takes::value)
			left += std::string(" ") + o.valuename;
		if (o.value == takes::numbers)
			left += std::string(" ") + o.valuename + " [" + o.valuename + " ...]";
		std::size_t col = left.size() + 2 <= 14 ? 14 : 22;
		left.resize(std::max(col, left.size() + 2), ' ');
		for (const char *h = o.help; *h; h++) {
			left += *h;
			if (*h == '\n')
				left.append(col, ' ');
		}
		s += left + "\n";
	}
	return s;
}

static void help()
{
	std::string s = helptext();
	std::fputs(s.c_str(), stdout);
}

bool islong(const char *a, const char *name)
{
	std::size_t n = std::strlen(name);
	return !std::strncmp(a, name, n) && (a[n] == '\0' || a[n] == '=');
}

bool isword(const char *a, const char *word)
{
	return !std::strcmp(a, word);
}

// A word of digits alone.
static bool wholenumber(const char *a)
{
	if (!*a)
		return false;
	for (; *a; a++)
		if (!digit(*a))
			return false;
	return true;
}

optword optionat(int argc, char **argv, int i, cmdline c)
{
	const char *a = argv[i];
	optword w = {nullptr, nullptr, i};
	if (a[0] != '-')
		return w;
	// The words first, then the options known by their first letter.
	for (const optrow &o : optiontable) {
		std::size_t n = std::strlen(o.name);
		if (o.letter || !islong(a, o.name))
			continue;
		if (o.value == takes::value) {
			w.row = &o;
			if (a[n] == '=')
				w.value = a + n + 1;
			else if (i + 1 < argc)
				w.value = argv[++w.last];
			return w;
		}
		if (!a[n])
			w.row = &o;
		else if (o.value == takes::attached && isword(a + n + 1, o.valuename))
			w = {&o, a + n + 1, i};
		return w;
	}
	for (const optrow &o : optiontable) {
		if (!o.letter || a[1] != o.letter)
			continue;
		w.row = &o;
		if (o.value == takes::numbers) {
			if (digit(a[2]))
				w.value = a + 2;
			auto isnumber = [&](const char *t) {
				return c == cmdline::general ? wholenumber(t) : digit(t[0]);
			};
			while (w.last + 1 < argc && isnumber(argv[w.last + 1]))
				w.last++;
		} else if (a[2]) {
			w.value = a + 2;
		} else if (i + 1 < argc) {
			w.value = argv[++w.last];
		}
		return w;
	}
	return w;
}

namespace {

// The edits from a to b: a letter added, dropped or changed, or two
// neighbours swapped (optimal string alignment), by rows of the table;
// the names are short.
std::size_t edits(std::string_view a, std::string_view b)
{
	std::vector<std::vector<std::size_t>> d(a.size() + 1,
						 std::vector<std::size_t>(b.size() + 1));
	for (std::size_t i = 0; i <= a.size(); i++)
		d[i][0] = i;
	for (std::size_t j = 0; j <= b.size(); j++)
		d[0][j] = j;
	for (std::size_t i = 1; i <= a.size(); i++)
		for (std::size_t j = 1; j <= b.size(); j++) {
			std::size_t sub = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
			d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, sub});
			if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
				d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
		}
	return d[a.size()][b.size()];
}

std::string_view letters(std::string_view w)
{
	w.remove_prefix(std::min(w.find_first_not_of('-'), w.size()));
	return w.substr(0, w.find('='));
}

} // namespace

std::string unknownoption(const char *word)
{
	std::string_view w = letters(word), typed = std::string_view(word).substr(
						 0, std::string_view(word).find('='));
	// An option given a value it does not take is named as it was typed,
	// and no other is near it (--draw=fancy is not --draw-label).
	auto other = [&](const optrow &o) { return typed != o.name; };
	std::vector<const char *> near;
	if (!std::all_of(optiontable.begin(), optiontable.end(), other))
		return std::string("unknown option ") + word;
	for (const optrow &o : optiontable)
		if (other(o) && w.size() >= 3 && letters(o.name).size() > w.size() &&
		    letters(o.name).starts_with(w))
			near.push_back(o.name);
	if (near.empty()) {
		std::size_t best = 3;
		for (const optrow &o : optiontable) {
			std::size_t e = edits(w, letters(o.name));
			if (!other(o) || e > 2 || 2 * e >= w.size() || e > best)
				continue;
			if (e < best)
				near.clear();
			best = e;
			near.push_back(o.name);
		}
	}
	std::string s = std::string("unknown option ") + word;
	for (std::size_t k = 0; k < near.size(); k++)
		s += std::string(k == 0 ? " (did you mean " : k + 1 < near.size() ? ", " : " or ") +
		     near[k];
	return near.empty() ? s : s + "?)";
}

// Two names of one file.
bool samefile(const char *a, const char *b)
{
	struct stat x, y;
	return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Two names of one file, or of the same file to be made (through
// dangling links too).  Through stat and realpath: the filesystem
// library would double the program's size and the pages every run
// starts with.
bool sameout(const std::string &x, const std::string &y)
{
	return same(fileof(x), fileof(y));
}

namespace {

fileid idof(const struct stat &st)
{
	fileid f;
	f.there = true;
	f.dev = st.st_dev;
	f.ino = st.st_ino;
	f.mode = st.st_mode;
	f.size = st.st_size;
	return f;
}

} // namespace

fileid fileof(const std::string &name)
{
	struct stat st;
	if (::stat(name.c_str(), &st) == 0)
		return idof(st);
	fileid f;
	f.path = writtenpath(name);
	return f;
}

fileid fileat(int fd)
{
	struct stat st;
	return ::fstat(fd, &st) == 0 ? idof(st) : fileid{};
}

bool same(const fileid &a, const fileid &b)
{
	if (a.there || b.there)
		return a.there && b.there && a.dev == b.dev && a.ino == b.ino;
	return !a.path.empty() && a.path == b.path;
}

// -h, --help and --version end the run where they stand, on either input.
void helporversion(optid id)
{
	if (id == optid::help) {
		help();
		die(0);
	}
	if (id == optid::version) {
		std::fputs("halvorp " HALVORP_VERSION "\n", stdout);
		die(0);
	}
}

// A --width value: a whole number of columns, 1 to maxwidth.
bool widthof(const char *text, int &width)
{
	int v = 0;
	auto r = std::from_chars(text, text + std::strlen(text), v);
	if (r.ec != std::errc() || *r.ptr || v < 1 || v > maxwidth)
		return false;
	width = v;
	return true;
}
