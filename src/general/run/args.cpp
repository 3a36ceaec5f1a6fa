// The general path's command line: each argument in turn, then the file
// names checked against each other so that no output lands on an input.
#include "general/run/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

} // namespace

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

