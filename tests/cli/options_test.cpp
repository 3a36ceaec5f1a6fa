// The table of options against what describes it: the manual page's
// SYNOPSIS and OPTIONS list exactly its options, and the bash completion
// (written by hand) offers them, file names after the ones whose value is
// a file and no file names after the others.  Also the rule the table
// gives both command lines: a long option's value follows it or an "=",
// and a value is never read as an option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/files.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

const fs::path source = HALVORP_SOURCE;

using words = std::set<std::string>;

// Every word the table accepts as an option: --draw=ascii too.
words tablewords()
{
	words w;
	for (const optrow &o : optiontable) {
		w.insert(o.name);
		if (o.value == takes::attached)
			w.insert(std::string(o.name) + "=" + o.valuename);
	}
	return w;
}

// A roff line with its escapes for a dash and a font dropped.
std::string plain(std::string s)
{
	std::string out;
	for (std::size_t i = 0; i < s.size(); i++) {
		if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '-') {
			out += '-';
			i++;
		} else if (s[i] == '\\' && i + 2 < s.size() && s[i + 1] == 'f') {
			i += 2;
		} else {
			out += s[i];
		}
	}
	return out;
}

// The option words of a roff line: "-" or "--", a letter, then letters,
// dashes and an "=value".
words optionwords(const std::string &line)
{
	words w;
	std::string s = plain(line);
	if (s.rfind(".", 0) == 0) {
		std::size_t sp = s.find(' ');
		s = sp == std::string::npos ? "" : s.substr(sp);   // no macro name
	}
	for (char &c : s)
		if (c == '[' || c == ']' || c == '|' || c == '"' || c == ',')
			c = ' ';
	std::istringstream in(s);
	for (std::string t; in >> t;) {
		std::size_t d = t.find_first_not_of('-');
		if (d == 0 || d > 2 || d == std::string::npos || t[d] < 'a' || t[d] > 'z')
			continue;
		while (!t.empty() && (t.back() == '.' || t.back() == ')' || t.back() == ';'))
			t.pop_back();
		w.insert(t);
	}
	return w;
}

// The lines of the manual's section NAME, up to the next .SH.
std::vector<std::string> section(const std::string &name)
{
	std::istringstream in(readfile(source / "halvorp.1"));
	std::vector<std::string> lines;
	bool inside = false;
	for (std::string line; std::getline(in, line);) {
		if (line.rfind(".SH", 0) == 0)
			inside = line == ".SH " + name;
		else if (inside)
			lines.push_back(line);
	}
	return lines;
}

const optrow &row(const std::string &name)
{
	auto r = std::find_if(optiontable.begin(), optiontable.end(),
			      [&](const optrow &o) { return name == o.name; });
	if (r == optiontable.end())
		throw std::runtime_error("no option " + name);
	return *r;
}

// What each form of the synopsis must name: the topology file's run and
// the general path's the options each takes, the last -h, --help and
// --version.
struct forms {
	words topology, general, ending;
};
forms wanted()
{
	forms f;
	for (const optrow &o : optiontable) {
		words mine;
		mine.insert(o.name);
		if (o.value == takes::attached)
			mine.insert(std::string(o.name) + "=" + o.valuename);
		bool ends = o.id == optid::help || o.id == optid::version;
		if (ends)
			f.ending.insert(mine.begin(), mine.end());
		if (!ends && o.runs != wing::general)
			f.topology.insert(mine.begin(), mine.end());
		if (!ends && o.runs != wing::topology)
			f.general.insert(mine.begin(), mine.end());
	}
	return f;
}

// Each "[" closed by a "]" after it.
bool balanced(const std::string &text)
{
	int open = 0;
	for (char c : text) {
		open += c == '[' ? 1 : c == ']' ? -1 : 0;
		if (open < 0)
			return false;
	}
	return open == 0;
}

// The forms of a synopsis, in order, against the table.
void checkforms(const std::vector<std::string> &text, const std::string &where)
{
	ASSERT_EQ(3u, text.size()) << where;
	forms f = wanted();
	const words *want[] = {&f.topology, &f.general, &f.ending};
	for (std::size_t k = 0; k < 3; k++) {
		EXPECT_EQ(*want[k], optionwords(text[k])) << where << ", form " << k + 1;
		EXPECT_TRUE(balanced(text[k])) << where << ": " << text[k];
	}
}

TEST(manual, synopsisListsTheTable)
{
	std::vector<std::string> lines = section("SYNOPSIS");
	ASSERT_FALSE(lines.empty());
	std::vector<std::string> text(1);   // one per ".br"-separated form
	for (const std::string &l : lines) {
		if (l == ".PP")
			break;
		if (l == ".br")
			text.emplace_back();
		else {
			// a line's text without its macro name
			std::size_t sp = l.rfind(".", 0) == 0 ? l.find(' ') : std::string::npos;
			std::string t = l.rfind(".", 0) != 0 ? l : sp == std::string::npos ? "" : l.substr(sp);
			text.back().append(" ").append(plain(t));
		}
	}
	checkforms(text, "SYNOPSIS");
}

TEST(help, firstLinesShowBothRuns)
{
	// The forms, each continued on lines that begin with blanks.
	std::istringstream in(helptext());
	std::vector<std::string> text;
	for (std::string l; std::getline(in, l);) {
		if (l.rfind("usage: halvorp ", 0) == 0 || l.rfind("       halvorp ", 0) == 0)
			text.push_back(l);
		else if (!text.empty() && l.rfind("     ", 0) == 0 && l.find("halvorp") == std::string::npos)
			text.back() += l;
		else
			break;
	}
	checkforms(text, "--help");
	EXPECT_EQ(0u, text[0].find("usage: halvorp topologyfile ")) << text[0];
}

TEST(manual, optionsHaveAnEntryForEachRow)
{
	std::vector<std::string> lines = section("OPTIONS");
	ASSERT_FALSE(lines.empty());
	words all;
	for (std::size_t i = 0; i + 1 < lines.size(); i++) {
		if (lines[i] != ".TP")
			continue;
		const std::string &tag = lines[i + 1];
		words w = optionwords(tag);
		ASSERT_FALSE(w.empty()) << tag;
		all.insert(w.begin(), w.end());
		// A value in italics after the option where the table has one.
		const optrow &o = row(*w.begin());
		bool hasvalue = o.value == takes::value || o.value == takes::numbers;
		EXPECT_EQ(hasvalue, tag.rfind(".BI ", 0) == 0) << tag;
	}
	EXPECT_EQ(tablewords(), all);
}

// What the completion offers for the words of a command line, the last
// being the one completed, in a directory that holds tree.txt.
words complete(const std::vector<std::string> &line)
{
	tempdir dir;
	fs::create_directory(dir.path / "work");
	writefile(dir.path / "work" / "tree.txt", "");
	std::string script = "cd work || exit 1\n. '" + (source / "completion" / "halvorp").string() +
			     "'\nCOMP_WORDS=(halvorp";
	for (const std::string &w : line)
		script += " '" + w + "'";
	script += ")\nCOMP_CWORD=" + std::to_string(line.size()) +
		  "\n_halvorp\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
	writefile(dir.path / "c.sh", script);
	std::istringstream out(runshell(dir.path, "bash c.sh"));
	words w;
	for (std::string l; std::getline(out, l);)
		if (!l.empty())
			w.insert(l);
	return w;
}

class completion : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The shell's own answer: no output goes to a device by name.
		if (!runshell(fs::temp_directory_path(), "command -v bash").empty())
			return;
		SKIP_OR_FAIL("bash not found (apt-get install bash)");
	}
};

TEST_F(completion, offersEveryOption)
{
	EXPECT_EQ(tablewords(), complete({"-"}));
	EXPECT_EQ(words({"tree.txt"}), complete({"tr"}));
}

TEST_F(completion, offersFilesForFileValuesOnly)
{
	for (const optrow &o : optiontable) {
		if (o.value != takes::value)
			continue;
		bool file = std::string(o.valuename) == "FILE";
		words after = complete({o.name, ""});
		EXPECT_EQ(file, after.count("tree.txt") == 1) << o.name;
		// bash splits "--name=" at the "=".
		if (!o.letter) {
			EXPECT_EQ(after, complete({o.name, "=", ""})) << o.name;
		}
	}
}

TEST_F(completion, offersFormatsTheProgramTakes)
{
	words formats = complete({"--from", ""});
	EXPECT_FALSE(formats.empty());
	tempdir dir;
	for (const std::string &f : formats)
		EXPECT_EQ(0, runprog(dir.path, {"--from", f, "--version"}).status) << f;
}

// argv for optionat, "halvorp" first.
struct args {
	std::vector<std::string> text;
	std::vector<char *> argv;
	explicit args(std::vector<std::string> w) : text(std::move(w))
	{
		text.insert(text.begin(), "halvorp");
		for (std::string &s : text)
			argv.push_back(s.data());
	}
	int argc() const { return static_cast<int>(argv.size()); }
};

TEST(optionat, longValueAfterBlankOrEquals)
{
	for (const optrow &o : optiontable) {
		if (o.value != takes::value || o.letter)
			continue;
		args apart({o.name, "x"}), joined({std::string(o.name) + "=x"});
		optword a = optionat(apart.argc(), apart.argv.data(), 1);
		optword j = optionat(joined.argc(), joined.argv.data(), 1);
		EXPECT_EQ(&o, a.row) << o.name;
		EXPECT_EQ(&o, j.row) << o.name;
		EXPECT_STREQ("x", a.value) << o.name;
		EXPECT_STREQ("x", j.value) << o.name;
		EXPECT_EQ(2, a.last) << o.name;
		EXPECT_EQ(1, j.last) << o.name;
	}
}

TEST(optionat, valueIsNeverAnOption)
{
	for (const optrow &o : optiontable) {
		if (o.value != takes::value)
			continue;
		for (const std::string &w : tablewords()) {
			args a({o.name, w, "tree.txt"});
			optword r = optionat(a.argc(), a.argv.data(), 1);
			EXPECT_EQ(&o, r.row) << o.name << " " << w;
			EXPECT_EQ(w, r.value ? r.value : "") << o.name << " " << w;
			EXPECT_EQ(2, r.last) << o.name << " " << w;
		}
	}
}

// The options suggested for a word that is none: by their first letters,
// else by the fewest edits, at most two and under half the word's letters.
TEST(unknownoption, suggestsTheNearOptions)
{
	const struct {
		const char *word, *said;
	} cases[] = {
		{"--nwick", "--newick"},                       // a letter dropped
		{"--neewick", "--newick"},                     // added
		{"--nawick", "--newick"},                      // changed
		{"--darw", "--draw"},                          // two neighbours swapped
		{"--Width", "--width"},                        // a capital
		{"--outgrup=E. coli", "--outgroup"},           // the value is no part of it
		{"--nobranch", "-nobranch"},                   // dashes are no letters
		{"--o", "-o"},
		{"--vers", "--version"},                       // the first letters
		{"--out", "--outgroup or --outgroup-file"},    // of two options
		{"--otgrop", "--outgroup"},                    // two edits of six letters
		{"--nwik", ""},                                // two edits of four letters are half
		{"--nik", ""},                                 // three edits
		{"--wd", ""},                                  // one edit of two letters is half
		{"--ne", ""},                                  // two first letters are too few
		{"--newick=yes", ""},                          // an option, with a value it does not take
		{"--draw=fancy", ""},
		{"-newick", "--newick"},                       // one dash
	};
	for (const auto &c : cases) {
		std::string want = std::string("unknown option ") + c.word;
		if (*c.said)
			want += std::string(" (did you mean ") + c.said + "?)";
		EXPECT_EQ(want, unknownoption(c.word));
	}
}

} // namespace
