// In-process helpers for unit tests of the topology file's wing: a run
// whose channels are kept in strings, a topology text or a tree's node
// pairs loaded into its tables, its node records, and what a step writes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "topology/run/toporun.h"

// Each channel's bytes, in the order written, and the flushes asked for.
struct keptout final : topoout {
	std::string messages, summaries, trees;
	int messageflushes = 0, treeflushes = 0;
	void message(std::string_view s) override { messages += s; }
	void flushmessages() override { messageflushes++; }
	void summary(std::string_view s) override { summaries += s; }
	void tree(std::string_view s) override { trees += s; }
	void flushtree() override { treeflushes++; }
};

// One run's value with its channels kept.
struct testrun {
	keptout out;
	toporun r{out};
};

// Pre-scans and fully reads text into the fresh run t's tables, as a run
// does before choosing a root.  Throws topofail when the text is refused.
void load(testrun &t, const std::string &text);

// Tables of the fresh run t holding the tree of n leaves from node number
// pairs and their lengths (any doubles, not only what the reader makes),
// checked.
void loadpairs(testrun &t, int n, const std::vector<std::vector<int>> &pairs,
	       const std::vector<double> &lens);

// The record of node number id.
inline node *nd(toporun &r, int id)
{
	return &r.nodes[static_cast<std::size_t>(id) - 1];
}

// What f writes on t's messages channel, the message of the failure that
// ends it (topofail) last, and whether one did.
struct captured {
	std::string out;
	bool ended = false;
};
captured capture(testrun &t, const std::function<void()> &f);
