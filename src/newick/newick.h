// Newick output: the recursive writer and the shortening of leaf names.
#pragma once

#include <string>

#include "common/common.h"

// Writes the subtree of n as seen from its neighbour `from` to outfp, with
// the comma that follows it when n is roota or a first child.  Opening
// parentheses wait in npending and go out in front of the next leaf; a
// line break follows the piece that brings column to 60 or more.
void writenode(node *n, node *from);

// Writes v as "%f" writes it into buf (fixedlen bytes: room for any
// double) and returns its length.
constexpr int fixedlen = 400;
int fixedtext(char *buf, double v);

// The -name label: the characters from index namepre up to the last "_";
// the whole name when it has no "_" after its first two characters.
std::string shortname(const char *name);
