// Runs on generated files too large to keep as case files: the leaf
// limit, the deepest tree drawn, and a table that cannot be had; and the
// drawing to a standard output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/files.h"
#include "support/run.h"
#include "support/trees.h"

namespace {

TEST(limits, fiveHundredLeavesPassAndFiveHundredOneDoNot)
{
	tempdir dir;
	writefile(dir.path / "t500.txt", caterpillar(500));
	result r = runprog(dir.path, {"t500.txt", "-o", "1", "-nobranch"});
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("topology file t500.txt: nseq=500 bstflg=0 idnflg=0\noutgroup:  1 s1\n", r.err);
	EXPECT_EQ(0u, r.out.rfind("outgroup =1\noutgroup =1\n(s1,((", 0));

	writefile(dir.path / "t501.txt", caterpillar(501));
	r = runprog(dir.path, {"t501.txt"});
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("too many sequences\n", r.out);
	EXPECT_EQ("", r.err);
}

// A caterpillar of 500 leaves: 498 nested nodes, one line each in the
// drawing, which stays within the width: too deep for a column per
// branch, its nodes share columns, the tree part as wide as the longest
// name ("s500") and its blank leave.
TEST(limits, deepestTreeDrawn)
{
	tempdir dir;
	writefile(dir.path / "t500.txt", caterpillar(500));
	result r = runprog(dir.path, {"t500.txt", "-o", "1", "--draw", "--svg", "t.svg"});
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(0, r.status);
	std::istringstream lines(r.out.substr(r.out.find('\n', r.out.find('\n') + 1) + 1));
	int tips = 0;
	std::size_t widest = 0;
	// columns: bytes that start a character
	auto columns = [](std::string::const_iterator a, std::string::const_iterator b) {
		return static_cast<std::size_t>(
			std::count_if(a, b, [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
	};
	for (std::string line; std::getline(lines, line);) {
		std::size_t name = line.find(" s");
		tips += name != std::string::npos;
		widest = std::max(widest, columns(line.begin(), line.begin() + static_cast<long>(std::min(name, line.size()))));
		EXPECT_LE(columns(line.begin(), line.end()), 80u) << line;
	}
	EXPECT_EQ(500, tips);
	EXPECT_EQ(75u, widest);
	std::string svg = readfile(dir.path / "t.svg");
	EXPECT_EQ("</svg>\n", svg.substr(svg.size() - 7));
}

TEST(limits, drawingThatCannotBeWritten)
{
	tempdir dir;
	writefile(dir.path / "tree.txt", "3 sequences\n1 A\n2 B\n3 C\n1 and 4 1\n2 and 4 1\n3 and 4 1\n");
	if (!devicecopy(dir.path / "full", 1, 7))
		SKIP_OR_FAIL("no copy of a full device can be made here");
	EXPECT_EQ("topology file tree.txt: nseq=3 bstflg=0 idnflg=0\n"
		  "halvorp: write error on standard output: No space left on device\n1\n",
		  runshell(dir.path, "halvorp tree.txt --draw >full; echo $?"));
}

#if !defined(__SANITIZE_ADDRESS__)
// The pre-scan checks structure, not size: a file of 60000 leaves makes
// the front end ask for 60000 clade rows of 7500 bytes before the full read
// refuses it.  With the address space capped, a row cannot be had.
TEST(limits, tableThatCannotBeHad)
{
	const int n = 60000;
	std::ostringstream s;
	s << n << " sequences\n";
	for (int i = 1; i <= n; i++)
		s << i << " s\n";
	for (int k = 0; k < 2 * n - 3; k++)
		s << "1 and 2 0\n";
	tempdir dir;
	writefile(dir.path / "big.txt", s.str());
	result r = runprog(dir.path, {"big.txt"}, 256u << 20);
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("memory allocation error\n", r.out);
}
#endif

} // namespace
