// The command line's one walk over argv (a scan of the table per word:
// it has three dozen rows), and what the choice of path reads from it:
// an unknown long option, --from, --help, and the input to look at.
#include "cli/words.h"

#include <unistd.h>

#include <string>

namespace {

// The value of the last --from (or --from=FMT); empty when none.
std::string inputformat(const cmdwords &c)
{
	std::string f;
	eachword(c, true, [&](const argword &w) {
		if (!w.row || w.row->id != optid::from)
			return;
		if (!w.value)
			complain("option --from needs a value");
		f = w.value;
	});
	if (!f.empty())
		halvorp::inputof(f);
	return f;
}

// The last file word by a path's rule, or null.
const char *lastfile(const cmdwords &c, bool topology)
{
	const char *file = nullptr;
	eachword(c, topology, [&](const argword &w) {
		if (!w.row && c.text(w)[0] != '-')
			file = c.text(w);
	});
	return file;
}

// The input both command lines would read: the last file (as the
// topology file's takes its words), else standard input (nullptr).
// Where that finds no file but the general path would (a word after -o
// that begins with a digit and is no number), that file is looked at
// first, and chosen when it is Newick or Nexus.  Standard input is looked
// at only when "-" names it or it is no terminal, where nothing would
// come.
sniffed sniffinput(const cmdwords &c)
{
	if (const char *f = lastfile(c, true))
		return sniff(f);
	if (const char *f = lastfile(c, false)) {
		sniffed s = sniff(f);
		if (s.what == informat::newick || s.what == informat::nexus)
			return s;
	}
	bool dash = false;   // "-u -" names no input
	eachword(c, true, [&](const argword &w) { dash = dash || isword(c.text(w), "-"); });
	if (dash || !::isatty(0))
		return sniff(nullptr);
	sniffed none;
	none.name = "-";
	return none;
}

} // namespace

cmdwords readwords(int argc, char **argv)
{
	cmdwords c{argc, argv, {}};
	for (int i = 1; i < argc; i++) {
		optword o = optionat(argc, argv, i, cmdline::general);
		argword w{o.row, o.value, i, o.last, o.last};
		// The topology file's -o takes every word that begins with a
		// digit, the general path's whole numbers only.
		if (o.row && o.row->value == takes::numbers)
			while (w.toplast + 1 < argc && digit(argv[w.toplast + 1][0]))
				w.toplast++;
		c.words.push_back(w);
		i = o.last;
	}
	return c;
}

void refuselong(const cmdwords &c)
{
	eachword(c, true, [&](const argword &w) {
		const char *a = c.text(w);
		if (!w.row && a[0] == '-' && a[1] == '-' && a[2])
			complain(unknownoption(a));
	});
}

informat choosepath(const cmdwords &c, sniffed &in)
{
	std::string from = inputformat(c);
	if (from == "topology")
		return informat::topology;
	// --help and --version are had on any path; not as an option's value.
	bool ends = false;
	eachword(c, true, [&](const argword &w) {
		ends = ends || (w.row && (w.row->id == optid::help || w.row->id == optid::version));
	});
	if (ends)
		return from.empty() ? informat::topology : informat::newick;
	in = sniffinput(c);
	const std::string &n = in.name;
	if (in.what == informat::gzip)
		complain(n + ": compressed input; decompress it first (zcat " +
			 (in.path ? n : std::string("FILE")) + " | halvorp -)");
	if (from == "newick" && in.what == informat::nexus)
		complain(n + ": this is a Nexus file (it starts with #NEXUS), not Newick: "
			     "leave out --from newick, or give --from nexus");
	if (from == "nexus" && in.what == informat::newick)
		complain(n + ": this is a Newick file, not Nexus (it does not start with #NEXUS): "
			     "leave out --from nexus, or give --from newick");
	if (from == "nexus" && in.what != informat::nexus)
		complain(n + ": not a Nexus file: it does not start with #NEXUS");
	if (from == "newick")
		return informat::newick;
	return in.what;
}
