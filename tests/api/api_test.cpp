// The core through its API alone (this test links halvorp_core and sees
// include/halvorp/halvorp.h only): trees rooted from memory give the
// bytes, notes and faults the command line gives on the same input, the
// faults as values with their parts; two runs at once on two threads
// give what they give one after the other; the thread count changes no
// byte; MAD's progress comes in order and can stop the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "halvorp/halvorp.h"

namespace fs = std::filesystem;

namespace {

// A temporary directory that lasts as long as the object. The type can be copied, but a copy's
// destructor would remove the same directory, so it is handed on by reference.
struct scratch {
	fs::path dir;
	scratch()
	{
		// mkdtemp needs the name to end in six X's and writes the real name over them in place, so
		// the path is made as a plain string first and stored in dir only once the directory
		// exists.
		std::string t = (fs::temp_directory_path() / "halvorp-api-XXXXXX").string();
		if (!::mkdtemp(t.data()))
			std::abort();
		dir = t;
	}
	~scratch() { fs::remove_all(dir); }
	void write(const std::string &name, const std::string &text) const
	{
		std::ofstream(dir / name, std::ios::binary) << text;
	}
	std::string read(const std::string &name) const
	{
		std::ifstream f(dir / name, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(f), {});
	}
};

// What the command line does with args in dir, standard input empty.
struct ran {
	std::string out, err;
	int status = -1;
};

// Runs the program in a child process inside the scratch directory and collects its two output
// streams from files there. Because the child changes directory before execv, a relative
// HALVORP_BIN would be looked up in the scratch directory.
ran commandline(const scratch &s, const std::vector<std::string> &args)
{
	// An empty file as standard input lets a read from it end at once instead of waiting on the
	// terminal that runs the tests.
	s.write(".in", "");
	pid_t pid = ::fork();
	if (pid == 0) {
		// The child leaves by _exit, so a failure here neither runs the parent's exit handlers nor
		// flushes its copied stream buffers a second time. Status 127 matches no status that the
		// tests expect.
		if (::chdir(s.dir.c_str()) != 0)
			::_exit(127);
		// Opened after the chdir, so these relative names fall in the scratch directory, where
		// read() finds them.
		int in = ::open(".in", O_RDONLY), out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644),
		    err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		::dup2(in, 0);
		::dup2(out, 1);
		::dup2(err, 2);
		// execv takes pointers to non-const characters. The strings in args stay alive up to the
		// call, so their own buffers serve.
		std::vector<char *> argv{const_cast<char *>(HALVORP_BIN)};
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		// execv finds the end of the arguments by this null pointer.
		argv.push_back(nullptr);
		::execv(HALVORP_BIN, argv.data());
		::_exit(127);
	}
	int st = 0;
	::waitpid(pid, &st, 0);
	// The files are read only after waitpid, when the child has written all it will. A child ended
	// by a signal has no exit status and gives -1, which fails a comparison with 0 or 1.
	return {s.read(".out"), s.read(".err"), WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// A run of the core on text named name, what it wrote and told.
struct done {
	std::string trees, drawings, report;
	std::vector<halvorp::note> notes;
	std::vector<halvorp::treeresult> each;
	halvorp::result r;
	std::string fault;       // the error's text, when one ended the run
	halvorp::error e;
};

// Runs the core once and gathers everything in one value. An error is kept as data instead of
// leaving the function, so a caller tells failure by a non-empty fault. The request is taken by
// value: the callback set below, which refers to a local, does not reach the caller's request,
// which tests use again.
done core(const std::string &text, halvorp::request rq, bool draw = false,
	  const std::string &name = "in.nwk", bool report = false)
{
	done d;
	halvorp::textsink trees, drawings, table;
	halvorp::outputs to;
	// A null sink leaves that output out. The drawing takes the place of the trees, as on the
	// command line's standard output.
	to.trees = draw ? nullptr : &trees;
	to.drawings = draw ? &drawings : nullptr;
	to.report = report ? &table : nullptr;
	to.each = [&](halvorp::treeresult &&t) { d.each.push_back(std::move(t)); };
	rq.onnote = [&](const halvorp::note &k) { d.notes.push_back(k); };
	halvorp::source in(text, name);
	try {
		d.r = halvorp::run(in, std::move(rq), to);
	} catch (const halvorp::error &e) {
		d.fault = e.text;
		d.e = e;
	}
	// Read after the catch as well as after a good run, so what was written before an error is
	// kept and can be compared.
	d.trees = trees.text();
	d.drawings = drawings.text();
	d.report = table.text();
	return d;
}

// The lines the command line prints on standard error for the notes.
std::string said(const std::vector<halvorp::note> &notes)
{
	std::string s;
	for (const halvorp::note &k : notes)
		s += "halvorp: " + k.text + "\n";
	return s;
}

const std::string five = "(A:1,B:2,(C:3,(D:1,E:4):2):0.5);\n";
const std::string reps = "((A:1,B:1):1,(C:1,D:1):1,E:1);\n((A:1,C:1):1,(B:1,D:1):1,E:1);\n"
			 "((A:1,B:1):1,(C:1,D:1):1,E:2);\n";
const std::string nexus = "#NEXUS\nbegin trees;\n translate 1 A, 2 B, 3 C, 4 D;\n"
			  " tree one = ((1:1,2:2):1,3:3,4:4);\n tree two = [&U] ((1:1,3:2):1,2:3,4:4);\nend;\n";
const std::string dates = "A 2001\nB 2002\nC 2003\nD 2004.5\nE 2006\n";

// One comparison with the command line: args and set must ask for the same thing in the two forms,
// or the test fails on the case and not on the core. It has the same short name as the core's
// request, hence the alias in cases().
struct request {
	const char *what;
	std::string text;                    // the input, in.nwk
	std::vector<std::string> args;       // the command line's, after in.nwk
	std::function<void(halvorp::request &)> set;
	bool draw = false;
	bool report = false;
};

// The request of each case, as its arguments ask.
std::vector<request> cases()
{
	using rq = halvorp::request;
	// The fields are filled in order and the last two default to false, so a case that wants a
	// report must also give draw, as minvar does with "false, true".
	return {
		{"midpoint", five, {}, [](rq &) {}},
		{"no binary root", five, {"--no-binary-root", "-nobranch"},
		 [](rq &r) {
			 r.binary = false;
			 r.nobranch = true;
		 }},
		{"names, several trees", reps, {"--outgroup", "A", "--outgroup", "B", "--keep-going"},
		 [](rq &r) {
			 r.outgroup = {"A", "B"};
			 r.keepgoing = true;
		 }},
		{"closest split", reps, {"--outgroup", "A", "--outgroup", "B", "--nonclade", "closest"},
		 [](rq &r) {
			 r.outgroup = {"A", "B"};
			 r.closest = true;
		 }},
		{"leaf numbers", reps, {"-o", "5", "--mark-rooted"},
		 [](rq &r) {
			 r.leaves = {5};
			 r.mark = true;
		 }},
		{"minvar", five, {"--root", "minvar", "--report", "r.tsv"},
		 [](rq &r) { r.method = halvorp::method::minvar; }, false, true},
		{"mad", reps, {"--root", "mad", "--threads", "2"},
		 [](rq &r) {
			 r.method = halvorp::method::mad;
			 r.threads = 2;
		 }},
		{"rtt", five, {"--root", "rtt", "--dates", "d.txt"},
		 [](rq &r) {
			 r.method = halvorp::method::rtt;
			 halvorp::source d(dates, "d.txt");
			 r.dates = halvorp::readdates(d, "d.txt");
		 }},
		{"nexus", nexus, {"--outgroup", "D", "-l", "2"},
		 [](rq &r) {
			 r.outgroup = {"D"};
			 r.low = true;
			 r.lowlimit = 2;
		 }},
		{"drawing", reps, {"--draw=ascii", "--width", "40"},
		 [](rq &r) {
			 r.ascii = true;
			 r.width = 40;
		 },
		 true},
		// faults
		{"a length", "(A:1,B:2,\n(C:3,D:x));", {}, [](rq &) {}},
		{"the end", "(A:1,B:2,(C:3,D:1)", {}, [](rq &) {}},
		{"two leaves", "(A:1,B:2);", {}, [](rq &) {}},
		{"no clade", reps, {"--outgroup", "A", "--outgroup", "C"},
		 [](rq &r) { r.outgroup = {"A", "C"}; }},
		{"a name", five, {"--outgroup", "a"}, [](rq &r) { r.outgroup = {"a"}; }},
		{"out of range", five, {"-o", "9"}, [](rq &r) { r.leaves = {9}; }},
		{"nexus cut", "#NEXUS\nbegin trees;\n tree t = (A,B,C)\n", {}, [](rq &) {}},
		{"dated leaves", five, {"--root", "rtt", "--dates", "d.txt"},
		 [](rq &r) {
			 r.method = halvorp::method::rtt;
			 halvorp::source d("A 2001\nB 2002\n", "d.txt");
			 r.dates = halvorp::readdates(d, "d.txt");
		 }},
		{"negative", "(A:1,B:-2,C:1);", {"--root", "minvar"},
		 [](rq &r) { r.method = halvorp::method::minvar; }},
	};
}

// Runs each case both ways on the same text and compares output, messages and exit status.
TEST(api, asTheCommandLine)
{
	for (const request &c : cases()) {
		SCOPED_TRACE(c.what);
		scratch s;
		s.write("in.nwk", c.text);
		// The comparison goes through std::string to compare the characters, not the pointers.
		// This case needs the same two-line table that its set function reads, since the others
		// date all five leaves.
		s.write("d.txt", c.what == std::string("dated leaves") ? "A 2001\nB 2002\n" : dates);
		std::vector<std::string> args = {"in.nwk"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		ran cl = commandline(s, args);
		// Starts from the defaults, so the midpoint case, which sets nothing, also checks that the
		// core's defaults are those of a command line without options.
		halvorp::request rq;
		c.set(rq);
		done d = core(c.text, rq, c.draw, "in.nwk", c.report);
		// On a fault the notes come first and the error is the last line. Standard output is not
		// compared here.
		if (!d.fault.empty()) {
			EXPECT_EQ(1, cl.status);
			EXPECT_EQ(said(d.notes) + "halvorp: " + d.fault + "\n", cl.err);
			continue;
		}
		EXPECT_EQ(c.draw ? d.drawings : d.trees, cl.out);
		// The summary follows the notes on standard error. It is there when trees were left out:
		// with the outgroup A and B, the second tree of reps pairs A with C, so going on past it
		// leaves one tree out.
		EXPECT_EQ(said(d.notes) + (d.r.summary.empty() ? "" : "halvorp: " + d.r.summary + "\n"),
			  cl.err);
		// A run that left trees out still ends with status 1, although the other trees were
		// written.
		EXPECT_EQ(d.r.summary.empty() ? 0 : 1, cl.status);
		if (c.report) {
			// The program wrote r.tsv in the scratch directory, its working directory.
			EXPECT_EQ(d.report, s.read("r.tsv"));
		}
	}
}

TEST(api, faultsHaveTheirParts)
{
	halvorp::request plain;
	done d = core("(A:1,B:2,\n(C:3,D:x));", plain);
	// The place counts from 1 and points at the bad character: in the second line, "(C:3,D:x));",
	// the x is the eighth. The reason is the text without the input's name and the place.
	EXPECT_EQ("in.nwk:2:8: the length is not a finite decimal number", d.fault);
	EXPECT_EQ("in.nwk", d.e.input);
	EXPECT_EQ(1u, d.e.tree);
	EXPECT_EQ(2u, d.e.line);
	EXPECT_EQ(8u, d.e.column);
	EXPECT_EQ("the length is not a finite decimal number", d.e.reason);

	halvorp::request og;
	og.outgroup = {"A", "C"};
	d = core(reps, og);
	EXPECT_EQ("in.nwk: tree 1: outgroup is not a clade", d.fault);
	EXPECT_EQ(1u, d.e.tree);
	// A line of 0 means no place in the text: this fault concerns the tree as a whole, so only its
	// number is given.
	EXPECT_EQ(0u, d.e.line);
	EXPECT_EQ("outgroup is not a clade", d.e.reason);

	// Going on past it: the tree left out, its reason in its result.
	og.keepgoing = true;
	d = core(reps, og);
	EXPECT_EQ("", d.fault);
	ASSERT_EQ(3u, d.each.size());
	// With keepgoing the fault does not end the run. It arrives in the tree's own result, in the
	// same words as the error that ended the run above.
	EXPECT_EQ("in.nwk: tree 1: outgroup is not a clade", d.each[0].leftout.value_or(""));
	EXPECT_FALSE(d.each[1].leftout);
	// Tree numbers count from 1. Only the second tree groups A with C, so the first and third are
	// left out.
	EXPECT_EQ(std::vector<std::size_t>({1, 3}), d.r.leftout);
	EXPECT_EQ("in.nwk: 2 of 3 trees left out: 1, 3", d.r.summary);

	halvorp::request nex;
	d = core("#NEXUS\nbegin trees;\n tree t = (A,B,C)\n", nex, false, "t.nex");
	// The place is where the unfinished tree starts, not where the input ends: the opening bracket
	// is the eleventh character of the third line.
	EXPECT_EQ("t.nex:3:11: the input ends before a ';' ends the tree that starts here", d.fault);
	EXPECT_EQ(3u, d.e.line);
	EXPECT_EQ(11u, d.e.column);

	halvorp::source bad("name date\nA 2001\nB twenty\n", "d.txt");
	try {
		halvorp::readdates(bad, "d.txt");
		// Reached only if readdates accepts the word "twenty" as a date. Without this line the
		// test would then pass unnoticed.
		ADD_FAILURE() << "no fault";
	} catch (const halvorp::error &e) {
		// The expected start has 26 characters. The heading counts as a line, so the bad row is
		// the third.
		EXPECT_EQ("dates file d.txt: line 3: ", e.text.substr(0, 26)) << e.text;
	}
}

TEST(api, eachTreesResult)
{
	halvorp::request rq;
	rq.method = halvorp::method::minvar;
	rq.newick = true;
	done d = core(five, rq);
	ASSERT_EQ(1u, d.each.size());
	const halvorp::treeresult &t = d.each[0];
	EXPECT_EQ(1u, t.number);
	// The result's Newick has no line end, while the trees sink ends the line.
	EXPECT_EQ(d.trees, t.newick.value_or("") + "\n");
	ASSERT_TRUE(t.figures);
	EXPECT_EQ("minvar", t.figures->method);
	// The branch is named by the leaves on its far side, here D and E.
	EXPECT_EQ("D,E", t.figures->branch);
	ASSERT_EQ(1u, t.figures->values.size());
	EXPECT_EQ("variance", t.figures->values[0].first);
	// With x measured from the node of D and E, the root distances are D 1+x, E 4+x, C 5-x, A
	// 3.5-x and B 4.5-x. Their variance, divided by five, is 1.94 - 1.76x + 0.96x², least at x =
	// 0.88/0.96 = 0.916667, where it is 1.13333.
	EXPECT_NEAR(1.13333, t.figures->values[0].second.value_or(0), 1e-5);
	EXPECT_NEAR(0.916667, t.figures->x, 1e-6);
	EXPECT_EQ(t.figures->branch, t.branch);
	// Compared exactly, because the figures and the result should hold the same number and not two
	// roundings of it.
	EXPECT_EQ(t.figures->x, t.x);

	// A Nexus tree: its statement's name, its Newick as echoed.
	halvorp::request og;
	og.outgroup = {"D"};
	og.newick = true;
	d = core(nexus, og, false, "t.nex");
	ASSERT_EQ(2u, d.each.size());
	EXPECT_EQ("two", d.each[1].name);
	std::string two = d.each[1].newick.value_or("?");
	// The input marks this tree [&U] for unrooted. The echo must carry [&R] in its place, followed
	// by the same Newick that the result holds.
	EXPECT_NE(std::string::npos, d.trees.find("= [&R] " + two.substr(0, two.size() - 1) + ";"))
		<< d.trees << "\n" << two;
	EXPECT_EQ("D", d.each[1].branch);
	// D's branch has length 4 and the outgroup's root goes to its middle.
	EXPECT_EQ(2.0, d.each[1].x);
}

// A file that can't be opened reads as an empty string. The caller checks for that, so a missing
// fixture does not pass as an empty input.
std::string fixture(const std::string &name)
{
	std::ifstream f(std::string(HALVORP_FIXTURES) + "/" + name, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(f), {});
}

// A topology file, tree.txt: the fixture's (or the text's).
struct topocase {
	const char *what;
	std::string file;                    // a fixture of the e2e cases
	std::string text;                    // else this text
	std::vector<std::string> args;       // the command line's, after tree.txt
	std::function<void(halvorp::request &)> set;
	bool draw = false;                   // --draw: the drawing on standard output
	bool strict = false;                 // --newick: the result's strict text
};

std::vector<topocase> topocases()
{
	using rq = halvorp::request;
	// The header, the names and the first row are well formed. The last row has an x where the row
	// above has a number, so the failure comes after part of the file has been read.
	const std::string cut = "4 sequences\n1 A\n2 B\n3 C\n4 D\n1 and 5 0.1\n2 and x\n";
	return {
		{"no option", "apes-bootstrap.txt", "", {}, [](rq &) {}},
		{"the midpoint, drawn", "primates-ladder.txt", "", {"--draw=ascii", "--width", "40"},
		 [](rq &r) {
			 r.ascii = true;
			 r.width = 40;
		 },
		 true},
		{"a confidence file", "six-ladder-confidence-one.txt", "", {}, [](rq &) {}},
		{"outgroup names", "apes-bootstrap.txt", "", {"--outgroup", "human", "--outgroup", "chimp"},
		 [](rq &r) { r.outgroup = {"human", "chimp"}; }},
		{"-o numbers, -nobranch, -l, -name", "apes-bootstrap.txt", "",
		 {"-o", "1", "2", "-nobranch", "-l", "900", "-name"},
		 [](rq &r) {
			 r.leaves = {1, 2};
			 r.nobranch = true;
			 r.low = true;
			 r.lowlimit = 900;
			 r.shortnames = true;
		 }},
		{"-o one leaf, marked", "apes-bootstrap.txt", "", {"-o", "6", "--mark-rooted"},
		 [](rq &r) {
			 r.leaves = {6};
			 r.mark = true;
		 }},
		{"one leaf, drawn", "apes-bootstrap.txt", "", {"-o", "6", "--draw"},
		 [](rq &r) { r.leaves = {6}; }, true},
		{"the strict text", "apes-bootstrap.txt", "", {"-o", "6", "--newick"},
		 [](rq &r) {
			 r.leaves = {6};
			 r.newick = true;
		 },
		 false, true},
		// faults
		{"a failing file", "", cut, {}, [](rq &) {}},
		{"not a clade", "apes-bootstrap.txt", "", {"-o", "1", "3"}, [](rq &r) { r.leaves = {1, 3}; }},
		{"no such leaf", "apes-bootstrap.txt", "", {"-o", "9"}, [](rq &r) { r.leaves = {9}; }},
		{"an unknown name", "apes-bootstrap.txt", "", {"--outgroup", "bonobo"},
		 [](rq &r) { r.outgroup = {"bonobo"}; }},
		{"a criterion", "abcd.txt", "", {"--root", "minvar"},
		 [](rq &r) { r.method = halvorp::method::minvar; }},
		{"going on", "abcd.txt", "", {"--keep-going"}, [](rq &r) { r.keepgoing = true; }},
		{"the unrooted form", "abcd.txt", "", {"--no-binary-root"}, [](rq &r) { r.binary = false; }},
		{"the closest split", "abcd.txt", "", {"--nonclade", "closest"},
		 [](rq &r) { r.closest = true; }},
	};
}

// The command line's standard output, byte for byte, in the trees sink
// (in the drawings' with --draw, which takes the tree's place), its
// standard error's lines as the notes, and a failure's message (which it
// prints on standard output) as the error's text.
TEST(api, aTopologyFileAsTheCommandLine)
{
	for (const topocase &c : topocases()) {
		SCOPED_TRACE(c.what);
		scratch s;
		std::string text = c.file.empty() ? c.text : fixture(c.file);
		ASSERT_FALSE(text.empty());
		s.write("tree.txt", text);
		std::vector<std::string> args = {"tree.txt"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		ran cl = commandline(s, args);
		halvorp::request rq;
		c.set(rq);
		done d = core(text, rq, c.draw, "tree.txt");
		// Here the command line prints the strict Newick, which the core gives in the tree's
		// result and not in the trees sink, so this case has its own comparison and skips the
		// others.
		if (c.strict) {
			ASSERT_EQ(1u, d.each.size());
			EXPECT_EQ(cl.out, d.each[0].newick.value_or("?") + "\n");
			EXPECT_EQ(0, cl.status);
			continue;
		}
		std::string out = c.draw ? d.drawings : d.trees, err;
		// The notes are joined as they are, without the "halvorp: " that said() puts before them.
		for (const halvorp::note &k : d.notes)
			err += k.text + "\n";
		if (!d.fault.empty()) {
			out += d.fault + "\n";
			// An error from a topology file names no input and no line, unlike the Newick and
			// Nexus faults.
			EXPECT_EQ("", d.e.input);
			EXPECT_EQ(0u, d.e.line);
		} else {
			EXPECT_EQ(halvorp::format::topology, d.r.input);
			EXPECT_EQ(1u, d.r.trees);
		}
		EXPECT_EQ(cl.out, out);
		EXPECT_EQ(cl.err, err);
		EXPECT_EQ(d.fault.empty() ? 0 : 1, cl.status);
	}
}

// A random tree of n leaves, L1 ... Ln, with lengths.
std::string randomtree(int n, unsigned seed)
{
	// A fixed seed gives the same tree each time within a build, so two runs can be compared on
	// it. n must be at least 3, because the last line takes three parts.
	std::mt19937 rng(seed);
	std::vector<std::string> parts;
	for (int i = 1; i <= n; i++)
		parts.push_back("L" + std::to_string(i) + ":" + std::to_string(1 + rng() % 97) + "." +
				std::to_string(rng() % 10));
	// Each round joins two parts into one, so 400 leaves take 397 rounds. Stopping at three leaves
	// a three-way top node, the usual unrooted form.
	while (parts.size() > 3) {
		std::size_t a = rng() % parts.size();
		std::string x = parts[a];
		parts.erase(parts.begin() + static_cast<long>(a));
		// Drawn after the first part is erased, so the index fits the shorter list and a part is
		// never joined to itself.
		std::size_t b = rng() % parts.size();
		parts[b] = "(" + x + "," + parts[b] + "):" + std::to_string(rng() % 9) + ".25";
	}
	return "(" + parts[0] + "," + parts[1] + "," + parts[2] + ");\n";
}

TEST(api, twoRunsAtOnce)
{
	std::string big = randomtree(400, 7), many;
	// Forty trees with seeds 100 to 139. Every one has a leaf L1, which the drawing's outgroup
	// needs.
	for (unsigned k = 0; k < 40; k++)
		many += randomtree(30, 100 + k);
	halvorp::request mad, draw;
	mad.method = halvorp::method::mad;
	mad.threads = 3;
	draw.width = 60;
	draw.outgroup = {"L1"};
	draw.names = true;
	// Both runs are done alone first, as the measure for the runs at once.
	done a = core(big, mad), b = core(many, draw, true);
	ASSERT_EQ("", a.fault);
	ASSERT_EQ("", b.fault);
	// Several rounds give a clash over shared state more chances to show. Each thread writes only
	// its own result, and both are joined before anything is compared.
	for (int round = 0; round < 3; round++) {
		done x, y;
		std::thread one([&] { x = core(big, mad); });
		std::thread two([&] { y = core(many, draw, true); });
		one.join();
		two.join();
		EXPECT_EQ(a.trees, x.trees);
		EXPECT_EQ(said(a.notes), said(x.notes));
		EXPECT_EQ(b.drawings, y.drawings);
		EXPECT_EQ(said(b.notes), said(y.notes));
	}
	// Any thread count, the same bytes.
	for (unsigned k : {1u, 2u, 5u}) {
		// A copy with only the thread count changed. The result it is measured against was made
		// with three threads.
		halvorp::request m = mad;
		m.threads = k;
		done c = core(big, m);
		EXPECT_EQ(a.trees, c.trees) << k;
		EXPECT_EQ(said(a.notes), said(c.notes)) << k;
	}
}

TEST(api, madProgressAndStop)
{
	std::string big = randomtree(2000, 11);
	halvorp::request rq;
	rq.method = halvorp::method::mad;
	rq.threads = 4;
	std::vector<halvorp::progress> seen;
	std::vector<std::string> inputs;
	// Neither vector has a lock, so with four threads this relies on the progress calls coming one
	// at a time.
	rq.onprogress = [&](const halvorp::progress &p) {
		seen.push_back(p);
		inputs.emplace_back(p.input);
		return true;
	};
	done d = core(big, rq);
	ASSERT_EQ("", d.fault);
	// Enough for one call on the way, one at share 1 and the closing one, which the checks below
	// tell apart.
	ASSERT_GE(seen.size(), 3u);
	EXPECT_TRUE(seen.back().done);
	for (std::size_t k = 0; k + 1 < seen.size(); k++) {
		SCOPED_TRACE(k);
		EXPECT_FALSE(seen[k].done);
		EXPECT_EQ("in.nwk", inputs[k]);
		EXPECT_EQ(1u, seen[k].tree);
		// The share must rise strictly, and the first must already be above 0.
		EXPECT_GT(seen[k].share, k ? seen[k - 1].share : 0);
	}
	// The call before the last reports the full share. The last one only says that the progress is
	// done.
	EXPECT_EQ(1.0, seen[seen.size() - 2].share);

	// Stopped at its third call: the run ends, its progress told done.
	std::atomic<int> calls{0};
	bool told = false;
	rq.onprogress = [&](const halvorp::progress &p) {
		told = told || p.done;
		// True for the first two calls and false from the third on, which asks the run to stop.
		return ++calls < 3;
	};
	halvorp::textsink out;
	halvorp::outputs to;
	to.trees = &out;
	halvorp::source in(big, "in.nwk");
	EXPECT_THROW(halvorp::run(in, rq, to), halvorp::stopped);
	// Even a stopped run makes a closing call with done set, so a progress display can be taken
	// down.
	EXPECT_TRUE(told);
	// A loose bound: a few calls may follow the refusal, but the run must not carry on to its end.
	EXPECT_LT(calls.load(), 30);
	EXPECT_EQ("", out.text());
}

} // namespace

namespace {

// The reader and root() a tree at a time give what a run gives: a Newick
// stream's lines, a Nexus file's echo (with the rooting comment the run
// writes), each tree's result.
TEST(api, aTreeAtATime)
{
	// Pointers and not copies, because the address tells below which of the two texts is being
	// read.
	for (const std::string *text : {&reps, &nexus}) {
		SCOPED_TRACE(*text);
		halvorp::request rq;
		rq.outgroup = {"D"};
		rq.newick = true;
		done whole = core(*text, rq, false, "t.in");
		ASSERT_EQ("", whole.fault);
		halvorp::source in(*text, "t.in");
		halvorp::reader rd(in);
		EXPECT_EQ(text == &nexus ? halvorp::format::nexus : halvorp::format::newick, rd.input());
		halvorp::tree t;
		halvorp::textsink out;
		std::string echo;
		std::vector<halvorp::treeresult> each;
		while (rd.next(t)) {
			// The text between the last tree and this one. For the first tree it holds the Nexus
			// header and the translate table, so the echo needs it before the tree.
			std::string b(rd.between());
			if (text == &nexus) {
				std::size_t u = b.find("[&U]");
				// Tree two has a [&U] to replace. Tree one has no comment, so [&R] and a blank are
				// added right before its tree.
				if (u != std::string::npos)
					b.replace(u, 4, "[&R]");
				else
					b += "[&R] ";
				echo += b;
			}
			halvorp::textsink one;
			each.push_back(halvorp::root(t, rq, &one));
			echo += one.text();
			// The result is already stored, so the count equals the tree's number, which starts at
			// 1.
			EXPECT_EQ(each.size(), t.number());
		}
		// What follows the last tree, such as "end;", belongs to no tree and is added after the
		// loop. For Newick the gaps are not echoed at all.
		if (text == &nexus)
			echo += rd.between();
		EXPECT_EQ(whole.trees, echo);
		ASSERT_EQ(whole.each.size(), each.size());
		for (std::size_t k = 0; k < each.size(); k++) {
			EXPECT_EQ(whole.each[k].name, each[k].name);
			EXPECT_EQ(whole.each[k].branch, each[k].branch);
			EXPECT_EQ(whole.each[k].newick, each[k].newick);
			EXPECT_EQ(whole.each[k].x, each[k].x);
		}
	}
	// A fault of a tree is the caller's to take: the reading goes on.
	halvorp::source in(reps, "t.in");
	halvorp::reader rd(in);
	halvorp::tree t;
	halvorp::request rq;
	rq.outgroup = {"A", "C"};
	std::vector<std::string> got;
	while (rd.next(t)) {
		// The try stands inside the loop, so a tree that can't be rooted gives its message and the
		// next call reads the following tree.
		try {
			got.push_back(halvorp::root(t, rq).branch);
		} catch (const halvorp::error &e) {
			got.push_back(e.text);
		}
	}
	EXPECT_EQ(std::vector<std::string>({"t.in: tree 1: outgroup is not a clade", "A,C",
					    "t.in: tree 3: outgroup is not a clade"}),
		  got);
	// -o numbers name each tree's own leaves.
	halvorp::source in2(reps, "t.in");
	halvorp::reader rd2(in2);
	halvorp::request first;
	first.leaves = {1};
	got.clear();
	while (rd2.next(t))
		got.push_back(halvorp::root(t, first).branch);
	EXPECT_EQ(std::vector<std::string>({"A", "A", "A"}), got);
}

// The format as the first bytes tell it, and those bytes still there for
// the run to read.
TEST(api, formatOfFirstBytes)
{
	// A byte order mark, blanks and a bracketed comment before the tree are passed over, and
	// #nexus counts in any case. What is neither Newick nor Nexus, even an empty input, is told as
	// a topology file.
	const std::vector<std::pair<std::string, halvorp::format>> cases = {
		{"(A,B,C);", halvorp::format::newick},
		{"\xef\xbb\xbf \n[c](A,B,C);", halvorp::format::newick},
		{"\n  #nexus\nbegin trees;", halvorp::format::nexus},
		{"#NEXUSX", halvorp::format::nexus},
		{"3\nA\nB\nC\n", halvorp::format::topology},
		{"\x1f\x8b\x08", halvorp::format::topology},
		{"", halvorp::format::topology},
	};
	for (const auto &[text, want] : cases) {
		halvorp::source in(text, "t.in");
		EXPECT_EQ(want, halvorp::formatof(in)) << text;
		// One byte more than the text, so the count shows that nothing was used up and nothing
		// added: "#NEXUSX" must give 7 from a buffer of 8.
		std::string back(text.size() + 1, '\0');
		EXPECT_EQ(static_cast<long>(text.size()), in.read(back.data(), back.size())) << text;
		EXPECT_EQ(text, back.substr(0, text.size()));
	}
}

// A request whose settings do not go together is refused as the command
// line refuses the same options, the first of two faults as it finds
// them; and by run() and root() themselves where the request and the
// outputs hold it all (no file still to be read).
TEST(api, checkAsTheCommandLine)
{
	using rq = halvorp::request;
	using more = halvorp::asked;
	auto dated = [](rq &r) {
		halvorp::source d(dates, "d.txt");
		r.dates = halvorp::readdates(d, "d.txt");
	};
	// The second argument of set carries what a request can't hold, such as a file still to be
	// read or an output that was asked for.
	struct refusal {
		std::vector<std::string> args;   // after in.nwk
		std::function<void(rq &, more &)> set;
	};
	const std::vector<refusal> cases = {
		{{"-o", "1", "--outgroup", "A"}, [](rq &r, more &) { r.leaves = {1}; r.outgroup = {"A"}; }},
		{{"--outgroup-file", "og.txt", "-o", "2"},
		 [](rq &r, more &m) { r.leaves = {2}; m.names = true; m.byname = "--outgroup-file"; }},
		{{"--outgroup", "A", "--root", "mad"},
		 [](rq &r, more &) { r.outgroup = {"A"}; r.method = halvorp::method::mad; }},
		{{"--root", "rtt"}, [](rq &r, more &) { r.method = halvorp::method::rtt; }},
		{{"--dates", "d.txt"}, [&](rq &r, more &) { dated(r); }},
		{{"--root", "minvar", "--dates", "d.txt"},
		 [](rq &r, more &m) { r.method = halvorp::method::minvar; m.dates = true; }},
		{{"--name-column", "n", "--allow-negative-rate"},
		 [](rq &r, more &m) { m.columns.name = "n"; r.negativerate = true; }},
		{{"--rate", "2", "--allow-negative-rate"}, [](rq &r, more &) { r.rate = 2; r.negativerate = true; }},
		{{"--draw-label", "k"}, [](rq &r, more &) { r.drawlabel = "k"; }},
		{{"--report", "r.tsv"}, [](rq &, more &m) { m.report = true; }},
		{{"--report", "r.tsv", "-o", "1", "--root", "minvar"},
		 [](rq &r, more &m) { r.leaves = {1}; r.method = halvorp::method::minvar; m.report = true; }},
		{{"--clock-filter", "3", "--rate", "2"}, [](rq &r, more &) { r.clockfilter = 3; r.rate = 2; }},
		{{"--clock-filter", "3"}, [](rq &r, more &) { r.clockfilter = 3; }},
		{{"--rtt-plot", "p.svg"}, [](rq &, more &m) { m.rttplot = true; }},
		{{"--root", "rtt", "--dates", "d.txt", "--rate", "1", "--allow-negative-rate"},
		 [&](rq &r, more &) {
			 r.method = halvorp::method::rtt; r.rate = 1; r.negativerate = true;
			 dated(r);
		 }},
		{{"-o", "1", "--residuals", "x.tsv"}, [](rq &r, more &m) { r.leaves = {1}; m.residuals = true; }},
		{{"-o", "2", "1", "2", "--root", "minvar"},
		 [](rq &r, more &) { r.leaves = {2, 1, 2}; r.method = halvorp::method::minvar; }},
		{{"-o", "3", "1", "3"}, [](rq &r, more &) { r.leaves = {3, 1, 3}; }},
	};
	scratch s;
	s.write("in.nwk", five);
	s.write("d.txt", dates);
	// The files named by the options exist, so a refusal comes from the options and not from a
	// missing file.
	s.write("og.txt", "A\n");
	for (const refusal &c : cases) {
		std::vector<std::string> args = {"in.nwk"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		std::string line;
		for (const std::string &a : args)
			line += " " + a;
		SCOPED_TRACE(line);
		ran cl = commandline(s, args);
		// Without this, a pair of options that neither side refuses would compare an empty message
		// with an empty message and pass.
		ASSERT_EQ(1, cl.status);
		rq r;
		more m;
		c.set(r, m);
		std::string said;
		try {
			halvorp::check(r, m);
		} catch (const halvorp::error &e) {
			said = "halvorp: " + e.text + "\n";
		}
		EXPECT_EQ(cl.err, said);
		// The names file, the dates file and the column names are known only to the second
		// argument. run() gets the request and the outputs alone and could not refuse these cases.
		if (m.names || m.dates || !m.columns.name.empty())
			continue;
		halvorp::textsink trees, drawings, svg, report, residuals, plot;
		halvorp::outputs to;
		to.trees = &trees;
		to.drawings = m.draw ? &drawings : nullptr;
		to.svg = m.svg ? &svg : nullptr;
		// For run() the sink itself is the sign that an output was asked for, in place of the flag
		// that check() reads.
		to.report = m.report ? &report : nullptr;
		to.residuals = m.residuals ? &residuals : nullptr;
		to.rttplot = m.rttplot ? &plot : nullptr;
		halvorp::source in(five, "in.nwk");
		said.clear();
		try {
			halvorp::run(in, r, to);
		} catch (const halvorp::error &e) {
			said = "halvorp: " + e.text + "\n";
		}
		EXPECT_EQ(cl.err, said);
		// The refusal must come before the first tree is written.
		EXPECT_EQ("", trees.text());
		// root() is given no such outputs, so it can't see a conflict that involves them.
		if (m.draw || m.svg || m.report || m.residuals || m.rttplot)
			continue;
		// And a tree at a time.
		halvorp::source one(five, "in.nwk");
		halvorp::reader rd(one);
		halvorp::tree t;
		// The tree itself reads without fault, so the error that follows comes from the request.
		ASSERT_TRUE(rd.next(t));
		said.clear();
		try {
			halvorp::root(t, r);
		} catch (const halvorp::error &e) {
			said = "halvorp: " + e.text + "\n";
		}
		EXPECT_EQ(cl.err, said);
	}
}

} // namespace
