// Newick runs that case files cannot hold: trees too large to keep as
// text, input arriving through a pipe a few bytes at a time, and an
// output that fails.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <thread>

#include "support/files.h"
#include "support/run.h"

namespace {

// A ladder of n leaves: every internal node holds one leaf and the next
// internal node, so the text nests n-2 deep.
std::string ladder(int n)
{
	std::string s(static_cast<std::size_t>(n - 2), '(');
	s += "t1:1,t2:1)";
	for (int i = 3; i < n; i++) {
		s += ":1,t";
		s += std::to_string(i);
		s += ":1)";
	}
	s.back() = ',';
	s += 't';
	s += std::to_string(n);
	s += ":1);\n";
	return s;
}

// The leaves of one output line, in order.
std::vector<std::string> leafnames(const std::string &line)
{
	std::vector<std::string> v;
	std::string cur;
	bool inleaf = false;
	for (char c : line) {
		if (c == '(' || c == ',') {
			if (inleaf && !cur.empty())
				v.push_back(cur);
			inleaf = true;
			cur.clear();
		} else if (inleaf && (c == ':' || c == ')' || c == ';')) {
			if (!cur.empty())
				v.push_back(cur);
			inleaf = false;
		} else if (inleaf) {
			cur += c;
		}
	}
	return v;
}

// A million-leaf ladder roots at its midpoint and on a leaf deep in the
// nesting, with the default stack (under the sanitizers too): nothing
// on the Newick path recurses.
TEST(newickio, millionLeafLadder)
{
	const int n = 1000000;
	tempdir dir;
	writefile(dir.path / "ladder.nwk", ladder(n));
	result r = runprog(dir.path, {"--from", "newick", "ladder.nwk"});
	ASSERT_TRUE(r.exited) << "signal " << r.signal;
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
	// Every length is 1: the longest path is t1 (or t2) to tn, 999999 long;
	// a = t1, b = tn, and the half falls inside the ladder.
	ASSERT_FALSE(r.out.empty());
	EXPECT_EQ('\n', r.out.back());
	EXPECT_EQ(std::size_t(n), leafnames(r.out).size());

	r = runprog(dir.path, {"--from", "newick", "ladder.nwk", "-o", "3", "-nobranch"});
	ASSERT_TRUE(r.exited) << "signal " << r.signal;
	EXPECT_EQ(0, r.status);
	// On t3: its node lists t3, then the next internal node up, whose
	// children are the rest of the ladder; t1 and t2 hang below at last.
	auto names = leafnames(r.out);
	ASSERT_EQ(std::size_t(n), names.size());
	EXPECT_EQ("t3", names[0]);
	EXPECT_EQ("t4", names[1]);
	EXPECT_EQ("t1", names[n - 2]);
	EXPECT_EQ("t2", names[n - 1]);
}

// Runs the program with standard input from fd in and standard output to
// the file out.
result runwith(const std::vector<std::string> &args, int in, const char *out)
{
	tempdir dir;
	result r;
	std::string errp = (dir.path / ".stderr").string();
	pid_t pid = fork();
	if (pid == 0) {
		int o = open(out, O_WRONLY);
		int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(in, 0);
		dup2(o, 1);
		dup2(e, 2);
		std::vector<char *> argv{const_cast<char *>(HALVORP_BIN)};
		for (const auto &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(HALVORP_BIN, argv.data());
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	r.exited = WIFEXITED(st);
	r.status = r.exited ? WEXITSTATUS(st) : -1;
	r.err = readfile(errp);
	return r;
}

// Runs the program with text on standard input through a pipe, written
// piece bytes at a time, and standard output to the file out.
result runpiped(const std::vector<std::string> &args, const std::string &text, std::size_t piece,
		const char *out)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) != 0)
		return {};
	std::thread feed([&] {
		for (std::size_t i = 0; i < text.size(); i += piece) {
			std::size_t k = std::min(piece, text.size() - i);
			if (write(p[1], text.data() + i, k) != ssize_t(k))
				break;
		}
		close(p[1]);
	});
	result r = runwith(args, p[0], out);
	// A program that ended before reading all of it must fail the test,
	// not hang it: with the read end closed the feed's writes fail.
	signal(SIGPIPE, SIG_IGN);
	close(p[0]);
	feed.join();
	return r;
}

TEST(newickio, writeErrorOnStandardOutput)
{
	int p[2];
	ASSERT_EQ(0, pipe2(p, O_CLOEXEC));
	std::string text = "(A,B,C);\n";
	ASSERT_EQ(ssize_t(text.size()), write(p[1], text.data(), text.size()));
	close(p[1]);
	tempdir dir;
	if (!devicecopy(dir.path / "full", 1, 7))
		SKIP_OR_FAIL("no copy of a full device can be made here");
	result r = runwith({"--from", "newick", "-o", "1"}, p[0], (dir.path / "full").c_str());
	close(p[0]);
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("halvorp: write error on standard output: No space left on device\n", r.err);
}

// Trees through a pipe that delivers a few bytes at a time, across the
// reader's blocks: one tree longer than a block, then many short ones,
// each holding the ladder's leaf 1, by whose name they are rooted.
TEST(newickio, pipeInSmallPieces)
{
	std::string big = ladder(20000), text = big;
	for (int i = 0; i < 3000; i++) {
		text += "[c";
		text += std::to_string(i);
		text += "](t1:1,'B b':2,(C:3,D:4)x:5);\n";
	}
	tempdir dir;
	std::string outp = (dir.path / "out").string();
	writefile(outp, "");
	result r = runpiped({"--from", "newick", "-", "-o", "1", "--no-binary-root"}, text, 997, outp.c_str());
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
	std::string want;
	// The ladder on t1: its text unchanged but for the top's nesting,
	// checked by its leaves; each short tree as it was, less its comment.
	std::string out = readfile(outp);
	std::size_t nl = out.find('\n');
	ASSERT_NE(std::string::npos, nl);
	EXPECT_EQ(std::size_t(20000), leafnames(out.substr(0, nl + 1)).size());
	for (int i = 0; i < 3000; i++)
		want += "(t1:1,'B b':2,(C:3,D:4)x:5);\n";
	EXPECT_EQ(want, out.substr(nl + 1));
}

// A ';' inside a comment or a quoted label ends no tree, also when the
// comment or label runs past the reader's first block and arrives in
// pieces.
TEST(newickio, semicolonsInLongCommentsAndLabels)
{
	std::string filler(300000, ';');
	std::string label = "'x;" + filler + "''y'";
	std::string text = "(A,[c;" + filler + "]B," + label + ");\n(C,D,B,E);\n";
	tempdir dir;
	std::string outp = (dir.path / "out").string();
	writefile(outp, "");
	result r = runpiped({"--from", "newick", "-o", "2", "--no-binary-root"}, text, 4093, outp.c_str());
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(0, r.status);
	EXPECT_EQ("", r.err);
	std::string want = "(B[c;" + filler + "]," + label + ",A);\n(B,E,C,D);\n";
	EXPECT_TRUE(want == readfile(outp));
}

} // namespace
