// Runs that a case file cannot set up: closed standard streams, a full
// device, a file size limit standing for a full disk, a pipe, a FIFO and a
// process substitution as the topology file, links to it as the -u file,
// lines longer than any valid one, an address space limit, and a reader
// that has gone away; outputs that are devices, FIFOs, held descriptors,
// files in a read-only directory, loops of links or the input itself
// (standard output onto it too), inputs that are one stream, outputs put
// in place together, and signals in the middle of a write.
// One table; every row checks that the topology file is unchanged
// afterwards.  Devices are private copies made with mknod in the row's
// directory; no row opens a node under /dev for writing by name.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

const std::string plain = "4 sequences\n1 A\n2 B\n3 C\n4 D\n"
			  "1 and 5 0.1\n2 and 5 0.2\n5 and 6 0.3\n3 and 6 0.4\n4 and 6 0.5\n";
const std::string tree = "(A:0.100000,(D:0.500000,C:0.400000)0.300000,B:0.200000);\n";
const std::string summary = "topology file p.txt: nseq=4 bstflg=0 idnflg=0\noutgroup:  1 A\n";
const std::string twice = "outgroup =1\noutgroup =1\n";
const std::size_t mib = 1 << 20;

// What the child's standard streams are.
enum class in { null, closed, pipe, input };    // pipe: fed the input;
						// input: p.txt itself
enum class out { file, closed, full, gone,      // full: a copy of /dev/full;
		 append, pipe,                  // gone: a pipe nobody reads;
		 appendinput, overinput,        // append: the file opened to
		 emptiedinput };                // append, "log\n" in it; pipe:
						// a pipe, copied to the file;
						// p.txt itself opened to append
						// (>>), to be written over from
						// its start (1<>), or emptied (>)
enum class err { file, closed };

struct row {
	const char *name;
	std::vector<std::string> args = {};  // in a directory holding p.txt (the
					// input), link.txt (a symlink to it),
					// hard.txt (a hard link) and, with
					// fifo, the FIFO fifo.txt fed the input
	std::string input = plain;
	in stdin_ = in::null;
	out stdout_ = out::file;
	err stderr_ = err::file;
	bool fifo = false;
	bool procsub = false;           // the input on a pipe at descriptor 5
	rlim_t aslimit = 0;             // address space, bytes
	rlim_t fsize = 0;               // largest file the child may write
	bool xfsz = false;              // that limit's signal left at its default
	bool nobody = false;            // run as nobody where the test is root, from
					// a copy of the program made here; the
					// directory ro/ (holding out.tre, "old\n")
					// read-only
	bool noproc = false;            // the child's /proc/self/fd hidden: the
					// system gives no nameless files
	int killwith = 0;               // sent once the input (a pipe, held open
					// after it) is written
	std::vector<std::string> devices = {};  // copies of /dev/null or /dev/full
						// made here under these names
	std::vector<std::pair<std::string, std::string>> symlinks = {};  // name, target
	std::vector<std::pair<std::string, std::string>> more = {};      // more input
									  // files: name, text
	std::string fifoout = {};       // a FIFO made here, its reader copying
					// what it gets to fifoout + ".got"
	bool fd6 = false;               // descriptor 6 appends to fd6.txt ("before\n")
	bool owner = false;             // out.tre made 1234:5678, mode 0640, with
					// "old\n"; the new one the same
	// Expected: the status, or the signal that ended the run.
	int status = 0;
	int signal = 0;
	std::optional<std::string> stdout_text = {}, stderr_text = {};
	std::optional<std::string> tre = {};  // out.tre's content
	std::vector<std::string> absent = {}; // files that must not exist
	std::vector<std::string> links = {};  // files that must still be symlinks
	std::string oldtre = {};              // out.tre before the run, if any
	std::vector<std::pair<std::string, std::string>> files = {};  // contents after
	std::vector<std::string> chardevs = {};   // still character devices after
	bool clean = false;                   // no name in the directory but those
					      // it had before the run
};

void PrintTo(const row &r, std::ostream *os)
{
	*os << r.name;
}

// Writes text into fd from a child of its own, so that neither side
// waits on the other; the child ends when the reader goes.
pid_t feed(int fd, const std::string &text)
{
	pid_t pid = fork();
	if (pid == 0) {
		signal(SIGPIPE, SIG_IGN);
		std::size_t at = 0;
		while (at < text.size()) {
			ssize_t n = write(fd, text.data() + at, text.size() - at);
			if (n <= 0)
				break;
			at += static_cast<std::size_t>(n);
		}
		_exit(0);
	}
	return pid;
}

// Copies what the reader of fd (a pipe's end, or a FIFO's name when fd
// is -1) gets into the file to, from a child of its own.
pid_t drain(int fd, const std::string &fifo, const std::string &to)
{
	pid_t pid = fork();
	if (pid == 0) {
		if (fd < 0)
			fd = open(fifo.c_str(), O_RDONLY);
		int o = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		char buf[65536];
		ssize_t n;
		while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
			if (write(o, buf, static_cast<std::size_t>(n)) != n)
				_exit(1);
		_exit(0);
	}
	return pid;
}

// Waits for pid at most that long, then ends it; whether it ended alone.
bool reap(pid_t pid, std::chrono::seconds most, int *st = nullptr)
{
	int s = 0;
	auto until = std::chrono::steady_clock::now() + most;
	while (waitpid(pid, &s, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() > until) {
			kill(pid, SIGKILL);
			waitpid(pid, &s, 0);
			if (st)
				*st = s;
			return false;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	if (st)
		*st = s;
	return true;
}

// Hides the calling process's /proc/self/fd in a mount namespace of its
// own, so that a file opened with O_TMPFILE cannot be given a name; false
// where namespaces or mounts are not allowed.
bool hidefds()
{
	std::string fds = "/proc/" + std::to_string(getpid()) + "/fd";
	return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
	       mount("none", fds.c_str(), "tmpfs", 0, nullptr) == 0;
}

bool canhidefds()
{
	pid_t pid = fork();
	if (pid == 0)
		_exit(hidefds() ? 0 : 1);
	int st = 0;
	waitpid(pid, &st, 0);
	return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

struct ran {
	result r;
	bool timedout = false;
};

ran start(const fs::path &dir, const row &c)
{
	std::string outp = (dir / ".stdout").string(), errp = (dir / ".stderr").string();
	int inpipe[2] = {-1, -1}, subpipe[2] = {-1, -1}, gone[2] = {-1, -1}, piped[2] = {-1, -1};
	if (c.stdout_ == out::pipe && pipe(piped) != 0)
		ADD_FAILURE() << "pipe";
	if (c.stdin_ == in::pipe && pipe(inpipe) != 0)
		ADD_FAILURE() << "pipe";
	if (c.procsub && pipe(subpipe) != 0)
		ADD_FAILURE() << "pipe";
	if (c.stdout_ == out::gone) {
		if (pipe(gone) != 0)
			ADD_FAILURE() << "pipe";
		close(gone[0]);
	}
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(127);
		if (c.aslimit) {
			struct rlimit rl = {c.aslimit, c.aslimit};
			setrlimit(RLIMIT_AS, &rl);
		}
		if (c.noproc && !hidefds())
			_exit(126);
		if (c.fsize) {
			// Past the limit a write fails (EFBIG), as on a full disk;
			// with xfsz only because the program asks for it.
			signal(SIGXFSZ, c.xfsz ? SIG_DFL : SIG_IGN);
			struct rlimit rl = {c.fsize, c.fsize};
			setrlimit(RLIMIT_FSIZE, &rl);
		}
		signal(SIGPIPE, SIG_DFL);
		int o = c.stdout_ == out::append ? open(outp.c_str(), O_WRONLY | O_APPEND)
						 : open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int i = open("/dev/null", O_RDONLY);
		switch (c.stdin_) {
		case in::null: dup2(i, 0); break;
		case in::closed: close(0); break;
		case in::pipe: dup2(inpipe[0], 0); close(inpipe[0]); close(inpipe[1]); break;
		case in::input: dup2(open("p.txt", O_RDONLY), 0); break;
		}
		switch (c.stdout_) {
		case out::file: dup2(o, 1); break;
		case out::closed: close(1); break;
		case out::full: dup2(open(".full", O_WRONLY), 1); break;
		case out::gone: dup2(gone[1], 1); close(gone[1]); break;
		case out::append: dup2(o, 1); break;
		case out::pipe: dup2(piped[1], 1); close(piped[0]); close(piped[1]); break;
		case out::appendinput: dup2(open("p.txt", O_WRONLY | O_APPEND), 1); break;
		case out::overinput: dup2(open("p.txt", O_RDWR), 1); break;
		case out::emptiedinput: dup2(open("p.txt", O_WRONLY | O_TRUNC), 1); break;
		}
		if (c.stderr_ == err::file)
			dup2(e, 2);
		else
			close(2);
		for (int fd : {o, e, i})
			if (fd > 2)
				close(fd);
		if (c.procsub && subpipe[0] != 5) {
			dup2(subpipe[0], 5);
			close(subpipe[0]);
		}
		if (c.procsub && subpipe[1] != 5)
			close(subpipe[1]);
		if (c.fd6)
			dup2(open("fd6.txt", O_WRONLY | O_APPEND), 6);
		close(7);   // a descriptor no row holds
		if (c.nobody && geteuid() == 0 &&
		    (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
			_exit(126);
		const char *bin = c.nobody ? "./.halvorp" : HALVORP_BIN;
		std::vector<char *> argv;
		argv.push_back(const_cast<char *>(bin));
		for (const auto &a : c.args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(bin, argv.data());
		_exit(127);
	}
	std::vector<pid_t> feeders, readers;
	if (c.stdout_ == out::pipe) {
		close(piped[1]);
		readers.push_back(drain(piped[0], "", outp));
		close(piped[0]);
	}
	if (!c.fifoout.empty())
		readers.push_back(drain(-1, (dir / c.fifoout).string(), (dir / (c.fifoout + ".got")).string()));
	if (c.stdin_ == in::pipe) {
		close(inpipe[0]);
		pid_t f = feed(inpipe[1], c.input);
		if (c.killwith) {
			// The whole input is in; the pipe stays open, so the run
			// waits for more in the middle of its output.
			reap(f, std::chrono::seconds(60));
			std::this_thread::sleep_for(std::chrono::milliseconds(200));
			kill(pid, c.killwith);
		} else {
			feeders.push_back(f);
		}
		close(inpipe[1]);
	}
	if (c.procsub) {
		close(subpipe[0]);
		feeders.push_back(feed(subpipe[1], c.input));
		close(subpipe[1]);
	}
	if (c.stdout_ == out::gone)
		close(gone[1]);
	if (c.fifo) {
		pid_t w = fork();
		if (w == 0) {
			int fd = open((dir / "fifo.txt").c_str(), O_WRONLY);
			if (fd >= 0)
				_exit(waitpid(feed(fd, c.input), nullptr, 0) > 0 ? 0 : 1);
			_exit(1);
		}
		feeders.push_back(w);
	}
	ran res;
	int st = 0;
	auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (waitpid(pid, &st, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() > until) {
			kill(pid, SIGKILL);
			waitpid(pid, &st, 0);
			res.timedout = true;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	for (pid_t f : feeders) {
		kill(f, SIGKILL);
		waitpid(f, nullptr, 0);
	}
	for (pid_t r : readers)
		if (!reap(r, std::chrono::seconds(10)))
			ADD_FAILURE() << "a reader of the output never saw its end";
	if (WIFEXITED(st)) {
		res.r.exited = true;
		res.r.status = WEXITSTATUS(st);
	} else if (WIFSIGNALED(st)) {
		res.r.signal = WTERMSIG(st);
	}
	res.r.out = readfile(outp);
	res.r.err = readfile(errp);
	return res;
}

std::string lines(std::size_t n, char c)
{
	return std::string(n, c);
}

std::vector<row> rows()
{
	const std::string longname = "1 " + lines(2 * mib, 'n') + "\n";
	const std::string longbranch = "1 and 5 0.1" + lines(2 * mib, ' ') + "\n";
	std::string names4 = "4 sequences\n1 A\n2 B\n3 C\n4 D\n";
	std::string bigstore = "40 sequences\n";
	for (int i = 1; i <= 40; i++)
		bigstore += std::to_string(i) + " " + lines(900000, 'x') + "\n";
	std::vector<row> v;
	auto add = [&](row r) { v.push_back(std::move(r)); };

	// Failed writes of the tree and of the messages.
	add({.name = "stdoutFull", .args = {"p.txt", "-o", "1"}, .stdout_ = out::full,
	     .status = 1,
	     .stderr_text = summary + "halvorp: write error on standard output: No space left on device\n"});
	add({.name = "uFileFull", .args = {"p.txt", "-o", "1", "-u", "myfull"}, .devices = {"myfull"},
	     .status = 1, .stdout_text = twice,
	     .stderr_text = summary + "halvorp: write error on myfull: No space left on device\n",
	     .chardevs = {"myfull"}});
	add({.name = "stdoutClosed", .args = {"p.txt", "-o", "1"}, .stdout_ = out::closed,
	     .status = 1,
	     .stderr_text = summary + "halvorp: write error on standard output: Bad file descriptor\n"});
	add({.name = "stdoutClosedTreeToU", .args = {"-u", "out.tre", "p.txt", "-o", "1"},
	     .stdout_ = out::closed, .status = 1,
	     .stderr_text = summary + "halvorp: write error on standard output: Bad file descriptor\n",
	     .tre = tree});
	add({.name = "stdoutClosedMidpointToU", .args = {"-u", "out.tre", "p.txt"},
	     .stdout_ = out::closed, .status = 0,
	     .stderr_text = "topology file p.txt: nseq=4 bstflg=0 idnflg=0\n",
	     .tre = "((D:0.500000,C:0.400000)0.300000,B:0.200000,A:0.100000);\n"});
	add({.name = "stderrClosedTreeToU", .args = {"-u", "out.tre", "p.txt", "-o", "1"},
	     .stderr_ = err::closed, .status = 0, .stdout_text = twice, .tre = tree});
	add({.name = "stdinClosed", .args = {"-u", "out.tre", "p.txt", "-o", "1"},
	     .stdin_ = in::closed, .status = 0, .stdout_text = twice, .stderr_text = summary,
	     .tre = tree});
	add({.name = "errorMessageToClosedStdout", .args = {"nosuch.txt"}, .stdout_ = out::closed,
	     .status = 1,
	     .stderr_text = "halvorp: write error on standard output: Bad file descriptor\n"});
	// A full disk: the first part of a tree is written, the rest fails.
	std::string big = "300 sequences\n";
	for (int i = 1; i <= 300; i++)
		big += std::to_string(i) + " leaf" + std::to_string(i) + "\n";
	big += "1 and 301 0.5\n2 and 301 0.5\n";
	for (int j = 301; j < 598; j++)
		big += std::to_string(j) + " and " + std::to_string(j + 1) + " 0.25\n" +
		       std::to_string(j - 298) + " and " + std::to_string(j + 1) + " 0.5\n";
	big += "300 and 598 0.5\n";
	add({.name = "uFileDiskFull", .args = {"p.txt", "-u", "out.tre", "-o", "1"}, .input = big,
	     .fsize = 5000, .status = 1, .stdout_text = twice,
	     .stderr_text = "topology file p.txt: nseq=300 bstflg=0 idnflg=0\noutgroup:  1 leaf1\n"
			    "halvorp: write error on out.tre: File too large\n"});
	add({.name = "stdoutDiskFull", .args = {"p.txt", "-o", "1"}, .input = big, .fsize = 5000,
	     .status = 1,
	     .stderr_text = "topology file p.txt: nseq=300 bstflg=0 idnflg=0\noutgroup:  1 leaf1\n"
			    "halvorp: write error on standard output: File too large\n"});
	// A reader that has gone: the usual broken-pipe death.
	add({.name = "readerGone", .args = {"p.txt", "-o", "1"}, .stdout_ = out::gone,
	     .signal = SIGPIPE});

	// The -u file is the topology file under another name.
	const std::string refused = "outgroup =1\nCan't write %s: it is the topology file\n";
	auto refusal = [&](const char *n) {
		std::string s = refused;
		return s.replace(s.find("%s"), 2, n);
	};
	add({.name = "uIsSymlinkToInput", .args = {"p.txt", "-o", "1", "-u", "link.txt"},
	     .status = 1, .stdout_text = refusal("link.txt"), .stderr_text = ""});
	add({.name = "uIsHardLinkToInput", .args = {"p.txt", "-o", "1", "-u", "hard.txt"},
	     .status = 1, .stdout_text = refusal("hard.txt"), .stderr_text = ""});
	add({.name = "uBeforeInputThroughLink", .args = {"-o", "1", "-u", "hard.txt", "link.txt"},
	     .status = 1, .stdout_text = refusal("hard.txt"), .stderr_text = ""});
	add({.name = "secondUIsInputNothingCreated",
	     .args = {"-o", "1", "-u", "a.tre", "-u", "p.txt", "p.txt"}, .status = 1,
	     .stdout_text = refusal("p.txt"), .stderr_text = "", .absent = {"a.tre"}});
	add({.name = "uIsInputAsDevStdin", .args = {"/dev/stdin", "-o", "1", "-u", "p.txt"},
	     .stdin_ = in::input, .status = 1, .stdout_text = refusal("p.txt"), .stderr_text = ""});

	// Topology files that can be read only once.
	const std::string sumof = "topology file %s: nseq=4 bstflg=0 idnflg=0\noutgroup:  1 A\n";
	auto sum = [&](const char *n) {
		std::string s = sumof;
		return s.replace(s.find("%s"), 2, n);
	};
	add({.name = "pipeAsDevStdin", .args = {"/dev/stdin", "-o", "1"}, .stdin_ = in::pipe,
	     .stdout_text = twice + tree, .stderr_text = sum("/dev/stdin")});
	add({.name = "fifo", .args = {"fifo.txt", "-o", "1"}, .fifo = true,
	     .stdout_text = twice + tree, .stderr_text = sum("fifo.txt")});
	add({.name = "processSubstitution", .args = {"/dev/fd/5", "-o", "1", "-u", "out.tre"},
	     .procsub = true, .stdout_text = twice, .stderr_text = sum("/dev/fd/5"), .tre = tree});
	add({.name = "pipeWithCrLfAndBom", .args = {"/dev/stdin", "-o", "1"}, .stdin_ = in::pipe,
	     .stdout_text = twice + tree, .stderr_text = sum("/dev/stdin")});
	{
		std::string crlf = "\xef\xbb\xbf";
		for (char ch : plain) {
			if (ch == '\n')
				crlf += '\r';
			crlf += ch;
		}
		v.back().input = crlf;
	}
	add({.name = "pipeRefusedAtBranches", .args = {"/dev/stdin"}, .input = names4 + "1 and 5\n",
	     .stdin_ = in::pipe, .status = 1, .stdout_text = "format error\n", .stderr_text = ""});

	// Newick input: the same failures, every message on standard error;
	// a -u file is written whole or not at all.  Rooted on leaf 1 with its
	// top of three children, the tree is written as it was read.
	const std::string nwk = "(A:0.1,B:0.2,(C:0.4,D:0.5):0.3);\n";
	auto newick = [](std::vector<std::string> a) {
		a.insert(a.begin(), {"--from", "newick", "--no-binary-root"});
		return a;
	};
	std::string bignwk = "(A:1,B:1";
	for (int i = 0; i < 3000; i++)
		bignwk += ",leaf" + std::to_string(i) + ":0.5";
	bignwk += ");\n";
	add({.name = "newickStdoutFull", .args = newick({"p.txt", "-o", "1"}), .input = nwk,
	     .stdout_ = out::full, .status = 1,
	     .stderr_text = "halvorp: write error on standard output: No space left on device\n"});
	add({.name = "newickStdoutClosed", .args = newick({"p.txt", "-o", "1"}), .input = nwk,
	     .stdout_ = out::closed, .status = 1,
	     .stderr_text = "halvorp: write error on standard output: Bad file descriptor\n"});
	add({.name = "newickStdoutClosedTreeToU", .args = newick({"p.txt", "-o", "1", "-u", "out.tre"}),
	     .input = nwk, .stdout_ = out::closed, .status = 0, .stderr_text = "", .tre = nwk});
	add({.name = "newickStdinClosed", .args = newick({"-o", "1"}), .stdin_ = in::closed,
	     .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: -: read error: Bad file descriptor\n"});
	add({.name = "newickUFileDiskFull", .args = newick({"p.txt", "-u", "out.tre", "-o", "1"}),
	     .input = bignwk, .fsize = 5000, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: write error on out.tre: File too large\n",
	     .absent = {"out.tre", "out.tre.halvorp0.tmp"}});
	add({.name = "newickStdoutDiskFull", .args = newick({"p.txt", "-o", "1"}), .input = bignwk,
	     .fsize = 5000, .status = 1,
	     .stderr_text = "halvorp: write error on standard output: File too large\n"});
	add({.name = "newickReaderGone", .args = newick({"p.txt", "-o", "1"}), .input = nwk,
	     .stdout_ = out::gone, .signal = SIGPIPE});
	add({.name = "newickUIsHardLinkToInput", .args = newick({"p.txt", "-o", "1", "-u", "hard.txt"}),
	     .input = nwk, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: -u hard.txt is the input file\n"});
	add({.name = "newickUIsStandardInput", .args = newick({"-o", "1", "-u", "link.txt"}),
	     .input = nwk, .stdin_ = in::input, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: -u link.txt is the input file\n"});
	// A -u link is written through: its target gets the trees, the link
	// stays, made or replaced alike.
	add({.name = "newickUThroughLinkMakesTarget", .args = newick({"p.txt", "-o", "1", "-u", "outlink.tre"}),
	     .input = nwk, .status = 0, .stdout_text = "", .stderr_text = "", .tre = nwk,
	     .links = {"outlink.tre"}});
	add({.name = "newickUThroughLinkReplacesTarget", .args = newick({"p.txt", "-o", "1", "-u", "outlink.tre"}),
	     .input = nwk, .status = 0, .stdout_text = "", .stderr_text = "", .tre = nwk,
	     .links = {"outlink.tre"}, .oldtre = "old\n"});
	// The drawing's outputs: the picture, like -u, whole or not at all (the
	// tree text fits the limit, the picture does not).
	add({.name = "newickSvgDiskFull", .args = newick({"p.txt", "--svg", "t.svg", "-o", "1"}),
	     .input = bignwk, .fsize = 100000, .status = 1, .stdout_text = bignwk,
	     .stderr_text = "halvorp: write error on t.svg: File too large\n",
	     .absent = {"t.svg", "t.svg.halvorp0.tmp"}});
	// The outputs are put in place together: one that fails at its last
	// write leaves -u as it was.
	add({.name = "newickUKeptWhenSvgTooLarge",
	     .args = newick({"p.txt", "-o", "1", "-u", "out.tre", "--svg", "t.svg"}), .input = nwk,
	     .fsize = 500, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: write error on t.svg: File too large\n", .tre = "old\n",
	     .absent = {"t.svg"}, .oldtre = "old\n", .clean = true});
	add({.name = "newickUKeptWhenReportFull",
	     .args = newick({"p.txt", "--root", "minvar", "-u", "out.tre", "--report", "myfull"}),
	     .input = nwk, .devices = {"myfull"}, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: p.txt: tree 1: minvar variance=0.00166667 branch=D x=0.466667\n"
			    "halvorp: write error on myfull: No space left on device\n",
	     .tre = "old\n", .oldtre = "old\n", .chardevs = {"myfull"}, .clean = true});
	add({.name = "newickUKeptWhenResidualsFull",
	     .args = newick({"p.txt", "--root", "minvar", "-u", "out.tre", "--residuals", "myfull"}),
	     .input = nwk, .devices = {"myfull"}, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: p.txt: tree 1: minvar variance=0.00166667 branch=D x=0.466667\n"
			    "halvorp: write error on myfull: No space left on device\n",
	     .tre = "old\n", .oldtre = "old\n", .chardevs = {"myfull"}, .clean = true});
	// Through a pipe the tree count is seen at the end: the first tree's
	// residuals wait for it, and take the tree column only when a second
	// tree came.
	const std::string second = "(A:0.2,B:0.2,(C:0.4,D:0.5):0.3);\n";
	const std::string rows1 = "A\t0.43333333333333335\nB\t0.5333333333333333\n"
				  "C\t0.43333333333333335\nD\t0.4666666666666667\n";
	add({.name = "newickResidualsPipeOneTree", .args = newick({"--root", "minvar", "--residuals", "r.tsv"}),
	     .input = nwk, .stdin_ = in::pipe, .stdout_text = "(D:0.5,(A:0.1,B:0.2):0.3,C:0.4);\n",
	     .stderr_text = "halvorp: -: tree 1: minvar variance=0.00166667 branch=D x=0.466667\n",
	     .files = {{"r.tsv", "name\tdistance\n" + rows1}}});
	add({.name = "newickResidualsPipeTwoTrees", .args = newick({"--root", "minvar", "--residuals", "r.tsv"}),
	     .input = nwk + second, .stdin_ = in::pipe,
	     .stdout_text = "(D:0.5,(A:0.1,B:0.2):0.3,C:0.4);\n((C:0.4,D:0.5):0.3,A:0.2,B:0.2);\n",
	     .stderr_text = "halvorp: -: tree 1: minvar variance=0.00166667 branch=D x=0.466667\n"
			    "halvorp: -: tree 2: minvar variance=0.00125 branch=C,D x=0.025\n",
	     .files = {{"r.tsv", "tree\tname\tdistance\n1\tA\t0.43333333333333335\n1\tB\t0.5333333333333333\n"
				 "1\tC\t0.43333333333333335\n1\tD\t0.4666666666666667\n"
				 "2\tA\t0.47500000000000003\n2\tB\t0.47500000000000003\n"
				 "2\tC\t0.42500000000000004\n2\tD\t0.525\n"}}});
	add({.name = "newickDrawStdoutFull", .args = newick({"p.txt", "-o", "1", "--draw"}),
	     .input = nwk, .stdout_ = out::full, .status = 1,
	     .stderr_text = "halvorp: write error on standard output: No space left on device\n"});
	add({.name = "newickDrawStdoutClosedTreeToU",
	     .args = newick({"p.txt", "-o", "1", "--draw", "-u", "out.tre"}), .input = nwk,
	     .stdout_ = out::closed, .status = 1,
	     .stderr_text = "halvorp: write error on standard output: Bad file descriptor\n",
	     .absent = {"out.tre"}});
	add({.name = "newickSvgIsHardLinkToInput",
	     .args = newick({"p.txt", "-o", "1", "--svg", "hard.txt"}), .input = nwk, .status = 1,
	     .stdout_text = "", .stderr_text = "halvorp: --svg hard.txt is the input file\n"});
	add({.name = "newickSvgIsStandardInput", .args = newick({"-o", "1", "--svg", "link.txt"}),
	     .input = nwk, .stdin_ = in::input, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: --svg link.txt is the input file\n"});
	add({.name = "newickReportIsStandardInput",
	     .args = newick({"--root", "minvar", "--report", "link.txt"}), .input = nwk,
	     .stdin_ = in::input, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: --report link.txt is the input file\n"});
	const std::string dates = "A 2000\nB 2001\nC 2002\nD 2003\n";
	add({.name = "newickUIsDatesOnStandardInput",
	     .args = newick({"t.nwk", "--root", "rtt", "--dates", "/dev/stdin", "-u", "hard.txt"}),
	     .input = dates, .stdin_ = in::input, .more = {{"t.nwk", nwk}}, .status = 1,
	     .stdout_text = "", .stderr_text = "halvorp: -u hard.txt is the dates file\n"});
	// Standard output onto the input file, where the run would read what
	// it writes (a size limit ends a run that does); emptied by the
	// shell, the input has no tree left to read.
	for (auto [name, o, stdin_, args] :
	     {std::tuple{"newickStdoutAppendsToInput", out::appendinput, in::null,
			 newick({"p.txt", "-o", "3"})},
	      {"newickStdoutAppendsToStandardInput", out::appendinput, in::input, newick({"-o", "3"})},
	      {"newickStdoutOverInput", out::overinput, in::null, newick({"link.txt", "-o", "3"})}})
		add({.name = name, .args = args, .input = nwk, .stdin_ = stdin_, .stdout_ = o,
		     .fsize = 100000, .status = 1,
		     .stderr_text = "halvorp: standard output is the input file\n"});
	add({.name = "newickReportToDevStdoutOnStandardInput",
	     .args = newick({"--root", "minvar", "--report", "/dev/stdout"}), .input = nwk,
	     .stdin_ = in::input, .stdout_ = out::appendinput, .fsize = 100000, .status = 1,
	     .stderr_text = "halvorp: --report /dev/stdout is the input file\n"});
	add({.name = "newickStdoutEmptiedInput", .args = newick({"p.txt", "-o", "3"}), .input = "",
	     .stdout_ = out::emptiedinput, .status = 1,
	     .stderr_text = "halvorp: p.txt: no tree in the input\n"});
	// Two inputs that are one stream: the first to read it would take
	// the other's text.
	add({.name = "newickDatesAndTreesOnStandardInput",
	     .args = newick({"--root", "rtt", "--dates", "/dev/stdin"}), .input = nwk,
	     .stdin_ = in::pipe, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: --dates /dev/stdin and the trees are both standard input\n"});
	add({.name = "newickOutgroupFileAndTreesOnStandardInput",
	     .args = newick({"-", "--outgroup-file", "/dev/fd/0"}), .input = nwk, .stdin_ = in::pipe,
	     .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: --outgroup-file /dev/fd/0 and the trees are both standard input\n"});
	add({.name = "newickOutgroupFileAndTreesOneFifo",
	     .args = newick({"fifo.txt", "--outgroup-file", "fifo.txt"}), .input = nwk, .fifo = true,
	     .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: --outgroup-file fifo.txt and the trees are one pipe\n"});
	add({.name = "newickPipe", .args = newick({"-o", "3"}), .input = nwk, .stdin_ = in::pipe,
	     .stdout_text = "(C:0.4,D:0.5,(A:0.1,B:0.2):0.3);\n", .stderr_text = ""});
	add({.name = "newickFifo", .args = newick({"fifo.txt", "-o", "1"}), .input = nwk, .fifo = true,
	     .stdout_text = nwk, .stderr_text = ""});
	// The format is told from the first bytes of a pipe: none of them is
	// lost, on either path, also when blanks fill the first reads.
	std::string spaces = lines(700, ' ') + "\n";
	add({.name = "newickToldThroughPipe", .args = {"-o", "3"}, .input = "\xef\xbb\xbf" + spaces + nwk,
	     .stdin_ = in::pipe, .stdout_text = "(C:0.2,(D:0.5,(A:0.1,B:0.2):0.3):0.2);\n", .stderr_text = ""});
	add({.name = "newickToldThroughFifo", .args = {"fifo.txt", "-o", "1"}, .input = spaces + nwk,
	     .fifo = true, .stdout_text = "(A:0.05,(B:0.2,(C:0.4,D:0.5):0.3):0.05);\n", .stderr_text = ""});
	const std::string nex = "#NEXUS\nbegin trees;\n tree t = " + nwk.substr(0, nwk.size() - 2) +
				";\nend;\n";
	add({.name = "nexusToldThroughPipe", .args = {"-o", "3"}, .input = spaces + nex,
	     .stdin_ = in::pipe,
	     .stdout_text = spaces + "#NEXUS\nbegin trees;\n tree t = [&R] (C:0.2,(D:0.5,(A:0.1,B:0.2):0.3):0.2);\nend;\n",
	     .stderr_text = ""});
	// Drawings of several trees from a pipe are headed by their numbers
	// alone, the count not known; a Nexus stream's first drawing waits
	// for the next tree to start (its name from the statement), and one
	// tree gets no heading.
	const std::string drawn = " ┌───────────────────── C\n"
				  "─┼────────────────────────── D\n"
				  " └───────────────┬───── A\n"
				  "                 └────────── B\n"
				  " ├─────────┤ 0.2\n";
	const std::vector<std::string> draw = {"-o", "3", "--draw", "--width", "30", "--no-binary-root"};
	add({.name = "newickPipeDrawingsHeaded", .args = newick(draw),
	     .input = nwk + "(A:0.1,B:0.2,(C:0.4,D:0.5):0.3)second;\n", .stdin_ = in::pipe,
	     .stdout_text = "tree 1\n" + drawn + "\ntree 2: second\n" + drawn, .stderr_text = ""});
	add({.name = "newickPipeOneDrawing", .args = newick(draw), .input = nwk, .stdin_ = in::pipe,
	     .stdout_text = drawn, .stderr_text = ""});
	const std::string nex2 = "#NEXUS\nbegin trees;\n tree t = " + nwk.substr(0, nwk.size() - 2) +
				 ";\n tree 'u v' = " + nwk.substr(0, nwk.size() - 2) + ";\nend;\n";
	add({.name = "nexusPipeDrawingsHeaded", .args = draw, .input = nex2, .stdin_ = in::pipe,
	     .stdout_text = "tree 1: t\n" + drawn + "\ntree 2: u v\n" + drawn, .stderr_text = ""});
	add({.name = "nexusPipeOneDrawing", .args = draw, .input = nex, .stdin_ = in::pipe,
	     .stdout_text = drawn, .stderr_text = ""});
	add({.name = "topologyToldThroughPipe", .args = {"/dev/stdin", "-o", "1"},
	     .input = spaces + spaces + plain, .stdin_ = in::pipe, .stdout_text = twice + tree,
	     .stderr_text = sum("/dev/stdin")});
	add({.name = "topologyToldThroughFifo", .args = {"fifo.txt", "-o", "1"}, .input = spaces + plain,
	     .fifo = true, .stdout_text = twice + tree, .stderr_text = sum("fifo.txt")});

	// Newick outputs that are no regular file are written in place; the
	// names of held descriptors write to the descriptor; a regular file
	// is replaced whole, or refused at once where it cannot be.
	add({.name = "newickUToDeviceCopyFull", .args = newick({"p.txt", "-o", "1", "-u", "myfull"}),
	     .input = nwk, .devices = {"myfull"}, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: write error on myfull: No space left on device\n",
	     .chardevs = {"myfull"}});
	add({.name = "newickUToDeviceCopyNull", .args = newick({"p.txt", "-o", "1", "-u", "mynull"}),
	     .input = nwk, .devices = {"mynull"}, .status = 0, .stdout_text = "", .stderr_text = "",
	     .chardevs = {"mynull"}});
	add({.name = "newickSvgToDeviceCopyFull", .args = newick({"p.txt", "-o", "1", "--svg", "myfull"}),
	     .input = nwk, .devices = {"myfull"}, .status = 1, .stdout_text = nwk,
	     .stderr_text = "halvorp: write error on myfull: No space left on device\n",
	     .chardevs = {"myfull"}});
	add({.name = "newickUToFifoWithReader", .args = newick({"p.txt", "-o", "1", "-u", "out.fifo"}),
	     .input = nwk, .fifoout = "out.fifo", .status = 0, .stdout_text = "", .stderr_text = "",
	     .files = {{"out.fifo.got", nwk}}});
	add({.name = "newickUToDevStdoutAppends", .args = newick({"p.txt", "-o", "1", "-u", "/dev/stdout"}),
	     .input = nwk, .stdout_ = out::append, .status = 0, .stdout_text = "log\n" + nwk,
	     .stderr_text = ""});
	add({.name = "newickUToDevStdoutPipe", .args = newick({"p.txt", "-o", "1", "-u", "/dev/stdout"}),
	     .input = nwk, .stdout_ = out::pipe, .status = 0, .stdout_text = nwk, .stderr_text = ""});
	add({.name = "newickUToDevFd", .args = newick({"p.txt", "-o", "1", "-u", "/dev/fd/6"}),
	     .input = nwk, .fd6 = true, .status = 0, .stdout_text = "", .stderr_text = "",
	     .files = {{"fd6.txt", "before\n" + nwk}}});
	add({.name = "newickUToProcSelfFd", .args = newick({"p.txt", "-o", "1", "-u", "/proc/self/fd/6"}),
	     .input = nwk, .fd6 = true, .status = 0, .stdout_text = "", .stderr_text = "",
	     .files = {{"fd6.txt", "before\n" + nwk}}});
	// Another spelling of such a name, or a link to one, is the same
	// descriptor: the log is appended to, not replaced.
	for (auto [name, target] : {std::pair{"newickUToLinkToDevStdout", "so"},
				    {"newickUToDevStdoutThroughLinkedDir", "dv/stdout"},
				    {"newickUToDevStdoutDoubleSlash", "//dev/stdout"},
				    {"newickUToDevFdThroughDot", "/dev/./fd/1"},
				    {"newickUToThreadSelfFd", "/proc/thread-self/fd/1"}})
		add({.name = name, .args = newick({"p.txt", "-o", "1", "-u", target}), .input = nwk,
		     .stdout_ = out::append, .symlinks = {{"so", "/dev/stdout"}, {"dv", "/dev"}},
		     .status = 0, .stdout_text = "log\n" + nwk, .stderr_text = ""});
	add({.name = "newickUToClosedDevFd", .args = newick({"p.txt", "-o", "1", "-u", "/dev/fd/7"}),
	     .input = nwk, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: cannot write to /dev/fd/7: Bad file descriptor\n"});
	add({.name = "newickUInReadOnlyDirectory",
	     .args = newick({"p.txt", "-o", "1", "--draw", "-u", "ro/out.tre"}), .input = nwk,
	     .nobody = true, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: cannot replace ro/out.tre whole: its directory is not writable "
			    "(write to standard output instead)\n",
	     .files = {{"ro/out.tre", "old\n"}}});
	add({.name = "newickUKeepsOwner", .args = newick({"p.txt", "-o", "1", "-u", "out.tre"}),
	     .input = nwk, .owner = true, .status = 0, .stdout_text = "", .stderr_text = "", .tre = nwk});
	add({.name = "newickUAndSvgOneFileNotMadeYet",
	     .args = newick({"p.txt", "-o", "1", "-u", "out.x", "--svg", "lk"}), .input = nwk,
	     .symlinks = {{"lk", "out.x"}}, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: --svg lk is the -u file\n", .absent = {"out.x"}});
	// A loop of links leads to no file: refused, the links kept.
	for (auto [name, args] :
	     {std::pair{"newickUIsLinkLoop", newick({"p.txt", "-o", "1", "-u", "loop"})},
	      {"newickUIsLinkLoopOfTwo", newick({"p.txt", "-o", "1", "-u", "la"})},
	      {"newickSvgIsLinkLoop", newick({"p.txt", "-o", "1", "--svg", "loop"})},
	      {"newickReportIsLinkLoop", newick({"p.txt", "--root", "minvar", "--report", "loop"})}})
		add({.name = name, .args = args, .input = nwk,
		     .symlinks = {{"loop", "loop"}, {"la", "lb"}, {"lb", "la"}}, .status = 1,
		     .stdout_text = "",
		     .stderr_text = "halvorp: cannot write to " + args.back() +
				    ": Too many levels of symbolic links\n",
		     .links = {"loop", "la", "lb"}});
	// A file size limit is a write error on both paths, not a death.
	add({.name = "uFileSizeLimit", .args = {"p.txt", "-u", "out.tre", "-o", "1"}, .input = big,
	     .fsize = 5000, .xfsz = true, .status = 1, .stdout_text = twice,
	     .stderr_text = "topology file p.txt: nseq=300 bstflg=0 idnflg=0\noutgroup:  1 leaf1\n"
			    "halvorp: write error on out.tre: File too large\n"});
	add({.name = "newickUFileSizeLimit", .args = newick({"p.txt", "-u", "out.tre", "-o", "1"}),
	     .input = bignwk, .fsize = 5000, .xfsz = true, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: write error on out.tre: File too large\n", .clean = true});
	// A signal in the middle of a long write leaves no file: the new one
	// has no name yet, or (with /proc/self/fd hidden) a handler removes
	// it; the run dies by the signal all the same.
	std::string manytrees;
	for (int k = 0; k < 3000; k++) {
		manytrees += "(A:1,B:1";
		for (int i = 0; i < 100; i++)
			manytrees += ",leaf" + std::to_string(i) + ":0.5";
		manytrees += ");\n";
	}
	for (auto [name, sig, noproc] : {std::tuple{"newickSigkillMidWrite", SIGKILL, false},
					 {"newickSigtermMidWrite", SIGTERM, false},
					 {"newickSigtermMidWriteNamed", SIGTERM, true},
					 {"newickSigintMidWriteNamed", SIGINT, true},
					 {"newickSighupMidWriteNamed", SIGHUP, true},
					 {"newickSigpipeMidWriteNamed", SIGPIPE, true}})
		add({.name = name, .args = newick({"-o", "1", "-u", "out.tre"}),
		     .input = manytrees, .stdin_ = in::pipe, .noproc = noproc, .killwith = sig,
		     .signal = sig, .stdout_text = "", .clean = true});
	// Each of a run's three new files has its handler's slot.
	add({.name = "newickSigtermThreeOutputsNamed",
	     .args = newick({"--root", "minvar", "-u", "o.nwk", "--svg", "o.svg", "--report", "o.tsv"}),
	     .input = nwk, .stdin_ = in::pipe, .noproc = true, .killwith = SIGTERM, .signal = SIGTERM,
	     .stdout_text = "", .clean = true});
	// And of its five, with the residuals and the regression's picture.
	add({.name = "newickSigtermFiveOutputsNamed",
	     .args = newick({"--root", "rtt", "--dates", "d.txt", "-u", "o.nwk", "--svg", "o.svg", "--report",
			     "o.tsv", "--residuals", "o.res", "--rtt-plot", "o.plot"}),
	     .input = nwk, .stdin_ = in::pipe, .noproc = true, .killwith = SIGTERM,
	     .more = {{"d.txt", "A 2000\nB 2001\nC 2002\nD 2003\n"}}, .signal = SIGTERM, .stdout_text = "",
	     .clean = true});
	// And every picture of --svg's %d, each named as its tree is drawn.
	add({.name = "newickSigtermPicturesNamed",
	     .args = newick({"-o", "1", "-u", "o.nwk", "--svg", "o%d.svg"}), .input = nwk + nwk + nwk,
	     .stdin_ = in::pipe, .noproc = true, .killwith = SIGTERM, .signal = SIGTERM,
	     .stdout_text = "", .clean = true});
	for (bool noproc : {false, true})
		add({.name = noproc ? "newickReaderGoneMidWriteNamed" : "newickReaderGoneMidWrite",
		     .args = newick({"p.txt", "-o", "1", "--draw", "-u", "out.tre"}), .input = manytrees,
		     .stdout_ = out::gone, .noproc = noproc, .signal = SIGPIPE, .clean = true});
	add({.name = "newickUReplacedNamed", .args = newick({"p.txt", "-o", "1", "-u", "out.tre"}),
	     .input = nwk, .noproc = true, .status = 0, .stdout_text = "", .stderr_text = "", .tre = nwk,
	     .oldtre = "old\n", .clean = true});

	// Lines longer than any valid one, each at its place.
	add({.name = "devZero", .args = {"/dev/zero"}, .status = 1,
	     .stdout_text = "first line invalid format\n", .stderr_text = ""});
	add({.name = "longFirstLine", .args = {"p.txt"}, .input = "4 sequences" + lines(2 * mib, ' ') + "\n",
	     .status = 1, .stdout_text = "first line invalid format\n", .stderr_text = ""});
	add({.name = "longBlankLineBeforeBranches", .args = {"p.txt"},
	     .input = names4 + lines(2 * mib, ' ') + "\n1 and 5 0.1\n", .status = 1,
	     .stdout_text = "format error\n", .stderr_text = ""});
	add({.name = "longBranchLine", .args = {"p.txt"}, .input = names4 + longbranch, .status = 1,
	     .stdout_text = "format error\n", .stderr_text = ""});
	add({.name = "longNameLine", .args = {"p.txt"}, .input = "4 sequences\n" + longname,
	     .status = 1, .stdout_text = "sequence name too long " + lines(mib - 2, 'n') + "\n",
	     .stderr_text = ""});
	add({.name = "longNameLineWrongNumber", .args = {"p.txt"},
	     .input = "4 sequences\n2" + longname, .status = 1,
	     .stdout_text = "sequence number read error 21 1\n", .stderr_text = ""});
	add({.name = "longLineFromPipe", .args = {"/dev/stdin"}, .input = names4 + longbranch,
	     .stdin_ = in::pipe, .status = 1, .stdout_text = "format error\n", .stderr_text = ""});
#if !defined(__SANITIZE_ADDRESS__)
	// The sanitizers need more address space than these limits leave.
	add({.name = "devZeroUnderAddressLimit", .args = {"/dev/zero"}, .aslimit = 64 * mib,
	     .status = 1, .stdout_text = "first line invalid format\n", .stderr_text = ""});
	// Blank lines are skipped without being kept.
	std::string blanks = names4 + "1 and 5 0.1\n2 and 5 0.2\n";
	for (int i = 0; i < 3000000; i++)
		blanks += "          \n";
	blanks += "5 and 6 0.3\n3 and 6 0.4\n4 and 6 0.5\n";
	add({.name = "blankLinesUnderAddressLimit", .args = {"p.txt", "-o", "1"}, .input = blanks,
	     .aslimit = 24 * mib, .status = 0, .stdout_text = twice + tree, .stderr_text = summary});
	add({.name = "allocationFailure", .args = {"p.txt"}, .input = bigstore, .aslimit = 24 * mib,
	     .status = 1, .stdout_text = "memory allocation error\n", .stderr_text = ""});
	// A Newick tree too large for the address space: the trees before it
	// are out, the message on standard error.
	std::string hugenwk = "(A,B,C);\n(A,B";
	for (int i = 0; i < 3000000; i++)
		hugenwk += ",x";
	hugenwk += ");\n";
	add({.name = "newickAllocationFailure", .args = {"--from", "newick", "p.txt", "-o", "1"},
	     .input = hugenwk, .aslimit = 40 * mib, .status = 1, .stdout_text = "(A,(B,C));\n",
	     .stderr_text = "halvorp: p.txt: tree 2: out of memory\n"});
	// A dates file too large for the address space is refused as one,
	// before any tree is read (it had ended the run without a word).
	std::string manydates;
	for (int i = 0; i < 3000000; i++)
		manydates.append("x").append(std::to_string(i)).append(" 2000\n");
	add({.name = "datesAllocationFailure",
	     .args = {"--from", "newick", "--root", "rtt", "--dates", "p.txt", "hard.txt"},
	     .input = manydates, .aslimit = 40 * mib, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: dates file p.txt: out of memory\n"});
	// MAD's threads under a limit on address space: four times the input
	// and 16 MiB a thread hold a run on one thread a core and on 16 (each
	// thread's own arena of the C library took 64 MiB); under a limit of
	// fewer threads' room, the threads that got room take every block.
	std::vector<std::string> level;
	for (int i = 0; i < 20000; i++)
		level.push_back(std::string("t").append(std::to_string(i)).append(":").append(std::to_string(1 + i % 5)));
	while (level.size() > 3) {
		std::vector<std::string> up;
		for (std::size_t i = 0; i + 1 < level.size(); i += 2)
			up.push_back(std::string("(").append(level[i]).append(",").append(level[i + 1]).append("):0.5"));
		if (level.size() % 2)
			up.push_back(level.back());
		level.swap(up);
	}
	std::string balanced = std::string("(").append(level[0]).append(",").append(level[1]).append(",").append(level[2]).append(");\n");
	auto madroom = [&](unsigned threads) { return 4 * balanced.size() + threads * 16 * mib; };
	const std::vector<std::string> mad = {"--from", "newick", "p.txt", "--root", "mad"};
	auto madwith = [&](const char *threads) {
		std::vector<std::string> a = mad;
		a.insert(a.end(), {"--threads", threads});
		return a;
	};
	add({.name = "madUnderAddressLimit", .args = mad, .input = balanced,
	     .aslimit = madroom(std::max(1u, std::thread::hardware_concurrency())), .status = 0});
	add({.name = "madSixteenThreadsUnderAddressLimit", .args = madwith("16"), .input = balanced,
	     .aslimit = madroom(16), .status = 0});
	add({.name = "madThreadsPastAddressLimit", .args = madwith("16"), .input = balanced, .aslimit = madroom(3),
	     .status = 0});
	// One tree that is read but too large to draw is still tree 1.
	std::string star = "(x:1";
	for (int i = 0; i < 20000; i++)
		star += ",x:1";
	star += ");\n";
	add({.name = "newickDrawingAllocationFailure",
	     .args = {"--from", "newick", "p.txt", "--draw", "--width", "10000"}, .input = star,
	     .aslimit = 40 * mib, .status = 1, .stdout_text = "",
	     .stderr_text = "halvorp: p.txt: tree 1: out of memory\n"});
#endif
	return v;
}

class streams : public ::testing::TestWithParam<row> {};

TEST_P(streams, run)
{
	const row &c = GetParam();
	{
		if (c.owner && geteuid() != 0)
			SKIP_OR_FAIL("not root: a file's owner cannot be given away");
		if (c.noproc && !canhidefds())
			SKIP_OR_FAIL("no mount namespace to hide /proc/self/fd in");
		tempdir dir;
		std::vector<std::string> devs = c.devices;
		if (c.stdout_ == out::full)
			devs.push_back(".full");
		for (const auto &d : devs)
			if (!devicecopy(dir.path / d, 1, d.find("null") != std::string::npos ? 3 : 7))
				SKIP_OR_FAIL("no copy of a device can be made and opened here");
		writefile(dir.path / "p.txt", c.input);
		fs::create_symlink("p.txt", dir.path / "link.txt");
		fs::create_hard_link(dir.path / "p.txt", dir.path / "hard.txt");
		fs::create_symlink("out.tre", dir.path / "outlink.tre");
		if (!c.oldtre.empty())
			writefile(dir.path / "out.tre", c.oldtre);
		if (c.fifo) {
			ASSERT_EQ(0, mkfifo((dir.path / "fifo.txt").c_str(), 0600));
		}
		if (!c.fifoout.empty()) {
			ASSERT_EQ(0, mkfifo((dir.path / c.fifoout).c_str(), 0600));
		}
		for (const auto &[name, to] : c.symlinks)
			fs::create_symlink(to, dir.path / name);
		for (const auto &[name, text] : c.more)
			writefile(dir.path / name, text);
		if (c.stdout_ == out::append)
			writefile(dir.path / ".stdout", "log\n");
		if (c.fd6)
			writefile(dir.path / "fd6.txt", "before\n");
		if (c.owner) {
			writefile(dir.path / "out.tre", "old\n");
			ASSERT_EQ(0, chown((dir.path / "out.tre").c_str(), 1234, 5678));
			ASSERT_EQ(0, chmod((dir.path / "out.tre").c_str(), 0640));
		}
		if (c.nobody) {
			fs::create_directory(dir.path / "ro");
			writefile(dir.path / "ro" / "out.tre", "old\n");
			chmod((dir.path / "ro" / "out.tre").c_str(), 0666);
			chmod((dir.path / "ro").c_str(), 0555);
			chmod(dir.path.c_str(), 0755);
			// That user may not reach the build (a checkout in a private
			// directory): it runs a copy here.
			fs::copy_file(HALVORP_BIN, dir.path / ".halvorp");
			chmod((dir.path / ".halvorp").c_str(), 0755);
		}
		std::set<std::string> before;
		for (const auto &e : fs::directory_iterator(dir.path))
			before.insert(e.path().filename().string());
		ran x = start(dir.path, c);
		if (c.nobody)
			chmod((dir.path / "ro").c_str(), 0755);
		ASSERT_FALSE(x.timedout);
		if (c.signal) {
			EXPECT_FALSE(x.r.exited);
			EXPECT_EQ(c.signal, x.r.signal);
		} else {
			ASSERT_TRUE(x.r.exited) << "signal " << x.r.signal;
			EXPECT_EQ(c.status, x.r.status) << shown(x.r.err.substr(0, 400));
		}
		if (c.stdout_text && c.stdout_text->size() > 1000) {
			EXPECT_TRUE(*c.stdout_text == x.r.out) << shown(x.r.out.substr(0, 200));
		} else if (c.stdout_text) {
			EXPECT_EQ(shown(*c.stdout_text), shown(x.r.out));
		}
		if (c.stderr_text) {
			EXPECT_EQ(shown(*c.stderr_text), shown(x.r.err));
		}
		if (c.tre) {
			EXPECT_EQ(*c.tre, readfile(dir.path / "out.tre"));
		}
		for (const auto &a : c.absent)
			EXPECT_FALSE(fs::exists(dir.path / a)) << a;
		for (const auto &l : c.links)
			EXPECT_TRUE(fs::is_symlink(dir.path / l)) << l;
		for (const auto &[name, text] : c.files)
			EXPECT_EQ(shown(text), shown(readfile(dir.path / name))) << name;
		for (const auto &d : c.chardevs)
			EXPECT_TRUE(fs::is_character_file(dir.path / d)) << d << " is no longer a device";
		if (c.clean) {
			for (const auto &e : fs::directory_iterator(dir.path)) {
				std::string n = e.path().filename().string();
				EXPECT_TRUE(before.count(n) || n == ".stdout" || n == ".stderr") << n << " left behind";
			}
		}
		if (c.owner) {
			struct stat st;
			ASSERT_EQ(0, stat((dir.path / "out.tre").c_str(), &st));
			EXPECT_EQ(1234u, st.st_uid);
			EXPECT_EQ(5678u, st.st_gid);
			EXPECT_EQ(0640u, st.st_mode & 07777);
		}
		EXPECT_TRUE(readfile(dir.path / "p.txt") == c.input) << "the topology file changed";
	}
}

INSTANTIATE_TEST_SUITE_P(table, streams, ::testing::ValuesIn(rows()),
			 [](const auto &p) { return std::string(p.param.name); });

// The program with its standard error a terminal (a pseudo-terminal) of
// cols columns, standard output the file out.tre; what it wrote there,
// up to the second time it held upto (then the run is ended).
std::string onterminal(const fs::path &dir, const std::vector<std::string> &args, unsigned short cols,
		       const std::string &upto)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
		ADD_FAILURE() << "no pseudo-terminal";
		return "";
	}
	std::string slave = ptsname(master);
	pid_t pid = fork();
	if (pid == 0) {
		setsid();
		int t = open(slave.c_str(), O_RDWR);
		struct winsize ws = {};
		ws.ws_col = cols;
		ws.ws_row = 24;
		if (t < 0 || chdir(dir.c_str()) != 0 || ioctl(t, TIOCSWINSZ, &ws) != 0)
			_exit(127);
		int o = open("out.tre", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(o, 1);
		dup2(t, 2);
		close(0);
		close(o);
		close(t);
		close(master);
		std::vector<char *> argv{const_cast<char *>(HALVORP_BIN)};
		for (const auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(HALVORP_BIN, argv.data());
		_exit(127);
	}
	std::string got;
	char buf[4096];
	for (ssize_t k; (k = read(master, buf, sizeof buf)) != 0;) {
		if (k < 0 && errno == EINTR)
			continue;
		if (k < 0)
			break;   // EIO: the terminal's last holder has gone
		got.append(buf, static_cast<std::size_t>(k));
		std::size_t first = got.find(upto);
		if (first != std::string::npos && got.find(upto, first + 1) != std::string::npos)
			kill(pid, SIGKILL);
	}
	close(master);
	int st = 0;
	waitpid(pid, &st, 0);
	EXPECT_TRUE((WIFEXITED(st) && WEXITSTATUS(st) == 0) || (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)) << got;
	return got;
}

// The MAD progress line on a terminal narrower than it: cut to the width
// less one, the input's name shortened from its front (a wider line
// wraps, and each rewrite left the wrapped part behind).
TEST(progress, madLineFitsTheTerminal)
{
	int probe = posix_openpt(O_RDWR | O_NOCTTY);
	if (probe < 0)
		SKIP_OR_FAIL("no pseudo-terminal can be made here");
	close(probe);
	tempdir dir;
	const std::string name = "a-tree-with-a-rather-long-file-name-" + std::string(40, 'x') + ".nwk";
	const unsigned short cols = 56;
	// Longer until the run takes the two seconds before the line shows.
	for (int leaves = 24000; leaves <= 96000; leaves *= 2) {
		std::string text(static_cast<std::size_t>(leaves), '(');
		text += "t0:0.5";
		for (int i = 1; i < leaves; i++)
			text += ",t" + std::to_string(i) + ":" + std::to_string(1 + i % 7) + "):0.25";
		writefile(dir.path / name, text + ",u:1);\n");
		std::string got = onterminal(dir.path, {"--from", "newick", name, "--root", "mad", "--threads", "1"}, cols,
					     "% done, ");
		int shown = 0;
		std::size_t from = 0;
		while (from <= got.size()) {
			std::size_t to = got.find_first_of("\r\n", from);
			to = to == std::string::npos ? got.size() : to;
			std::string line = got.substr(from, to - from);
			from = to + 1;
			if (line.find(": mad mad=") != std::string::npos)
				continue;   // the figures, once the line is gone
			EXPECT_LT(line.size(), cols) << line;
			if (line.find("% done, ") != std::string::npos) {
				shown++;
				EXPECT_EQ(0u, line.find("halvorp: ...")) << line;
				EXPECT_NE(std::string::npos, line.find("xxxx.nwk: tree 1: mad ")) << line;
			}
		}
		if (shown || HasFailure())
			break;
	}
}

} // namespace
