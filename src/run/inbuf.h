// The text of an input as its reader holds it: one buffer from the first
// byte not yet handed out to the last byte read, refilled from the
// source, and the input's line and column at its first byte.  Both
// readers, Newick's and Nexus', frame their trees in it.
#pragma once

#include <cstddef>

#include "base/mem.h"
#include "halvorp/halvorp.h"

struct inbuf {
	halvorp::source &in;
	bool huge;                 // grown onto huge pages where they are granted
	textbuf buf;
	std::size_t base = 0;      // the first byte not handed out
	std::size_t fill = 0;      // bytes in buf
	bool eof = false;
	std::size_t line = 1, col = 1;   // the input's place of buf[base]
	int thp = -1;              // huge pages granted: unknown, no, yes

	static constexpr std::size_t block = std::size_t(1) << 18;   // first size

	inbuf(halvorp::source &from, bool onhuge);
	inbuf(const inbuf &) = delete;
	inbuf &operator=(const inbuf &) = delete;

	const char *at() const { return buf.p + base; }   // the kept text
	std::size_t kept() const { return fill - base; }
	// Moves the kept text to the front (or doubles the buffer when it
	// fills it) and reads what the input has.  False at its end.  Throws
	// "NAME: read error: REASON".
	bool more();
	// Reads into the free room only, so that the kept text stays where it
	// is: the bytes read, 0 at the input's end, -1 with no room left.
	long intoroom();
	// The input's place of the kept text's byte k.
	void place(std::size_t k, std::size_t &l, std::size_t &c) const;
	// Hands out the kept text's first k bytes.
	void advance(std::size_t k);
};
