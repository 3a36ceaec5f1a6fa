// Definitions of the process-wide state; see common.h.
#include "common/common.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdarg>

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

void fail(const char *format, ...)
{
	std::va_list args;
	va_start(args, format);
	std::vfprintf(msgfp(), format, args);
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
	outname = "standard output";
	topofp = nullptr;
	toponame = nullptr;
	outputreset();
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

void hugepages(void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
	// A short block shares its pages with others (a string's own bytes,
	// the stack): only a block of two huge pages or more is asked for.
	if (bytes < 2 * hugepage)
		return;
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
