// Newick writer.
//
// One depth-first walk over the rooted tree, re-orienting each node toward
// its parent on entry; each node writes one piece (leaf) or one closing
// piece (internal).  Linear in nseq, and the text stays in the stream's
// buffer: stdout is flushed once, when the walk starts.  column counts by fixed amounts per
// piece, which run one ahead of the text for some closings: line breaks
// fall where those counts put them.
#include "newick/newick.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "tree/tree.h"

namespace {

enum place { top, firstchild, secondchild };

place placeof(const node *n, const node *from)
{
	if (n == roota)
		return top;
	return from->nbr[1] == n ? firstchild : secondchild;
}

int width(const char *fmt, double v)
{
	return std::snprintf(nullptr, 0, fmt, v);
}

int width(int v)
{
	return std::snprintf(nullptr, 0, "%d", v);
}

void breakline()
{
	if (column >= 60) {
		std::fputs("\n", outfp);
		column = 0;
	}
}

void leafpiece(const node *n, place at)
{
	int p = npending;
	bool comma = at != secondchild;
	if (comma)
		for (int i = 0; i < p; i++)
			std::fputc('(', outfp);
	nopen += comma ? p : 0;
	std::string label = nameflg ? shortname(leafname(n->id)) : leafname(n->id);
	column += static_cast<int>(label.size()) + (comma ? p : 0);
	double len = *n->blen[0];
	if (!nobrflg || idnflg) {
		std::fprintf(outfp, comma ? "%s:%f," : "%s:%f", label.c_str(), len);
		column += width("%f", len) + (comma ? 2 : 1);
	} else {
		std::fprintf(outfp, comma ? "%s," : "%s", label.c_str());
		column += comma ? 1 : 0;
	}
	breakline();
}

// The amounts are those column has always counted; several run one ahead
// of the text written.
void closepiece(const node *n, place at)
{
	bool comma = at != secondchild;
	double len = *n->blen[0];
	int f = width("%f", len);
	int sup = *n->supp[0];
	nopen--;
	if (idnflg) {
		std::fprintf(outfp, comma ? ")%d:%f," : ")%d:%f", n->id, len);
		column += width(n->id) + f + (comma ? 4 : 3);
	} else if (nobrflg) {
		std::fputs(comma ? ")," : ")", outfp);
		column += 2;
	} else if (bstflg && sup >= lowlimit) {
		std::fprintf(outfp, comma ? ")%d:%f," : ")%d:%f", sup, len);
		column += width(sup) + f + (comma ? 4 : 3);
	} else {
		std::fprintf(outfp, comma ? ")%f," : ")%f", len);
		column += f + (comma ? (bstflg ? 3 : 2) : 1);
	}
}

} // namespace

void writenode(node *n, node *from)
{
	int flg = orient(n, from);
	if (!oriented(flg)) {
		std::printf("flg =%d\n", flg);
		die(1);
	}
	assert(n->nbr[0] == from);
	// Nothing but the tree reaches stdout or outfp from here on, so one
	// flush of the messages before it keeps every stream's byte order
	// (also when outfp is another stream on the same file).
	if (n == roota)
		std::fflush(stdout);
	if (n->nbr[1] && n->nbr[2])
		npending++;
	place at = placeof(n, from);
	if (isleaf(n))
		leafpiece(n, at);
	if (n->nbr[1])
		writenode(n->nbr[1], n);
	if (!n->nbr[2])
		return;
	npending = 0;
	writenode(n->nbr[2], n);
	closepiece(n, at);
	breakline();
}

std::string shortname(const char *name)
{
	const char *last = std::strrchr(name, '_');
	if (!last || last - name < namepre)
		return name;
	return std::string(name + namepre, last);
}
