// Driver.
//
// Parses the command line (the name options first, then the first pass:
// settings, the -o count, the files), has the topology file read once and
// pre-scanned, makes the tables, has the kept text read in full, stores
// and checks the outgroup (second pass, or the names looked up), prints
// the summary, chooses the root branch and drives the writer over its
// three members, then has the rooted tree drawn (--draw, --svg).
//
// With --from newick it parses the Newick path's command line and runs
// reader, rooting and writer once per tree of the input.
#include "driver/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/tree/gtree.h"
#include "names/names.h"
#include "newick/newick.h"
#include "general/read/nwkread.h"
#include "general/write/nwkwrite.h"
#include "general/root/reroot.h"
#include "rooting/rooting.h"
#include "topology/topology.h"
#include "tree/tree.h"

namespace {

bool digit(char c)
{
	return c >= '0' && c <= '9';
}

constexpr int maxwidth = 10000;   // widest drawing --width takes, in columns

struct closer {
	void operator()(FILE *f) const { std::fclose(f); }
};

// What the drawing options ask for, from the first pass.
struct request {
	bool text = false;             // --draw: a text drawing on stdout
	drawstyle style;               // --draw=ascii, --width
	const char *svgname = nullptr; // --svg
	std::unique_ptr<FILE, closer> svg;   // that file, once opened
	std::vector<bool> taken;       // arguments that are --width or --svg values
};

// The value of a long option: after "=", or the next argument.
const char *longvalue(int argc, char **argv, int &i, std::size_t namelen, const char *missing,
		      request &req)
{
	if (argv[i][namelen] == '=')
		return argv[i] + namelen + 1;
	if (i + 1 >= argc)
		fail("%s", missing);
	req.taken[static_cast<std::size_t>(i + 1)] = true;
	return argv[++i];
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

// A directory opens for reading and fails only at the first read.
FILE *openinput(const char *path)
{
	FILE *f = openfile(path, false);
	struct stat st;
	if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
		std::fclose(f);
		return nullptr;
	}
	return f;
}

// The value of -l or -u: attached, or the next argument.
const char *value(int argc, char **argv, int &i, const char *missing)
{
	if (argv[i][2])
		return argv[i] + 2;
	if (i + 1 >= argc)
		fail("%s", missing);
	return argv[++i];
}

// The usage lines, as they have always been printed: the last two
// without their line ends.
constexpr const char *usage = "halvorp  inputfile -o [outgroup] -u[outfile] -id -nobranch "
			      "-l[low limit for showing bootstrap number] -name[show only "
			      "accession number]\n"
			      "-id [show id numbers for internal nodes]"
			      "-nobranch [not show branch lengths";

void help()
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

// The -u and --svg files and the topology files of the command line, as
// firstpass takes its words: an option's value and the numbers after -o
// are not file names.
void argfiles(int argc, char **argv, std::vector<const char *> &outs,
	      std::vector<const char *> &topos, std::vector<const char *> &ogfiles)
{
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (a[0] != '-') {
			topos.push_back(a);
		} else if (islong(a, "--width") || islong(a, "--svg")) {
			const char *v = std::strchr(a, '=') ? std::strchr(a, '=') + 1
							    : i + 1 < argc ? argv[++i] : nullptr;
			if (a[2] == 's' && v)
				outs.push_back(v);
		} else if (isword(a, "--outgroup") || isword(a, "--outgroup-file")) {
			if (isword(a, "--outgroup-file") && i + 1 < argc)
				ogfiles.push_back(argv[i + 1]);
			i++;
		} else if (a[1] == 'l' || a[1] == 'u') {
			const char *v = a[2] ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
			if (a[1] == 'u' && v)
				outs.push_back(v);
		} else if (a[1] == 'o') {
			while (i + 1 < argc && digit(argv[i + 1][0]))
				i++;
		}
	}
}

// Two names of one file.
bool samefile(const char *a, const char *b)
{
	struct stat x, y;
	return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Before the first -u or --svg file is created: none of them may be a
// topology file or an outgroup file of the run, under whatever name.  A name that does not exist yet
// is no topology file.
void refuseinput(int argc, char **argv)
{
	std::vector<const char *> outs, topos, ogfiles;
	argfiles(argc, argv, outs, topos, ogfiles);
	for (const char *o : outs) {
		for (const char *t : topos)
			if (samefile(o, t))
				fail("Can't write %s: it is the topology file\n", o);
		for (const char *g : ogfiles)
			if (samefile(o, g))
				fail("Can't write %s: it is the outgroup file\n", o);
	}
}

// The SVG file, created once every option is read, as the -u file is
// created when its option is read; never a topology file or the -u file,
// which it would destroy.
void opensvg(int argc, char **argv, request &req)
{
	refuseinput(argc, argv);
	if (outfp != stdout && samefile(req.svgname, outname))
		fail("Can't write %s: it is the -u file\n", req.svgname);
	req.svg.reset(openfile(req.svgname, true));
	if (!req.svg)
		fail("Can't open %s\n", req.svgname);
}

// What the options that come before the first pass give.
struct byname {
	namelist names;        // --outgroup, --outgroup-file
	bool given = false;    // either option was met
	bool binary = false;   // --binary-root
};

// The name options, read before anything is written, with the first
// pass's rule for the values of -l, -u, --width, --svg and --from.  Stops at --help or --version,
// which the first pass then meets after the same arguments.
byname nameoptions(int argc, char **argv)
{
	byname x;
	bool sawo = false, sawname = false, newick = false;
	const char *file = nullptr;   // the last --outgroup-file
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (a[0] != '-')
			continue;   // a file or an -o number: no option here
		if (isword(a, "--help") || isword(a, "--version"))
			return x;
		if (isword(a, "--outgroup") || isword(a, "--outgroup-file")) {
			if (i + 1 >= argc)
				fail("option %s needs a value\n", a);
			x.given = true;
			const char *v = argv[++i];
			if (isword(a, "--outgroup")) {
				sawname = true;
				x.names.add(v);
				continue;
			}
			file = v;
			std::string why = readnames(x.names, v);
			if (!why.empty())
				fail("Can't read outgroup file %s: %s\n", v, why.c_str());
		} else if (isword(a, "--binary-root")) {
			x.binary = true;
		} else if (isword(a, "--newick")) {
			newick = true;
		} else if (a[0] == '-' && a[1] == 'o') {
			sawo = true;
		} else if (a[0] == '-' && (a[1] == 'l' || a[1] == 'u') && !a[2]) {
			i++;
		} else if (isword(a, "--width") || isword(a, "--svg") || isword(a, "--from")) {
			i++;
		}
	}
	if (x.given && sawo)
		fail("-o and %s cannot be used together\n",
		     sawname ? "--outgroup" : "--outgroup-file");
	if (x.given && x.names.names.empty())
		fail("no outgroup name in %s\n", file);
	if (x.binary && !newick)
		fail("--binary-root needs --newick\n");
	return x;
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

void firstpass(int argc, char **argv, request &req)
{
	bool checked = false;
	req.taken.assign(static_cast<std::size_t>(argc), false);
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		// The long options are whole words; any other word starting with
		// "--" is ignored like every unknown dash word.
		helporversion(a);
		if (!std::strcmp(a, "--newick")) {
			newickflg = 1;
		} else if (!std::strcmp(a, "--draw") || !std::strcmp(a, "--draw=ascii")) {
			req.text = true;
			req.style.ascii = a[6] == '=';
		} else if (islong(a, "--width")) {
			const char *w = longvalue(argc, argv, i, 7, "option --width needs a value\n", req);
			if (!widthof(w, req.style.width))
				fail("invalid width %s\n", w);
		} else if (islong(a, "--svg")) {
			req.svgname = longvalue(argc, argv, i, 5, "option --svg needs a value\n", req);
		} else if (!std::strcmp(a, "--from")) {
			i++;   // its value is no topology file
		} else if (isword(a, "--outgroup") || isword(a, "--outgroup-file")) {
			i++;   // its value, read by nameoptions
		} else if (!std::strcmp(a, "-nobranch")) {
			nobrflg = 1;
		} else if (!std::strcmp(a, "-id")) {
			idnflg = 1;
		} else if (!std::strcmp(a, "-name")) {
			nameflg = 1;
		} else if (a[0] == '-' && a[1] == 'l') {
			int v;
			if (strint(value(argc, argv, i, "option -l needs a value\n"), v))
				lowlimit = v;
		} else if (a[0] == '-' && a[1] == 'o') {
			int k = digit(a[2]) ? 1 : 0;
			while (i + 1 < argc && digit(argv[i + 1][0])) {
				i++;
				if (++k > 500)
					fail("too many outgroup %d\n", k);
			}
			if (k == 0)
				fail("no outgroup");
			std::printf("outgroup =%d\n", k);
			msgflush();
			noutgroup = k;
		} else if (a[0] == '-' && a[1] == 'u') {
			const char *name = value(argc, argv, i, "option -u needs a value\n");
			if (!checked)
				refuseinput(argc, argv);
			checked = true;
			FILE *f = openfile(name, true);
			if (!f)
				fail("Can't open %s\n", name);
			if (outfp != stdout)
				std::fclose(outfp);
			outfp = f;
			outname = name;
		} else if (a[0] != '-') {
			FILE *f = openinput(a);
			if (!f)
				fail("Can't open file %s arg %d\n", a, i);
			if (topofp)
				std::fclose(topofp);
			topofp = f;
			toponame = a;
		}
	}
	if (!topofp)
		fail("topology file is not specified\n");
	if (req.svgname)
		opensvg(argc, argv, req);
}

// Every -o option again, from the first, now storing its numbers: the
// last one's stay.
void secondpass(int argc, char **argv, const request &req)
{
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		if (req.taken[static_cast<std::size_t>(i)])
			continue;
		if (a[0] != '-' || a[1] != 'o')
			continue;
		int k = 0;
		if (digit(a[2])) {
			strint(a + 2, outgroup[0]);
			k = 1;
		}
		for (int j = i + 1; j < argc && digit(argv[j][0]); j++) {
			if (k >= noutgroup)
				fail("too many outgroup %d\n", k + 1);
			strint(argv[j], outgroup[static_cast<std::size_t>(k)]);
			k++;
		}
		if (k == 0)
			fail("no outgroup");
		std::printf("outgroup =%d\n", k);
		msgflush();
	}
}

// The names' leaves as the outgroup, as the second pass would store them.
void findoutgroup(const namelist &l)
{
	std::vector<std::string_view> leaves;
	leaves.reserve(static_cast<std::size_t>(nseq));
	for (int x = 1; x <= nseq; x++)
		leaves.emplace_back(leafname(x));
	lookup r = findnames(l, leaves);
	if (r.what == lookup::unknown)
		fail("unknown outgroup name %s\n", r.name.c_str());
	if (r.what == lookup::notunique)
		fail("outgroup name %s is not unique\n", r.name.c_str());
	// the table was sized for every name given, the same ones counted once
	noutgroup = static_cast<int>(r.leaves.size());
	std::copy(r.leaves.begin(), r.leaves.end(), outgroup.begin());
}

void summary()
{
	std::fprintf(stderr, "topology file %s: nseq=%d bstflg=%d idnflg=%d\n",
		     toponame, nseq, bstflg, idnflg);
	std::fflush(stderr);
	if (bstflg == 1)
		std::fprintf(stderr, "%d bootstrapping: low limit =%d\n", nboot, lowlimit);
	if (bstflg == 4)
		std::fprintf(stderr, "ntietree=%d\n", ntietree);
	std::fflush(stderr);
	if (noutgroup > 0) {
		// One write for the line: stderr is unbuffered.
		std::string line = "outgroup:";
		for (int i = 0; i < noutgroup; i++) {
			int x = outgroup[static_cast<std::size_t>(i)];
			line += "  " + std::to_string(x) + " " + leafname(x);
		}
		line += "\n";
		std::fputs(line.c_str(), stderr);
		std::fflush(stderr);
	}
}

void chooseroot()
{
	if (noutgroup == 0) {
		midroot();
		if (!midfound)
			fail("midpoint error\n");
		roota = midnode;
		rootb = midnbr;
		if (isleaf(midnbr))
			std::swap(roota, rootb);
		return;
	}
	node *leaf1 = &nodes[0];
	if (noutgroup == 1) {
		roota = &nodes[static_cast<std::size_t>(outgroup[0]) - 1];
		rootb = roota->nbr[0];
		return;
	}
	nclade = 0;
	getclade(leaf1, leaf1->nbr[0]);
	node *other, *outside;
	if (findclade(nseq, noutgroup, outgroup, &other, &outside) != 0)
		fail("outgroup error\n");
	roota = outside;
	rootb = other;
	// Every leaf but leaf 1: leaf 1 cannot stand as the top level, so the
	// tree is rooted on its branch instead, as -o 1 would.
	if (rootb == leaf1) {
		roota = leaf1;
		rootb = leaf1->nbr[0];
	}
}

// --binary-root: the root branch halved under an outgroup, else split at
// the midpoint.
halves rootsplit()
{
	enter(roota, rootb);
	double len = *roota->blen[0];
	return splitroot(len, noutgroup ? len / 2 : middist(roota));
}

void runall(int argc, char **argv)
{
	if (argc < 2)
		fail("%s", usage);
	byname opts = nameoptions(argc, argv);
	request req;
	firstpass(argc, argv, req);
	if (opts.given)
		noutgroup = static_cast<int>(opts.names.names.size());
	// Read once: a pipe or a FIFO gives its text only once.
	std::string text = scantopo(topofp);
	std::fclose(topofp);
	topofp = nullptr;
	maketables();
	readtopo(text);
	if (opts.given)
		findoutgroup(opts.names);
	else
		secondpass(argc, argv, req);
	for (int i = 0; i < noutgroup; i++) {
		int x = outgroup[static_cast<std::size_t>(i)];
		if (x < 1 || x > nseq)
			fail("invalid outgroup %d\n", x);
	}
	std::sort(outgroup.begin(), outgroup.begin() + noutgroup);
	summary();
	chooseroot();
	// Without -u the text drawing takes the tree text's place.
	if (!req.text || outfp != stdout) {
		if (opts.binary)
			writebinary(rootsplit());
		else
			writetree();
	}
	if (outfp != stdout) {
		FILE *f = outfp;
		outfp = stdout;
		closeout(f, outname);
	}
	if (!req.text && !req.svg)
		return;
	drawtree t = drawrooted();
	if (req.text) {
		std::string s = drawtext(t, req.style);
		putout(stdout, "standard output", s.data(), s.size());
		flushout(stdout, "standard output");
	}
	if (req.svg) {
		std::string s = drawsvg(t);
		putout(req.svg.get(), req.svgname, s.data(), s.size());
		closeout(req.svg.release(), req.svgname);
	}
}

// runall, with an allocation that fails outside the tables (which report
// their own) reported in their first line.
void runreported(int argc, char **argv)
{
	try {
		runall(argc, argv);
	} catch (const std::bad_alloc &) {
		fail("memory allocation error\n");
	} catch (const std::length_error &) {
		fail("memory allocation error\n");
	}
}

// The Newick path's settings, from the command line.
struct nwkargs {
	std::string input;                 // file, or empty for standard input
	bool haveinput = false;
	std::string ufile;                 // -u FILE, or empty
	std::vector<std::uint64_t> outgroup;   // -o leaf numbers (last -o)
	namelist names;                    // --outgroup, --outgroup-file
	bool byname = false;               // either was given
	wopts w;
	bool draw = false;                 // --draw: each tree's drawing on stdout
	drawstyle style;                   // --draw=ascii, --width
	std::string svg;                   // --svg FILE, or empty
	std::vector<std::string> ogfiles;  // every --outgroup-file
};

// A whole leaf number; a larger one than any tree holds saturates.
std::uint64_t leafnumber(const char *text)
{
	std::uint64_t v = 0;
	for (const char *p = text; *p; p++) {
		if (!digit(*p))
			complain(std::string("invalid leaf number ") + text);
		v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<unsigned>(*p - '0');
	}
	return v;
}

const char *nwkvalue(int argc, char **argv, int &i, const char *opt)
{
	if (argv[i][2])
		return argv[i] + 2;
	if (i + 1 >= argc)
		complain(std::string("option ") + opt + " needs a value");
	return argv[++i];
}

// The drawing's options, as on a topology file's run but whole words only;
// false when a is none of them.
bool nwkdrawopt(int argc, char **argv, int &i, nwkargs &n)
{
	const char *a = argv[i];
	if (!std::strcmp(a, "--draw") || !std::strcmp(a, "--draw=ascii")) {
		n.draw = true;
		n.style.ascii = a[6] == '=';
		return true;
	}
	bool width = islong(a, "--width");
	if (!width && !islong(a, "--svg"))
		return false;
	std::size_t len = width ? 7 : 5;
	const char *v = a[len] == '=' ? a + len + 1 : nullptr;
	if (!v && i + 1 >= argc)
		complain(std::string("option ") + a + " needs a value");
	if (!v)
		v = argv[++i];
	if (!width) {
		n.svg = v;
		if (n.svg.empty())
			complain("--svg needs a file name");
		return true;
	}
	if (!widthof(v, n.style.width))
		complain(std::string("invalid width ") + v);
	return true;
}

// A name with its directory resolved: where a file not made yet would go.
std::string placeof(const std::string &p)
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

nwkargs nwkcommand(int argc, char **argv)
{
	nwkargs n;
	bool sawname = false;
	const char *file = nullptr;   // the last --outgroup-file
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		helporversion(a);
		if (!std::strcmp(a, "--from")) {
			i++;
		} else if (!std::strncmp(a, "--from=", 7) || !std::strcmp(a, "--newick")) {
			// the path is chosen; the output is always the strict form
		} else if (nwkdrawopt(argc, argv, i, n)) {
			// a drawing option and its value
		} else if (isword(a, "--outgroup") || isword(a, "--outgroup-file")) {
			if (i + 1 >= argc)
				complain(std::string("option ") + a + " needs a value");
			const char *v = argv[++i];
			n.byname = true;
			if (isword(a, "--outgroup")) {
				sawname = true;
				n.names.add(v);
				continue;
			}
			file = v;
			n.ogfiles.push_back(v);
			std::string why = readnames(n.names, v);
			if (!why.empty())
				complain(std::string("outgroup file ") + v + ": " + why);
		} else if (isword(a, "--binary-root")) {
			n.w.binary = true;
		} else if (!std::strcmp(a, "-nobranch")) {
			n.w.nobranch = true;
		} else if (!std::strcmp(a, "-name")) {
			n.w.name = true;
		} else if (!std::strcmp(a, "-id")) {
			complain("-id has nothing to write with --from newick: Newick has no node numbers");
		} else if (a[0] == '-' && a[1] == 'l') {
			const char *v = nwkvalue(argc, argv, i, "-l");
			if (!readlength(v, n.w.lowlimit))
				complain(std::string("-l needs a number, not ") + v);
			n.w.low = true;
		} else if (a[0] == '-' && a[1] == 'o') {
			n.outgroup.clear();
			if (digit(a[2]))
				n.outgroup.push_back(leafnumber(a + 2));
			while (i + 1 < argc && digit(argv[i + 1][0]))
				n.outgroup.push_back(leafnumber(argv[++i]));
			if (n.outgroup.empty())
				complain("-o needs at least one leaf number");
		} else if (a[0] == '-' && a[1] == 'u') {
			n.ufile = nwkvalue(argc, argv, i, "-u");
			if (n.ufile.empty())
				complain("-u needs a file name");
		} else if (a[0] == '-' && a[1]) {
			complain(std::string("unknown option ") + a);
		} else {
			if (n.haveinput)
				complain("more than one input file: " + (n.input.empty() ? "-" : n.input) +
					 " and " + a);
			n.haveinput = true;
			n.input = std::strcmp(a, "-") ? a : "";
		}
	}
	if (n.byname && !n.outgroup.empty())
		complain(std::string("-o and ") + (sawname ? "--outgroup" : "--outgroup-file") +
			 " cannot be used together");
	if (n.byname && n.names.names.empty())
		complain(std::string("no outgroup name in ") + file);
	std::vector<std::uint64_t> s = n.outgroup;
	std::sort(s.begin(), s.end());
	for (std::size_t k = 1; k < s.size(); k++)
		if (s[k] == s[k - 1])
			complain("leaf " + std::to_string(s[k]) + " is given twice in -o");
	// The new file would replace the input only after the run, but the
	// user asked for the input's trees elsewhere.
	if (!n.ufile.empty()) {
		struct stat in, out;
		bool same = n.input.empty()
				    ? ::fstat(0, &in) == 0 && ::stat(n.ufile.c_str(), &out) == 0 &&
					      in.st_dev == out.st_dev && in.st_ino == out.st_ino
				    : samefile(n.input.c_str(), n.ufile.c_str());
		if (same)
			complain("-u " + n.ufile + " is the input file");
	}
	if (!n.svg.empty()) {
		struct stat in, out;
		bool same = n.input.empty()
				    ? ::fstat(0, &in) == 0 && ::stat(n.svg.c_str(), &out) == 0 &&
					      in.st_dev == out.st_dev && in.st_ino == out.st_ino
				    : sameout(n.input, n.svg);
		if (same)
			complain("--svg " + n.svg + " is the input file");
		if (!n.ufile.empty() && sameout(n.ufile, n.svg))
			complain("--svg " + n.svg + " is the -u file");
	}
	for (const std::string &g : n.ogfiles) {
		if (!n.ufile.empty() && sameout(n.ufile, g))
			complain("-u " + n.ufile + " is the outgroup file");
		if (!n.svg.empty() && sameout(n.svg, g))
			complain("--svg " + n.svg + " is the outgroup file");
	}
	return n;
}

// The leaves of t that the names give, as -o numbers (text order); a name
// no leaf has or several have ends the run at this tree.
void treeoutgroup(const gtree &t, const namelist &l, std::vector<std::string> &names,
		  std::vector<std::uint64_t> &og)
{
	names.clear();
	for (nid v : t.leaves)
		names.push_back(unquote(t.label(v)));
	std::vector<std::string_view> views(names.begin(), names.end());
	lookup r = findnames(l, views);
	if (r.what == lookup::unknown)
		t.failtree("unknown outgroup name " + r.name);
	if (r.what == lookup::notunique)
		t.failtree("outgroup name " + r.name + " is not unique");
	og.assign(r.leaves.begin(), r.leaves.end());
}

// Reads, roots and writes each tree in turn: memory holds one tree.
// Standard output carries trees only: running out of memory is a message
// on standard error like any other.
void runnewick(int argc, char **argv)
{
	nwkargs n = nwkcommand(argc, argv);
	nwkreader in(n.input, n.outgroup.empty() && !n.byname);
	std::vector<std::string> names;
	nwkout out(n.ufile);
	// The picture, like -u, is written whole or not at all.
	std::unique_ptr<nwkout> svg = n.svg.empty() ? nullptr : std::make_unique<nwkout>(n.svg);
	gtree t;
	rtree r;
	rooter ro;
	try {
		while (in.next(t)) {
			if (svg && t.index > 1)
				t.failtree("--svg draws one tree, and the input holds more");
			if (n.byname)
				treeoutgroup(t, n.names, names, n.outgroup);
			ro.root(t, n.outgroup, r);
			// Without -u the drawing takes the tree text's place.
			if (!n.draw || !n.ufile.empty()) {
				writetree(r, n.w, out);
				out.endtree();
			}
			if (!n.draw && !svg)
				continue;
			drawtree d = drawnewick(r, n.w);
			if (n.draw) {
				// One blank line between the drawings of several trees.
				std::string s = drawtext(d, n.style);
				if (t.index > 1)
					putout(stdout, "standard output", "\n", 1);
				putout(stdout, "standard output", s.data(), s.size());
				flushout(stdout, "standard output");
			}
			if (svg)
				svg->put(drawsvg(d));
		}
	} catch (const std::bad_alloc &) {
		complain(in.name() + ": tree " + std::to_string(in.trees() + 1) + ": out of memory");
	} catch (const std::length_error &) {
		complain(in.name() + ": tree " + std::to_string(in.trees() + 1) + ": out of memory");
	}
	out.commit();
	if (svg)
		svg->commit();
}

// The value of the last --from (or --from=FMT); "topology" when none.
std::string inputformat(int argc, char **argv)
{
	std::string f = "topology";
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
	if (f != "topology" && f != "newick")
		complain("unknown input format " + f);
	return f;
}

} // namespace

void writetree()
{
	column = 0;
	npending = 1;
	nopen = 0;
	writenode(roota, rootb);
	treeout();
	enter(rootb, roota);
	npending = 0;
	writenode(rootb->nbr[1], rootb);
	npending = 0;
	writenode(rootb->nbr[2], rootb);
	assert(npending == 0 && nopen == 1);
	treeout();
	putout(outfp, outname, ");\n", 3);
	flushout(outfp, outname);
}

void maketables()
{
	long long n = nseq;
	mkvec(outgroup, noutgroup ? noutgroup : 2, "integer");
	mkvec(brlen, 2 * n - 2, "double");
	mkvec(nodes, 2 * n - 2, "integer");
	mkvec(cladenode, n - 2, "integer");
	cladebits = cmatrix(n - 2, (n - 1) / 8 + 1);
	seqname = cmatrix(n, maxnamelen + 1LL);
	mkvec(brsup, 2 * n - 3, "integer");
}

int run(int argc, char **argv)
{
	reset();
	int status = 0;
	try {
		if (inputformat(argc, argv) == "newick")
			runnewick(argc, argv);
		else
			runreported(argc, argv);
	} catch (const runend &e) {
		status = e.status;
	}
	status = endmessages(status);
	std::fflush(stderr);
	reset();
	return status;
}
