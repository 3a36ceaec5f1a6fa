// The documentation against the program: every command quoted in the
// README's console blocks and in the manual page's examples is run and
// must print exactly what is quoted under it; every bundled example tree
// is one of those outputs; --help and --version print what they promise.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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

TEST(readme, quotedOutputsAreReal)
{
	auto blocks = consoleblocks();
	ASSERT_GE(blocks.size(), 8u);
	int n = 0;
	for (const auto &b : blocks) {
		tempdir dir;
		fs::copy(source / "examples", dir.path / "examples", fs::copy_options::recursive);
		for (const auto &c : b) {
			EXPECT_EQ(shown(c.output), shown(runshell(dir.path, c.line))) << "$ " << c.line;
			n++;
		}
	}
	EXPECT_GE(n, 10);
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
		EXPECT_TRUE(found) << "the README quotes no run on examples/" << name
				   << ".txt that writes examples/" << name << ".tre";
	}
	EXPECT_GE(files, 5);
}

// The manual page's examples, run on tree.txt, a copy of the bundled
// plain example: the commands after "$ " between .SH EXAMPLES and .fi,
// with the page's \- read as a dash.
TEST(manpage, examplesAreReal)
{
	std::string page = readfile(source / "halvorp.1");
	std::size_t at = page.find("\n.SH EXAMPLES\n.nf\n");
	ASSERT_NE(std::string::npos, at);
	at = page.find(".nf\n", at) + 4;
	std::size_t end = page.find("\n.fi\n", at);
	ASSERT_NE(std::string::npos, end);
	std::string text;
	for (std::size_t i = at; i <= end; i++)
		if (page.compare(i, 2, "\\-") == 0)
			text += '-', i++;
		else
			text += page[i];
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
	ASSERT_GE(cmds.size(), 5u);
	tempdir dir;
	fs::copy_file(source / "examples" / "plain.txt", dir.path / "tree.txt");
	for (const auto &c : cmds)
		EXPECT_EQ(shown(c.output), shown(runshell(dir.path, c.line))) << "$ " << c.line;
}

TEST(longoptions, versionAndHelp)
{
	tempdir dir;
	result r = runprog(dir.path, {"--version"});
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("halvorp " HALVORP_VERSION "\n", r.out);
	EXPECT_EQ("", r.err);

	// The usage texts of a run without arguments, completed by a newline,
	// then one line per option.
	result usage = runprog(dir.path, {});
	r = runprog(dir.path, {"--help"});
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
	ASSERT_EQ(usage.out + "\n", r.out.substr(0, usage.out.size() + 1));
	std::string lines = r.out.substr(usage.out.size() + 1);
	for (const char *opt : {"-o ", "-u ", "-id ", "-nobranch ", "-l ", "-name ", "--help ",
				"--version ", "--newick ", "--outgroup ", "--outgroup-file ",
				"--binary-root "})
		EXPECT_TRUE(lines.rfind(opt, 0) == 0 || lines.find(std::string("\n") + opt) !=
								  std::string::npos)
			<< "no line for " << opt;
	EXPECT_EQ('\n', r.out.back());
}

} // namespace
