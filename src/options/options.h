// Options: the parts of the command line that both runs share (the
// topology file's, driver/, and the general path's, general/run/).
#pragma once

#include <string>

// The usage lines, as they have always been printed: the last two
// without their line ends.
extern const char *const usage;

constexpr int maxwidth = 10000;   // widest drawing --width takes, in columns

inline bool digit(char c)
{
	return c >= '0' && c <= '9';
}

// a is the long option name, alone or with "=VALUE".
bool islong(const char *a, const char *name);
// a is word exactly.
bool isword(const char *a, const char *word);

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
