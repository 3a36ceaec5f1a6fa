// Options: the parts of the command line that both of its runs share (a
// topology file's, topology.cpp, and Newick's and Nexus', general.cpp):
// the table of options, --help printed from it, and the file name checks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

// The usage lines, as they have always been printed: the last two
// without their line ends.
extern const char *const usage;

constexpr int maxwidth = 10000;   // widest drawing --width takes, in columns

inline bool digit(char c)
{
	return c >= '0' && c <= '9';
}

// Each option, by its row of the table.
enum class optid {
	o, u, id, nobranch, l, name, newick, draw, width, svg, drawlabel, from, ogname, ogfile, binaryroot,
	nobinaryroot, nonclade, labels, root, dates, namecolumn, datecolumn, negrate, rate, clockfilter,
	report, residuals, rttplot, threads, keepgoing, markrooted, help, version,
};
constexpr std::size_t optcount = static_cast<std::size_t>(optid::version) + 1;

// How an option takes its value.
enum class takes {
	none,       // the word alone: -id, --newick
	value,      // "--svg FILE" or "--svg=FILE"; "-u FILE" or "-uFILE"
	numbers,    // -o: the next words that begin with a digit, the first may be attached
	attached,   // only the one value, after "=": --draw=ascii
};

// Which runs take an option; the other refuses it or has no use for it.
enum class wing {
	both,
	topology,   // the topology file's run only: -id
	general,    // the Newick run only: the rootings without an outgroup
};

struct optrow {
	optid id;
	const char *name;        // as typed: "-id", "--width"
	char letter;             // known by this letter after "-" (-list is -l), or 0
	takes value;
	const char *valuename;   // "N", "FILE"; for attached, its one value
	const char *help;        // the --help text; each "\n" starts a line under the first;
	                         // null: another name of the next row's option (-h)
	wing runs;
};

// Every option, in --help's order.
extern const std::span<const optrow> optiontable;

// Which run reads the words after -o: the topology file's takes every
// word that begins with a digit (5tree is 5), the general path's only
// whole numbers, so that 2024_trees.nw stays a file.
enum class cmdline {
	topology,
	general,
};

// What argv[i] is: row is null for a file, "-" or a dash word of no
// option; value is the attached text or the next word, null when the
// option takes none or it is missing; last is the last word it takes.
// An option's value is never read as an option.
struct optword {
	const optrow *row;
	const char *value;
	int last;
};
optword optionat(int argc, char **argv, int i, cmdline c = cmdline::topology);

// "unknown option WORD", and the options near it as "(did you mean
// --newick?)": those whose name, without its dashes, begins with the
// word's first three or more letters (before any "="), else those at
// the fewest edits from them (a letter added, dropped or changed, or two
// neighbours swapped) when that is at most two and under half the
// word's letters.
std::string unknownoption(const char *word);

// a is the long option name, alone or with "=VALUE".
bool islong(const char *a, const char *name);
// a is word exactly.
bool isword(const char *a, const char *word);

// --help's first lines, from the table: the topology file's run with
// every option, the general path's with those it takes, then -h, --help
// and --version.
std::string synopsis();

// The synopsis, then one line per option from the table.
std::string helptext();

// -h, --help and --version end the run where they stand, on either input.
void helporversion(optid id);

// A --width value: a whole number of columns, 1 to maxwidth.
bool widthof(const char *text, int &width);

// Two names of one existing file.
bool samefile(const char *a, const char *b);
// Two names of one file, or of the same file to be made.
bool sameout(const std::string &x, const std::string &y);

// What a name or a descriptor leads to, for the checks that keep an
// output off an input: the file there, or, with none there, where a
// write would make one.
struct fileid {
	bool there = false;
	dev_t dev = 0;
	ino_t ino = 0;
	mode_t mode = 0;
	off_t size = 0;
	std::string path;   // not there: where it would be made
};
fileid fileof(const std::string &name);
fileid fileat(int fd);
// One file, or the same file to be made.
bool same(const fileid &a, const fileid &b);

