// The general path's command line: each argument in turn, as the table of
// options (options/) reads it, then the file names checked against each
// other so that no output lands on an input.
#include "general/run/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/tree/gtree.h"
#include "names/names.h"
#include "options/options.h"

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

} // namespace

nwkargs nwkcommand(int argc, char **argv)
{
	nwkargs n;
	bool sawname = false;
	const char *file = nullptr;   // the last --outgroup-file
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
			break;
		case optid::drawlabel:
			n.drawlabel = v;
			if (n.drawlabel.empty())
				complain("--draw-label needs a key");
			break;
		case optid::ogname:
			n.byname = sawname = true;
			n.names.add(v);
			break;
		case optid::ogfile: {
			n.byname = true;
			file = v;
			n.ogfiles.push_back(v);
			std::string why = memorysafe([&] { return readnames(n.names, v); });
			if (!why.empty())
				complain(std::string("outgroup file ") + v + ": " + why);
			break;
		}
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
		case optid::dates: {
			n.datespath = v;
			if (n.datespath.empty())
				complain("--dates needs a file name");
			n.dates = datefile{};
			std::string why = memorysafe([&] { return readdates(n.dates, v); });
			if (!why.empty())
				complain(std::string("dates file ") + v + ": " + why);
			break;
		}
		case optid::negrate:
			n.crit.negrate = true;
			break;
		case optid::report:
			n.report = v;
			if (n.report.empty())
				complain("--report needs a file name");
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
			complain("-id has nothing to write with --from newick: Newick has no node numbers");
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
	if (n.crit.m != method::rtt && n.crit.negrate)
		complain("--allow-negative-rate is for --root rtt");
	if (!n.drawlabel.empty() && !n.draw && n.svg.empty())
		complain("--draw-label is for --draw and --svg");
	if (!n.report.empty() && (n.crit.m == method::midpoint || withog))
		complain("--report needs --root minvar, rtt or mad");
	if (n.byname && n.names.empty())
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
	if (!n.report.empty()) {
		if (n.input.empty() ? false : sameout(n.input, n.report))
			complain("--report " + n.report + " is the input file");
		if (!n.ufile.empty() && sameout(n.ufile, n.report))
			complain("--report " + n.report + " is the -u file");
		if (!n.svg.empty() && sameout(n.svg, n.report))
			complain("--report " + n.report + " is the --svg file");
		if (!n.datespath.empty() && sameout(n.datespath, n.report))
			complain("--report " + n.report + " is the dates file");
	}
	for (const std::string &g : n.ogfiles) {
		if (!n.ufile.empty() && sameout(n.ufile, g))
			complain("-u " + n.ufile + " is the outgroup file");
		if (!n.svg.empty() && sameout(n.svg, g))
			complain("--svg " + n.svg + " is the outgroup file");
	}
	return n;
}

