// Forms that both wings write alike: the strict Newick label, the -name
// shortening and the root branch split in two.  The topology file's
// program (newick/, driver/) and the general path's writer use them.
#pragma once

#include <string>

// Strict Newick (--newick): a label written bare when every reader takes
// it as it stands, else in single quotes with each ' doubled.
std::string newicklabel(const std::string &label);

// The -name label: the characters from index 2 up to the last "_"; the
// whole name when it has no "_" after its first two characters.
std::string shortname(const char *name);

// A root branch of length len split at distance toa from roota (clamped
// to the branch): two lengths, a on roota's side and b on rootb's, in
// single precision (or double), that add up to len exactly.
struct halves {
	double a, b;
};
halves splitroot(double len, double toa, bool single = true);
