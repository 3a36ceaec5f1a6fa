// The reader's tree value: the values it makes of lengths as it scans
// them, and which node each comment is kept on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/newick/nwkread.h"
#include "rooting/reroot.h"
#include "support/input.h"
#include "topology/run/toporun.h"
#include "tree/gtree.h"

namespace {

struct input {
	std::filesystem::path path =
		std::filesystem::temp_directory_path() / ("halvorp-nwkread-" + std::to_string(::getpid()));
	std::unique_ptr<filereader> in;
	~input() { std::filesystem::remove(path); }
	void open(const std::string &text, bool values)
	{
		in.reset();
		std::ofstream(path, std::ios::binary) << text;
		in = std::make_unique<filereader>(path.string(), values);
	}
};

// Lengths of every form: the value kept (or read back later) is the one
// from_chars makes of the whole text.
TEST(nwkread, lengthValuesAsFromChars)
{
	std::mt19937 rng(18);
	std::vector<std::string> lens;
	for (int k = 0; k < 3000; k++) {
		std::string s;
		int sign = static_cast<int>(rng() % 5);
		if (sign == 1)
			s += '-';
		else if (sign == 2)
			s += '+';
		int a = static_cast<int>(rng() % (k % 7 ? 4 : 25)), b = static_cast<int>(rng() % 9);
		for (int i = 0; i < a; i++)
			s += static_cast<char>('0' + rng() % 10);
		if (b || !a) {
			s += '.';
			for (int i = 0; i < b; i++)
				s += static_cast<char>('0' + rng() % 10);
		}
		if (s.back() == '.' && a == 0)
			s += '7';
		if (rng() % 4 == 0) {
			s += 'e';
			s += std::to_string(static_cast<int>(rng() % 40) - 20);
		}
		lens.push_back(s);
	}
	std::string text = "(";
	for (std::size_t k = 0; k < lens.size(); k++) {
		text += k ? ",L" : "L";
		text += std::to_string(k);
		text += ':';
		text += lens[k];
	}
	text += ");\n";
	input in;
	for (bool values : {true, false}) {
		in.open(text, values);
		gtree t;
		ASSERT_TRUE(in.in->next(t));
		EXPECT_EQ(values, !t.lv.empty());
		ASSERT_EQ(lens.size(), t.leaves.size());
		for (std::size_t k = 0; k < lens.size(); k++) {
			const std::string &s = lens[k];
			const char *p = s.data() + (s[0] == '+');
			double want = 0;
			auto r = std::from_chars(p, s.data() + s.size(), want);
			ASSERT_EQ(s.data() + s.size(), r.ptr) << s;
			nid v = t.leaves[k];
			ASSERT_EQ(std::bit_cast<std::uint64_t>(want), std::bit_cast<std::uint64_t>(t.length(v)))
				<< s;
			EXPECT_EQ(s, t.lengthtext(v));
		}
	}
}

// Each comment on the node whose branch it travels with, in text order:
// before or after a label or length, before a subtree's "(", and the two
// halves of a rooted input's top branches on the one merged branch.
TEST(nwkread, commentsOnTheirNodes)
{
	input in;
	in.open("[&R]([a](B[b]:1[c],[d]C)[e]x[f]:2[g],([h]D,E)[i]:3)top[j];\n", true);
	gtree t;
	ASSERT_TRUE(in.in->next(t));
	auto of = [&](nid v) {
		std::string s;
		for (std::uint32_t k = t.cfirst(v); k < t.cend(v); k++)
		{
			s += t.comment(k);
			if (t.cmt[k] & aftermark)
				s += '+';
		}
		return s;
	};
	auto leaf = [&](const char *name) {
		for (nid l : t.leaves)
			if (t.label(l) == name)
				return l;
		return nonode;
	};
	EXPECT_EQ("[b][c]+", of(leaf("B")));
	EXPECT_EQ("[d]", of(leaf("C")));
	EXPECT_EQ("[h]", of(leaf("D")));
	EXPECT_EQ("", of(leaf("E")));
	EXPECT_EQ("[j]", of(gtree::top));
	// The top's two children were (B,C)x and (D,E): the first is taken
	// out, its label and comments going to the merged branch, kept on
	// the second.
	ASSERT_NE(nonode, t.merged);
	EXPECT_EQ("[a][e][f][g]+[i]", of(t.merged));
	EXPECT_EQ("x", t.branchlabel(t.merged));
	EXPECT_EQ("5", t.lengthtext(t.merged));
	EXPECT_EQ(4u, t.leaves.size());
	EXPECT_FALSE(in.in->next(t));
}

// The limit on one tree's text holds whatever the input: through a pipe
// that gives a few KiB at a time, inside a quote or a comment that never
// closes, and in a label without either.  The reader stops soon after the
// limit (it reads no more than it may hold), and a tree of exactly the
// limit's length is read.
TEST(nwkread, textLimitOnEveryInput)
{
	const std::size_t most = std::size_t(1) << 20;
	struct row {
		const char *what;
		std::string head;   // followed by fill bytes up to size
		char fill;
		std::size_t size;   // of head, fill and tail
		std::string tail;
		bool fits;
	} rows[] = {
		{"unclosed quote", "(a,'", '\0', 4 * most, "", false},
		{"unclosed comment", "(a,b[", 'x', 4 * most, "", false},
		{"long label", "(a,b,", 'x', 4 * most, "", false},
		{"';' one past", "(a,b,", 'x', most + 1, ");", false},
		{"';' at the limit", "(a,b,", 'x', most, ");", true},
	};
	std::filesystem::path dir =
		std::filesystem::temp_directory_path() / ("halvorp-limit-" + std::to_string(::getpid()));
	std::filesystem::create_directory(dir);
	std::string fifo = (dir / "in").string();
	ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
	struct sigaction ign = {}, old = {};
	ign.sa_handler = SIG_IGN;
	::sigaction(SIGPIPE, &ign, &old);
	for (const row &r : rows) {
		std::size_t sent = 0;
		std::thread writer([&] {
			int fd = ::open(fifo.c_str(), O_WRONLY);
			std::string all = r.head;
			all.resize(r.size - r.tail.size(), r.fill);
			all += r.tail;
			all += '\n';
			for (std::size_t at = 0; fd >= 0 && at < all.size();) {
				ssize_t k = ::write(fd, all.data() + at, std::min<std::size_t>(4096, all.size() - at));
				if (k <= 0)
					break;
				at += static_cast<std::size_t>(k);
				sent = at;
			}
			if (fd >= 0)
				::close(fd);
		});
		std::string err;
		bool ended = false;
		gtree t;
		{
			filereader in(fifo, true, most);
			try {
				EXPECT_TRUE(in.next(t)) << r.what;
			} catch (const halvorp::error &e) {
				ended = true;
				err = "halvorp: " + e.text + "\n";
			}
		}
		writer.join();
		if (r.fits) {
			EXPECT_FALSE(ended) << r.what << ": " << err;
			EXPECT_EQ(3u, t.leaves.size()) << r.what;
		} else {
			EXPECT_TRUE(ended) << r.what;
			EXPECT_EQ("halvorp: " + fifo + ": tree 1: its text is longer than 1048576 bytes\n", err)
				<< r.what;
			EXPECT_LT(sent, 2 * most) << r.what;
		}
	}
	::sigaction(SIGPIPE, &old, nullptr);
	std::filesystem::remove_all(dir);
}

// The parser on a span of a larger text (a tree statement of another
// format): its messages place each fault by the span's own line and
// column in that text, and a good span's labels are read where they lie.
TEST(nwkparse, spanInsideLargerText)
{
	struct row {
		const char *tree;   // the span, between "... = " and " ..."
		const char *fault;  // "" for none; else "LINE:COL: message"
	} rows[] = {
		{"(a,b,(c,d));", ""},
		{"[&R] ((a,b),\n c,\n 'd e');", ""},
		{"(a,b,(c,d);", "3:22: ';' before every '(' is closed"},
		{"(a,\n b,\n c d e:x);", "5:8: the length is not a finite decimal number"},
		{"(a,b)c;", "in.nex: tree 4: it has 2 leaves: rooting needs at least three"},
		{"(a,b,'c);", "3:17: quote not closed"},
		{"(a,b,(c,d))", "3:12: the input ends before a ';' ends the tree that starts here"},
		{"(a,b,(c,d", "3:12: the input ends before a ';' ends the tree that starts here"},
	};
	for (const row &r : rows) {
		std::string before = "#NEXUS\nbegin trees;\n  tree t = ";
		std::string all = before + r.tree + " [after]\nend;\n";
		std::string_view tree(r.tree);
		std::string_view span(all.data() + before.size(), tree.size());
		gtree t;
		parseopts o;
		o.name = "in.nex";
		o.index = 4;
		treefault f = parse(span, 3, 12, t, o);
		SCOPED_TRACE(r.tree);
		if (!*r.fault) {
			EXPECT_FALSE(f) << t.where(f);
			ASSERT_GE(t.leaves.size(), 3u);
			EXPECT_EQ(span.data(), t.text.data());
			std::string names;
			for (nid l : t.leaves)
				names += std::string(t.label(l)) + " ";
			EXPECT_EQ(tree.find("'d e'") == tree.npos ? "a b c d " : "a b c 'd e' ", names);
			continue;
		}
		ASSERT_TRUE(f);
		std::string want = r.fault;
		if (want.rfind("in.nex", 0) != 0)
			want = "in.nex:" + want;
		EXPECT_EQ(want, t.where(f));
	}
}

// A rooted input's two top branches as one: its length the exact decimal
// sum of the halves' texts (in their style, else the shortest double),
// its label the one a half carries (a leaf's name is none), one copy of
// two the same or both in the text's order; its comments less the second
// half's repeats; and each half's own kept for a root on it.  A chain of
// single children above gives its comments to the top.
TEST(nwkparse, mergedBranchOfARootedInput)
{
	struct row {
		const char *text;
		const char *length, *label;   // as one branch
		const char *comments;         // as one branch; then each half's,
		const char *half[2];          // "label comments", the text's order
		const char *top;              // the top's comments
	} rows[] = {
		{"(E:0.59788,((A,B),C)0.98:0.59788);", "1.19576", "0.98", "", {"", "0.98"}, ""},
		{"((A,B)0.98:0.5,C:0.25);", "0.75", "0.98", "", {"0.98", ""}, ""},
		{"((A,B)90:0.5,(C,D)80:0.25);", "0.75", "90/80", "", {"90", "80"}, ""},
		{"((A,B)90:0.5,(C,D)90:0.25);", "0.75", "90", "", {"90", "90"}, ""},
		{"((A,B)'a b':1,(C,D)x:1);", "2", "'a b/x'", "", {"'a b'", "x"}, ""},
		{"((A,B)'it''s':1,(C,D)'x':1);", "2", "'it''s/x'", "", {"'it''s'", "'x'"}, ""},
		{"((A,B)[&r=1]:1[p],(C,D)[&r=1]:2[q]);", "3", "", "[&r=1][p][q]",
		 {" [&r=1][p]", " [&r=1][q]"}, ""},
		{"([s](A,B)[&r=1]:1,C[&r=2]:2[&r=1]);", "3", "", "[s][&r=1][&r=2]",
		 {" [s][&r=1]", " [&r=2][&r=1]"}, ""},
		// the sums: exact, in the texts' style
		{"((A,B):0.1,(C,D):0.2);", "0.3", "", "", {"", ""}, ""},
		{"((A,B):0.0487,C:0.517886);", "0.566586", "", "", {"", ""}, ""},
		{"((A,B):9e-05,C:2e-05);", "1.1e-04", "", "", {"", ""}, ""},
		{"((A,B):9e-05,C:0.00011);", "0.0002", "", "", {"", ""}, ""},
		{"((A,B):1.5E-5,C:4.5E-5);", "6E-5", "", "", {"", ""}, ""},
		{"((A,B):-1.5,C:.5);", "-1", "", "", {"", ""}, ""},
		{"((A,B):1,C);", "1", "", "", {"", ""}, ""},
		// too many digits, or no line-up in 64 bits: the doubles
		{"((A,B):0.1000000000000001,C:0.2);", "0.3000000000000001", "", "", {"", ""}, ""},
		{"((A,B):1e-20,C:1e10);", "1e+10", "", "", {"", ""}, ""},
		// a chain of single children above
		{"((((A,B)x[a]:1,(C,D)[b]:1)[c]:4)[d])top[t];", "2", "x", "[a][b]", {"x [a]", " [b]"},
		 "[c][d][t]"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		gtree t;
		parseopts o;
		ASSERT_FALSE(parse(r.text, 1, 1, t, o));
		ASSERT_NE(nonode, t.merged);
		nid m = t.merged;
		EXPECT_EQ(std::string(r.length), t.lengthtext(m));
		EXPECT_EQ(std::string(r.label), t.branchlabel(m));
		std::string one;
		for (std::uint32_t k = t.cfirst(m); k < t.cend(m); k++)
			if (!t.repeated(k))
				one += t.comment(k);
		EXPECT_EQ(std::string(r.comments), one);
		for (int h = 0; h < 2; h++) {
			// merged stands for its own half, the top for the other
			nid side = t.halfof(m) == h ? m : gtree::top;
			std::string got(t.halflabel(side));
			std::uint32_t b, e;
			t.halfcomments(side, b, e);
			if (b < e)
				got += ' ';
			for (; b < e; b++)
				got += t.comment(b);
			EXPECT_EQ(r.half[h], got) << "half " << h;
		}
		std::string top;
		for (std::uint32_t k = t.cfirst(gtree::top); k < t.cend(gtree::top); k++)
			top += t.comment(k);
		EXPECT_EQ(r.top, top);
	}
}

// Settling the top takes records out (a chain of single children, one of
// a rooted input's two top groups); they are compacted away, the numbers
// still parents first, and with them the midpoint's ways down.
TEST(nwkparse, recordsTakenOutAreCompacted)
{
	struct row {
		const char *text;
		std::size_t nodes;
		const char *order;   // the leaves, top's children first
	} rows[] = {
		{"((((a:1,b:2):1,(c:1,d:3):2)));", 6, "c d a b"},
		{"(a:1,(b:1,c:2,d:1):3);", 5, "a b c d"},
		{"((a:1,(b:1,c:2):1):1,d:4);", 6, "d a b c"},
		{"(a:1,b:1,(c:1,d:2):5);", 6, "a b c d"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		gtree t;
		rooter ro;
		parseopts o;
		o.ways = ro.ways();
		ASSERT_FALSE(parse(r.text, 1, 1, t, o));
		EXPECT_EQ(r.nodes, t.size());
		EXPECT_TRUE(ro.ways()->madefor(t));
		// Parents first, each child linked from its parent, each node
		// reached once from the top.
		std::vector<int> seen(t.size());
		std::vector<nid> st = {gtree::top};
		std::string order;
		while (!st.empty()) {
			nid v = st.back();
			st.pop_back();
			seen[v]++;
			if (v != gtree::top) {
				EXPECT_LT(t.par[v], v);
			}
			if (t.isleaf(v))
				order += std::string(order.empty() ? "" : " ") + std::string(t.label(v));
			std::vector<nid> kids;
			for (nid c = t.kid(v); c != nonode; c = t.sib[c]) {
				EXPECT_EQ(v, t.par[c]);
				kids.push_back(c);
			}
			st.insert(st.end(), kids.rbegin(), kids.rend());
		}
		EXPECT_EQ(std::vector<int>(t.size(), 1), seen);
		EXPECT_EQ(r.order, order);
		// The midpoint from the parse's ways and from its own pass agree.
		rootplace a = ro.midpoint(t), b = ro.midpoint(t);
		EXPECT_EQ(a.a, b.a);
		EXPECT_EQ(a.b, b.b);
		EXPECT_EQ(a.pos, b.pos);
	}
}

// The reader frames trees: a faulty tree is reported with the reader
// already past it, so that the trees after it are read; the text between
// trees (comments and blanks, those before the first tree and after the
// last included) is handed out, so that it and the trees' texts make the
// whole input again, less a byte-order mark.
TEST(nwkread, framesTreesAndTheTextBetween)
{
	const std::string text = "\xef\xbb\xbf[first] \n(a,b,c);\n[one]\n(a,(b;\n (d,'e;f',g)[x];\t\n"
				 "((h,i)j,(k,l));\n[end] \n";
	input in;
	in.open(text, true);
	gtree t;
	treefault f;
	std::string echo, faults;
	std::vector<std::size_t> leaves;
	got g;
	while ((g = in.in->next(t, f)) != got::end) {
		echo += in.in->between();
		echo += t.text;
		if (g == got::fault)
			faults += t.where(f) + "\n";
		else
			leaves.push_back(t.leaves.size());
	}
	echo += in.in->between();
	EXPECT_EQ(text.substr(3), echo);
	EXPECT_EQ(in.path.string() + ":4:6: ';' before every '(' is closed\n", faults);
	EXPECT_EQ((std::vector<std::size_t>{3, 3, 4}), leaves);
	EXPECT_EQ(4u, in.in->trees());
	EXPECT_EQ(got::end, in.in->next(t, f));
}

// The trees after the current one, counted as next() frames them: a ';'
// in a quoted label or a comment ends none, text after the last ';' that
// is not blanks and closed comments is one (a faulty one) more; after the
// whole input is framed, none.  A file larger than the reader's buffer
// is counted on past it without moving the reader.
TEST(nwkread, leftCountsTheTreesAfterThisOne)
{
	struct {
		const char *rest;
		long long left;
	} cases[] = {{"", 0},
		     {"\n[end] \n", 0},
		     {"(d,'e;f',g);", 1},
		     {"[;](d,e,f);\n(g,h,i)[x;y];", 2},
		     {"(d,'it''s;',g);;", 2},
		     {"(d,e", 1},
		     {"[not closed", 1},
		     {"(d,e,f); 'a", 2}};
	input in;
	gtree t;
	for (const auto &c : cases) {
		in.open(std::string("(a,b,c);") + c.rest, true);
		ASSERT_TRUE(in.in->next(t)) << c.rest;
		EXPECT_EQ(c.left, in.in->left()) << c.rest;
	}
	std::string many;
	for (int k = 0; k < 40000; k++)
		many += "(a" + std::to_string(k) + ",b,c);\n";
	in.open(many, true);
	for (int k = 0; k < 3; k++)
		ASSERT_TRUE(in.in->next(t));
	EXPECT_EQ(39997, in.in->left());
	ASSERT_TRUE(in.in->next(t));
	EXPECT_EQ("(a3,b,c);", std::string(t.text));
	while (in.in->next(t))
		;
	EXPECT_EQ(0, in.in->left());
}

} // namespace

// The text's buffer keeps the bytes asked for as it grows, by realloc or,
// where huge pages are granted, as a new aligned block.
TEST(textbuf, growsKeepingItsBytes)
{
	for (bool huge : {false, true}) {
		textbuf b;
		std::size_t have = 0;
		for (std::size_t want : {std::size_t(1000), std::size_t(3) << 20, std::size_t(5) << 20,
					 std::size_t(9) << 20}) {
			b.resize(want, have, huge);
			ASSERT_GE(b.size(), want);
			for (std::size_t i = 0; i < have; i++) {
				ASSERT_EQ(static_cast<char>(i * 7 % 251), b[i]) << huge << " " << want;
			}
			for (std::size_t i = have; i < want; i++)
				b[i] = static_cast<char>(i * 7 % 251);
			have = want;
			if (huge && want >= 2 * hugesize) {
				EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(b.data()) % hugesize);
			}
		}
	}
}
