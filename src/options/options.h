// Options: the parts of the command line that both runs share (the
// topology file's, driver/, and the general path's, general/run/): the
// table of options, --help printed from it, and the file name checks.
#pragma once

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
	o, u, id, nobranch, l, name, newick, draw, width, svg, from, ogname, ogfile, binaryroot,
	nonclade, help, version,
};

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
};

struct optrow {
	optid id;
	const char *name;        // as typed: "-id", "--width"
	char letter;             // known by this letter after "-" (-list is -l), or 0
	takes value;
	const char *valuename;   // "N", "FILE"; for attached, its one value
	const char *help;        // the --help text; each "\n" starts a line under the first
	wing runs;
};

// Every option, in --help's order.
extern const std::span<const optrow> optiontable;

// What argv[i] is: row is null for a file, "-" or a dash word of no
// option; value is the attached text or the next word, null when the
// option takes none or it is missing; last is the last word it takes.
// An option's value is never read as an option.
struct optword {
	const optrow *row;
	const char *value;
	int last;
};
optword optionat(int argc, char **argv, int i);

// a is the long option name, alone or with "=VALUE".
bool islong(const char *a, const char *name);
// a is word exactly.
bool isword(const char *a, const char *word);

// The usage lines, then one line per option from the table.
std::string helptext();

// --help and --version end the run where they stand, on either input.
void helporversion(const char *a);

// A --width value: a whole number of columns, 1 to maxwidth.
bool widthof(const char *text, int &width);

// Two names of one existing file.
bool samefile(const char *a, const char *b);
// Two names of one file, or of the same file to be made.
bool sameout(const std::string &x, const std::string &y);

// The value of the last --from (or --from=FMT); empty when none.
std::string inputformat(int argc, char **argv);
