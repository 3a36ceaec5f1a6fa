// Trees for tests and benchmarks: random unrooted bifurcating trees as
// node-number pairs, and topology texts made from pairs.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "formats/topology/toporead.h"

// A random unrooted bifurcating tree over n leaves: 2n-3 branches as node
// number pairs, internal numbers, line order and end order all shuffled.
// A ladder is a caterpillar with its leaves numbered at random.
std::vector<std::vector<int>> randtree(int n, std::mt19937 &rng, bool ladder = false);

// The same pairs as the reader's branch table.
imat pairmat(const std::vector<std::vector<int>> &pairs);

// A topology text in plain mode, leaf i named s<i>, from "a b length"
// triples.
std::string topo(int n, const std::string &branches);

// The same from pairs, every length 1.
std::string topo(int n, const std::vector<std::vector<int>> &pairs);

// A caterpillar over n leaves in plain mode, every length 1: leaves 1 and 2
// on node n+1, then one leaf per internal node, the last two leaves on node
// 2n-2.
std::string caterpillar(int n);
