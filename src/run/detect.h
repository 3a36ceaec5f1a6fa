// An input's format, told by its first bytes: past a byte-order mark and
// blanks, "#NEXUS" in any case is Nexus, '(' or '[' Newick, the gzip
// magic a compressed input, anything else a topology file.
#pragma once

#include <string_view>

#include "halvorp/halvorp.h"

enum class informat { topology, newick, nexus, gzip };

// The format of an input that starts with s; more: s is too short to
// tell and the input goes on (eof: it does not).
informat formatof(std::string_view s, bool eof, bool &more);

// The format of in's first bytes, which stay to be read.
informat detect(halvorp::source &in);
