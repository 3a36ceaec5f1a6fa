// The documentation against the program: every command quoted in the
// README's console blocks and in the manual page's examples is run and
// must print exactly what is quoted under it; every bundled example tree
// is one of those outputs; --help and --version print what they promise.
// The commands run in a fresh directory each block, and what they send to
// /dev/null goes to a file there, so no run writes to a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

const fs::path source = HALVORP_SOURCE;

struct command {
	std::string line;    // after "$ "
	std::string output;  // the lines quoted under it
};

// A quoted command line as the shell is to run it in dir.
std::string inside(const fs::path &dir, std::string line)
{
	const std::string null = "/dev/null";
	for (std::size_t at; (at = line.find(null)) != std::string::npos;)
		line.replace(at, null.size(), (dir / ".null").string());
	return line;
}

// The ```console blocks of the README, each a list of commands.
std::vector<std::vector<command>> consoleblocks()
{
	std::string text = readfile(source / "README.md");
	std::vector<std::vector<command>> blocks;
	std::vector<command> *cur = nullptr;
	std::size_t pos = 0;
	while (pos < text.size()) {
		std::size_t nl = text.find('\n', pos);
		if (nl == std::string::npos)
			nl = text.size() - 1;
		std::string line = text.substr(pos, nl - pos + 1);
		pos = nl + 1;
		if (!cur) {
			if (line == "```console\n") {
				blocks.emplace_back();
				cur = &blocks.back();
			}
		} else if (line.rfind("```", 0) == 0) {
			cur = nullptr;
		} else if (line.rfind("$ ", 0) == 0) {
			cur->push_back({line.substr(2, line.size() - 3), ""});
		} else if (!cur->empty()) {
			cur->back().output += line;
		}
	}
	return blocks;
}

// The tree in a quoted output: from the first line that opens with "("
// through the line that ends in ";".
std::string treeof(const std::string &out)
{
	std::size_t at = out.rfind('(', 0) == 0 ? 0 : out.find("\n(");
	if (at == std::string::npos)
		return "";
	if (at > 0)
		at++;
	std::size_t end = out.find(";\n", at);
	return end == std::string::npos ? "" : out.substr(at, end + 2 - at);
}

// Occurrences of a whole line in a text.
int linecount(const std::string &text, const std::string &line)
{
	int n = 0;
	for (std::size_t at = 0; (at = text.find("\n" + line + "\n", at)) != std::string::npos; at++)
		n++;
	return n;
}

TEST(readme, quotedOutputsAreReal)
{
	auto blocks = consoleblocks();
	// The drawing at the top and the five examples, each block found.
	ASSERT_GE(blocks.size(), 6u);
	EXPECT_EQ(static_cast<std::size_t>(linecount(readfile(source / "README.md"), "```console")),
		  blocks.size());
	int n = 0;
	for (const auto &b : blocks) {
		EXPECT_FALSE(b.empty()) << "a console block with no command";
		tempdir dir;
		fs::copy(source / "examples", dir.path / "examples", fs::copy_options::recursive);
		for (const auto &c : b) {
			EXPECT_EQ(shown(c.output), shown(runshell(dir.path, inside(dir.path, c.line))))
				<< "$ " << c.line;
			n++;
		}
	}
	EXPECT_GE(n, 10);
}

// The manual page's examples: each .nf block of its EXAMPLES section, the
// commands after "$ " with the outputs under them, roff's escapes read as
// the characters they stand for.  The blocks run among the bundled
// examples' inputs, each under its own name, and tree.txt, the plain one.
std::vector<std::vector<command>> manblocks()
{
	std::string page = readfile(source / "halvorp.1");
	std::size_t at = page.find("\n.SH EXAMPLES\n");
	if (at == std::string::npos)
		return {};
	std::size_t last = page.find("\n.SH ", at + 1);
	std::vector<std::vector<command>> blocks;
	while ((at = page.find("\n.nf\n", at)) < last) {
		at += 5;
		std::size_t end = page.find("\n.fi\n", at);
		if (end == std::string::npos || end > last) {
			ADD_FAILURE() << ".nf without its .fi in EXAMPLES";
			break;
		}
		std::string text;
		for (std::size_t i = at; i <= end; i++) {
			if (page[i] != '\\') {
				text += page[i];
				continue;
			}
			static const std::pair<const char *, const char *> escapes[] = {
				{"\\-", "-"}, {"\\e", "\\"}, {"\\\\", "\\"}, {"\\(aq", "'"}, {"\\(ga", "`"}, {"\\&", ""}};
			bool known = false;
			for (const auto &[esc, ch] : escapes)
				if (page.compare(i, std::char_traits<char>::length(esc), esc) == 0) {
					text += ch;
					i += std::char_traits<char>::length(esc) - 1;
					known = true;
					break;
				}
			if (!known)
				ADD_FAILURE() << "an escape the test does not read: " << page.substr(i, 4);
		}
		std::vector<command> cmds;
		for (std::size_t pos = 0; pos < text.size();) {
			std::size_t nl = text.find('\n', pos);
			std::string line = text.substr(pos, nl + 1 - pos);
			pos = nl + 1;
			if (line.rfind("$ ", 0) == 0)
				cmds.push_back({line.substr(2, line.size() - 3), ""});
			else if (!cmds.empty())
				cmds.back().output += line;
		}
		blocks.push_back(cmds);
		at = end;
	}
	return blocks;
}

// A directory with the inputs the manual page's examples name.
void maninputs(const fs::path &dir)
{
	fs::copy_file(source / "examples" / "plain.txt", dir / "tree.txt");
	for (const auto &e : fs::directory_iterator(source / "examples"))
		if (e.path().extension() == ".txt" || e.path().extension() == ".nwk")
			fs::copy_file(e.path(), dir / e.path().filename());
}

// Every example file is quoted with its tree, and its .tre file is that tree.
TEST(readme, examplesAndTheirTrees)
{
	auto blocks = consoleblocks();
	int files = 0;
	for (const auto &e : fs::directory_iterator(source / "examples")) {
		if (e.path().extension() != ".txt")
			continue;
		files++;
		std::string name = e.path().stem().string();
		std::string want = readfile(source / "examples" / (name + ".tre"));
		EXPECT_FALSE(want.empty()) << "no examples/" << name << ".tre";
		bool found = false;
		for (const auto &b : blocks)
			for (const auto &c : b)
				if (c.line.rfind("halvorp examples/" + name + ".txt", 0) == 0 &&
				    treeof(c.output) == want)
					found = true;
		for (const auto &b : manblocks())
			for (const auto &c : b)
				if ((c.line.rfind("halvorp " + name + ".txt", 0) == 0 ||
				     (name == "plain" && c.line.rfind("halvorp tree.txt", 0) == 0)) &&
				    treeof(c.output) == want)
					found = true;
		EXPECT_TRUE(found) << "neither the README nor the manual page quotes a run on "
				   << name << ".txt that writes examples/" << name << ".tre";
	}
	EXPECT_GE(files, 6);
}

TEST(manpage, examplesAreReal)
{
	auto blocks = manblocks();
	ASSERT_GE(blocks.size(), 1u);
	std::size_t n = 0;
	for (const auto &b : blocks) {
		EXPECT_FALSE(b.empty()) << "an example block with no command";
		tempdir dir;
		maninputs(dir.path);
		for (const auto &c : b) {
			EXPECT_EQ(shown(c.output), shown(runshell(dir.path, inside(dir.path, c.line))))
				<< "$ " << c.line;
			n++;
		}
	}
	ASSERT_GE(n, 5u);
}

// The README's layout against the source tree: every folder of src/, and
// every folder of those, is listed (the second as a word "name/" on its
// parent's line), and every folder listed is there.
TEST(readme, layoutMatchesTheSourceTree)
{
	std::string text = readfile(source / "README.md");
	std::set<std::string> listed, present;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);) {
		if (line.rfind("    src/", 0) != 0)
			continue;
		std::size_t end = line.find('/', 8) + 1;
		std::string name = line.substr(4, end - 4);
		listed.insert(name);
		std::istringstream words(line.substr(end));
		for (std::string w; words >> w;) {
			while (!w.empty() && std::string_view("(,;:)").find(w.back()) != std::string_view::npos)
				w.pop_back();
			if (!w.empty() && w[0] == '(')
				w.erase(0, 1);
			if (w.size() > 1 && w.back() == '/' &&
			    std::all_of(w.begin(), w.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; }))
				listed.insert(name + w);
		}
	}
	for (const auto &e : fs::directory_iterator(source / "src")) {
		if (!e.is_directory())
			continue;
		std::string name = "src/" + e.path().filename().string() + "/";
		present.insert(name);
		for (const auto &f : fs::directory_iterator(e.path()))
			if (f.is_directory())
				present.insert(name + f.path().filename().string() + "/");
	}
	EXPECT_EQ(present, listed) << "the folders of src/ and of its folders against the README's Layout";
}

TEST(longoptions, versionAndHelp)
{
	tempdir dir;
	result r = runprog(dir.path, {"--version"});
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("halvorp " HALVORP_VERSION "\n", r.out);
	EXPECT_EQ("", r.err);

	// The synopsis (its forms are the optiontable test's), then one line
	// per option.
	r = runprog(dir.path, {"--help"});
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
	ASSERT_EQ(0u, r.out.find("usage: halvorp "));
	std::string lines = r.out.substr(r.out.find("\n-") + 1);
	for (const char *opt : {"-o ", "-u ", "-id ", "-nobranch ", "-l ", "-name ", "-h, --help ",
				"--version ", "--newick ", "--outgroup ", "--outgroup-file ",
				"--binary-root "})
		EXPECT_TRUE(lines.rfind(opt, 0) == 0 || lines.find(std::string("\n") + opt) !=
								  std::string::npos)
			<< "no line for " << opt;
	EXPECT_EQ('\n', r.out.back());
}

// -h is --help wherever it stands, on either input; on a topology file
// the longer words that begin with it stay ignored dash words.
TEST(longoptions, shortHelp)
{
	tempdir dir;
	writefile(dir.path / "tree.txt", "4 sequences\n1 A\n2 B\n3 C\n4 D\n1 and 5 0.1\n"
					 "2 and 5 0.2\n5 and 6 0.3\n3 and 6 0.4\n4 and 6 0.5\n");
	writefile(dir.path / "tree.nwk", "((A:1,B:1):1,C:1,D:1);\n");
	const std::string help = runprog(dir.path, {"--help"}).out;
	const std::vector<std::vector<std::string>> helps = {
		{"-h"}, {"tree.txt", "-h"}, {"-o", "1", "-h", "tree.txt"}, {"tree.nwk", "-h"},
		{"--from", "newick", "-h"}, {"-h", "--from", "nexus"}};
	for (const auto &args : helps) {
		result r = runprog(dir.path, args);
		EXPECT_EQ(0, r.status) << args.back();
		EXPECT_EQ(help, r.out.substr(r.out.find("usage: halvorp ")));
	}
	for (const char *word : {"-hx", "-help", "-h=1"}) {
		result r = runprog(dir.path, {"tree.txt", word, "-o", "1"});
		EXPECT_EQ(0, r.status) << word;
		EXPECT_EQ("outgroup =1\noutgroup =1\n"
			  "(A:0.100000,(D:0.500000,C:0.400000)0.300000,B:0.200000);\n",
			  r.out)
			<< word;
	}
}

} // namespace
