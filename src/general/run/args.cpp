// The general path's command line: each argument in turn, as the table of
// options (options/) reads it, then every file of the run checked against
// the others by device and inode (each pair once: a run has a handful),
// so that no output lands on an input or on another output and no stream
// is read twice; only then are the outgroup and dates files read.
#include "general/run/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/tree/gtree.h"
#include "names/names.h"
#include "options/options.h"
#include "output/pertree.h"

namespace {

// A whole leaf number; a larger one than any tree holds saturates.
std::uint64_t leafnumber(const char *text)
{
	std::uint64_t v = 0;
	for (const char *p = text; *p; p++) {
		if (!digit(*p))
			complain(std::string("invalid leaf number ") + text);
		// The bound is checked before multiplying: any v up to (UINT64_MAX - 9) / 10 can take
		// another digit, even a 9, without wrapping. Once v is UINT64_MAX it stays there, so a
		// 30-digit number ends up as a leaf number the rooting refuses as out of range, not as a
		// small one that happens to exist. Empty text gives 0, which the rooting refuses too.
		v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<unsigned>(*p - '0');
	}
	return v;
}

// A file's reading, whose reason is also "out of memory": the trees'
// handlers of that are not yet in place while the command line is read.
template <class F>
std::string memorysafe(F read)
{
	// The callers take an empty string for success and put any other into their message, so a
	// failed allocation has to come back as text like the reader's own reasons.
	try {
		return read();
	} catch (const std::bad_alloc &) {
		return "out of memory";
	} catch (const std::length_error &) {
		return "out of memory";
	}
}

// A file the run reads or writes, as its messages name it.
struct runfile {
	std::string said;   // "-u X", "--dates X", "the trees"
	std::string role;   // "the -u file", "the dates file", "the input file"
	fileid id;
};

// A file that one reader empties for the next: a pipe, a FIFO, a
// terminal, a socket.  A regular file is read from its start by each.
bool stream(const fileid &f)
{
	return S_ISFIFO(f.mode) || S_ISCHR(f.mode) || S_ISSOCK(f.mode);
}

// The run's inputs (the trees first, then those of them that are there)
// and its outputs, as its messages name them.  A --svg or --rtt-plot
// name that holds %d names no file yet: each picture is checked as it is
// made.
fileid filesof(const nwkargs &n, std::vector<runfile> &in, std::vector<runfile> &out)
{
	fileid trees = n.input.empty() ? fileat(STDIN_FILENO) : fileof(n.input);
	in.push_back({"the trees", "the input file", trees});
	if (!n.datespath.empty())
		in.push_back({"--dates " + n.datespath, "the dates file", fileof(n.datespath)});
	for (const std::string &g : n.ogfiles)
		in.push_back({"--outgroup-file " + g, "the outgroup file", fileof(g)});
	std::erase_if(in, [](const runfile &f) { return !f.id.there; });
	if (!n.ufile.empty())
		out.push_back({"-u " + n.ufile, "the -u file", fileof(n.ufile)});
	if (!n.svg.empty() && !pertree(n.svg))
		out.push_back({"--svg " + n.svg, "the --svg file", fileof(n.svg)});
	if (!n.report.empty())
		out.push_back({"--report " + n.report, "the --report file", fileof(n.report)});
	if (!n.residuals.empty())
		out.push_back({"--residuals " + n.residuals, "the --residuals file", fileof(n.residuals)});
	if (!n.rttplot.empty() && !pertree(n.rttplot))
		out.push_back({"--rtt-plot " + n.rttplot, "the --rtt-plot file", fileof(n.rttplot)});
	return trees;
}

// Ends the run when an output is an input (a character device, such as a
// terminal, or a socket excepted: what is written there is not what is
// read) or one of the outputs before it.
void refuseclash(const runfile &o, const std::vector<runfile> &in, std::span<const runfile> before)
{
	const fileid &f = o.id;
	for (const runfile &i : in)
		if (same(f, i.id) && !S_ISCHR(f.mode) && !S_ISSOCK(f.mode))
			complain(o.said + " is " + i.role);
	for (const runfile &b : before)
		if (same(f, b.id))
			complain(o.said + " is " + b.role);
}

// Ends the run before anything is written when two inputs are one
// stream, an output is an input or another output, or standard output
// is the input file and the run would read what it writes there.
void refuseclashes(const nwkargs &n)
{
	std::vector<runfile> in, out;
	fileid trees = filesof(n, in, out);
	fileid stdin_ = fileat(STDIN_FILENO);
	for (std::size_t j = 0; j < in.size(); j++)
		for (std::size_t i = 0; i < j; i++) {
			const fileid &f = in[j].id;
			if (!same(f, in[i].id) || !stream(f))
				continue;
			complain(in[j].said + " and " + in[i].said +
				 (same(f, stdin_) ? " are both standard input"
				  : S_ISFIFO(f.mode) ? " are one pipe"
				  : S_ISSOCK(f.mode) ? " are one socket"
						     : " are one device"));
		}
	for (std::size_t j = 0; j < out.size(); j++)
		refuseclash(out[j], in, std::span<const runfile>(out.data(), j));
	// As cat(1) does, but also where the run's output, which may be
	// longer than what it has read, would reach bytes not read yet: a
	// regular file appended to, with bytes left to read (a named input
	// is read from its start), or written past where the reading is.
	fileid o = fileat(STDOUT_FILENO);
	if (!S_ISREG(o.mode) || !same(o, trees))
		return;
	off_t r = n.input.empty() ? ::lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
	off_t w = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
	int fl = ::fcntl(STDOUT_FILENO, F_GETFL);
	if ((fl >= 0 && (fl & O_APPEND)) || (r >= 0 && (r < trees.size || r < w)))
		complain("standard output is the input file");
}

// A number above zero, finite.
bool positive(const char *text, double &v)
{
	return readlength(text, v) && v > 0 && std::isfinite(v);
}

} // namespace

bool pertree(const std::string &name)
{
	return treeslots(name) > 0;
}

std::string picturename(const std::string &pattern, std::size_t tree)
{
	return treefile(pattern, tree);
}

void refusepicture(const nwkargs &n, const std::string &name, const char *option)
{
	std::vector<runfile> in, out;
	filesof(n, in, out);
	std::string said = std::string(option) + " " + name;
	refuseclash({said, "the " + std::string(option) + " file", fileof(name)}, in, out);
}

nwkargs nwkcommand(int argc, char **argv)
{
	nwkargs n;
	bool sawname = false;
	const char *file = nullptr;   // the last --outgroup-file
	// --outgroup and --outgroup-file in their order, read once the files
	// are checked: a name, or a file's (true).
	std::vector<std::pair<const char *, bool>> names;
	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		optword o = optionat(argc, argv, i, cmdline::general);
		if (!o.row) {
			if (a[0] == '-' && a[1])
				complain(unknownoption(a));
			if (n.haveinput)
				complain("more than one input file: " + (n.input.empty() ? "-" : n.input) +
					 " and " + a);
			n.haveinput = true;
			n.input = std::strcmp(a, "-") ? a : "";
			continue;
		}
		const char *v = o.value;
		if (o.row->value == takes::value && !v)
			complain(std::string("option ") + o.row->name + " needs a value");
		// The numbers after -o, or the value: never an option.
		int first = i + 1;
		i = o.last;
		switch (o.row->id) {
		case optid::help:
		case optid::version:
			helporversion(o.row->id);
			break;
		case optid::from:
		case optid::newick:
			// the path is chosen; the output is always the strict form
			break;
		case optid::draw:
			n.draw = true;
			n.style.ascii = v != nullptr;
			break;
		case optid::width:
			if (!widthof(v, n.style.width))
				complain(std::string("invalid width ") + v);
			break;
		case optid::svg:
			n.svg = v;
			if (n.svg.empty())
				complain("--svg needs a file name");
			if (treeslots(n.svg) > 1)
				complain("--svg " + n.svg + ": one %d stands for the tree's number, not two");
			break;
		case optid::drawlabel:
			n.drawlabel = v;
			if (n.drawlabel.empty())
				complain("--draw-label needs a key");
			break;
		case optid::ogname:
			n.byname = sawname = true;
			names.push_back({v, false});
			break;
		case optid::ogfile:
			n.byname = true;
			file = v;
			n.ogfiles.push_back(v);
			names.push_back({v, true});
			break;
		case optid::root: {
			std::string m = v;
			if (m == "midpoint")
				n.crit.m = method::midpoint;
			else if (m == "minvar")
				n.crit.m = method::minvar;
			else if (m == "rtt")
				n.crit.m = method::rtt;
			else if (m == "mad")
				n.crit.m = method::mad;
			else
				complain("unknown rooting " + m + ": midpoint, minvar, rtt or mad");
			break;
		}
		case optid::dates:
			n.datespath = v;
			if (n.datespath.empty())
				complain("--dates needs a file name");
			break;
		case optid::namecolumn:
			n.columns.name = v;
			if (n.columns.name.empty())
				complain("--name-column needs a column's name");
			break;
		case optid::datecolumn:
			n.columns.date = v;
			if (n.columns.date.empty())
				complain("--date-column needs a column's name");
			break;
		case optid::negrate:
			n.crit.negrate = true;
			break;
		case optid::report:
			n.report = v;
			if (n.report.empty())
				complain("--report needs a file name");
			break;
		case optid::residuals:
			n.residuals = v;
			if (n.residuals.empty())
				complain("--residuals needs a file name");
			break;
		case optid::rttplot:
			n.rttplot = v;
			if (n.rttplot.empty())
				complain("--rtt-plot needs a file name");
			if (treeslots(n.rttplot) > 1)
				complain("--rtt-plot " + n.rttplot + ": one %d stands for the tree's number, not two");
			break;
		case optid::rate:
			if (!positive(v, n.crit.rate))
				complain(std::string("invalid rate ") + v + " (a number above zero)");
			break;
		case optid::clockfilter:
			if (!positive(v, n.crit.filter))
				complain(std::string("invalid --clock-filter ") + v +
					 " (interquartile ranges, a number above zero)");
			break;
		case optid::threads: {
			unsigned k = 0;
			for (const char *p = v; *p && k <= maxthreads; p++)
				k = digit(*p) ? k * 10 + static_cast<unsigned>(*p - '0') : maxthreads + 1;
			if (!*v || k < 1 || k > maxthreads)
				complain(std::string("invalid thread count ") + v + " (1 to " +
					 std::to_string(maxthreads) + ")");
			n.crit.threads = k;
			break;
		}
		case optid::binaryroot:
			n.w.binary = true;
			break;
		case optid::nobinaryroot:
			n.w.binary = false;
			break;
		case optid::keepgoing:
			n.keepgoing = true;
			break;
		case optid::nonclade:
			if (std::strcmp(v, "closest") && std::strcmp(v, "fail"))
				complain(std::string("--nonclade takes closest or fail, not ") + v);
			n.closest = !std::strcmp(v, "closest");
			break;
		case optid::labels:
			if (std::strcmp(v, "names") && std::strcmp(v, "support"))
				complain(std::string("--labels takes names or support, not ") + v);
			n.w.names = !std::strcmp(v, "names");
			break;
		case optid::markrooted:
			n.w.mark = true;
			break;
		case optid::nobranch:
			n.w.nobranch = true;
			break;
		case optid::name:
			n.w.name = true;
			break;
		case optid::id:
			complain("-id is for a topology file: Newick and Nexus trees have no node numbers");
		case optid::l:
			if (!readlength(v, n.w.lowlimit))
				complain(std::string("-l needs a number, not ") + v);
			n.w.low = true;
			break;
		case optid::o:
			n.outgroup.clear();
			if (v)
				n.outgroup.push_back(leafnumber(v));
			for (int k = first; k <= i; k++)
				n.outgroup.push_back(leafnumber(argv[k]));
			if (n.outgroup.empty())
				complain("-o needs at least one leaf number");
			break;
		case optid::u:
			n.ufile = v;
			if (n.ufile.empty())
				complain("-u needs a file name");
			break;
		}
	}
	if (n.byname && !n.outgroup.empty())
		complain(std::string("-o and ") + (sawname ? "--outgroup" : "--outgroup-file") +
			 " cannot be used together");
	bool withog = n.byname || !n.outgroup.empty();
	if (withog && n.crit.m != method::midpoint)
		complain(std::string(n.byname ? (sawname ? "--outgroup" : "--outgroup-file") : "-o") +
			 " and --root cannot be used together");
	if (n.crit.m == method::rtt && n.datespath.empty())
		complain("--root rtt needs --dates FILE");
	if (n.crit.m != method::rtt && !n.datespath.empty())
		complain("--dates is for --root rtt");
	if (n.datespath.empty() && !(n.columns.name.empty() && n.columns.date.empty()))
		complain(std::string(n.columns.name.empty() ? "--date-column" : "--name-column") +
			 " is for a --dates table");
	if (n.crit.m != method::rtt && n.crit.negrate)
		complain("--allow-negative-rate is for --root rtt");
	if (!n.drawlabel.empty() && !n.draw && n.svg.empty())
		complain("--draw-label is for --draw and --svg");
	if (!n.report.empty() && (n.crit.m == method::midpoint || withog))
		complain("--report needs --root minvar, rtt or mad");
	bool rtt = n.crit.m == method::rtt;
	if (!rtt && !std::isnan(n.crit.rate))
		complain("--rate is for --root rtt");
	if (!rtt && n.crit.filter > 0)
		complain("--clock-filter is for --root rtt");
	if (!rtt && !n.rttplot.empty())
		complain("--rtt-plot is for --root rtt");
	if (!std::isnan(n.crit.rate) && n.crit.negrate)
		complain("--rate and --allow-negative-rate cannot be used together");
	if (!n.residuals.empty() && withog)
		complain(std::string(n.byname ? (sawname ? "--outgroup" : "--outgroup-file") : "-o") +
			 " and --residuals cannot be used together");
	std::vector<std::uint64_t> s = n.outgroup;
	std::sort(s.begin(), s.end());
	for (std::size_t k = 1; k < s.size(); k++)
		if (s[k] == s[k - 1])
			complain("leaf " + std::to_string(s[k]) + " is given twice in -o");
	refuseclashes(n);
	for (const auto &entry : names) {
		// not a structured binding: clang before 16 takes none into a lambda
		const char *v = entry.first;
		if (!entry.second) {
			n.names.add(v);
			continue;
		}
		std::string why = memorysafe([&] { return readnames(n.names, v); });
		if (!why.empty())
			complain(std::string("outgroup file ") + v + ": " + why);
	}
	if (n.byname && n.names.empty())
		complain(std::string("no outgroup name in ") + file);
	// Only the last --dates counts, read with the columns that any word
	// of the command line names.
	if (!n.datespath.empty()) {
		std::string why =
			memorysafe([&] { return readdates(n.dates, n.datespath.c_str(), n.columns); });
		if (!why.empty())
			complain("dates file " + n.datespath + ": " + why);
	}
	return n;
}
