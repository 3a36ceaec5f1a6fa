// argv as the command line's words, in one pass over the table of
// options: which option each word is, its value and the words it takes,
// by the general path's rule and by the topology file's (they differ
// only in how many words after -o are its numbers).  What the path's
// choice needs is read from them, and the general path's request.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"

struct argword {
	const optrow *row;     // null: a file, "-" or a dash word of no option
	const char *value;     // as optionat gives it
	int at;                // the word's index in argv
	int last;              // the last word it takes, by the general path's rule
	int toplast;           // and by the topology file's (-o's numbers)
};

struct cmdwords {
	int argc;
	char **argv;
	std::vector<argword> words;   // each option and each other word, in order
	const char *text(const argword &w) const { return argv[w.at]; }
};

cmdwords readwords(int argc, char **argv);

// Calls f for each word as the rule of one path takes them: by the
// topology file's, the words that its -o takes beyond the general path's
// are numbers, not words of their own.  An f that returns false stops
// the reading there.
template <class F>
void eachword(const cmdwords &c, bool topology, F f)
{
	int taken = 0;   // the last word an option took
	for (const argword &w : c.words) {
		if (w.at <= taken)
			continue;
		if constexpr (std::is_same_v<decltype(f(w)), bool>) {
			if (!f(w))
				return;
		} else {
			f(w);
		}
		taken = topology ? w.toplast : w.last;
	}
}

// A word of two dashes and a name that is no option ends the run, on
// either path, before anything is read or written; "--" alone is no such
// word.
void refuselong(const cmdwords &c);

// The path the input's format (or --from) chooses, the input looked at
// into in; a compressed input, and a format that --from contradicts, end
// the run.
informat choosepath(const cmdwords &c, sniffed &in);
