// Definitions of the process-wide state; see common.h.
#include "common/common.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstring>

int nobrflg;
int idnflg;
int nameflg;
int lowlimit;
int newickflg;
FILE *outfp = stdout;
const char *outname = "standard output";
FILE *topofp;
const char *toponame;

int nseq;
int bstflg;
int ntietree;
int nboot;
int maxnamelen = -1;

int noutgroup;
std::vector<int> outgroup;

std::vector<double> brlen;
std::vector<int> brsup;
std::vector<node> nodes;
cmat seqname;
cmat cladebits;
std::vector<node *> cladenode;
int nclade;

double maxdist;
node *srcleaf;
node *farsrc;
node *farleaf;
int midfound;
node *midnode;
node *midnbr;

node *roota;
node *rootb;

int column;
int npending;
int nopen;
std::string piece;

namespace {

constexpr const char *stdoutname = "standard output";
int msgerr;                    // errno of the first failed message write
bool reported;                 // a write error line is out

} // namespace

void die(int status)
{
	throw runend{status};
}

void fail(const char *format, ...)
{
	std::va_list args;
	va_start(args, format);
	std::vprintf(format, args);
	va_end(args);
	die(1);
}

void nomem(const std::string &line)
{
	fail("memory allocation error\n%s", line.c_str());
}

void reset()
{
	if (outfp && outfp != stdout)
		std::fclose(outfp);
	if (topofp)
		std::fclose(topofp);
	nobrflg = idnflg = nameflg = lowlimit = newickflg = 0;
	outfp = stdout;
	outname = stdoutname;
	topofp = nullptr;
	toponame = nullptr;
	std::clearerr(stdout);
	msgerr = 0;
	reported = false;
	nseq = bstflg = ntietree = nboot = 0;
	maxnamelen = -1;
	noutgroup = 0;
	outgroup.clear();
	brlen.clear();
	brsup.clear();
	nodes.clear();
	seqname.clear();
	cladebits.clear();
	cladenode.clear();
	nclade = 0;
	maxdist = 0.0;
	srcleaf = farsrc = farleaf = midnode = midnbr = nullptr;
	midfound = 0;
	roota = rootb = nullptr;
	column = npending = nopen = 0;
	piece.clear();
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
void complain(const std::string &msg)
{
	std::string line = "halvorp: " + msg + "\n";
	std::fwrite(line.data(), 1, line.size(), stderr);
	std::fflush(stderr);
	die(1);
}

void hugepages(void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
	// From the first whole page in the block.
	auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
	auto b = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
	auto e = reinterpret_cast<std::uintptr_t>(p) + bytes;
	if (e > b)
		::madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE);
#else
	(void)p;
	(void)bytes;
#endif
}
