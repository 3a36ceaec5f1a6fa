/*
 * Runs a program and gathers its output by pointing descriptors 1 and 2 at hidden files in dir,
 * which are read back once it has ended. The two child runners fork, set up descriptors in the
 * child, exec, and reap before reading, so the child has finished writing by then. The in-process
 * runner swaps this process's own descriptors instead, and puts them back before it returns.
 */
#include "support/run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/topology.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

// Waits for the child and fills in how it ended.
void reap(pid_t pid, result &r)
{
	int st = 0;
	waitpid(pid, &st, 0);
	// A child ended by a signal keeps exited false and status -1; an exec that fails shows as exit
	// status 127.
	if (WIFEXITED(st)) {
		r.exited = true;
		r.status = WEXITSTATUS(st);
	} else if (WIFSIGNALED(st)) {
		r.signal = WTERMSIG(st);
	}
}

// In the child: dir as the working directory, standard input the file
// input (or empty), fds 1 and 2 to the files out and err (which may be one).
void childfiles(const fs::path &dir, const std::string &out, const std::string &err,
		const std::string &input = "")
{
	// Opened before the chdir, so a relative input is resolved against the caller's directory.
	int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
	if (chdir(dir.c_str()) != 0)
		_exit(127);
	int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// Equal names share one open file and so one offset; opened twice, each stream would overwrite
	// the other's bytes from the start.
	int e = err == out ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dup2(in, 0);
	dup2(o, 1);
	dup2(e, 2);
}

} // namespace

result runprog(const fs::path &dir, const std::vector<std::string> &args, rlim_t aslimit,
	       const std::string &input)
{
	result r;
	std::string outp = (dir / ".stdout").string(), errp = (dir / ".stderr").string();
	pid_t pid = fork();
	if (pid == 0) {
		childfiles(dir, outp, errp, input);
		// Set after the fork, so this process keeps its own limit; the child's survives the exec.
		if (aslimit) {
			struct rlimit rl = {aslimit, aslimit};
			setrlimit(RLIMIT_AS, &rl);
		}
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(HALVORP_BIN));
		for (const auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(HALVORP_BIN, argv.data());
		_exit(127);
	}
	reap(pid, r);
	r.out = readfile(outp);
	r.err = readfile(errp);
	fs::remove(outp);
	fs::remove(errp);
	return r;
}

std::string runshell(const fs::path &dir, const std::string &line)
{
	std::string outp = (dir / ".output").string();
	std::string path = fs::path(HALVORP_BIN).parent_path().string() + ":/usr/bin:/bin";
	pid_t pid = fork();
	if (pid == 0) {
		childfiles(dir, outp, outp);
		setenv("PATH", path.c_str(), 1);
		execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	result r;
	reap(pid, r);
	std::string out = readfile(outp);
	fs::remove(outp);
	return out;
}

result runinproc(std::vector<std::string> args, const fs::path &dir, const std::string &input)
{
	// Text still buffered here would otherwise come out after the switch and land in the captured
	// files.
	std::fflush(stdout);
	std::fflush(stderr);
	int save0 = -1;
	if (!input.empty()) {
		save0 = dup(0);
		int fi = open(input.c_str(), O_RDONLY);
		dup2(fi, 0);
		close(fi);
	}
	int save1 = dup(1), save2 = dup(2);
	std::string outp = (dir / ".stdout").string(), errp = (dir / ".stderr").string();
	// New files each time: truncating one in place can make the file
	// system write it out at once.
	std::remove(outp.c_str());
	std::remove(errp.c_str());
	int fo = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int fe = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dup2(fo, 1);
	dup2(fe, 2);
	std::vector<char *> argv;
	for (auto &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	result r;
	r.status = run(static_cast<int>(args.size()), argv.data());
	r.exited = true;
	// Buffered text must reach the files before descriptors 1 and 2 go back.
	std::fflush(stdout);
	std::fflush(stderr);
	dup2(save1, 1);
	dup2(save2, 2);
	close(save1);
	close(save2);
	if (save0 >= 0) {
		dup2(save0, 0);
		close(save0);
	}
	close(fo);
	close(fe);
	r.out = readfile(outp);
	r.err = readfile(errp);
	return r;
}
