// Runs on generated files too large to keep as case files: the leaf
// limit, and a table that cannot be had.
#include <gtest/gtest.h>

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

#if !defined(__SANITIZE_ADDRESS__)
// The pre-scan checks structure, not size: a file of 60000 leaves makes
// the driver ask for 60000 clade rows of 7500 bytes before the full read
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
