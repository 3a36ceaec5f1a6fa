// The topology file's front end, and the entry point: its command line,
// files and channels around the wing's run (topology/run/).  A Newick or
// Nexus input is handed to the command line's general run (general.cpp).
#pragma once

// Runs the program once, as main would, and returns the exit status.
// Every stream it opened is closed and standard output flushed on return.
int run(int argc, char **argv);
