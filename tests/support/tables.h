// In-process helpers for unit tests: load a topology text or a tree's node
// pairs into the run's tables and reach its node records.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/common.h"

// A read-only stream over text (kept alive until the next load).
FILE *memfile(const std::string &text);

// Pre-scans and fully reads text into fresh tables, as a run does before
// choosing a root.  Throws runend when the text is refused.
void load(const std::string &text);

// Fresh tables holding the tree of n leaves from node number pairs and
// their lengths (any doubles, not only what the reader makes), checked.
void loadpairs(int n, const std::vector<std::vector<int>> &pairs, const std::vector<double> &lens);

// The record of node number id.
inline node *nd(int id)
{
	return &nodes[static_cast<std::size_t>(id) - 1];
}
