// Strict Newick writer of a rooted general tree, and the checked output
// it writes to (standard output, or a -u file replaced only when whole).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/tree/gtree.h"

// What the writer leaves out or changes.
struct wopts {
	bool nobranch = false;     // no lengths, no branch labels
	bool name = false;         // leaf names shortened
	bool low = false;          // numeric branch labels below lowlimit left out
	double lowlimit = 0;
	bool verbatim = true;      // copy an untouched subtree's text at once
	                           // where that gives the same bytes
	bool binary = false;       // --binary-root: a root node of two children
};

// Whether the branch label raw (its text as in the input) is written:
// none under nobranch, and under -l a label that reads as a number below
// the limit is left out; any other label is written.
inline bool labelshown(std::string_view raw, const wopts &o)
{
	double x;
	return !o.nobranch && !raw.empty() &&
	       !(o.low && readlength(unquote(raw), x) && x < o.lowlimit);
}

// Buffered, checked output (common's putout and its kin: a failure ends
// the run with "halvorp: write error on NAME: REASON").  With a file, the text goes to a new file
// beside it, which replaces it at commit(); a destroyed nwkout that was
// not committed removes that new file, leaving the old one as it was.
class nwkout {
public:
	explicit nwkout(const std::string &file);   // empty: standard output
	~nwkout();
	nwkout(const nwkout &) = delete;
	nwkout &operator=(const nwkout &) = delete;

	void put(std::string_view s)
	{
		if (s.size() > buf_.size() - n_) {
			drain(s);
		} else if (s.size() <= 16) {
			// Most pieces are short: no call for them.
			char *d = buf_.data() + n_;
			for (std::size_t i = 0; i < s.size(); i++)
				d[i] = s[i];
			n_ += s.size();
		} else {
			s.copy(buf_.data() + n_, s.size());
			n_ += s.size();
		}
	}
	void put(char c)
	{
		if (n_ == buf_.size())
			drain({});
		buf_[n_++] = c;
	}
	// Copies the bytes of class nplain from p on; returns where they end.
	const char *putrun(const char *p)
	{
		for (;;) {
			char *d = buf_.data() + n_;
			std::size_t room = buf_.size() - n_, k = 0;
			while (k < room && bytekind(p[k]) == nplain) {
				d[k] = p[k];
				k++;
			}
			n_ += k;
			p += k;
			if (k < room)
				return p;
			drain({});
		}
	}
	// After each tree: standard output gets it at once.
	void endtree();
	// Writes everything out and puts the file in place.
	void commit();

private:
	std::FILE *f_ = nullptr;
	std::string file_, tmp_;   // the -u file and the new one beside it
	std::string dest_;         // the file replaced: -u's, or its link's target
	std::vector<char, uninit<char>> buf_;
	std::size_t n_ = 0;
	bool committed_ = false;

	void drain(std::string_view more);
};

// Writes r as one line: "(" roota's subtree, rootb's other subtrees ")"
// the tree's name ";\n".  Every label, length and comment is the text of
// the input; a stackless walk, linear.  With o.binary: "(" roota's subtree
// ",(" rootb's other subtrees ")" the root branch's label, each half of
// its length ")" and the rest as above.
void writetree(const rtree &r, const wopts &o, nwkout &out);

// r as the drawing takes it, with what writetree writes under o: the same
// members in the same order, the lengths (none under nobranch) and the
// branch labels it shows, names shortened under -name; the top stands for
// rootb and roota's side is the outside.  An iterative walk, linear.
drawtree drawnewick(const rtree &r, const wopts &o);
