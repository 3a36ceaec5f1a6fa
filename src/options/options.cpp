// Options: what both command lines share.
//
// The help text, --help and --version, the --width value and the file
// name comparisons that keep an output from landing on an input.
#include "options/options.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/common.h"

// The usage lines, as they have always been printed: the last two
// without their line ends.
const char *const usage = "halvorp  inputfile -o [outgroup] -u[outfile] -id -nobranch "
			      "-l[low limit for showing bootstrap number] -name[show only "
			      "accession number]\n"
			      "-id [show id numbers for internal nodes]"
			      "-nobranch [not show branch lengths";

static void help()
{
	std::fputs(usage, stdout);
	std::fputs("\n"
		   "-o N [N ...]  root on leaf N's branch or the clade N ... (none: midpoint)\n"
		   "-u FILE       write the tree to FILE instead of standard output\n"
		   "-id           write internal node numbers, and lengths even with -nobranch\n"
		   "-nobranch     leave branch lengths out\n"
		   "-l N          lowest support value written (default 0)\n"
		   "-name         shorten leaf names: from the third character up to the last \"_\"\n"
		   "--newick      strict Newick: every length after \":\", quoted names, one line\n"
		   "--draw        draw the rooted tree on standard output (in place of the tree\n"
		   "              text unless -u is given); --draw=ascii: ASCII lines only\n"
		   "--width N     columns of the drawing (default 80)\n"
		   "--svg FILE    also write the drawing as an SVG picture to FILE\n"
		   "              example: halvorp tree.txt -o 1 --draw --svg tree.svg\n"
		   "--from FMT    input format: topology (default) or newick; newick reads\n"
		   "              standard input for no file or \"-\" and writes every tree\n"
		   "--outgroup NAME       as -o, with the leaf named NAME; repeated: the clade of them\n"
		   "--outgroup-file FILE  the same with every name in FILE, one a line\n"
		   "--binary-root         with --newick: a root node of two children, the root branch split\n"
		   "--help        print this help and end\n"
		   "--version     print the version and end\n",
		   stdout);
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

// Two names of one file.
bool samefile(const char *a, const char *b)
{
	struct stat x, y;
	return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A name with its directory resolved: where a file not made yet would go.
static std::string placeof(const std::string &p)
{
	std::size_t slash = p.rfind('/');
	std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
	char *real = ::realpath(dir.c_str(), nullptr);
	if (!real)
		return p;
	std::string at = std::string(real) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1);
	std::free(real);
	return at;
}

// Two names of one file, or of the same file to be made.  Through stat
// and realpath: the filesystem library would double the program's size
// and the pages every run starts with.
bool sameout(const std::string &x, const std::string &y)
{
	struct stat a, b;
	bool ha = ::stat(x.c_str(), &a) == 0, hb = ::stat(y.c_str(), &b) == 0;
	if (ha && hb)
		return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
	return ha == hb && placeof(x) == placeof(y);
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
		if (argv[i][0] != '-' || argv[i][1] != '-')
			continue;
		if (!std::strcmp(argv[i], "--from")) {
			if (i + 1 >= argc)
				complain("option --from needs a value");
			f = argv[++i];
		} else if (!std::strncmp(argv[i], "--from=", 7)) {
			f = argv[i] + 7;
		}
	}
	if (!f.empty() && f != "topology" && f != "newick" && f != "nexus")
		complain("unknown input format " + f);
	return f;
}
