// Driver.
//
// Parses the command line as the table of options (options/) reads it
// (the name options first, then the first pass: settings, the -o count,
// the files), has the topology file read once and pre-scanned, makes the
// tables, has the kept text read in full, stores and checks the outgroup
// (second pass, or the names looked up), prints the summary, chooses the
// root branch and drives the writer over its three members, then has the
// rooted tree drawn (--draw, --svg).
//
// The input's first bytes, or --from, choose the path: for Newick and
// Nexus the general path's run (general/run/) takes the whole command
// line instead.
#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/nexus/nexus.h"
#include "general/run/run.h"
#include "names/names.h"
#include "options/options.h"
#include "newick/newick.h"
#include "rooting/rooting.h"
#include "topology/topology.h"

namespace {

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
	sniffed *input = nullptr;      // the topology file, opened to look at it
	bool mark = false;             // --mark-rooted: "[&R] " before the tree
};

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

// The -u and --svg files and the topology files of the command line, as
// the run c takes its words: an option's value and the numbers after -o
// are not file names.
void argfiles(int argc, char **argv, std::vector<const char *> &outs,
	      std::vector<const char *> &topos, std::vector<const char *> &ogfiles,
	      cmdline c = cmdline::topology)
{
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		optword w = optionat(argc, argv, i, c);
		i = w.last;
		if (a[0] != '-')
			topos.push_back(a);
		else if (!w.row || !w.value)
			continue;
		else if (w.row->id == optid::u || w.row->id == optid::svg)
			outs.push_back(w.value);
		else if (w.row->id == optid::ogfile)
			ogfiles.push_back(w.value);
	}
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

// The name options, read before anything is written, each option's value
// skipped as the first pass skips it.  Stops at --help or --version, which
// the first pass then meets after the same arguments.
byname nameoptions(int argc, char **argv)
{
	byname x;
	bool sawo = false, sawname = false, newick = false;
	const char *file = nullptr;   // the last --outgroup-file
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		optword w = optionat(argc, argv, i);
		i = w.last;
		if (!w.row)
			continue;   // a file or no option
		optid id = w.row->id;
		if (id == optid::help || id == optid::version)
			return x;
		if (id == optid::ogname || id == optid::ogfile) {
			if (!w.value)
				fail("option %s needs a value\n", a);
			x.given = true;
			if (id == optid::ogname) {
				sawname = true;
				x.names.add(w.value);
				continue;
			}
			file = w.value;
			std::string why = readnames(x.names, w.value);
			if (!why.empty())
				fail("Can't read outgroup file %s: %s\n", w.value, why.c_str());
		} else if (id == optid::binaryroot) {
			x.binary = true;
		} else if (id == optid::keepgoing) {
			fail("--keep-going works on Newick and Nexus input, not on a topology file\n");
		} else if (id == optid::nonclade) {
			// A topology file's outgroup has always been rooted as it is.
			if (!w.value)
				fail("option %s needs a value\n", a);
			if (std::string_view(w.value) == "closest")
				fail("--nonclade closest works on Newick and Nexus input, not on a topology file\n");
			if (std::string_view(w.value) != "fail")
				fail("--nonclade takes closest or fail, not %s\n", w.value);
		} else if (id == optid::newick) {
			newick = true;
		} else if (id == optid::o) {
			sawo = true;
		}
	}
	if (x.given && sawo)
		fail("-o and %s cannot be used together\n",
		     sawname ? "--outgroup" : "--outgroup-file");
	if (x.given && x.names.empty())
		fail("no outgroup name in %s\n", file);
	if (x.binary && !newick)
		fail("--binary-root needs --newick\n");
	return x;
}

void firstpass(int argc, char **argv, request &req)
{
	bool checked = false;
	req.taken.assign(static_cast<std::size_t>(argc), false);
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		// The options of the table; any other word starting with "-" is
		// ignored like every unknown dash word (an unknown long option
		// was refused before the run).
		optword w = optionat(argc, argv, i);
		if (!w.row && a[0] != '-') {
			FILE *f = nullptr;
			if (req.input && req.input->path == a && req.input->f) {
				f = req.input->take();
				unread(f, req.input->head);
			} else {
				f = openinput(a);
			}
			if (!f)
				fail("Can't open file %s arg %d\n", a, i);
			if (topofp)
				std::fclose(topofp);
			topofp = f;
			toponame = a;
		}
		if (!w.row)
			continue;
		const char *v = w.value;
		if (w.row->value == takes::value && !v)
			fail("option %s needs a value\n", w.row->name);
		int numbers = w.last - i;   // the words after a that it takes
		i = w.last;
		switch (w.row->id) {
		case optid::help:
		case optid::version:
			helporversion(w.row->id);
			break;
		case optid::newick:
			newickflg = 1;
			break;
		case optid::markrooted:
			req.mark = true;
			break;
		case optid::draw:
			req.text = true;
			req.style.ascii = v != nullptr;
			break;
		case optid::width:
		case optid::svg:
			// the storing pass skips these values, and only these
			if (numbers)
				req.taken[static_cast<std::size_t>(i)] = true;
			if (w.row->id == optid::svg)
				req.svgname = v;
			else if (!widthof(v, req.style.width))
				fail("invalid width %s\n", v);
			break;
		case optid::from:
		case optid::ogname:
		case optid::ogfile:
		case optid::binaryroot:
		case optid::nonclade:
		case optid::keepgoing:
			break;   // read by inputformat and nameoptions
		case optid::nobinaryroot:
		case optid::root:
		case optid::labels:
		case optid::drawlabel:
		case optid::dates:
		case optid::namecolumn:
		case optid::datecolumn:
		case optid::negrate:
		case optid::report:
		case optid::threads:
			fail("%s works on Newick and Nexus input, not on a topology file\n", w.row->name);
		case optid::nobranch:
			nobrflg = 1;
			break;
		case optid::id:
			idnflg = 1;
			break;
		case optid::name:
			nameflg = 1;
			break;
		case optid::l: {
			int n;
			if (strint(v, n))
				lowlimit = n;
			break;
		}
		case optid::o: {
			int k = (v ? 1 : 0) + numbers;
			if (k > 500)
				fail("too many outgroup %d\n", 501);
			if (k == 0)
				fail("no outgroup");
			std::fprintf(msgfp(), "outgroup =%d\n", k);
			msgflush();
			noutgroup = k;
			break;
		}
		case optid::u: {
			if (!checked)
				refuseinput(argc, argv);
			checked = true;
			FILE *f = openfile(v, true);
			if (!f)
				fail("Can't open %s\n", v);
			if (outfp != stdout)
				std::fclose(outfp);
			outfp = f;
			outname = v;
			break;
		}
		}
	}
	if (!topofp)
		fail("topology file is not specified\n");
	if (req.svgname)
		opensvg(argc, argv, req);
}

// Every -o option again, from the first, now storing its numbers: the
// last one's stay.  Only the --width and --svg values are skipped: an -o
// word that -l or -u took is stored here, as it always has been.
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
		std::fprintf(msgfp(), "outgroup =%d\n", k);
		msgflush();
	}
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

void runall(int argc, char **argv, sniffed &input)
{
	if (argc < 2)
		fail("%s", usage);
	// With --newick, wherever it stands, standard output carries the tree
	// alone, as on the general path.
	for (int i = 1; i < argc; i++) {
		optword w = optionat(argc, argv, i);
		i = w.last;
		if (w.row && w.row->id == optid::newick)
			newickflg = 1;
	}
	byname opts = nameoptions(argc, argv);
	request req;
	req.input = &input;
	firstpass(argc, argv, req);
	if (opts.given)
		noutgroup = static_cast<int>(opts.names.size());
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
	checkoutgroup();
	summary();
	chooseroot();
	// --binary-root: one split of the root branch, written and drawn.
	std::optional<halves> split;
	if (opts.binary)
		split = rootsplit();
	// Without -u the text drawing takes the tree text's place.
	if (!req.text || outfp != stdout) {
		if (req.mark)
			putout(outfp, outname, "[&R] ", 5);
		if (split)
			writebinary(*split);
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
	drawtree t = drawrooted(split ? &*split : nullptr);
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
void runreported(int argc, char **argv, sniffed &input)
{
	try {
		runall(argc, argv, input);
	} catch (const std::bad_alloc &) {
		fail("memory allocation error\n");
	} catch (const std::length_error &) {
		fail("memory allocation error\n");
	}
}

// The input both command lines would read: the last file (as firstpass
// takes its words), else standard input (nullptr).  Where firstpass
// finds no file but the general path would (a word after -o that begins
// with a digit and is no number), that file is looked at first, and
// chosen when it is Newick or Nexus.  Standard input is looked at only
// when "-" names it or it is no terminal, where nothing would come.
sniffed sniffinput(int argc, char **argv)
{
	std::vector<const char *> outs, topos, ogfiles;
	argfiles(argc, argv, outs, topos, ogfiles);
	if (!topos.empty())
		return sniff(topos.back());
	argfiles(argc, argv, outs, topos, ogfiles, cmdline::general);
	if (!topos.empty()) {
		sniffed s = sniff(topos.back());
		if (s.what == informat::newick || s.what == informat::nexus)
			return s;
	}
	bool dash = false;
	for (int i = 1; i < argc; i++) {
		dash = dash || isword(argv[i], "-");
		i = optionat(argc, argv, i).last;   // "-u -" names no input
	}
	if (dash || !::isatty(0))
		return sniff(nullptr);
	sniffed none;
	none.name = "-";
	return none;
}

// The path the input's format (or --from) chooses; a compressed input,
// and a format that --from contradicts, end the run.
informat choosepath(int argc, char **argv, sniffed &in)
{
	std::string from = inputformat(argc, argv);
	if (from == "topology")
		return informat::topology;
	// --help and --version are had on any path; not as an option's value.
	for (int i = 1; i < argc; i++) {
		optword w = optionat(argc, argv, i);
		i = w.last;
		if (w.row && (w.row->id == optid::help || w.row->id == optid::version))
			return from.empty() ? informat::topology : informat::newick;
	}
	in = sniffinput(argc, argv);
	const std::string &n = in.name;
	if (in.what == informat::gzip)
		complain(n + ": compressed input; decompress it first (zcat " +
			 (in.path ? n : std::string("FILE")) + " | halvorp -)");
	if (from == "newick" && in.what == informat::nexus)
		complain(n + ": this is a Nexus file (it starts with #NEXUS), not Newick: "
			     "leave out --from newick, or give --from nexus");
	if (from == "nexus" && in.what == informat::newick)
		complain(n + ": this is a Newick file, not Nexus (it does not start with #NEXUS): "
			     "leave out --from nexus, or give --from newick");
	if (from == "nexus" && in.what != informat::nexus)
		complain(n + ": not a Nexus file: it does not start with #NEXUS");
	if (from == "newick")
		return informat::newick;
	return in.what;
}

} // namespace

int run(int argc, char **argv)
{
	reset();
	int status = 0;
	try {
		refuselong(argc, argv);
		sniffed in;
		informat path = choosepath(argc, argv, in);
		if (path == informat::newick || path == informat::nexus)
			rungeneral(argc, argv, in);
		else
			runreported(argc, argv, in);
	} catch (const runend &e) {
		status = e.status;
	}
	status = endmessages(status);
	std::fflush(stderr);
	reset();
	return status;
}
