// Fuzz target: the Nexus reader, then the whole --from nexus run.
//
// Input: byte 0 picks an outgroup list, byte 1 the options; the rest is
// the Nexus text (after "#NEXUS\n" unless it starts with '#').  The
// input's length modulo 4 picks the names A and B in place of the list
// (bit 1) and --binary-root (bit 2).  The reader's pieces must cover the
// text (the text handed out, each tree and its ';' in order make the
// input again) and its trees hold together; the run goes twice and both
// runs must agree byte for byte, end with status 0 or 1, and on success
// write a Nexus file that roots again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "driver/driver.h"
#include "general/tree/gtree.h"
#include "general/nexus/nexus.h"
#include "general/read/nwkread.h"

namespace {

std::string inpath, treepath, outpath, errpath;

std::string slurp(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

void clear(FILE *f)
{
	std::fflush(f);
	if (ftruncate(fileno(f), 0) != 0)
		std::abort();
	std::rewind(f);
}

void cleanup()
{
	for (const auto *p : {&inpath, &treepath, &outpath, &errpath})
		std::remove(p->c_str());
}

void check(bool ok)
{
	if (!ok)
		std::abort();
}

// The tree value's own invariants.
void checktree(const gtree &t)
{
	std::size_t n = t.size(), leaves = 0;
	nid lastleaf = 0;
	// Every record is live: each but the top has a parent before it.
	for (nid v = 0; v < n; v++) {
		check(v == 0 ? t.par[v] == nonode : t.par[v] < v);
		std::size_t kids = 0;
		for (nid c = t.kid(v); c != nonode; c = t.sib[c], kids++)
			check(c < n && t.par[c] == v);
		check(kids != 1);
		if (t.isleaf(v)) {
			check(leaves < t.leaves.size() && t.leaves[leaves] == v);
			check(leaves == 0 || v > lastleaf);
			lastleaf = v;
			leaves++;
		}
	}
	check(leaves == t.leaves.size() && leaves >= 3);
	check(t.kid(0) != nonode && t.sib[t.kid(0)] != nonode && t.sib[t.sib[t.kid(0)]] != nonode);
}

struct outcome {
	int status;
	std::string out, err, tree;
	bool operator==(const outcome &) const = default;
};

outcome once(std::vector<std::string> args)
{
	clear(stdout);
	clear(stderr);
	std::remove(treepath.c_str());
	std::vector<char *> argv;
	for (auto &s : args)
		argv.push_back(s.data());
	argv.push_back(nullptr);
	outcome o;
	o.status = run(static_cast<int>(args.size()), argv.data());
	o.out = slurp(outpath);
	o.err = slurp(errpath);
	o.tree = slurp(treepath);
	return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	auto dir = std::filesystem::temp_directory_path();
	std::string stem = (dir / ("halvorp-nexfuzz-" + std::to_string(getpid()))).string();
	inpath = stem + ".nex";
	treepath = stem + ".tre";
	outpath = stem + ".out";
	errpath = stem + ".err";
	stdout = std::fopen(outpath.c_str(), "w+");
	stderr = std::fopen(errpath.c_str(), "w+");
	if (!stdout || !stderr)
		std::abort();
	std::atexit(cleanup);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	int pick = data[0], opts = data[1];
	std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
	if (text.empty() || text[0] != '#')
		text = "#NEXUS\n" + text;
	{
		std::ofstream f(inpath, std::ios::binary | std::ios::trunc);
		f << text;
	}

	// The reader alone: its pieces make the text again.
	try {
		nexreader in(inpath, openfile(inpath.c_str(), false), {});
		parseopts po;
		po.name = in.name();
		gtree t;
		nexpiece p;
		std::string again;
		for (;;) {
			bool more = in.next(p);
			again += p.text;
			if (!more)
				break;
			if (!p.tree)
				continue;
			check(p.n > 0 && p.tree[p.n - 1] == ';');
			check(p.mark == std::string_view::npos || p.mark + 4 <= p.text.size());
			again.append(p.tree, p.n - 1);
			po.index = p.index;
			if (!parse(std::string_view(p.tree, p.n), p.line, p.col, t, po))
				checktree(t);
		}
		check(again == text);
	} catch (const runend &e) {
		check(e.status == 1);
	}
	clear(stderr);

	std::vector<std::string> args = {"halvorp", "--from", "nexus", inpath};
	static const char *const lists[][3] = {
		{}, {"1"}, {"2"}, {"1", "2"}, {"2", "3"}, {"3", "4"}, {"1", "2", "3"}, {"4", "5"},
	};
	const auto &list = lists[pick % 8];
	if (size % 4 & 1) {
		args.insert(args.end(), {"--outgroup", "A", "--outgroup", "B"});
	} else {
		if (list[0])
			args.push_back("-o");
		for (const char *x : list)
			if (x)
				args.push_back(x);
	}
	if (size % 4 & 2)
		args.push_back("--binary-root");
	if (opts & 1)
		args.push_back("-nobranch");
	if (opts & 2) {
		args.push_back("-l");
		args.push_back(std::to_string((opts >> 4) * 10));
	}
	bool tofile = opts & 8;
	if (tofile)
		args.push_back("-u" + treepath);

	outcome first = once(args);
	check(first.status == 0 || first.status == 1);
	outcome second = once(args);
	check(first == second);
	std::string &written = tofile ? first.tree : first.out;
	if (first.status == 0) {
		check(first.err.empty());
		// What was written is a Nexus file that roots again.
		{
			std::ofstream f(inpath, std::ios::binary | std::ios::trunc);
			f << written;
		}
		// -o 1 names the first tree's leaf 1 in every later tree, which a
		// later block's taxa may lack: that tree may be refused, but the
		// text must read (no "NAME:LINE:COL:" fault).
		outcome again = once({"halvorp", inpath, "-o", "1"});
		check(again.status == 0 || again.status == 1);
		for (std::size_t at = again.err.find(inpath + ":"); at != std::string::npos;
		     at = again.err.find(inpath + ":", at + 1)) {
			std::size_t d = at + inpath.size() + 1;
			check(d >= again.err.size() || again.err[d] < '0' || again.err[d] > '9');
		}
	} else {
		check(tofile ? first.tree.empty() : true);
		check(!first.err.empty() && first.err.rfind("halvorp: ", 0) == 0 &&
		      first.err.back() == '\n');
	}
	return 0;
}
