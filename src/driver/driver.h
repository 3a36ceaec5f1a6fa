// Driver: the command line and the sequence of one run.
#pragma once

// Runs the program once, as main would, and returns the exit status.
// Every stream it opened is closed and standard output flushed on return.
int run(int argc, char **argv);

// Makes the run's tables, sized from noutgroup, nseq and maxnamelen, in
// their fixed order.
void maketables();

// Writes the tree rooted on the branch roota-rootb to outfp: roota's
// subtree, then rootb's two others, then ");\n".
void writetree();
