// Options: what both command lines share.
//
// The table of options, which word of a command line is which option and
// which its value (a scan of the table per word: it has seventeen rows),
// the help text printed from the table, --help and --version, the --width
// value and the file name comparisons that keep an output from landing
// on an input.
#include "options/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/common.h"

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
	{optid::from, "--from", 0, takes::value, "FMT",
	 "input format: topology (default) or newick; newick reads\n"
	 "standard input for no file or \"-\" and writes every tree", wing::both},
	{optid::ogname, "--outgroup", 0, takes::value, "NAME",
	 "as -o, with the leaf named NAME; repeated: the clade of them", wing::both},
	{optid::ogfile, "--outgroup-file", 0, takes::value, "FILE",
	 "the same with every name in FILE, one a line", wing::both},
	{optid::binaryroot, "--binary-root", 0, takes::none, nullptr,
	 "with --newick: a root node of two children, the root branch split", wing::both},
	{optid::nonclade, "--nonclade", 0, takes::value, "RULE",
	 "an outgroup that is not a clade in a tree: fail (the default)\n"
	 "or, with --from newick, closest: root on the split nearest it", wing::both},
	{optid::help, "--help", 0, takes::none, nullptr, "print this help and end", wing::both},
	{optid::version, "--version", 0, takes::none, nullptr, "print the version and end",
	 wing::both},
};

const std::span<const optrow> optiontable(rows);

// Each option's line: its words, then its text from the first of two
// columns where two blanks still fit, continued lines under that column.
std::string helptext()
{
	std::string s = std::string(usage) + "\n";
	for (const optrow &o : optiontable) {
		std::string left = o.name;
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

optword optionat(int argc, char **argv, int i)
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
			while (w.last + 1 < argc && digit(argv[w.last + 1][0]))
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
	struct stat a, b;
	bool ha = ::stat(x.c_str(), &a) == 0, hb = ::stat(y.c_str(), &b) == 0;
	if (ha && hb)
		return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
	return ha == hb && writtenpath(x) == writtenpath(y);
}

// --help and --version end the run where they stand, on either input.
void helporversion(const char *a)
{
	if (!std::strcmp(a, "--help")) {
		help();
		die(0);
	}
	if (!std::strcmp(a, "--version")) {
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

// The value of the last --from (or --from=FMT); empty when none.
std::string inputformat(int argc, char **argv)
{
	std::string f;
	for (int i = 1; i < argc; i++) {
		optword w = optionat(argc, argv, i);
		i = w.last;
		if (!w.row || w.row->id != optid::from)
			continue;
		if (!w.value)
			complain("option --from needs a value");
		f = w.value;
	}
	if (!f.empty() && f != "topology" && f != "newick" && f != "nexus")
		complain("unknown input format " + f);
	return f;
}
