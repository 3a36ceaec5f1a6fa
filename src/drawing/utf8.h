// UTF-8 as the drawings read it: code points one at a time, and text made
// safe for XML.  Both drawings (draw.cpp, rttplot.cpp) use these.
#pragma once

#include <cstddef>
#include <string>

// The next code point of s at i, advancing i; a byte that does not start a
// well-formed UTF-8 sequence gives -1 and advances one byte.
long nextcode(const std::string &s, std::size_t &i);

// Text for XML character data: & < > escaped; what XML cannot hold
// (control bytes, stray bytes of broken UTF-8) as U+FFFD.  chars: its
// code points (a stray byte counting one).
std::string xmltext(const std::string &s, std::size_t *chars = nullptr);
