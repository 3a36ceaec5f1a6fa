// The topology file's run in process, from the text the reader kept to the
// written tree: what the command line asks of it (toporequest) and the
// steps in their fixed order (roottopo).  Every byte goes out through the
// run's channels, so that the caller prints them; no process state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rooting/forms.h"
#include "topology/rooting/rooting.h"
#include "topology/run/toporun.h"

struct namelist;

// What a run is asked for beyond the settings in its value.
struct toporequest {
	// The outgroup: by name (--outgroup, --outgroup-file), else each -o
	// option's numbers in order (the last one's stay); neither: the
	// midpoint.  The run's noutgroup, the command line's -o count, sizes
	// the table for the numbers.
	const namelist *names = nullptr;
	std::vector<olist> numbers;
	bool binary = false;   // --binary-root: a root node of two children
	bool mark = false;     // --mark-rooted: "[&R] " before the tree
	bool text = true;      // the tree's text is written (a drawing alone
	                       // may take its place)
};

// The summary on its channel: the file's name, size and mode, the
// bootstrap count or the tied trees, and the outgroup's leaves by number
// and name.
void summary(const toporun &r);

// Makes and fills the tables from the text scantopo kept (changed in
// place), stores and checks the outgroup, writes the summary, chooses the
// root branch and writes the tree; the tree's channel is flushed at its
// end.  Returns the root branch's split with q.binary.  A fault ends the
// run (topofail) where the program has always ended it, every byte before
// it written.
std::optional<halves> roottopo(toporun &r, std::string &text, const toporequest &q);

#include "halvorp/halvorp.h"

// A topology file rooted as the core's run() is asked (toproot.cpp): the
// request's fields the file takes, its standard output's bytes into
// out.trees (before the drawing in out.drawings when there is no trees
// sink), its standard error's lines as notes, and its failure as the
// error with the command line's words.  A field the file does not take is
// refused with the words the command line refuses its option with.
void toproot(halvorp::source &in, const halvorp::request &rq, const halvorp::outputs &out,
	     halvorp::result &res);
