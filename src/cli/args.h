// The general path's command line as values: the core's request, and the
// files the command line itself opens for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "halvorp/halvorp.h"

struct cliargs {
	halvorp::request rq;
	std::string input;                 // file, or empty for standard input
	bool haveinput = false;
	std::string ufile;                 // -u FILE, or empty
	bool draw = false;                 // --draw: each tree's drawing on stdout
	std::string svg;                   // --svg FILE (%d: one a tree), or empty
	std::string report;                // --report FILE, or empty
	std::string residuals;             // --residuals FILE, or empty
	std::string rttplot;               // --rtt-plot FILE (%d: one a tree), or empty
	std::string datespath;             // --dates FILE, or empty
	halvorp::datecolumns columns;      // --name-column, --date-column
	std::vector<std::string> ogfiles;  // every --outgroup-file
	// --outgroup and --outgroup-file in their order, read once the files
	// are checked: a name, or a file's (true).
	std::vector<std::pair<const char *, bool>> names;
	bool byname = false;               // either was given
	bool sawname = false;              // --outgroup was
	const char *lastfile = nullptr;    // the last --outgroup-file
};

// The settings of the command line's words, every file name checked
// against the others, the outgroup and dates files read; a fault is
// thrown as its error.
struct cmdwords;
cliargs generalargs(const cmdwords &c);

// Whether an --svg or --rtt-plot name holds %d: one picture a tree, each
// named by its tree's number in place of the %d (treefile).
bool pertree(const std::string &name);
// Refuses a picture's name that is an input or another output of the
// run; option: the picture's ("--svg").
void refusepicture(const cliargs &a, const std::string &name, const char *option);
