// General path: the run of a Newick input, beside the topology file's
// run (driver/).  Its command line, then one tree at a time through the
// reader, the rooting and the writer.
#pragma once

// Runs the general path over argv; ends the run with runend on a fault.
void rungeneral(int argc, char **argv);
