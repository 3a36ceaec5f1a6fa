// In-process helpers for unit tests: load a topology text into the tables.
#pragma once

#include <cstdio>
#include <string>

#include "common/common.h"

// A read-only stream over text (kept alive until the next call).
FILE *memfile(const std::string &text);

// Pre-scans and fully reads text into fresh tables, as a run does before
// choosing a root.  Throws runend when the text is refused.
void load(const std::string &text);

// The record of node number id.
inline node *nd(int id)
{
	return &nodes[static_cast<std::size_t>(id) - 1];
}

// A topology text in plain mode from names and "a b length" triples.
std::string topo(int n, const std::string &branches);

// A random unrooted bifurcating tree over n leaves: 2n-3 branches as node
// number pairs, internal numbers, line order and end order all shuffled.
// A ladder is a caterpillar with its leaves numbered at random.
#include <random>
#include <vector>
std::vector<std::vector<int>> randtree(int n, std::mt19937 &rng, bool ladder = false);

// The same pairs as the reader's branch table.
#include "topology/topology.h"
imat pairmat(const std::vector<std::vector<int>> &pairs);
