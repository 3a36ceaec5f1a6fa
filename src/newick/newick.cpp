// Newick writer.
//
// One depth-first walk over the rooted tree, re-orienting each node toward
// its parent on entry; each node writes one piece (leaf) or one closing
// piece (internal).  Linear in nseq.  column counts by fixed amounts per
// piece, which run one ahead of the text for some closings: line breaks
// fall where those counts put them.
//
// The strict form (--newick) walks the same way but writes its own pieces:
// a ":" before every length, labels quoted where readers need it, and no
// line breaks, since its pieces leave column at 0.
#include "newick/newick.h"

#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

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

// Strict pieces: the same members and numbers as the legacy pieces, with
// the same precedence of -id over -nobranch over support values.
bool strictlengths()
{
	return !nobrflg || idnflg;
}

void strictleaf(const node *n, place at)
{
	bool comma = at != secondchild;
	std::string piece;
	if (comma) {
		piece.assign(static_cast<std::size_t>(npending), '(');
		nopen += npending;
	}
	piece += newicklabel(nameflg ? shortname(leafname(n->id)) : leafname(n->id));
	if (strictlengths()) {
		piece += ':';
		piece += newicklen(*n->blen[0]);
	}
	if (comma)
		piece += ',';
	std::fputs(piece.c_str(), outfp);
}

void strictclose(const node *n, place at)
{
	nopen--;
	std::string piece = ")";
	int sup = *n->supp[0];
	if (idnflg)
		piece += std::to_string(n->id);
	else if (!nobrflg && bstflg && sup >= lowlimit)
		piece += std::to_string(sup);
	if (strictlengths()) {
		piece += ':';
		piece += newicklen(*n->blen[0]);
	}
	if (at != secondchild)
		piece += ',';
	std::fputs(piece.c_str(), outfp);
}

void leafpiece(const node *n, place at)
{
	if (newickflg)
		return strictleaf(n, at);
	int p = npending;
	bool comma = at != secondchild;
	if (comma)
		for (int i = 0; i < p; i++)
			std::fputc('(', outfp);
	nopen += comma ? p : 0;
	std::string label = nameflg ? shortname(leafname(n->id)) : leafname(n->id);
	std::fflush(stdout);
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
	if (newickflg)
		return strictclose(n, at);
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

// Bare only what both common tokenisers take as one plain word: printable
// ASCII without blanks, the Newick punctuation, braces, "=", '"' and "\\";
// an underscore is quoted too, since strict readers read it as a blank.
std::string newicklabel(const std::string &label)
{
	bool bare = true;
	for (unsigned char c : label)
		if (c <= ' ' || c >= 127 || std::strchr("()[]':;,{}=\"\\_", c))
			bare = false;
	if (bare)
		return label;
	std::string q = "'";
	for (char c : label) {
		q += c;
		if (c == '\'')
			q += '\'';
	}
	q += '\'';
	return q;
}

// Lengths hold single precision (read as float, kept as double), so the
// float's shortest round trip is exact; to_chars picks fixed or exponent
// form, whichever is shorter, and both read as numbers.
std::string newicklen(double len)
{
	char buf[64];
	auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(len));
	return std::string(buf, r.ptr);
}
