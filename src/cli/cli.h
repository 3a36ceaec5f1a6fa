// The command line: the one caller of the core that does process I/O.
// It turns argv into a request in one pass over the table of options,
// opens the files, makes the sinks (a file replaced whole at the end),
// runs the core, and prints its notes, its faults and MAD's progress line
// on standard error; the exit status is its own.  The topology file's
// front end (topology.cpp) hands Newick and Nexus input on to it here.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "rooting/names.h"
#include "run/detect.h"
#include "run/fault.h"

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
// known (formatof).  An input that cannot be opened or read is left to
// its reader's message: topology, with f null.
sniffed sniff(const char *path);

// Pushes head back into f, so that a stdio reader reads every byte.
void unread(std::FILE *f, std::string &head);

// Adds the names of the file at path (one a line, as readnames takes
// them); "" or the reason it failed, for a message.
std::string readnames(namelist &l, const char *path);
std::string readnames(halvorp::names &l, const char *path);

struct cmdwords;   // argv's words (words.h)

// Runs the general path over the command line's words, on the input
// sniffed (a Nexus file, or Newick); a fault is thrown as its error, a
// failed write ends the run (runend) with its line printed.
void rungeneral(const cmdwords &c, sniffed &input);
