// Topology file input: the line reader, the field scanners, the two passes
// over the file and the table allocators.
//
// A topology file is a first line ("4 sequences", optionally a count and a
// mode word), one name line per leaf, then one line per branch of the
// unrooted tree ("1 and 5 0.1", plus a support figure by mode).  scantopo
// checks the whole structure and learns the sizes; readtopo reads it again
// into the tables and has the tree linked.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/common.h"

// Field scanner over one line, as a "%d"/"%s"/"%f" scan sees it: the text
// is a C string, ending at the line's first NUL byte.  Every scan first
// passes white space.
struct scanner {
	const char *p;
};
// A line from rdline, ending in its newline (or, after chkconf, a space)
// as every line that is scanned does: that last byte, white space to
// every scan, becomes the terminating NUL.
scanner scanof(std::span<char> line);
scanner scanof(const std::string &line);
bool scanint(scanner &s, int &v);          // "%d", saturating at the int range
bool scanfloat(scanner &s, float &v);      // "%f", as strtof reads it
bool scanword(scanner &s, std::string &w); // "%s", of any length
bool floatahead(scanner s);                // scanfloat would convert: the
                                           // pre-scan needs no value
bool scanlit(scanner &s, const char *lit); // a literal word such as "and"
bool strint(const char *text, int &v);     // "%d" on a whole string

// A stream read in blocks, for rdline.  Small blocks: each page of one
// costs more to touch than a read call costs.
constexpr std::size_t rdblock = 1 << 14;
struct lines {
	explicit lines(FILE *f) : fp(f) {}
	FILE *fp;
	std::unique_ptr<char[]> buf;  // the block read last, not cleared
	std::size_t at = 0;        // where the next line starts in it
	std::size_t end = 0;       // bytes in it
	std::string spill;         // a line that runs across two blocks
};

// Reads one line with its newline; CR LF reads as LF.  Returns 0 for a
// line, 1 when the stream ended first (line holds what was read), 2 for a
// blank line (spaces only, or nothing, before the newline).  The span
// lies in the stream's own buffers, valid until the next read; the string
// form copies it.
int rdline(lines &in, std::span<char> &line);
int rdline(lines &in, std::string &line);

// Parses a name line: number field, spaces, name.  Returns 0, or -1 with
// num -1 and an empty name when the number field is not all digits.
int rdname(std::span<const char> line, int &num, std::string &name);

// Confidence-line test: needs exactly one '%'; replaces control, space and
// high bytes (and '%' itself) by spaces.  Ends the run otherwise.
void chkconf(std::span<char> line);

// Pre-scan: sets nseq, maxnamelen, bstflg, ntietree.  Ends the run on
// any structural fault.
void scantopo(FILE *fp);

// Full read: fills seqname, brlen, brsup; sets bstflg, ntietree, nboot;
// links the tree through buildtree.  The tables must exist.
void readtopo(FILE *fp);

imat imatrix(long long rows);
cmat cmatrix(long long rows, long long len);
