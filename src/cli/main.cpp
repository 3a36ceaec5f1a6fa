// The program's entry: the process's settings that no run should make
// (a file size limit's signal, the C library's heap), then one run.
#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/topology.h"

int main(int argc, char **argv)
{
	// Past a file size limit a write fails (EFBIG) and is reported as a
	// write error, instead of the signal ending the run without a word.
	std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
	// A block of a mebibyte or more is mapped on its own and given back
	// when freed: the C library otherwise raises that bound to the
	// largest block freed, and keeps a large block freed later (a lookup's
	// table) in its heap while the next one is mapped anew: 13 MiB of an
	// rtt run's peak at 10^6 leaves.
	mallopt(M_MMAP_THRESHOLD, 1 << 20);
	// One arena for all threads: each thread's first allocation would
	// reserve one of its own, 64 MiB of address space, and under a limit
	// on that space MAD's workers ran out of it at 20,000 leaves that
	// need 21 MiB.  Threads here allocate little, and rarely.
	mallopt(M_ARENA_MAX, 1);
#endif
	return run(argc, argv);
}
