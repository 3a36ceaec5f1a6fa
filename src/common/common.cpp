// Definitions of the process-wide state; see common.h.
#include "common/common.h"

int nobrflg;
int idnflg;
int nameflg;
int lowlimit;
int newickflg;
FILE *outfp = stdout;
FILE *topofp;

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

node *roota;
node *rootb;

int column;
int npending;
int nopen;

void die(int status)
{
	throw runend{status};
}

void nomem(const std::string &line)
{
	std::printf("memory allocation error\n%s", line.c_str());
	die(1);
}

void reset()
{
	if (outfp && outfp != stdout)
		std::fclose(outfp);
	if (topofp)
		std::fclose(topofp);
	nobrflg = idnflg = nameflg = lowlimit = newickflg = 0;
	outfp = stdout;
	topofp = nullptr;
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
	roota = rootb = nullptr;
	column = npending = nopen = 0;
}
