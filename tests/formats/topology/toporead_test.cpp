// The reader's field scanners, line reader and name parser, and the
// tables that the five modes fill.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/topology/toporead.h"
#include "support/tables.h"

namespace {

// A row passes when scanint's answer, the value and the stopping place all agree. Numbers too big
// for an int still succeed: 2147483648 reads as INT_MAX, and the scan moves past all the digits
// rather than stopping at the overflow.
TEST(scan, integers)
{
	struct {
		const char *text;
		bool ok;
		int v;
		const char *rest;
	} rows[] = {
		{"12abc", true, 12, "abc"},
		{"  -7 x", true, -7, " x"},
		{"+3", true, 3, ""},
		{"-", false, 0, nullptr},
		{"+x", false, 0, nullptr},
		{"abc", false, 0, nullptr},
		{"", false, 0, nullptr},
		{"99999999999999999999999", true, INT_MAX, ""},
		{"-99999999999999999999999", true, INT_MIN, ""},
		{"2147483647", true, INT_MAX, ""},
		{"-2147483648", true, INT_MIN, ""},
		{"2147483648", true, INT_MAX, ""},
	};
	for (const auto &r : rows) {
		std::string line = r.text;
		scanner s = scanof(line);
		int v = 0;
		EXPECT_EQ(r.ok, scanint(s, v)) << r.text;
		// For a refused text, neither v nor the scanner's position is checked, so the 0 and
		// nullptr in those rows are placeholders.
		if (r.ok) {
			EXPECT_EQ(r.v, v) << r.text;
			EXPECT_STREQ(r.rest, s.p) << r.text;
		}
	}
}

TEST(scan, floatsWordsAndNul)
{
	std::string line = "1e50 0.1 x";
	scanner s = scanof(line);
	float f;
	ASSERT_TRUE(scanfloat(s, f));
	// 1e50 is beyond the range of float, yet the scan succeeds and gives infinity, as strtof does.
	EXPECT_TRUE(std::isinf(f));
	ASSERT_TRUE(scanfloat(s, f));
	EXPECT_EQ(0.1f, f);
	EXPECT_FALSE(scanfloat(s, f));

	// Far longer than an ordinary name, to show that a word is not cut at some buffer size; the
	// blank before it is skipped.
	std::string longword(5000, 'w');
	line = " " + longword + " tail";
	s = scanof(line);
	std::string w;
	ASSERT_TRUE(scanword(s, w));
	EXPECT_EQ(longword, w);

	// A scan sees a line up to its first NUL byte.
	line = std::string("1 and\0 5 0.1\n", 13);
	// The explicit count of 13 keeps the bytes after the NUL in the string. Since " 5" does stand
	// there, the last scanint below fails only because the scan ends at the NUL.
	s = scanof(line);
	int a;
	ASSERT_TRUE(scanint(s, a));
	EXPECT_TRUE(scanlit(s, "and"));
	EXPECT_FALSE(scanint(s, a));

	// Blanks between fields are optional: scanint stops at the 'a', the literal matches, and the
	// next number starts directly after it.
	line = "1and5";
	s = scanof(line);
	int b;
	EXPECT_TRUE(scanint(s, a) && scanlit(s, "and") && scanint(s, b));
	EXPECT_EQ(5, b);
	line = "1 an 5";
	s = scanof(line);
	EXPECT_TRUE(scanint(s, a));
	EXPECT_FALSE(scanlit(s, "and"));
}

// scanfloat takes a faster route for plain decimals; every text must
// still read to strtof's value and stop where strtof stops.
TEST(scan, floatsReadAsStrtofReadsThem)
{
	// Besides odd syntax, the list holds rounding cases. 16777217 is 2^24 + 1, halfway between two
	// floats, and goes to the even one, 16777216; 3.4028235e38 is the largest float, while
	// 3.4028236e38 already rounds to infinity.
	std::vector<std::string> texts = {
		"0.1", "-0.0", "-0", ".5", "-.5", "5.", "1e5", "1E+05", "1e-5x", "1e", "1e+",
		"1.5e", "00x1", "0x1p3", "-0x1.8p1", "0X10", "+1.5", "+.5", "inf", "-Infinity",
		"nan", "NAN(12)", "1e50", "-1e50", "1e-40", "1e-46", "1e-50", "3.4028235e38",
		"3.4028236e38", "1.17549435e-38", "0.1000000014901161193847656250",
		"0.10000000149011611938476562500001", "0.10000000149011611938476562499999",
		"16777217", "16777219", "33554435", std::string(400, '9'),
		"0." + std::string(300, '0') + "1", "1" + std::string(60, '0') + "e-60",
		"-", ".", "-.", "e5", "..1", "1..2", "1.2.3", "12abc", "in", "-INF", "iNfInItY",
		"na", "nAn", "+", "+-1", "-+1", "+x", " \t\v\f\r1", "\t.", "i", "n"};
	std::mt19937 rng(5);
	// Enough letters to form exponents, hex prefixes, "inf" and "nan" by chance, along with many
	// texts that break off in the middle of one.
	const char parts[] = "0123456789.-e+xinfa";
	for (int i = 0; i < 20000; i++) {
		std::string t;
		if (rng() & 1) {
			// a decimal with a random length and exponent
			t = std::to_string(rng() % 100000);
			t += '.';
			t += std::to_string(rng());
			if (rng() % 3 == 0) {
				t += 'e';
				// Exponents run from -45 to 44, so that some values overflow to infinity and
				// others become subnormal or zero.
				t += std::to_string(static_cast<int>(rng() % 90) - 45);
			}
		} else {
			for (int k = 1 + static_cast<int>(rng() % 12); k > 0; k--)
				t += parts[rng() % (sizeof parts - 1)];
		}
		// The text may already begin with '-', which then gives a double sign that has to be
		// refused.
		if (rng() % 4 == 0)
			t.insert(0, 1, '-');
		texts.push_back(t);
	}
	for (const auto &t : texts) {
		std::string line = t;
		// With more text behind the number, the stopping place is a position inside the line and
		// not just its end.
		line += " x";
		scanner s = scanof(line);
		float got = -7.0f;
		bool ok = scanfloat(s, got);
		char *e;
		// strtof leaves e at the start of the line when it converts nothing, so that comparison
		// stands for its success or failure.
		float want = std::strtof(line.c_str(), &e);
		ASSERT_EQ(e != line.c_str(), ok) << t;
		if (!ok)
			continue;
		ASSERT_EQ(e - line.c_str(), s.p - line.c_str()) << t;
		// NaN is unequal even to itself and needs its own check. Other values are compared by
		// their bits, because == would accept 0.0 where strtof gives -0.0.
		if (std::isnan(want))
			ASSERT_TRUE(std::isnan(got)) << t;
		else
			ASSERT_EQ(std::bit_cast<std::uint32_t>(want), std::bit_cast<std::uint32_t>(got)) << t;
	}
}

TEST(rdline, linesAcrossBlockEdges)
{
	// The reader takes the file in blocks: put the CR of a CR LF, a lone
	// CR, NUL bytes and a blank line's spaces of lines longer than a
	// block on every side of a block edge.
	const std::size_t edge = 4 * rdblock;
	// The first line's CR sits at offset len, so it moves from four bytes before the edge to three
	// after it. At len = edge - 1 the CR is the last byte of one block and its LF the first of the
	// next.
	for (std::size_t len = edge - 4; len <= edge + 3; len++) {
		std::string body(len, 'x');
		body[len / 2] = '\0';
		body[len - 1] = '\0';
		std::string lone = body;
		// This line ends in CR CR LF: only the CR right before the LF belongs to the line end, and
		// the other must stay in the text.
		lone[len - 1] = '\r';
		std::string spaces(len, ' ');
		std::string text = body + "\r\n" + lone + "\r\n" + spaces + "\r\n" + body;
		textin src{text};
		lines in{src};
		std::string line;
		ASSERT_EQ(0, rdline(in, line)) << len;
		ASSERT_EQ(body + "\n", line) << len;
		ASSERT_EQ(0, rdline(in, line)) << len;
		ASSERT_EQ(lone + "\n", line) << len;
		ASSERT_EQ(2, rdline(in, line)) << len;
		ASSERT_EQ(spaces + "\n", line) << len;
		// The last line has no LF. Result 1 reports the end of the input, but the bytes read up to
		// there are still handed out.
		ASSERT_EQ(1, rdline(in, line)) << len;
		ASSERT_EQ(body, line) << len;
	}
}

TEST(rdline, shortLinesAtEveryEdgeOffset)
{
	// Lines of 1 to 37 bytes, some ending in CR LF, some blank, some with
	// a lone CR or a NUL, over several blocks: every offset of a line's
	// end against a block edge is met, for lines handed out in place and
	// lines put together across an edge.
	std::string file;
	std::vector<std::pair<int, std::string>> expect;  // result, line
	for (int i = 0; file.size() < 3 * rdblock + 100; i++) {
		int len = 1 + i % 37;
		std::string text(static_cast<std::size_t>(len), static_cast<char>('a' + i % 26));
		int r = 0;
		if (i % 5 == 0) {
			text.assign(static_cast<std::size_t>(len), ' ');
			r = 2;
		} else if (i % 7 == 0 && len > 1) {
			// The index (len - 1) / 2 is below len - 1 for len > 1. A CR in the last place before
			// a bare LF would be taken as part of a CR LF and dropped, and the expected line would
			// be wrong.
			text[(text.size() - 1) / 2] = '\r';  // never before the LF
		} else if (i % 11 == 0) {
			text[0] = '\0';
		}
		bool crlf = i % 3 == 0;
		file += text + (crlf ? "\r\n" : "\n");
		// The expected line ends in a bare LF whichever ending the file has, since rdline turns CR
		// LF into LF.
		expect.push_back({r, text + "\n"});
	}
	file += "tail";
	textin src{file};
	lines in{src};
	std::span<char> line;
	for (std::size_t i = 0; i < expect.size(); i++) {
		ASSERT_EQ(expect[i].first, rdline(in, line)) << i;
		// The span is copied into a string before the next rdline call, so the check does not rely
		// on its bytes outlasting that call.
		ASSERT_EQ(expect[i].second, std::string(line.data(), line.size())) << i;
	}
	ASSERT_EQ(1, rdline(in, line));
	ASSERT_EQ("tail", std::string(line.data(), line.size()));
}

TEST(rdline, resultsAndLineEnds)
{
	// The results seen here: 0 for a line with text, 2 for one that is empty or all spaces, 1 when
	// the input ends before an LF.
	textin src{"abc\r\n   \n\nx\ry\n\t\nend"};
	lines in{src};
	std::string line;
	EXPECT_EQ(0, rdline(in, line));
	EXPECT_EQ("abc\n", line);
	EXPECT_EQ(2, rdline(in, line));
	EXPECT_EQ("   \n", line);
	EXPECT_EQ(2, rdline(in, line));
	EXPECT_EQ("\n", line);
	EXPECT_EQ(0, rdline(in, line));
	EXPECT_EQ("x\ry\n", line);
	EXPECT_EQ(0, rdline(in, line)); // a tab is not blank
	EXPECT_EQ(1, rdline(in, line));
	EXPECT_EQ("end", line);
	// Reading again at the end gives 1 once more and clears the line, so "end" is not seen twice.
	EXPECT_EQ(1, rdline(in, line));
	EXPECT_EQ("", line);
}

TEST(rdname, fields)
{
	// The number must be unsigned and followed by a space. The name runs to the first NUL or the
	// final LF and loses its trailing spaces, but only spaces: "5 \r" keeps its CR, and "6 z\n\n"
	// keeps one LF.
	struct {
		std::string line;
		int result, num;
		std::string name;
	} rows[] = {
		{"1 alpha\n", 0, 1, "alpha"},
		{"  3 gamma   \n", 0, 3, "gamma"},
		{"3 Homo sapiens\n", 0, 3, "Homo sapiens"},
		{"3 \n", 0, 3, ""},
		{"3    \n", 0, 3, ""},
		{"4 delta", 0, 4, "delta"},
		{"1\talpha\n", -1, -1, ""},
		{"3\n", -1, -1, ""},
		{"\n", -1, -1, ""},
		{"", -1, -1, ""},
		{"+1 a\n", -1, -1, ""},
		{"1x a\n", -1, -1, ""},
		{"007 bond\n", 0, 7, "bond"},
		{"99999999999 big\n", 0, INT_MAX, "big"},
		{"2 a\tb \n", 0, 2, "a\tb"},
		{std::string("2 ab\0cd\n", 8), 0, 2, "ab"},
		{std::string("2 \0abc\n", 7), 0, 2, ""},
		{std::string("2 ab  \0cd \n", 11), 0, 2, "ab"},
		{std::string("2\0 ab\n", 7), -1, -1, ""},
		{"  12   x y  \n", 0, 12, "x y"},
		{"5 \r", 0, 5, "\r"},
		{"6 z\n\n", 0, 6, "z\n"},
	};
	for (const auto &r : rows) {
		int num = 0;
		// The junk shows that rdname overwrites the name on failure too, where it must come back
		// empty with num at -1.
		std::string name = "junk";
		EXPECT_EQ(r.result, rdname(r.line, num, name)) << r.line;
		EXPECT_EQ(r.num, num) << r.line;
		EXPECT_EQ(r.name, name) << r.line;
	}
}

TEST(chkconf, replacesAndCounts)
{
	std::string line = "1 and 5\t0.1 0.02 --%\x7f\xe9\n";
	chkconf(line);
	// The tab, the '%', the DEL, the non-ASCII byte and the LF each become one space, so the line
	// keeps its length. The two lines after this one have two '%' and none, and both are refused.
	EXPECT_EQ("1 and 5 0.1 0.02 --    ", line);
	std::string two = "1 and 5 0.1 %%\n";
	EXPECT_THROW(chkconf(two), topofail);
	std::string none = "1 and 5 0.1\n";
	EXPECT_THROW(chkconf(none), topofail);
}

const char *names = "1 alpha\n2 beta\n3 gamma\n4 delta\n";

std::string file(const char *first, const char *tails[5])
{
	// Leaves 1 and 2 hang on node 5, leaves 3 and 4 on node 6. The third line is the one inner
	// branch, which is why the tables below give their differing figure to index 2.
	static const char *heads[5] = {"1 and 5 0.1", "2 and 5 0.2", "5 and 6 0.05",
				       "3 and 6 0.3", "4 and 6 0.4"};
	std::string s = std::string(first) + "\n" + names;
	for (int i = 0; i < 5; i++)
		s += std::string(heads[i]) + tails[i] + "\n";
	return s;
}

TEST(readtopo, modes)
{
	const char *none[5] = {"", "", "", "", ""};
	const char *boot[5] = {" 1000", " 1000", " 873", " 1000", " 1000"};
	const char *ties[5] = {" 3", " 3", " 2", " 3", " 3"};
	const char *conf[5] = {" 0.02 --%", " 0.03 --%", " 0.01 98.7%", " 0.02 --%",
			       " 0.04 --%"};
	// The header's words choose the mode. Bootstrap counts become whole percentages (873 of 1000
	// gives 87), tie counts stay as they are, 98.7% is cut to 98 and "--%" becomes -1. A header
	// that does not match exactly, such as one spelt "bootstrapping" or lacking its count, falls
	// back to mode 0 with all supports 0.
	struct {
		std::string text;
		int bstflg;
		std::vector<int> brsup;
	} rows[] = {
		{file("4 sequences", none), 0, {0, 0, 0, 0, 0}},
		{file("4 sequences 1000 bootstraping", boot), 1, {100, 100, 87, 100, 100}},
		{file("4 otus 3 ties", ties), 4, {3, 3, 2, 3, 3}},
		{file("4 sequences", conf), 2, {-1, -1, 98, -1, -1}},
		{file("4 sequences ratetest", conf), 3, {-1, -1, 98, -1, -1}},
		{file("4 sequences 1000 bootstrapping", boot), 0, {0, 0, 0, 0, 0}},
		{file("4 sequences bootstraping", boot), 0, {0, 0, 0, 0, 0}},
		{file("4 sequences 100 ratetest", none), 0, {0, 0, 0, 0, 0}},
	};
	for (const auto &row : rows) {
		testrun t;
		load(t, row.text);
		const toporun &r = t.r;
		EXPECT_EQ(4, r.nseq);
		EXPECT_EQ(5, r.maxnamelen);
		EXPECT_EQ(row.bstflg, r.bstflg) << row.text;
		EXPECT_EQ(row.brsup, r.brsup) << row.text;
		// The lengths are floats widened to double, so 0.1f is needed here and 0.1 would not
		// match. The table has one slot more than the five branches, and it holds 0.
		std::vector<double> want = {0.1f, 0.2f, 0.05f, 0.3f, 0.4f, 0.0};
		EXPECT_EQ(want, r.brlen);
		EXPECT_STREQ("alpha", r.leafname(1));
		EXPECT_STREQ("delta", r.leafname(4));
		ASSERT_EQ(4u, r.seqname.size());
		// Each name takes maxnamelen + 1 = 6 cells, which makes 24 for the four leaves.
		EXPECT_EQ(6u, r.seqname[0].size());
		EXPECT_EQ(24u, r.seqname.cells.size());
	}
	testrun boots;
	load(boots, file("4 sequences 1000 bootstraping", boot));
	EXPECT_EQ(1000, boots.r.nboot);
	testrun tied;
	load(tied, file("4 otus 3 ties", ties));
	EXPECT_EQ(3, tied.r.ntietree);
}

TEST(readtopo, confidenceFigures)
{
	const char *fifths[] = {"-5.0%", "---%", "99.99%", "-0.5%", "nan%", "1e20%", "%", "x%"};
	// Figures are cut toward zero (99.99 gives 99, -0.5 gives 0), one too large for an int gives
	// INT_MAX, and NaN or text that is no number gives -1.
	const int want[] = {-5, -1, 99, 0, -1, INT_MAX, -1, -1};
	for (int i = 0; i < 8; i++) {
		const char *tails[5] = {" 0 --%", " 0 --%", "", " 0 --%", " 0 --%"};
		std::string third = std::string(" 0.01 ") + fifths[i];
		// tails[2] points into third, which therefore has to live until file() has built the text.
		tails[2] = third.c_str();
		testrun t;
		load(t, file("4 sequences", tails));
		EXPECT_EQ(want[i], t.r.brsup[2]) << fifths[i];
	}
}

// The first branch line in the forms writers use and in others: what the
// table gets, or the message the run ends with.
TEST(readtopo, branchLineForms)
{
	// The other four branches stay fixed, so a difference in outcome comes from the first line
	// alone.
	static const char *rest = "2 and 5 0.2\n5 and 6 0.05\n3 and 6 0.3\n4 and 6 0.4\n";
	struct {
		const char *line;
		double len;          // brlen[0], when the line reads
		const char *msg;     // else the message
	} rows[] = {
		{"1 and 5 0.1", 0.1f, nullptr},
		{"01 and 005 0.1", 0.1f, nullptr},
		{"  1 and 5 0.1", 0.1f, nullptr},
		{"1  and  5 0.1", 0.1f, nullptr},
		{"1\tand\t5\t0.1", 0.1f, nullptr},
		{"+1 and +5 0.1", 0.1f, nullptr},
		{"1 and5 0.1", 0.1f, nullptr},
		{"1and 5 0.1", 0.1f, nullptr},
		{"0000000001 and 0000000005 0.1", 0.1f, nullptr},
		{"1 and 5 .5", 0.5, nullptr},
		{"1 and 5 0.1e1", 1.0, nullptr},
		{"1 and 5 16777217", 16777216.0, nullptr},
		{"1 and 5 0.00000000001", 1e-11f, nullptr},
		{"1 andx 5 0.1", 0, "format error\n"},
		{"1 an 5 0.1", 0, "format error\n"},
		{"1 and 5", 0, "format error\n"},
		{"1 and 5 x", 0, "format error\n"},
		{"1 and 999999999 0.1", 0, "invalid node number 999999999\n"},
		{"1 and 5000000000 0.1", 0, "invalid node number 2147483647\n"},
		{"1 and -5000000000 0.1", 0, "invalid node number -2147483648\n"},
	};
	for (const auto &r : rows) {
		std::string text = std::string("4 sequences\n") + names + r.line + "\n" + rest;
		testrun t;
		// capture yields the messages and whether the run ended. A number too big for an int is
		// already limited when it is checked, which is why 5000000000 is reported as 2147483647.
		auto [out, ended] = capture(t, [&] { load(t, text); });
		if (r.msg) {
			EXPECT_TRUE(ended) << r.line;
			EXPECT_EQ(r.msg, out) << r.line;
			continue;
		}
		ASSERT_FALSE(ended) << r.line << ": " << out;
		EXPECT_EQ(r.len, t.r.brlen[0]) << r.line;
		// Nodes are stored at their number less one: leaf 1 must have node 5 as its first
		// neighbour.
		EXPECT_EQ(&t.r.nodes[4], t.r.nodes[0].nbr[0]) << r.line;
	}
}

TEST(readtopo, lengthsAreSinglePrecision)
{
	std::string t = "4 sequences\n1 a\n2 b\n3 c\n4 d\n1 and 5 1234.56789\n"
			"2 and 5 1\n5 and 6 1\n3 and 6 1\n4 and 6 1\n";
	testrun run;
	load(run, t);
	// 1234.56787109375 is the float nearest to 1234.56789, and a double holds it exactly, so plain
	// equality works.
	EXPECT_EQ(1234.56787109375, run.r.brlen[0]);
}

} // namespace
