#include <csignal>

#include "driver/driver.h"

int main(int argc, char **argv)
{
	// Past a file size limit a write fails (EFBIG) and is reported as a
	// write error, instead of the signal ending the run without a word.
	std::signal(SIGXFSZ, SIG_IGN);
	return run(argc, argv);
}
