// Fuzz target: the Newick reader, then the whole --from newick run.
//
// Input: byte 0 picks an outgroup list (and, with -u, a drawing and its
// width), byte 1 the options; the rest is the Newick text.  The input's
// length modulo 4 picks the names A and B in place of the list (bit 1)
// and --binary-root (bit 2).  The reader's trees must hold together (every live
// node's parent lists it, parents numbered before children, the leaves
// in text order); the run goes twice and both runs must agree byte for
// byte, end with status 0 or 1, and on success write lines that read back
// as trees of the same number of leaves.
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

// The number of leaves of each tree in a writer's output, or -1 when a
// line is no tree.
std::vector<long> leafcounts(const std::string &out)
{
	std::vector<long> counts;
	std::size_t i = 0;
	while (i < out.size()) {
		int depth = 0;
		long leaves = 1;
		bool done = false;
		for (; i < out.size() && !done; i++) {
			char c = out[i];
			if (c == '\'') {
				for (i++; i < out.size(); i++)
					if (out[i] == '\'' && !(i + 1 < out.size() && out[i + 1] == '\'' && ++i))
						break;
			} else if (c == '[') {
				while (i < out.size() && out[i] != ']')
					i++;
			} else if (c == '(') {
				depth++;
			} else if (c == ')') {
				depth--;
			} else if (c == ',') {
				leaves++;
			} else if (c == ';') {
				done = true;
			}
			if (depth < 0)
				return {-1};
		}
		if (!done || depth != 0 || i >= out.size() || out[i] != '\n')
			return {-1};
		i++;
		counts.push_back(leaves);
	}
	return counts;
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
	std::string stem = (dir / ("halvorp-nwkfuzz-" + std::to_string(getpid()))).string();
	inpath = stem + ".nwk";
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
	{
		std::ofstream f(inpath, std::ios::binary | std::ios::trunc);
		f.write(reinterpret_cast<const char *>(data + 2), static_cast<std::streamsize>(size - 2));
	}

	// The reader alone, every tree.
	try {
		nwkreader in(inpath);
		gtree t;
		while (in.next(t))
			checktree(t);
	} catch (const runend &e) {
		check(e.status == 1);
	}
	clear(stderr);

	std::vector<std::string> args = {"halvorp", "--from", "newick", inpath};
	static const char *const lists[][4] = {
		{}, {"1"}, {"2"}, {"1", "2"}, {"2", "3"}, {"3", "4"}, {"1", "2", "3"}, {"2", "3", "4"},
		{"4", "5"}, {"1", "3"}, {"5"}, {"2", "4", "5", "6"},
	};
	const auto &list = lists[pick % 12];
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
	if (opts & 2)
		args.push_back("-name");
	if (opts & 4) {
		args.push_back("-l");
		args.push_back(std::to_string((opts >> 4) * 10));
	}
	bool tofile = opts & 8;
	if (tofile)
		args.push_back("-u" + treepath);
	// With -u the drawing goes to standard output beside the trees.
	bool draw = tofile && (pick & 0x80);
	if (draw)
		args.insert(args.end(), {"--draw", "--width", std::to_string(10 + (pick & 0x70))});

	outcome first = once(args);
	check(first.status == 0 || first.status == 1);
	outcome second = once(args);
	check(first == second);
	std::string &written = tofile ? first.tree : first.out;
	if (first.status == 0) {
		check(first.err.empty());
		auto counts = leafcounts(written);
		check(!draw || counts.empty() || !first.out.empty());
		check(counts.empty() || counts[0] != -1);
		// What was written reads back and roots again.
		{
			std::ofstream f(inpath, std::ios::binary | std::ios::trunc);
			f << written;
		}
		// -o 1 names the first tree's leaf 1 in every later tree, which a
		// later tree may lack: that tree may be refused, but the text must
		// read (no "NAME:LINE:COL:" fault).
		outcome again = once({"halvorp", "--from", "newick", inpath, "-o", "1"});
		check(again.status == 0 || again.status == 1);
		if (again.status == 0)
			check(leafcounts(again.out) == counts);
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
