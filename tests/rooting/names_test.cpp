// Outgroups by name against the program: on every bundled example (one
// per mode) a run naming its outgroup writes what the -o run with the same
// leaves writes, but for the two "outgroup =K" lines (on standard error
// with --newick); name files come
// through pipes and FIFOs and are bounded per line; a refused name option
// leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

const fs::path examples = fs::path(HALVORP_SOURCE) / "examples";

// Leaf names of a topology file, leaf x at x-1.
std::vector<std::string> leafnames(const std::string &text)
{
	std::istringstream in(text);
	std::string line;
	std::getline(in, line);
	int n = std::stoi(line);
	std::vector<std::string> names;
	for (int i = 1; i <= n && std::getline(in, line); i++) {
		std::size_t sp = line.find(' ');
		std::size_t at = line.find_first_not_of(' ', sp);
		names.push_back(at == std::string::npos ? "" : line.substr(at));
	}
	return names;
}

// stdout without its "outgroup =K" lines, and how many there were.
std::pair<std::string, int> withoutcounts(const std::string &out)
{
	std::istringstream in(out);
	std::string line, rest;
	int k = 0;
	while (std::getline(in, line)) {
		if (line.rfind("outgroup =", 0) == 0) {
			k++;
			continue;
		}
		rest += line + (in.eof() ? "" : "\n");
	}
	return {rest, k};
}

struct outcome {
	int status;
	std::string out, err, tree;
};

outcome runin(const tempdir &dir, std::vector<std::string> args)
{
	fs::remove(dir.path / "out.tre");
	args.push_back("-u");
	args.push_back("out.tre");
	result r = runprog(dir.path, args);
	EXPECT_TRUE(r.exited);
	return {r.status, r.out, r.err, readfile(dir.path / "out.tre")};
}

// Outgroups of every size up to three, and every leaf but one.
std::vector<std::vector<int>> outgroups(int n)
{
	std::vector<std::vector<int>> sets;
	for (int a = 1; a <= n; a++) {
		sets.push_back({a});
		for (int b = a + 1; b <= n; b++) {
			sets.push_back({b, a});
			for (int c = b + 1; c <= n; c++)
				sets.push_back({a, c, b});
		}
		std::vector<int> others;
		for (int x = 1; x <= n; x++)
			if (x != a)
				others.push_back(x);
		sets.push_back(others);
	}
	return sets;
}

TEST(byname, sameRunsAsNumbersInEveryMode)
{
	const std::vector<std::vector<std::string>> options = {
		{}, {"--newick"}, {"-id"}, {"-nobranch"}, {"-name", "--newick"}, {"-l", "90"},
		{"--newick", "--binary-root"}, {"--newick", "--binary-root", "-id"}};
	std::mt19937 rng(16);
	int files = 0, compared = 0, failed = 0;
	for (const auto &e : fs::directory_iterator(examples)) {
		if (e.path().extension() != ".txt")
			continue;
		files++;
		tempdir dir;
		std::string text = readfile(e.path());
		writefile(dir.path / "tree.txt", text);
		auto names = leafnames(text);
		auto sets = outgroups(static_cast<int>(names.size()));
		for (std::size_t s = 0; s < sets.size(); s++) {
			const auto &set = sets[s];
			// every option set on a few outgroups, the plain run on all
			for (std::size_t o = 0; o < (s % 7 == 0 ? options.size() : 1); o++) {
				std::vector<std::string> bynum = {"tree.txt", "-o"};
				for (int x : set)
					bynum.push_back(std::to_string(x));
				bynum.insert(bynum.end(), options[o].begin(), options[o].end());
				outcome want = runin(dir, bynum);

				// the names as options, shuffled, the first one twice
				std::vector<std::string> given;
				for (int x : set)
					given.push_back(names[static_cast<std::size_t>(x) - 1]);
				std::shuffle(given.begin(), given.end(), rng);
				given.push_back(given.front());
				std::vector<std::string> byopt = options[o];
				for (const auto &nm : given) {
					byopt.push_back("--outgroup");
					byopt.push_back(nm);
				}
				byopt.push_back("tree.txt");
				// the same in a file, with a comment and CR LF line ends
				std::string list = "# outgroup\r\n";
				for (const auto &nm : given)
					list += nm + "\r\n";
				writefile(dir.path / "names.txt", list);
				std::vector<std::string> byfile = {"tree.txt", "--outgroup-file", "names.txt"};
				byfile.insert(byfile.end(), options[o].begin(), options[o].end());

				// on standard error with --newick
				auto [wantout, counts] = withoutcounts(want.out);
				auto [wanterr, errcounts] = withoutcounts(want.err);
				EXPECT_EQ(2, counts + errcounts) << e.path() << " -o";
				for (const auto &args : {byopt, byfile}) {
					outcome got = runin(dir, args);
					std::string how;
					for (const auto &a : args)
						how += " " + a;
					bool same = got.status == want.status && got.out == wantout &&
						    got.err == wanterr && got.tree == want.tree;
					EXPECT_EQ(want.status, got.status) << how;
					EXPECT_EQ(shown(wantout), shown(got.out)) << how;
					EXPECT_EQ(shown(wanterr), shown(got.err)) << how;
					EXPECT_EQ(shown(want.tree), shown(got.tree)) << how;
					compared++;
					failed += !same;
				}
			}
		}
	}
	EXPECT_GE(files, 5);
	EXPECT_EQ(0, failed) << "of " << compared;
}

const std::string tree4 = "4 sequences\n1 A\n2 B\n3 C\n4 D\n1 and 5 0.1\n2 and 5 0.2\n"
			  "5 and 6 0.3\n3 and 6 0.4\n4 and 6 0.5\n";
const std::string rootedC = "(C:0.4,(A:0.1,B:0.2):0.3,D:0.5);\n";

// Through sh, for pipes, FIFOs and redirections, the program on PATH:
// its stdout, its stderr and the line's status.  A run that would wait on
// a FIFO for a second reading ends by a timeout.
result shell(const tempdir &dir, const std::string &line)
{
	std::string out = runshell(dir.path, "{ " + line + "; } 2>.err; echo \"status $?\"");
	result r;
	std::size_t at = out.rfind("status ");
	r.exited = at != std::string::npos;
	r.status = r.exited ? std::stoi(out.substr(at + 7)) : -1;
	r.out = out.substr(0, at);
	r.err = readfile(dir.path / ".err");
	return r;
}

TEST(byname, nameFileFromPipeFifoAndStdin)
{
	tempdir dir;
	writefile(dir.path / "tree.txt", tree4);
	for (const std::string line :
	     {"printf '#x\\nC\\n' | timeout 20 halvorp tree.txt --newick --outgroup-file /dev/stdin",
	      "printf 'C\\r\\n' > n.txt; timeout 20 halvorp tree.txt --newick --outgroup-file /dev/stdin < n.txt",
	      "rm -f f; mkfifo f && { printf 'C\\nC' > f & timeout 20 halvorp tree.txt --newick "
	      "--outgroup-file f; }"}) {
		result r = shell(dir, line);
		EXPECT_EQ(0, r.status) << line << "\n" << r.out;
		EXPECT_EQ(rootedC, r.out) << line;
		EXPECT_EQ("topology file tree.txt: nseq=4 bstflg=0 idnflg=0\noutgroup:  3 C\n", r.err)
			<< line;
	}
}

TEST(byname, nameLineBoundedAtOneMebibyte)
{
	tempdir dir;
	writefile(dir.path / "tree.txt", tree4);
	const std::size_t mib = 1 << 20;
	// a line of exactly 1 MiB (a CR and blanks count until dropped) is a name
	writefile(dir.path / "max.txt", "C\n" + std::string(mib - 3, 'x') + " \r\n");
	result r = runprog(dir.path, {"tree.txt", "--outgroup-file", "max.txt"});
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("unknown outgroup name " + std::string(mib - 3, 'x') + "\n", r.out);
	// one byte more is refused, with the line's number, before any output
	writefile(dir.path / "over.txt", "C\n\n" + std::string(mib + 1, 'x'));
	r = runprog(dir.path, {"tree.txt", "-o", "1", "--outgroup-file", "over.txt", "-u", "out.tre"});
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("Can't read outgroup file over.txt: line 3 is longer than 1048576 bytes\n", r.out);
	EXPECT_EQ("", r.err);
	EXPECT_FALSE(fs::exists(dir.path / "out.tre"));
}

#if !defined(__SANITIZE_ADDRESS__)
// A name file of one endless line, read with 64 MiB of address space.
TEST(byname, endlessLineDoesNotExhaustMemory)
{
	tempdir dir;
	writefile(dir.path / "tree.txt", tree4);
	result r = shell(dir, "ulimit -v 65536; head -c 500000000 /dev/zero | timeout 60 halvorp "
			      "tree.txt --outgroup-file /dev/stdin");
	EXPECT_EQ(1, r.status);
	EXPECT_EQ("Can't read outgroup file /dev/stdin: line 1 is longer than 1048576 bytes\n", r.out);
}
#endif

// Refusals of the name options and of --binary-root come before any
// output: no "outgroup =K" line, no -u file.
TEST(byname, refusedBeforeAnythingIsWritten)
{
	tempdir dir;
	writefile(dir.path / "tree.txt", tree4);
	fs::create_directory(dir.path / "adir");
	const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
		{{"-o", "1", "--outgroup"}, "option --outgroup needs a value\n"},
		{{"-o", "1", "--outgroup-file"}, "option --outgroup-file needs a value\n"},
		{{"-o", "1", "--outgroup-file", "none.txt"},
		 "Can't read outgroup file none.txt: No such file or directory\n"},
		{{"--outgroup-file", "adir"}, "Can't read outgroup file adir: Is a directory\n"},
		{{"-o", "1", "--outgroup", "A"}, "-o and --outgroup cannot be used together\n"},
		{{"-o", "1", "--binary-root"}, "--binary-root needs --newick\n"},
	};
	for (const auto &[args, msg] : table) {
		std::vector<std::string> all = {"-u", "out.tre", "tree.txt"};
		all.insert(all.end(), args.begin(), args.end());
		result r = runprog(dir.path, all);
		EXPECT_EQ(1, r.status) << msg;
		EXPECT_EQ(msg, r.out);
		EXPECT_EQ("", r.err) << msg;
		EXPECT_FALSE(fs::exists(dir.path / "out.tre")) << msg;
	}
}

// An unknown name on a Newick tree: the labels it may have meant, nearest
// first (case, blanks and underscores, then one edit, then two), in text
// order within each, at most three, each once and as one would type it.
TEST(byname, unknownNewickNameSuggestsNearLabels)
{
	tempdir dir;
	struct row {
		std::string tree, name, hint;
	};
	const std::vector<row> table = {
		{"(Homo_sapiens,Pan,Gorilla);", "homo sapiens", " (did you mean Homo_sapiens?)"},
		{"(Homo_sapiens,Pan,Gorilla);", "HomoSapiens", " (did you mean Homo_sapiens?)"},
		{"(Homo_sapiens,Pan,Gorilla);", "Gorila", " (did you mean Gorilla?)"},
		{"(Homo_sapiens,Pan,Gorilla);", "Gorillaxx", " (did you mean Gorilla?)"},
		{"(Homo_sapiens,Pan,Gorilla);", "Gorillaxxx", ""},
		{"(ape12,xape4x,APE4,ape1,ape2);", "ape4", " (did you mean APE4, ape1 or ape2?)"},
		{"(ape12,xape4x,APE4,ape1);", "ape4", " (did you mean APE4, ape1 or ape12?)"},
		{"(Pann,'Pan n',Pann,x);", "Pan", " (did you mean Pann or Pan n?)"},
		{"('it''s',b,c);", "its", " (did you mean it's?)"},
		// a label made of edits alone is none
		{"(b,c,ab);", "a", " (did you mean ab?)"},
		{"(b,c,d);", "a", ""},
		{"(bc,ad,bd,e);", "ac", " (did you mean bc or ad?)"},
	};
	for (const row &r : table) {
		writefile(dir.path / "t.nwk", r.tree + "\n");
		result got = runprog(dir.path, {"--from", "newick", "t.nwk", "--outgroup", r.name});
		EXPECT_EQ(1, got.status) << r.tree << " " << r.name;
		EXPECT_EQ("halvorp: t.nwk: tree 1: unknown outgroup name " + r.name + r.hint + "\n",
			  got.err)
			<< r.tree;
	}
}

// One size of manyNamesFindAsFew below: half the leaves the clade.
void manynames(int half)
{
	tempdir dir;
	std::string tree = "((x1";
	for (int i = 2; i <= half; i++)
		tree.append(",x").append(std::to_string(i));
	tree += "),(y1";
	for (int i = 2; i <= half; i++)
		tree.append(",y").append(std::to_string(i));
	tree += "),'q r');";
	std::vector<std::string> clade;
	for (int i = 1; i <= half; i++)
		clade.push_back(std::string("x").append(std::to_string(i)));
	std::mt19937 rng(25);
	std::shuffle(clade.begin(), clade.end(), rng);
	auto run = [&](const std::string &t, const std::vector<std::string> &names) {
		writefile(dir.path / "t.nwk", t + "\n");
		std::string text;
		for (const std::string &n : names)
			text.append(n).append("\n");
		writefile(dir.path / "names.txt", text);
		return runprog(dir.path, {"--from", "newick", "t.nwk", "--outgroup-file", "names.txt"});
	};
	writefile(dir.path / "t.nwk", tree + "\n");
	result few = runprog(dir.path, {"--from", "newick", "t.nwk", "--outgroup", "x1,x2"});
	result all = run(tree, clade);
	ASSERT_EQ(0, all.status) << all.err;
	EXPECT_NE(few.out, all.out);
	// the clade's top split, found from its names in any order
	EXPECT_NE(std::string::npos, all.out.find("((x1,")) << all.out.substr(0, 200);
	auto again = clade;
	again.push_back(clade[17]);
	EXPECT_EQ(all.out, run(tree, again).out) << "a name given again";
	auto blank = clade;
	blank.push_back("q r");
	result q = run(tree, blank);
	auto under = clade;
	under.push_back("q_r");
	EXPECT_EQ(q.status, run(tree, under).status);
	EXPECT_EQ(q.out, run(tree, under).out) << "a name with an underscore";
	auto unknown = clade;
	unknown.insert(unknown.begin() + 100, "x0");
	result u = run(tree, unknown);
	EXPECT_EQ(1, u.status);
	EXPECT_EQ("halvorp: t.nwk: tree 1: unknown outgroup name x0 (did you mean x1, x2 or x3?)\n",
		  u.err);
	std::string twice = tree;
	twice.replace(twice.find("(y1"), 3, "(x17,y1");
	result t = run(twice, clade);
	EXPECT_EQ(1, t.status);
	EXPECT_EQ("halvorp: t.nwk: tree 1: outgroup name x17 is not unique: x17, x17\n", t.err);
}

// Thousands of names (a dates file's many) take another lookup than a
// few: it must find what the few-name one finds, and leave every fault
// to it for the same message.  Past 65,536 names and labels the lookup
// is shared among threads: a name given twice or a label on two leaves
// then lies in two threads' slices.
TEST(byname, manyNamesFindAsFew)
{
	for (int half : {5000, 70000}) {
		SCOPED_TRACE(half);
		manynames(half);
	}
}

} // namespace
