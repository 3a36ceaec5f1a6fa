// One picture a tree: an output name that holds %d stands for a file per
// tree, the tree's number in its place ("%%" there for a "%" itself); a
// name without %d is one file, as it stands.  For the pictures of
// --rtt-plot and --svg.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many %d name holds.
std::size_t treeslots(std::string_view name);
// Tree k's file: name with k for its %d (and "%" for each "%%"); name
// itself when it holds no %d.
std::string treefile(std::string_view name, std::size_t k);
