// Topology file input, in the topology file's program: the line reader,
// the field scanners, the two passes over the file and the table allocators.
//
// A topology file is a first line ("4 sequences", optionally a count and a
// mode word), one name line per leaf, then one line per branch of the
// unrooted tree ("1 and 5 0.1", plus a support figure by mode).  scantopo
// reads the file from the caller's stream, checks the whole structure,
// learns the sizes and keeps the lines; readtopo reads those again into
// the run's tables and has the tree linked.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "topology/run/toporun.h"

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
bool scanlit(scanner &s, const char *lit); // a literal word such as "and"
bool strint(const char *text, int &v);     // "%d" on a whole string

// The topology file's bytes as the caller reads them: its file, a pipe,
// or a text.
struct topoin {
	// Up to n bytes into buf, as fread gives them (fewer only at the end
	// or on an error); 0 when none are left.
	virtual std::size_t read(char *buf, std::size_t n) = 0;
	// The bytes it holds when that is known (a regular file), else 0:
	// room is made for them at once.
	virtual std::size_t size() { return 0; }

protected:
	~topoin() = default;
};

// A text read as a stream.
struct textin final : topoin {
	explicit textin(std::string_view t) : text(t) {}
	std::string_view text;
	std::size_t read(char *buf, std::size_t n) override;
	std::size_t size() override { return text.size(); }
};

// A stream read in blocks, for rdline, or a text held whole.  Small
// blocks: each page of one costs more to touch than a read call costs.
constexpr std::size_t rdblock = 1 << 14;
// No valid line comes near this; a longer one is not held.
constexpr std::size_t maxline = 1 << 20;
struct lines {
	explicit lines(topoin &s) : src(&s) {}
	// Over a text held whole: what scantopo kept.
	explicit lines(std::string &text) : src(nullptr), buf(text.data()), end(text.size()) {}
	topoin *src;               // nullptr: the text is all there is
	std::unique_ptr<char[]> block;  // src's block
	char *buf = nullptr;       // the block read last (not cleared), or the text
	std::size_t at = 0;        // where the next line starts in it
	std::size_t end = 0;       // bytes in it
	std::string spill;         // a line that runs across two blocks
	std::string *kept = nullptr;   // the pre-scan: each block is copied
				       // here as read, less the blank lines
				       // that the full read skips
};

// Reads one line with its newline; CR LF reads as LF.  Returns 0 for a
// line, 1 when the stream ended first (line holds what was read), 2 for a
// blank line (spaces only, or nothing, before the newline), 3 for a line
// longer than maxline bytes (line holds its first maxline bytes; the
// reader stops there).  The span lies in the stream's own buffers, valid
// until the next read; the string form copies it.
int rdline(lines &in, std::span<char> &line);
int rdline(lines &in, std::string &line);

// Parses a name line: number field, spaces, name.  Returns 0, or -1 with
// num -1 and an empty name when the number field is not all digits.
int rdname(std::span<const char> line, int &num, std::string &name);

// Confidence-line test: needs exactly one '%'; replaces control, space and
// high bytes (and '%' itself) by spaces.  Ends the run otherwise.
void chkconf(std::span<char> line);

// Pre-scan: reads the stream once, from its start (past a UTF-8 byte-order mark)
// as far as the structure goes; sets nseq, maxnamelen, bstflg, ntietree.
// Ends the run on any structural fault.  Returns the lines that the full
// read takes, as read (blank lines it skips left out).
std::string scantopo(toporun &r, topoin &in);

// Makes the run's tables, sized from noutgroup, nseq and maxnamelen, in
// their fixed order.
void maketables(toporun &r);

// Full read over what the pre-scan returned (changed in place): fills
// seqname, brlen, brsup; sets bstflg, ntietree, nboot; links the tree
// through buildtree.  The tables must exist.
void readtopo(toporun &r, std::string &text);

imat imatrix(long long rows);
cmat cmatrix(long long rows, long long len);
