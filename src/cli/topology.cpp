// The topology file's front end.
//
// Reads the command line's words (words.h: argv walked once, by the table
// of options) as a topology file takes them, in the readings it has always
// made: the name options first, then the first reading (settings into the
// run's value, the -o count, the files), then the second (each -o
// option's numbers).  It has the topology file pre-scanned from its
// stream, hands the kept text to the run (topology/run/) with the
// channels that print its bytes on the process's streams, then has the
// rooted tree drawn (--draw, --svg).  A run's failure is printed here, on
// its channel.  Each reading is linear in the words.
//
// The input's first bytes, or --from, choose the path: for Newick and
// Nexus the command line's general run (general.cpp) takes the words
// instead.
#include "cli/topology.h"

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
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/words.h"
#include "drawing/draw.h"
#include "drawing/rooted.h"
#include "formats/topology/toporead.h"
#include "formats/topology/topowrite.h"
#include "rooting/names.h"
#include "topology/run/sequence.h"
#include "topology/run/toporun.h"

namespace {

struct closer {
	void operator()(FILE *f) const { std::fclose(f); }
};

// The files a topology run holds open: the -u file (standard output until
// one is given) and the topology file.  Closed after the run's last
// messages, as they always have been.
struct topofiles {
	FILE *out = stdout;
	const char *outname = "standard output";
	FILE *topo = nullptr;

	topofiles() = default;
	topofiles(const topofiles &) = delete;
	topofiles &operator=(const topofiles &) = delete;
	~topofiles()
	{
		if (out && out != stdout)
			std::fclose(out);
		if (topo)
			std::fclose(topo);
	}
};

// The run's channels on the process's streams: messages on standard
// output (standard error with --newick), the summary on standard error,
// the tree on standard output or the -u file, each tree write checked.
struct stdchannels final : topoout {
	explicit stdchannels(topofiles &f) : files(f) {}
	topofiles &files;
	const toporun *run = nullptr;   // its --newick

	FILE *msgfp() const { return run && run->newickflg ? stderr : stdout; }
	void message(std::string_view s) override { std::fwrite(s.data(), 1, s.size(), msgfp()); }
	void flushmessages() override { msgflush(); }
	void summary(std::string_view s) override
	{
		// One write for a line: stderr is unbuffered.
		std::fwrite(s.data(), 1, s.size(), stderr);
		std::fflush(stderr);
	}
	void tree(std::string_view s) override { putout(files.out, files.outname, s.data(), s.size()); }
	void flushtree() override { flushout(files.out, files.outname); }
	void print(const topofail &e)
	{
		if (e.where == channel::summary)
			summary(e.text);
		else
			message(e.text);
	}
};

// What the drawing options ask for, from the first pass.
struct request {
	bool text = false;             // --draw: a text drawing on stdout
	drawstyle style;               // --draw=ascii, --width
	const char *svgname = nullptr; // --svg
	std::unique_ptr<FILE, closer> svg;   // that file, once opened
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
void argfiles(const cmdwords &c, std::vector<const char *> &outs,
	      std::vector<const char *> &topos, std::vector<const char *> &ogfiles)
{
	eachword(c, true, [&](const argword &w) {
		const char *a = c.text(w);
		if (a[0] != '-')
			topos.push_back(a);
		else if (!w.row || !w.value)
			return;
		else if (w.row->id == optid::u || w.row->id == optid::svg)
			outs.push_back(w.value);
		else if (w.row->id == optid::ogfile)
			ogfiles.push_back(w.value);
	});
}

// Before the first -u or --svg file is created: none of them may be a
// topology file or an outgroup file of the run, under whatever name.  A name that does not exist yet
// is no topology file.
void refuseinput(const cmdwords &c)
{
	std::vector<const char *> outs, topos, ogfiles;
	argfiles(c, outs, topos, ogfiles);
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
void opensvg(const cmdwords &c, request &req, const topofiles &files)
{
	refuseinput(c);
	if (files.out != stdout && samefile(req.svgname, files.outname))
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
byname nameoptions(const cmdwords &c)
{
	byname x;
	bool sawo = false, sawname = false, newick = false, ended = false;
	const char *file = nullptr;   // the last --outgroup-file
	eachword(c, true, [&](const argword &w) {
		const char *a = c.text(w);
		if (!w.row)
			return true;   // a file or no option
		optid id = w.row->id;
		if (id == optid::help || id == optid::version) {
			ended = true;
			return false;
		}
		if (id == optid::ogname || id == optid::ogfile) {
			if (!w.value)
				fail("option %s needs a value\n", a);
			x.given = true;
			if (id == optid::ogname) {
				sawname = true;
				x.names.add(w.value);
				return true;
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
		return true;
	});
	if (ended)
		return x;
	if (x.given && sawo)
		fail("-o and %s cannot be used together\n",
		     sawname ? "--outgroup" : "--outgroup-file");
	if (x.given && x.names.empty())
		fail("no outgroup name in %s\n", file);
	if (x.binary && !newick)
		fail("--binary-root needs --newick\n");
	return x;
}

void firstpass(const cmdwords &c, request &req, toporun &r, stdchannels &chan)
{
	topofiles &files = chan.files;
	bool checked = false;
	eachword(c, true, [&](const argword &w) {
		const char *a = c.text(w);
		// The options of the table; any other word starting with "-" is
		// ignored like every unknown dash word (an unknown long option
		// was refused before the run).
		if (!w.row && a[0] != '-') {
			FILE *f = nullptr;
			if (req.input && req.input->path == a && req.input->f) {
				f = req.input->take();
				unread(f, req.input->head);
			} else {
				f = openinput(a);
			}
			if (!f)
				fail("Can't open file %s arg %d\n", a, w.at);
			if (files.topo)
				std::fclose(files.topo);
			files.topo = f;
			r.toponame = a;
		}
		if (!w.row)
			return;
		const char *v = w.value;
		if (w.row->value == takes::value && !v)
			fail("option %s needs a value\n", w.row->name);
		int numbers = w.toplast - w.at;   // the words after a that it takes
		switch (w.row->id) {
		case optid::help:
		case optid::version:
			helporversion(w.row->id);
			break;
		case optid::newick:
			r.newickflg = 1;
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
		case optid::rate:
		case optid::clockfilter:
		case optid::report:
		case optid::residuals:
		case optid::rttplot:
		case optid::threads:
			fail("%s works on Newick and Nexus input, not on a topology file\n", w.row->name);
		case optid::nobranch:
			r.nobrflg = 1;
			break;
		case optid::id:
			r.idnflg = 1;
			break;
		case optid::name:
			r.nameflg = 1;
			break;
		case optid::l: {
			int n;
			if (strint(v, n))
				r.lowlimit = n;
			break;
		}
		case optid::o: {
			int k = (v ? 1 : 0) + numbers;
			if (k > 500)
				fail("too many outgroup %d\n", 501);
			if (k == 0)
				fail("no outgroup");
			chan.message(printed("outgroup =%d\n", k));
			chan.flushmessages();
			r.noutgroup = k;
			break;
		}
		case optid::u: {
			if (!checked)
				refuseinput(c);
			checked = true;
			FILE *f = openfile(v, true);
			if (!f)
				fail("Can't open %s\n", v);
			if (files.out != stdout)
				std::fclose(files.out);
			files.out = f;
			files.outname = v;
			break;
		}
		}
	});
	if (!files.topo)
		fail("topology file is not specified\n");
	if (req.svgname)
		opensvg(c, req, files);
}

// Every -o option again, from the first, now taking its numbers for the
// run to store: the last one's stay.  Only the --width and --svg values
// are passed over: an -o word that -l or -u took counts here, as it always
// has.
std::vector<olist> secondpass(const cmdwords &c)
{
	std::vector<olist> lists;
	eachword(c, true, [&](const argword &w) {
		bool skipvalue = w.row && (w.row->id == optid::width || w.row->id == optid::svg);
		for (int i = w.at; i <= (skipvalue ? w.at : w.toplast); i++) {
			const char *a = c.argv[i];
			if (a[0] != '-' || a[1] != 'o')
				continue;
			olist l;
			int x = 0;
			if (digit(a[2])) {
				strint(a + 2, x);
				l.attached = x;
			}
			for (int j = i + 1; j < c.argc && digit(c.argv[j][0]); j++) {
				strint(c.argv[j], x);
				l.after.push_back(x);
			}
			lists.push_back(std::move(l));
		}
	});
	return lists;
}

// The topology file as the reader takes it: fread's blocks, and a
// regular file's size.
struct filein final : topoin {
	explicit filein(FILE *file) : f(file) {}
	FILE *f;
	std::size_t read(char *buf, std::size_t n) override { return std::fread(buf, 1, n, f); }
	std::size_t size() override
	{
		struct stat st;
		if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
			return static_cast<std::size_t>(st.st_size);
		return 0;
	}
};

void runall(const cmdwords &c, sniffed &input, toporun &r, stdchannels &chan)
{
	topofiles &files = chan.files;
	if (c.argc < 2)
		fail("%s", usage);
	// With --newick, wherever it stands, standard output carries the tree
	// alone, as on the general path.
	eachword(c, true, [&](const argword &w) {
		if (w.row && w.row->id == optid::newick)
			r.newickflg = 1;
	});
	byname opts = nameoptions(c);
	request req;
	req.input = &input;
	firstpass(c, req, r, chan);
	// Read once: a pipe or a FIFO gives its text only once.
	filein in{files.topo};
	std::string text = scantopo(r, in);
	std::fclose(files.topo);
	files.topo = nullptr;
	toporequest q;
	if (opts.given)
		q.names = &opts.names;
	else
		q.numbers = secondpass(c);
	q.binary = opts.binary;
	q.mark = req.mark;
	// Without -u the text drawing takes the tree text's place.
	q.text = !req.text || files.out != stdout;
	std::optional<halves> split = roottopo(r, text, q);
	if (files.out != stdout) {
		FILE *f = files.out;
		files.out = stdout;
		closeout(f, files.outname);
	}
	if (!req.text && !req.svg)
		return;
	drawtree t = drawrooted(r, split ? &*split : nullptr);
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

// runall on a run of its own, its failure printed on its channel, and an
// allocation that fails outside the tables (which report their own)
// reported in their first line.
void runreported(const cmdwords &c, sniffed &input, topofiles &files)
{
	stdchannels chan{files};
	toporun r{chan};
	chan.run = &r;
	try {
		runall(c, input, r, chan);
	} catch (const topofail &e) {
		chan.print(e);
		die(1);
	} catch (const std::bad_alloc &) {
		chan.message("memory allocation error\n");
		die(1);
	} catch (const std::length_error &) {
		chan.message("memory allocation error\n");
		die(1);
	}
}

} // namespace

int run(int argc, char **argv)
{
	outputreset();
	int status = 0;
	{
		topofiles files;
		try {
			cmdwords words = readwords(argc, argv);
			refuselong(words);
			sniffed in;
			informat path = choosepath(words, in);
			if (path == informat::newick || path == informat::nexus)
				rungeneral(words, in);
			else
				runreported(words, in, files);
		} catch (const runend &e) {
			status = e.status;
		} catch (const halvorp::error &e) {
			status = printerror(e);
		}
		status = endmessages(status);
		std::fflush(stderr);
	}
	outputreset();
	return status;
}
