// Driver: the entry point, and the topology file's program's command line
// and run sequence (that wing: driver, topology, tree, rooting, newick,
// common).  A Newick or Nexus input is handed to the general path's run.
#pragma once

// Runs the program once, as main would, and returns the exit status.
// Every stream it opened is closed and standard output flushed on return.
int run(int argc, char **argv);
