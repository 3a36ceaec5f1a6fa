// Input formats and Nexus files.
//
// sniff: what the first bytes of an input say it is, read without losing
// any of them.  nexreader: a Nexus file taken apart one tree statement at
// a time, every other byte handed on as it stands.
#pragma once

#include <cstdio>
#include <string>

enum class informat { topology, newick, nexus, gzip };

// An input opened to look at its first bytes.  What a pipe gave up for
// that is in head, for its reader to take before the rest.
struct sniffed {
	informat what = informat::topology;
	const char *path = nullptr;   // the command line's word; nullptr: standard input
	std::string name;          // as in messages: the path, or "-"
	std::FILE *f = nullptr;    // the open file (nullptr: standard input, or
	                           // a file that did not open)
	int fd = -1;               // the descriptor looked at; -1: none
	std::string head;          // bytes read from fd and not yet taken
	sniffed() = default;
	sniffed(sniffed &&o) noexcept;
	sniffed &operator=(sniffed &&o) noexcept;
	~sniffed();
	// The file, for a reader that takes it over; head goes with it.
	std::FILE *take();
};

// Opens path (nullptr: standard input) and reads as far as its format is
// known: past a byte-order mark and blanks, then "#NEXUS" in any case,
// '(' or '[', or the gzip magic.  An input that cannot be opened or read
// is left to its reader's message: topology, with f null.
sniffed sniff(const char *path);

// Pushes head back into f, so that a stdio reader reads every byte.
void unread(std::FILE *f, std::string &head);
