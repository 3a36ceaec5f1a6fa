// Starting the built program as a child process, for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Owns a fresh directory for the object's lifetime. It can't be copied, since the first copy
// destroyed would delete the directory under the other.
struct tempdir {
	std::filesystem::path path;
	tempdir()
	{
		// mkdtemp overwrites the six X's in place, so it needs a writable string.
		std::string t = (std::filesystem::temp_directory_path() / "halvorp.XXXXXX").string();
		path = mkdtemp(t.data());
	}
	~tempdir()
	{
		// With an error code remove_all reports failure instead of throwing out of the destructor.
		std::error_code ec;
		std::filesystem::remove_all(path, ec);
	}
	tempdir(const tempdir &) = delete;
	tempdir &operator=(const tempdir &) = delete;
};

// status is meaningful only when exited is true; after death by a signal it stays -1 and signal
// holds the number.
struct result {
	bool exited = false;
	int status = -1;
	int signal = 0;
	std::string out, err;
};

inline void writefile(const std::filesystem::path &p, const std::string &text)
{
	std::ofstream f(p, std::ios::binary);
	f << text;
}

// A file that cannot be opened reads as the empty string, just like an empty file.
inline std::string readfile(const std::filesystem::path &p)
{
	std::ifstream f(p, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

// Shows control bytes so that a mismatch is readable.
inline std::string shown(const std::string &s)
{
	std::string r;
	// Unsigned, so byte 0xc3 prints as \xc3 and is not sign-extended.
	for (unsigned char c : s) {
		if (c == '\n' || (c >= 32 && c < 127)) {
			r += static_cast<char>(c);
		} else {
			char b[8];
			std::snprintf(b, sizeof b, "\\x%02x", c);
			r += b;
		}
	}
	return r;
}

// Runs the program with args in dir; stdout and stderr are kept apart.
// A non-zero aslimit caps the child's address space (bytes).
inline result runprog(const std::filesystem::path &dir, const std::vector<std::string> &args,
		      rlim_t aslimit = 0, const char *bin = HALVORP_BIN)
{
	result r;
	// Files rather than pipes, so a child with much output never blocks while the parent waits.
	std::string outp = (dir / ".stdout").string(), errp = (dir / ".stderr").string();
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		// Set in the child alone; the limit survives execv.
		if (aslimit) {
			struct rlimit rl = {aslimit, aslimit};
			setrlimit(RLIMIT_AS, &rl);
		}
		int in = open("/dev/null", O_RDONLY);
		int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(in, 0);
		dup2(o, 1);
		dup2(e, 2);
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(bin));
		for (const auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(bin, argv.data());
		// Reached only if execv fails; _exit skips the parent's exit handlers and buffered output
		// copied by fork.
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	if (WIFEXITED(st)) {
		r.exited = true;
		r.status = WEXITSTATUS(st);
	} else if (WIFSIGNALED(st)) {
		r.signal = WTERMSIG(st);
	}
	r.out = readfile(outp);
	r.err = readfile(errp);
	std::filesystem::remove(outp);
	std::filesystem::remove(errp);
	return r;
}
