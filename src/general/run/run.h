// General path: the run of a Newick input, beside the topology file's
// run (driver/).  Its command line (args.cpp), then one tree at a time
// through the reader, the rooting and the writer (run.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "general/criteria/criteria.h"
#include "general/write/nwkwrite.h"
#include "names/names.h"

// The Newick path's settings, from the command line.
struct nwkargs {
	std::string input;                 // file, or empty for standard input
	bool haveinput = false;
	std::string ufile;                 // -u FILE, or empty
	std::vector<std::uint64_t> outgroup;   // -o leaf numbers (last -o)
	namelist names;                    // --outgroup, --outgroup-file
	bool byname = false;               // either was given
	wopts w;
	bool draw = false;                 // --draw: each tree's drawing on stdout
	drawstyle style;                   // --draw=ascii, --width
	std::string svg;                   // --svg FILE, or empty
	std::string drawlabel;             // --draw-label KEY, or empty
	std::vector<std::string> ogfiles;  // every --outgroup-file
	bool closest = false;              // --nonclade closest
	critopts crit;                     // --root and its settings
	std::string datespath;             // --dates FILE, or empty
	datecolumns columns;               // --name-column, --date-column
	datefile dates;                    // its lines
	std::string report;                // --report FILE, or empty
	std::string residuals;             // --residuals FILE, or empty
	std::string rttplot;               // --rtt-plot FILE (%d: one a tree), or empty
	bool keepgoing = false;            // --keep-going
};

// The settings of argv, every file name checked against the others; ends
// the run with runend on a fault.
nwkargs nwkcommand(int argc, char **argv);

// Whether an --svg or --rtt-plot name holds %d: one picture a tree, each
// named by its tree's number in place of the %d (picturename).
bool pertree(const std::string &name);
std::string picturename(const std::string &pattern, std::size_t tree);
// Ends the run with its message when a picture's name is an input or
// another output of the run; option: the picture's ("--svg").
void refusepicture(const nwkargs &n, const std::string &name, const char *option = "--svg");

struct sniffed;

// Runs the general path over argv, on the input sniffed (a Nexus file,
// or Newick); ends the run with runend on a fault.
void rungeneral(int argc, char **argv, sniffed &input);
