/*
 * Clears the run's global tables and refills them, either from a topology text read in two steps
 * or straight from node pairs.
 */
#include "support/tables.h"

#include <algorithm>
#include <deque>

#include "driver/driver.h"
#include "support/trees.h"
#include "topology/topology.h"
#include "tree/tree.h"

namespace {
// A deque leaves earlier strings where they are when another is added, so each open stream's
// buffer stays put.
std::deque<std::string> texts;
}

FILE *memfile(const std::string &text)
{
	texts.push_back(text);
	std::string &t = texts.back();
	return fmemopen(t.data(), t.size(), "r");
}

void load(const std::string &text)
{
	reset();
	FILE *f = memfile(text);
	std::string kept = scantopo(f);
	std::fclose(f);
	maketables();
	readtopo(kept);
	texts.clear();
}

void loadpairs(int n, const std::vector<std::vector<int>> &pairs, const std::vector<double> &lens)
{
	reset();
	nseq = n;
	std::size_t nnode = 2 * static_cast<std::size_t>(n) - 2;
	nodes.assign(nnode, node{});
	brlen.assign(nnode, 0.0);
	brsup.assign(nnode - 1, 0);
	std::copy(lens.begin(), lens.end(), brlen.begin());
	buildtree(n, pairmat(pairs), nodes, brlen);
	checktree();
}
