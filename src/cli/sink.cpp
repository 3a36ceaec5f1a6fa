// The general path's output sink: standard output, a descriptor the
// process holds, a target written in place, or a file replaced only when
// the run has written it whole.
//
// What a name is decides how it is written.  The names of held
// descriptors (/dev/stdout, /dev/fd/N, ..., and links to them) write to
// that descriptor, so that its offset and its append mode are the
// shell's.  A name that is there and is no regular file (a device, a
// FIFO, a socket) is opened as the shell's ">" opens it: replacing it
// would destroy it.  A regular file, or a name not made yet, gets a new
// file in its directory that is renamed over it at the end.  That new
// file has no name while it is written (O_TMPFILE), so that no signal,
// SIGKILL included, leaves it behind; it is given one only for the
// rename.  Where the system has no nameless files, it is named from the
// start, and handlers remove it before the program dies by the signal.
// The text collects in a 64 KiB buffer written in one call when full.
// The outputs of a run are put in place together: each is written out and
// named first, then all are renamed, so that a write that fails leaves
// every old file as it was.
#include "cli/output.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

} // namespace

// The named new files a signal must not leave: a handler removes them
// before the program dies by it.  Process-wide, since a handler reaches
// nothing else; a list only added to, with the fatal signals held, since
// the handler may call nothing that allocates.  A record a file named
// at a time (-u's, --report's, --residuals', every picture's), freed ones used
// again.
struct pendingfile {
	char *path;                        // the name, while set
	std::size_t room;                  // bytes at path
	volatile std::sig_atomic_t set;
	pendingfile *next;
};

namespace {

pendingfile *volatile pendinghead = nullptr;

// The signals that end a run from outside, and whose handler cleans up.
constexpr int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removepending(int sig)
{
	for (pendingfile *p = pendinghead; p; p = p->next)
		if (p->set)
			::unlink(p->path);
	// Dies by the same signal once the handler returns, as a shell
	// expects (status 128+N).
	::signal(sig, SIG_DFL);
	::raise(sig);
}

// Records path for the handlers (called with the fatal signals held) and
// sets them (a signal the run was started ignoring stays ignored); the
// record, or null where none can be made.
pendingfile *guard(const std::string &path)
{
	pendingfile *p = pendinghead;
	while (p && (p->set || p->room <= path.size()))
		p = p->next;
	if (!p) {
		std::size_t room = std::max<std::size_t>(path.size() + 1, 256);
		p = new (std::nothrow) pendingfile{new (std::nothrow) char[room], room, 0, pendinghead};
		if (!p)
			return nullptr;
		if (!p->path) {
			delete p;
			return nullptr;
		}
		// The record is whole before a handler may walk to it.
		std::atomic_signal_fence(std::memory_order_seq_cst);
		pendinghead = p;
	}
	path.copy(p->path, path.size());
	p->path[path.size()] = '\0';
	std::atomic_signal_fence(std::memory_order_seq_cst);
	p->set = 1;
	struct sigaction sa{}, old{};
	sa.sa_handler = removepending;
	sa.sa_flags = SA_RESTART;
	sigemptyset(&sa.sa_mask);
	for (int s : fatal)
		sigaddset(&sa.sa_mask, s);
	for (int s : fatal)
		if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
			::sigaction(s, &sa, nullptr);
	return p;
}

// Holds the fatal signals off while a new name is made and recorded, so
// that none comes between the two.  The run has one thread by then.
struct hold {
	sigset_t was;
	hold()
	{
		sigset_t s;
		sigemptyset(&s);
		for (int k : fatal)
			sigaddset(&s, k);
		pthread_sigmask(SIG_BLOCK, &s, &was);
	}
	~hold() { pthread_sigmask(SIG_SETMASK, &was, nullptr); }
	hold(const hold &) = delete;
	hold &operator=(const hold &) = delete;
};

void unguard(pendingfile *&slot)
{
	if (slot)
		slot->set = 0;
	slot = nullptr;
}

// fd moved above the standard descriptors (and closed on exec), so that a
// closed standard stream stays closed; -1, with errno, when it cannot be.
int high(int fd)
{
	if (fd < 0 || fd > STDERR_FILENO)
		return fd;
	int up = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	int err = errno;
	::close(fd);
	errno = err;
	return up;
}

std::string dirof(const std::string &p)
{
	std::size_t slash = p.rfind('/');
	return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

// The descriptor N of a name spelled /dev/stdout, /dev/stderr,
// /dev/fd/N, or /proc/P/fd/N or /proc/P/task/T/fd/N with P self,
// thread-self or this process; -1 for any other.  Empty and "."
// components do not count; a last slash does (a directory's name).
int fdname(const std::string &name)
{
	if (name.empty() || name[0] != '/' || name.back() == '/')
		return -1;
	std::string p;
	for (std::size_t at = 0; at < name.size();) {
		std::size_t end = std::min(name.find('/', at), name.size());
		std::string_view c(name.data() + at, end - at);
		if (!c.empty() && c != ".")
			(p += '/') += c;
		at = end + 1;
	}
	if (p == "/dev/stdout")
		return STDOUT_FILENO;
	if (p == "/dev/stderr")
		return STDERR_FILENO;
	auto digits = [](std::string_view d) {
		return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
	};
	std::string_view v = p;
	std::size_t slash = v.rfind('/');
	std::string_view dir = v.substr(0, slash), n = v.substr(slash + 1);
	std::string pid = "/proc/" + std::to_string(::getpid());
	bool held = dir == "/dev/fd" || dir == "/proc/self/fd" || dir == "/proc/thread-self/fd" ||
		    dir == pid + "/fd";
	if (!held && dir.size() > pid.size() + 9 && dir.substr(0, pid.size() + 6) == pid + "/task/" &&
	    dir.substr(dir.size() - 3) == "/fd")
		held = digits(dir.substr(pid.size() + 6, dir.size() - pid.size() - 9));
	int fd = -1;
	if (!held || !digits(n) || std::from_chars(n.data(), n.data() + n.size(), fd).ec != std::errc())
		return -1;
	return fd;
}

// The descriptor that name stands for: the names above, also through
// links to one and through directories that are links (/dev/fd and
// /proc/self are); -1 for any other name.  A name is tried before it is
// followed, since a descriptor's name is a link to its file.
int heldfd(const std::string &name)
{
	std::string p = name;
	for (int hop = 0; hop < 40; hop++) {
		int fd = fdname(p);
		if (fd >= 0)
			return fd;
		if (char *real = ::realpath(dirof(p).c_str(), nullptr)) {
			std::size_t slash = p.rfind('/');
			fd = fdname(std::string(real) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1));
			std::free(real);
			if (fd >= 0)
				return fd;
		}
		struct stat ln;
		if (::lstat(p.c_str(), &ln) != 0 || !S_ISLNK(ln.st_mode))
			return -1;
		char to[PATH_MAX];
		ssize_t k = ::readlink(p.c_str(), to, sizeof to);
		if (k <= 0 || static_cast<std::size_t>(k) >= sizeof to)
			return -1;
		std::string t(to, static_cast<std::size_t>(k));
		p = t[0] == '/' || p.find('/') == std::string::npos ? t : dirof(p) + "/" + t;
	}
	return -1;
}

// A call whose failure changes nothing that follows.
void unchecked(int) {}

// The failures that say a directory takes no new file.
bool unwritable(int err)
{
	return err == EACCES || err == EPERM || err == EROFS;
}

} // namespace

std::string writtenpath(const std::string &name)
{
	std::string p = name;
	// Through links not resolved yet, as many as the system follows.
	for (int hop = 0; hop < 40; hop++) {
		if (char *real = ::realpath(p.c_str(), nullptr)) {
			std::string r = real;
			std::free(real);
			return r;
		}
		struct stat ln;
		if (::lstat(p.c_str(), &ln) != 0 || !S_ISLNK(ln.st_mode))
			break;
		char to[PATH_MAX];
		ssize_t k = ::readlink(p.c_str(), to, sizeof to);
		if (k <= 0 || static_cast<std::size_t>(k) >= sizeof to)
			break;
		std::string t(to, static_cast<std::size_t>(k));
		p = t[0] == '/' || p.find('/') == std::string::npos ? t : dirof(p) + "/" + t;
	}
	// Not made yet: where it would be made.
	char *real = ::realpath(dirof(p).c_str(), nullptr);
	if (!real)
		return p;
	std::size_t slash = p.rfind('/');
	std::string at = std::string(real) + "/" + p.substr(slash == std::string::npos ? 0 : slash + 1);
	std::free(real);
	return at;
}

filesink::filesink(const std::string &file) : file_(file)
{
	if (file.empty()) {
		f_ = stdout;
		file_ = "standard output";
		return;
	}
	int fd = heldfd(file);
	struct stat st;
	bool there = fd < 0 && ::stat(file.c_str(), &st) == 0;
	// A name that leads nowhere (a loop of links, a file as a
	// directory) is refused, not replaced by a new file.
	if (fd < 0 && !there && errno != ENOENT)
		complain("cannot write to " + file + ": " + std::strerror(errno));
	if (fd >= 0) {
		// A duplicate shares the descriptor's offset and append mode.
		int fl = ::fcntl(fd, F_GETFL);
		if (fl < 0 || (fl & O_ACCMODE) == O_RDONLY)
			complain("cannot write to " + file + ": " + std::strerror(EBADF));
		fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
		if (fd < 0)
			complain("cannot write to " + file + ": " + std::strerror(errno));
	} else if (there && !S_ISREG(st.st_mode)) {
		fd = high(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
		if (fd < 0) {
			int e = errno;
			complain((e == EISDIR ? "cannot replace " : "cannot write to ") + file + ": " +
				 std::strerror(e));
		}
	} else {
		replace_ = true;
		// A link is written through: its target is replaced, the link stays.
		dest_ = writtenpath(file);
		fd = newfile(there);
		if (there) {
			// The file keeps its owner and group where that is allowed
			// (else the group alone, else neither), then its permissions
			// (a change of owner drops set-id bits).  What cannot be
			// kept is no error: the new file has the run's own.
			if (::fchown(fd, st.st_uid, st.st_gid) != 0)
				unchecked(::fchown(fd, static_cast<uid_t>(-1), st.st_gid));
			unchecked(::fchmod(fd, st.st_mode & 07777));
		}
	}
	f_ = ::fdopen(fd, "w");
	if (!f_) {
		// No destructor runs for this sink: its new file goes here.
		int e = errno;
		::close(fd);
		if (!tmp_.empty())
			::unlink(tmp_.c_str());
		unguard(slot_);
		complain("cannot write to " + file + ": " + std::strerror(e));
	}
}

int filesink::newfile(bool there)
{
	auto refuse = [&](int e) {
		if (there && unwritable(e))
			complain("cannot replace " + file_ +
				 " whole: its directory is not writable (write to standard output instead)");
		complain("cannot create a file beside " + file_ + ": " + std::strerror(e));
	};
#ifdef O_TMPFILE
	int fd = high(::open(dirof(dest_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
	if (fd >= 0) {
		// Given a name at the end through /proc, where it is mounted.
		if (::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0)
			return fd;
		::close(fd);
	} else if (unwritable(errno) || errno == ENOENT || errno == ENOTDIR) {
		refuse(errno);
	}
#endif
	// A new name beside the file, made only by this run ("x": never an
	// existing file).
	for (int k = 0;; k++) {
		tmp_ = dest_ + ".halvorp" + std::to_string(k) + ".tmp";
		int nfd, e = 0;
		{
			hold h;
			nfd = high(::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
			if (nfd >= 0)
				slot_ = guard(tmp_);
			else
				e = errno;
		}
		if (nfd >= 0)
			return nfd;
		if (e != EEXIST || k >= 1000) {
			tmp_.clear();
			refuse(e);
		}
	}
}

filesink::~filesink()
{
	if (f_ && f_ != stdout)
		std::fclose(f_);
	if (!tmp_.empty() && !committed_)
		::unlink(tmp_.c_str());
	unguard(slot_);
	if (link_ >= 0)
		::close(link_);
}

void filesink::write(std::string_view bytes)
{
	putout(f_, file_.c_str(), bytes.data(), bytes.size());
}

void filesink::endtree()
{
	// A file being replaced is read by nobody before the end.
	if (replace_)
		return;
	flush();
	flushout(f_, file_.c_str());
}

void filesink::finish()
{
	if (finished_)
		return;
	finished_ = true;
	flush();
	release();
	if (f_ == stdout) {
		flushout(f_, file_.c_str());
		return;
	}
	// A nameless file is linked through a descriptor kept past the close,
	// which reports what a write may report only then.
	bool nameless = replace_ && tmp_.empty();
	if (nameless && (link_ = ::fcntl(::fileno(f_), F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0)
		complain("cannot replace " + file_ + ": " + std::strerror(errno));
	std::FILE *f = f_;
	f_ = nullptr;
	closeout(f, file_.c_str());
	if (!nameless)
		return;
	std::string self = "/proc/self/fd/" + std::to_string(link_);
	for (int k = 0;; k++) {
		std::string name = dest_ + ".halvorp" + std::to_string(k) + ".tmp";
		int e = 0;
		{
			hold h;
			if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
				tmp_ = name;
				slot_ = guard(name);
			} else {
				e = errno;
			}
		}
		if (!e) {
			// Named now: many finished pictures hold no descriptor each.
			::close(link_);
			link_ = -1;
			break;
		}
		if (e != EEXIST || k >= 1000)
			complain("cannot replace " + file_ + ": " + std::strerror(e));
	}
}

void filesink::place()
{
	if (!replace_ || committed_)
		return;
	if (std::rename(tmp_.c_str(), dest_.c_str()) != 0)
		complain("cannot replace " + file_ + ": " + std::strerror(errno));
	committed_ = true;
	unguard(slot_);
}

void filesink::commit()
{
	finish();
	place();
}

void commitall(std::span<filesink *const> sinks)
{
	for (filesink *s : sinks)
		if (s)
			s->finish();
	for (filesink *s : sinks)
		if (s)
			s->place();
}
