// Runs every end-to-end case (see FORMAT.md): the program is started on the
// case's files in a fresh directory and its stdout, stderr, exit status and
// output files are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

// One "=== kind" block of a case file. The kind decides what the other fields hold: a file, dir or
// out section has its name here, a status section has its number as text in name, and the stream
// sections leave name empty.
struct section {
	std::string kind;    // file, dir, stdin, stdout, stderr, status, out
	std::string name;    // file name, or the status
	std::string fixture; // a file's "@NAME": its text is fixtures/NAME
	std::string text;
};

// One parsed case. The sections keep the order of the file, and check creates files and
// directories in that order, so a dir section has to come before a file inside that directory.
struct testcase {
	std::string path;
	std::vector<std::string> args;
	std::vector<section> sections;
};

// Turns backslash escapes into bytes, for sections marked esc. \x takes exactly two hex digits, so
// \x41B gives "AB". An unknown escape such as \q and a lone backslash at the very end stay as they
// are.
std::string unescape(const std::string &s)
{
	std::string r;
	for (std::size_t i = 0; i < s.size(); i++) {
		if (s[i] != '\\' || i + 1 == s.size()) {
			r += s[i];
			continue;
		}
		char c = s[++i];
		switch (c) {
		case 'r': r += '\r'; break;
		case 't': r += '\t'; break;
		case 'n': r += '\n'; break;
		// Appended as a single char, so the NUL becomes part of the string instead of ending it.
		case '0': r += '\0'; break;
		case '\\': r += '\\'; break;
		case 'x':
			r += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
			i += 2;
			break;
		default: r += '\\'; r += c;
		}
	}
	return r;
}

// Splits the args: line at spaces. A quote counts only at the start of an argument: "a b" c gives
// two arguments, a b and c, while x"a b" is split at its space. A pair of quotes with nothing
// between gives an empty argument.
std::vector<std::string> splitargs(const std::string &s)
{
	std::vector<std::string> args;
	std::size_t i = 0;
	for (;;) {
		while (i < s.size() && s[i] == ' ')
			i++;
		if (i >= s.size())
			break;
		std::string a;
		if (s[i] == '"') {
			std::size_t j = s.find('"', i + 1);
			a = s.substr(i + 1, j - i - 1);
			i = j + 1;
		} else {
			std::size_t j = s.find(' ', i);
			if (j == std::string::npos)
				j = s.size();
			a = s.substr(i, j - i);
			i = j;
		}
		args.push_back(a);
	}
	return args;
}

// Reads a case line by line. Before the first "=== " header only an args: line is used and other
// lines are skipped; after it every line that is not a header belongs to the current section, even
// one starting with args:.
testcase parse(const fs::path &p)
{
	std::ifstream in(p, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	std::string all = ss.str();
	testcase tc;
	tc.path = p.string();
	section *cur = nullptr;
	bool noeol = false, esc = false;
	// Applies the flags of the section just ended, so it has to run before the next header resets
	// them and once more after the last line. The newline goes before the escapes are decoded:
	// with noeol and esc, the line a\n ends up as "a" and one newline, the decoded one.
	auto finish = [&] {
		if (!cur)
			return;
		if (noeol && !cur->text.empty() && cur->text.back() == '\n')
			cur->text.pop_back();
		if (esc)
			cur->text = unescape(cur->text);
	};
	std::size_t pos = 0;
	while (pos < all.size()) {
		std::size_t nl = all.find('\n', pos);
		// The line keeps its newline, so section text is rebuilt byte for byte, including a last
		// line without one.
		std::string line = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos + 1);
		pos = nl == std::string::npos ? all.size() : nl + 1;
		if (line.rfind("=== ", 0) == 0) {
			finish();
			std::istringstream ws(line.substr(4));
			std::string w;
			tc.sections.push_back({});
			// push_back may move the sections, so the pointer is taken again from the new last
			// element.
			cur = &tc.sections.back();
			ws >> cur->kind;
			noeol = esc = false;
			if (cur->kind == "file" || cur->kind == "dir" || cur->kind == "out" ||
			    cur->kind == "status")
				ws >> cur->name;
			// The words after the kind and name may come in any order; those not known are
			// ignored.
			while (ws >> w) {
				if (w[0] == '@')
					cur->fixture = w.substr(1);
				noeol |= w == "noeol";
				esc |= w == "esc";
			}
			continue;
		}
		if (cur) {
			cur->text += line;
		} else if (line.rfind("args:", 0) == 0) {
			std::string a = line.substr(5);
			if (!a.empty() && a.back() == '\n')
				a.pop_back();
			tc.args = splitargs(a);
		}
	}
	finish();
	return tc;
}

std::vector<fs::path> casefiles()
{
	std::vector<fs::path> v;
	for (const auto &e : fs::recursive_directory_iterator(HALVORP_CASES))
		if (e.is_regular_file() && e.path().extension() == ".case")
			v.push_back(e.path());
	// Directory iteration has no fixed order; sorting keeps the order of the tests the same from
	// run to run.
	std::sort(v.begin(), v.end());
	return v;
}

// GoogleTest accepts only letters, digits and underscores here, so sub/a-b.case becomes sub_a_b.
// Names must also be unique, so two paths may not differ only in the replaced characters.
std::string testname(const fs::path &p)
{
	std::string s = fs::relative(p, HALVORP_CASES).replace_extension().string();
	for (char &c : s)
		if (!std::isalnum(static_cast<unsigned char>(c)))
			c = '_';
	return s;
}

// Writes the case's files and directories into dir, runs it with run (in
// dir, with the file of its standard input, or "") and compares what it
// writes.
void check(const testcase &tc, const fs::path &dir,
	   const std::function<result(const std::vector<std::string> &, const std::string &)> &run)
{
	// Stays empty when the case has no stdin section.
	std::string input;
	for (const auto &s : tc.sections) {
		if (s.kind == "file" && s.fixture.empty()) {
			writefile(dir / s.name, s.text);
		} else if (s.kind == "file") {
			fs::path fix = fs::path(HALVORP_FIXTURES) / s.fixture;
			ASSERT_TRUE(fs::is_regular_file(fix)) << tc.path << ": no fixture " << fix;
			ASSERT_EQ("", s.text) << tc.path << ": text under a fixture's file line";
			fs::copy_file(fix, dir / s.name);
		} else if (s.kind == "dir")
			fs::create_directories(dir / s.name);
		else if (s.kind == "stdin") {
			input = (dir / ".stdin").string();
			writefile(input, s.text);
		}
	}
	result r = run(tc.args, input);
	// A failed ASSERT returns from check only, so a caller looping over cases goes on with the
	// next one.
	ASSERT_TRUE(r.exited) << tc.path << ": ended by signal " << r.signal;
	std::string wantout, wanterr;
	int status = -1;
	bool sawstatus = false;
	for (const auto &s : tc.sections) {
		if (s.kind == "stdout")
			wantout = s.text;
		else if (s.kind == "stderr")
			wanterr = s.text;
		else if (s.kind == "status") {
			status = std::stoi(s.name);
			sawstatus = true;
		}
	}
	// The status must be given in each case, whereas a missing stdout or stderr section means that
	// stream is expected to be empty.
	ASSERT_TRUE(sawstatus) << tc.path << ": no status section";
	EXPECT_EQ(shown(wantout), shown(r.out)) << tc.path << ": stdout";
	EXPECT_EQ(shown(wanterr), shown(r.err)) << tc.path << ": stderr";
	EXPECT_EQ(status, r.status) << tc.path << ": status";
	for (const auto &s : tc.sections) {
		if (s.kind == "out") {
			EXPECT_EQ(shown(s.text), shown(readfile(dir / s.name)))
				<< tc.path << ": file " << s.name;
		}
	}
}

class e2e : public ::testing::TestWithParam<fs::path> {};

TEST_P(e2e, run)
{
	tempdir dir;
	check(parse(GetParam()), dir.path,
	      [&](const std::vector<std::string> &args, const std::string &input) {
		      return runprog(dir.path, args, 0, input);
	      });
}

// Every case again, one after another in this process: nothing that one
// run changes may reach the next.
TEST(e2e, everyCaseInOneProcess)
{
	fs::path home = fs::current_path();
	for (const auto &p : casefiles()) {
		tempdir dir;
		fs::current_path(dir.path);
		check(parse(p), dir.path, [&](std::vector<std::string> args, const std::string &input) {
			// The in-process run is handed the whole argument vector, so the program name goes
			// first; args is taken by value to allow this.
			args.insert(args.begin(), "halvorp");
			return runinproc(args, dir.path, input);
		});
		// Leaves the directory before tempdir's destructor removes it at the end of the loop body.
		fs::current_path(home);
	}
}

INSTANTIATE_TEST_SUITE_P(cases, e2e, ::testing::ValuesIn(casefiles()),
			 [](const auto &p) { return testname(p.param); });

// A fixture no case names is left over from a case that changed.
TEST(fixtures, everyOneIsUsed)
{
	std::set<std::string> used;
	for (const auto &p : casefiles())
		for (const auto &s : parse(p).sections)
			used.insert(s.fixture);
	// Sections without a fixture put an empty name into the set, which matches no directory entry.
	for (const auto &e : fs::directory_iterator(HALVORP_FIXTURES))
		EXPECT_TRUE(used.count(e.path().filename().string()))
			<< e.path() << " is named by no case";
}

} // namespace
