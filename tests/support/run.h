// Running the whole program: the built binary in a child process, a shell
// command line, or run() in this process.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

struct result {
	bool exited = false;
	int status = -1;
	int signal = 0;
	std::string out, err;
};

// The built program with args (argv[0] is added), in dir, with standard
// input the file input (empty: none, /dev/null) and stdout and stderr kept
// apart.  A non-zero aslimit caps the child's address space (bytes).
result runprog(const std::filesystem::path &dir, const std::vector<std::string> &args,
	       rlim_t aslimit = 0, const std::string &input = "");

// A command line run by sh in dir, the built program's directory first on
// PATH; stdout and stderr share one text, as on a terminal.
std::string runshell(const std::filesystem::path &dir, const std::string &line);

// run(argc, argv) in this process, args[0] being the program name, with
// file descriptors 1 and 2 sent to files in dir for the call, and 0 read
// from the file input when there is one.
result runinproc(std::vector<std::string> args, const std::filesystem::path &dir,
		 const std::string &input = "");
