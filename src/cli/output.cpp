// Messages and checked output, for both wings.
//
// Every write of a tree is checked where it is made; a failure is one
// line on standard error and status 1.  The messages of a topology run
// on standard output are checked once, at the end, so that a failure
// there does not stop the -u file from getting its tree.
#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr const char *stdoutname = "standard output";
int msgerr;                    // errno of the first failed message write
bool reported;                 // a write error line is out

} // namespace

void die(int status)
{
	throw runend{status};
}

FILE *openfile(const char *path, bool write, bool fresh)
{
	int how = !write ? O_RDONLY : fresh ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY | O_CREAT | O_TRUNC;
	int fd = ::open(path, how, 0666);
	if (fd < 0)
		return nullptr;
	if (fd <= STDERR_FILENO) {
		int up = ::fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
		int err = errno;
		::close(fd);
		if (up < 0) {
			errno = err;
			return nullptr;
		}
		fd = up;
	}
	FILE *f = ::fdopen(fd, write ? "w" : "r");
	if (!f) {
		int err = errno;
		::close(fd);
		errno = err;
	}
	return f;
}

void writefail(const char *name, int err)
{
	if (!reported)
		std::fprintf(stderr, "halvorp: write error on %s: %s\n", name, std::strerror(err));
	reported = true;
	die(1);
}

void putout(FILE *f, const char *name, const char *s, std::size_t n)
{
	if (std::fwrite(s, 1, n, f) != n)
		writefail(name, errno);
}

void flushout(FILE *f, const char *name)
{
	if (std::fflush(f) != 0)
		writefail(name, errno);
	// A failure inside an earlier write that nobody checked.
	if (std::ferror(f))
		writefail(name, f == stdout && msgerr ? msgerr : EIO);
}

namespace {

// Closing a duplicate of standard output's descriptor reports what the
// close of the stream would (a file system may report a failed write only
// then) and keeps the stream usable for the next in-process run.  With no
// descriptor there, nothing was written (the flush would have failed): a
// closed standard output is no error then.
int closeerr(FILE *f)
{
	int fd = ::dup(::fileno(f));
	if (fd < 0)
		return 0;
	return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

} // namespace

void closeout(FILE *f, const char *name)
{
	flushout(f, name);
	if (f == stdout) {
		if (int err = closeerr(f))
			writefail(name, err);
		return;
	}
	if (std::fclose(f) != 0)
		writefail(name, errno);
}

void msgflush()
{
	if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !msgerr)
		msgerr = errno ? errno : EIO;
}

int endmessages(int status)
{
	try {
		msgflush();
		if (msgerr)
			writefail(stdoutname, msgerr);
		closeout(stdout, stdoutname);
	} catch (const runend &e) {
		return e.status;
	}
	return status;
}

int printerror(const halvorp::error &e)
{
	std::string line = "halvorp: " + e.text + "\n";
	std::fwrite(line.data(), 1, line.size(), stderr);
	std::fflush(stderr);
	return 1;
}

void outputreset()
{
	std::clearerr(stdout);
	msgerr = 0;
	reported = false;
}
