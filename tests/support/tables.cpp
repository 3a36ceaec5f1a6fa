/*
 * Fills a run's tables for tests, from text or from node pairs, and captures what a step reports.
 * The text path scans first, makes the tables, then reads the text the scan returned.
 */
#include "support/tables.h"

#include <algorithm>

#include "formats/topology/toporead.h"
#include "support/trees.h"
#include "topology/tree/tree.h"

void load(testrun &t, const std::string &text)
{
	textin in{text};
	std::string kept = scantopo(t.r, in);
	maketables(t.r);
	readtopo(t.r, kept);
}

void loadpairs(testrun &t, int n, const std::vector<std::vector<int>> &pairs,
	       const std::vector<double> &lens)
{
	toporun &r = t.r;
	r.nseq = n;
	// n leaves and n - 2 internal nodes: n = 4 gives 6 nodes and 5 branches.
	std::size_t nnode = 2 * static_cast<std::size_t>(n) - 2;
	r.nodes.assign(nnode, node{});
	r.brlen.assign(nnode, 0.0);
	r.brsup.assign(nnode - 1, 0);
	std::copy(lens.begin(), lens.end(), r.brlen.begin());
	buildtree(r, pairmat(pairs));
	checktree(r);
}

captured capture(testrun &t, const std::function<void()> &f)
{
	captured c;
	std::size_t from = t.out.messages.size();
	try {
		f();
	} catch (const topofail &e) {
		t.out.messages += e.text;
		c.ended = true;
	}
	c.out = t.out.messages.substr(from);
	return c;
}
