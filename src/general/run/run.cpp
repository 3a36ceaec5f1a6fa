// The general path's run: its command line, then reader, rooting and
// writer once per tree of the input, one tree in memory at a time.
#include "general/run/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/read/nwkread.h"
#include "general/root/reroot.h"
#include "general/tree/gtree.h"
#include "general/write/nwkwrite.h"
#include "names/names.h"
#include "options/options.h"

namespace {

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
} // namespace

void rungeneral(int argc, char **argv)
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

