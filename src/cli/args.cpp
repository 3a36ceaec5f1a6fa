// The general path's command line in one pass: each argument looked up
// in the table of options once and handed to its row's handler, then one
// check of the options against each other, then every file of the run
// checked against the others by device and inode (each pair once: a run
// has a handful), so that no output lands on an input or on another
// output and no stream is read twice; only then are the outgroup and
// dates files read.
#include "cli/args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/output.h"
#include "cli/pertree.h"
#include "cli/words.h"
#include "criteria/criteria.h"
#include "formats/newick/lex.h"

namespace {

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

// A file's reading, whose reason is also "out of memory": the trees'
// handlers of that are not yet in place while the command line is read.
template <class F>
std::string memorysafe(F read)
{
	try {
		return read();
	} catch (const std::bad_alloc &) {
		return "out of memory";
	} catch (const std::length_error &) {
		return "out of memory";
	}
}

// A number above zero, finite.
bool positive(const char *text, double &v)
{
	return readlength(text, v) && v > 0 && std::isfinite(v);
}

// An option's words: its value (or null), and the words after it that
// it took (-o's numbers), argv[first] to argv[last].
struct word {
	const optrow *row;
	const char *v;
	char **argv;
	int first, last;
};

// A file name that must not be empty.
void filename(std::string &to, const char *v, const char *option)
{
	to = v;
	if (to.empty())
		complain(std::string(option) + " needs a file name");
}

// A picture's name: one %d at most.
void picturename(std::string &to, const char *v, const char *option)
{
	filename(to, v, option);
	if (treeslots(to) > 1)
		complain(std::string(option) + " " + to + ": one %d stands for the tree's number, not two");
}

using handler = void (*)(cliargs &, const word &);

// Each row's handler, by its id.
constexpr std::array<handler, optcount> handlers = [] {
	std::array<handler, optcount> h{};
	auto at = [&](optid id) -> handler & { return h[static_cast<std::size_t>(id)]; };
	at(optid::help) = [](cliargs &, const word &w) { helporversion(w.row->id); };
	at(optid::version) = at(optid::help);
	// the path is chosen; the output is always the strict form
	at(optid::from) = [](cliargs &, const word &) {};
	at(optid::newick) = at(optid::from);
	at(optid::draw) = [](cliargs &a, const word &w) {
		a.draw = true;
		a.rq.ascii = w.v != nullptr;
	};
	at(optid::width) = [](cliargs &a, const word &w) {
		if (!widthof(w.v, a.rq.width))
			complain(std::string("invalid width ") + w.v);
	};
	at(optid::svg) = [](cliargs &a, const word &w) { picturename(a.svg, w.v, "--svg"); };
	at(optid::drawlabel) = [](cliargs &a, const word &w) {
		a.rq.drawlabel = w.v;
		if (a.rq.drawlabel.empty())
			complain("--draw-label needs a key");
	};
	at(optid::ogname) = [](cliargs &a, const word &w) {
		a.byname = a.sawname = true;
		a.names.push_back({w.v, false});
	};
	at(optid::ogfile) = [](cliargs &a, const word &w) {
		a.byname = true;
		a.lastfile = w.v;
		a.ogfiles.push_back(w.v);
		a.names.push_back({w.v, true});
	};
	at(optid::root) = [](cliargs &a, const word &w) { a.rq.method = halvorp::methodof(w.v); };
	at(optid::dates) = [](cliargs &a, const word &w) { filename(a.datespath, w.v, "--dates"); };
	at(optid::namecolumn) = [](cliargs &a, const word &w) {
		a.columns.name = w.v;
		if (a.columns.name.empty())
			complain("--name-column needs a column's name");
	};
	at(optid::datecolumn) = [](cliargs &a, const word &w) {
		a.columns.date = w.v;
		if (a.columns.date.empty())
			complain("--date-column needs a column's name");
	};
	at(optid::negrate) = [](cliargs &a, const word &) { a.rq.negativerate = true; };
	at(optid::report) = [](cliargs &a, const word &w) { filename(a.report, w.v, "--report"); };
	at(optid::residuals) = [](cliargs &a, const word &w) { filename(a.residuals, w.v, "--residuals"); };
	at(optid::rttplot) = [](cliargs &a, const word &w) { picturename(a.rttplot, w.v, "--rtt-plot"); };
	at(optid::rate) = [](cliargs &a, const word &w) {
		if (!positive(w.v, a.rq.rate))
			complain(std::string("invalid rate ") + w.v + " (a number above zero)");
	};
	at(optid::clockfilter) = [](cliargs &a, const word &w) {
		if (!positive(w.v, a.rq.clockfilter))
			complain(std::string("invalid --clock-filter ") + w.v +
				 " (interquartile ranges, a number above zero)");
	};
	at(optid::threads) = [](cliargs &a, const word &w) {
		unsigned k = 0;
		for (const char *p = w.v; *p && k <= maxthreads; p++)
			k = digit(*p) ? k * 10 + static_cast<unsigned>(*p - '0') : maxthreads + 1;
		if (!*w.v || k < 1 || k > maxthreads)
			complain(std::string("invalid thread count ") + w.v + " (1 to " +
				 std::to_string(maxthreads) + ")");
		a.rq.threads = k;
	};
	at(optid::binaryroot) = [](cliargs &a, const word &) { a.rq.binary = true; };
	at(optid::nobinaryroot) = [](cliargs &a, const word &) { a.rq.binary = false; };
	at(optid::keepgoing) = [](cliargs &a, const word &) { a.rq.keepgoing = true; };
	at(optid::nonclade) = [](cliargs &a, const word &w) { a.rq.closest = halvorp::closestof(w.v); };
	at(optid::labels) = [](cliargs &a, const word &w) { a.rq.names = halvorp::namesof(w.v); };
	at(optid::markrooted) = [](cliargs &a, const word &) { a.rq.mark = true; };
	at(optid::nobranch) = [](cliargs &a, const word &) { a.rq.nobranch = true; };
	at(optid::name) = [](cliargs &a, const word &) { a.rq.shortnames = true; };
	at(optid::id) = [](cliargs &, const word &) {
		complain("-id is for a topology file: Newick and Nexus trees have no node numbers");
	};
	at(optid::l) = [](cliargs &a, const word &w) {
		if (!readlength(w.v, a.rq.lowlimit))
			complain(std::string("-l needs a number, not ") + w.v);
		a.rq.low = true;
	};
	at(optid::o) = [](cliargs &a, const word &w) {
		std::vector<std::uint64_t> &og = a.rq.leaves;
		og.clear();
		if (w.v)
			og.push_back(leafnumber(w.v));
		for (int k = w.first; k <= w.last; k++)
			og.push_back(leafnumber(w.argv[k]));
		if (og.empty())
			complain("-o needs at least one leaf number");
	};
	at(optid::u) = [](cliargs &a, const word &w) {
		a.ufile = w.v;
		if (a.ufile.empty())
			complain("-u needs a file name");
	};
	return h;
}();

// The options against each other, once all are read: the core's check,
// with the names and dates files not read yet and the outputs asked.
void crosscheck(const cliargs &a)
{
	halvorp::asked more;
	more.names = a.byname;
	more.byname = a.sawname ? "--outgroup" : "--outgroup-file";
	more.dates = !a.datespath.empty();
	more.columns = a.columns;
	more.draw = a.draw;
	more.svg = !a.svg.empty();
	more.report = !a.report.empty();
	more.residuals = !a.residuals.empty();
	more.rttplot = !a.rttplot.empty();
	halvorp::check(a.rq, more);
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
fileid filesof(const cliargs &a, std::vector<runfile> &in, std::vector<runfile> &out)
{
	fileid trees = a.input.empty() ? fileat(STDIN_FILENO) : fileof(a.input);
	in.push_back({"the trees", "the input file", trees});
	if (!a.datespath.empty())
		in.push_back({"--dates " + a.datespath, "the dates file", fileof(a.datespath)});
	for (const std::string &g : a.ogfiles)
		in.push_back({"--outgroup-file " + g, "the outgroup file", fileof(g)});
	std::erase_if(in, [](const runfile &f) { return !f.id.there; });
	if (!a.ufile.empty())
		out.push_back({"-u " + a.ufile, "the -u file", fileof(a.ufile)});
	if (!a.svg.empty() && !pertree(a.svg))
		out.push_back({"--svg " + a.svg, "the --svg file", fileof(a.svg)});
	if (!a.report.empty())
		out.push_back({"--report " + a.report, "the --report file", fileof(a.report)});
	if (!a.residuals.empty())
		out.push_back({"--residuals " + a.residuals, "the --residuals file", fileof(a.residuals)});
	if (!a.rttplot.empty() && !pertree(a.rttplot))
		out.push_back({"--rtt-plot " + a.rttplot, "the --rtt-plot file", fileof(a.rttplot)});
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
void refuseclashes(const cliargs &a)
{
	std::vector<runfile> in, out;
	fileid trees = filesof(a, in, out);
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
	off_t r = a.input.empty() ? ::lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
	off_t w = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
	int fl = ::fcntl(STDOUT_FILENO, F_GETFL);
	if ((fl >= 0 && (fl & O_APPEND)) || (r >= 0 && (r < trees.size || r < w)))
		complain("standard output is the input file");
}

} // namespace

bool pertree(const std::string &name)
{
	return treeslots(name) > 0;
}

void refusepicture(const cliargs &a, const std::string &name, const char *option)
{
	std::vector<runfile> in, out;
	filesof(a, in, out);
	std::string said = std::string(option) + " " + name;
	refuseclash({said, "the " + std::string(option) + " file", fileof(name)}, in, out);
}

cliargs generalargs(const cmdwords &c)
{
	cliargs a;
	for (const argword &o : c.words) {
		const char *w = c.text(o);
		if (!o.row) {
			if (w[0] == '-' && w[1])
				complain(unknownoption(w));
			if (a.haveinput)
				complain("more than one input file: " + (a.input.empty() ? "-" : a.input) +
					 " and " + w);
			a.haveinput = true;
			a.input = std::strcmp(w, "-") ? w : "";
			continue;
		}
		if (o.row->value == takes::value && !o.value)
			complain(std::string("option ") + o.row->name + " needs a value");
		// The numbers after -o, or the value: never an option.
		handlers[static_cast<std::size_t>(o.row->id)](a, {o.row, o.value, c.argv, o.at + 1, o.last});
	}
	crosscheck(a);
	refuseclashes(a);
	halvorp::request &rq = a.rq;
	for (const auto &name : a.names) {
		const char *v = name.first;
		if (!name.second) {
			rq.outgroup.add(v);
			continue;
		}
		std::string why = memorysafe([&] { return readnames(rq.outgroup, v); });
		if (!why.empty())
			complain(std::string("outgroup file ") + v + ": " + why);
	}
	if (a.byname && rq.outgroup.empty())
		complain(std::string("no outgroup name in ") + a.lastfile);
	// Only the last --dates counts, read with the columns that any word
	// of the command line names.
	if (!a.datespath.empty()) {
		int fd = ::open(a.datespath.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			complain("dates file " + a.datespath + ": " + std::strerror(errno));
		halvorp::source in(fd, a.datespath, {}, true);
		try {
			rq.dates = halvorp::readdates(in, a.datespath, a.columns, rq.threads);
		} catch (...) {
			::close(fd);
			throw;
		}
		::close(fd);
	}
	if (!a.svg.empty())
		rq.svgname = a.svg;
	if (!a.rttplot.empty())
		rq.rttplotname = a.rttplot;
	return a;
}
