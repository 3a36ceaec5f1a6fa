// What the whole-run fuzz targets share: the program's streams sent to
// files of this process, a run in process read back whole, and the checks
// on a run's outcome and on a tree value.
//
// glibc lets the standard streams be reassigned: the program's output goes
// to files, while libFuzzer and the sanitizers keep the real fd 2.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/topology.h"
#include "support/files.h"
#include "tree/gtree.h"

namespace fuzzing {

// The input file, the -u tree file, the captured streams and the SVG file:
// one set a process, made by setup.
struct paths {
	std::string in, tree, out, err, svg;
};
inline paths files;

inline void check(bool ok)
{
	if (!ok)
		std::abort();
}

inline void clear(FILE *f)
{
	std::fflush(f);
	if (ftruncate(fileno(f), 0) != 0)
		std::abort();
	std::rewind(f);
}

inline void cleanup()
{
	for (const auto *p : {&files.in, &files.tree, &files.out, &files.err, &files.svg})
		std::remove(p->c_str());
}

// Names the files after the target and this process (the input file with
// the ending ext) and captures stdout and stderr.
inline void setup(const std::string &target, const std::string &ext)
{
	auto dir = std::filesystem::temp_directory_path();
	std::string stem = (dir / ("halvorp-" + target + "-" + std::to_string(getpid()))).string();
	files = {stem + ext, stem + ".tre", stem + ".out", stem + ".err", stem + ".svg"};
	stdout = std::fopen(files.out.c_str(), "w+");
	stderr = std::fopen(files.err.c_str(), "w+");
	if (!stdout || !stderr)
		std::abort();
	std::atexit(cleanup);
}

struct outcome {
	int status;
	std::string out, err, tree, svg;
	bool operator==(const outcome &) const = default;
};

inline outcome once(std::vector<std::string> args)
{
	clear(stdout);
	clear(stderr);
	std::remove(files.tree.c_str());
	std::remove(files.svg.c_str());
	std::vector<char *> argv;
	for (auto &s : args)
		argv.push_back(s.data());
	argv.push_back(nullptr);
	outcome o;
	o.status = run(static_cast<int>(args.size()), argv.data());
	o.out = readfile(files.out);
	o.err = readfile(files.err);
	o.tree = readfile(files.tree);
	o.svg = readfile(files.svg);
	return o;
}

// The run goes twice: nothing may carry over from one run to the next,
// and it ends with status 0 or 1.
inline outcome twice(const std::vector<std::string> &args)
{
	outcome first = once(args);
	check(first.status == 0 || first.status == 1);
	check(first == once(args));
	return first;
}

// A failed run wrote no tree file and one message in the program's form.
inline void checkfailed(const outcome &o, bool tofile)
{
	check(tofile ? o.tree.empty() : true);
	check(!o.err.empty() && o.err.rfind("halvorp: ", 0) == 0 && o.err.back() == '\n');
}

// No message names a place in the input file: a tree may be refused, but
// the text read.
inline void checkread(const outcome &o)
{
	const std::string &err = o.err, name = files.in + ":";
	for (std::size_t at = err.find(name); at != std::string::npos; at = err.find(name, at + 1)) {
		std::size_t d = at + name.size();
		check(d >= err.size() || err[d] < '0' || err[d] > '9');
	}
}

// The Newick and Nexus targets' options from the input's length: its bit 1
// roots by the names A and B in place of the list, its bit 2 asks for
// --binary-root.
template <std::size_t N>
void outgroupargs(std::vector<std::string> &args, const char *const (&list)[N], std::size_t size)
{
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
}

// The tree value's own invariants.
inline void checktree(const gtree &t)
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

} // namespace fuzzing
