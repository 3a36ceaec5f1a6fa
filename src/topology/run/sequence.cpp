// The topology file's run from the kept text to the written tree, step by
// step as the program has always taken them: tables, full read, outgroup,
// summary, root branch, tree.  Linear in the file beyond what the steps
// cost (the clade search is O(nseq^2/8)).
#include "topology/run/sequence.h"

#include <string>

#include "formats/topology/toporead.h"
#include "formats/topology/topowrite.h"
#include "rooting/names.h"

void summary(const toporun &r)
{
	r.out.summary(printed("topology file %s: nseq=%d bstflg=%d idnflg=%d\n",
			      r.toponame.c_str(), r.nseq, r.bstflg, r.idnflg));
	if (r.bstflg == 1)
		r.out.summary(printed("%d bootstrapping: low limit =%d\n", r.nboot, r.lowlimit));
	if (r.bstflg == 4)
		r.out.summary(printed("ntietree=%d\n", r.ntietree));
	if (r.noutgroup > 0) {
		std::string line = "outgroup:";
		for (int i = 0; i < r.noutgroup; i++) {
			int x = r.outgroup[static_cast<std::size_t>(i)];
			line += "  " + std::to_string(x) + " " + r.leafname(x);
		}
		line += "\n";
		r.out.summary(line);
	}
}

std::optional<halves> roottopo(toporun &r, std::string &text, const toporequest &q)
{
	if (q.names)
		r.noutgroup = static_cast<int>(q.names->size());
	maketables(r);
	readtopo(r, text);
	if (q.names)
		findoutgroup(r, *q.names);
	else
		storeoutgroup(r, q.numbers);
	checkoutgroup(r);
	summary(r);
	chooseroot(r);
	// --binary-root: one split of the root branch, written and drawn.
	std::optional<halves> split;
	if (q.binary)
		split = rootsplit(r);
	if (q.text) {
		if (q.mark)
			r.out.tree("[&R] ");
		if (split)
			writebinary(r, *split);
		else
			writetree(r);
	}
	return split;
}
