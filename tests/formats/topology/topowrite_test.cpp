// Name shortening, the strict label and length forms, the writer on a
// root branch set by hand, and the writer's walk against the recursive one
// it replaced.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "formats/topology/topowrite.h"
#include "rooting/forms.h"
#include "support/tables.h"
#include "support/trees.h"
#include "topology/tree/tree.h"
#include "topology/tree/walks.h"

namespace {

TEST(shortname, labels)
{
	struct {
		const char *name, *label;
	} rows[] = {
		{"p_AB012345_gene", "AB012345"},
		{"q_X_Y_Z", "X_Y"},
		{"ab_cd", ""},
		{"r_M1_", "M1"},
		{"plain", "plain"},
		{"_ab", "_ab"},
		{"a_b", "a_b"},
		{"", ""},
		{"ab", "ab"},
		{"abc_", "c"},
	};
	for (const auto &r : rows)
		EXPECT_EQ(r.label, shortname(r.name)) << r.name;
}

// A name that is valid UTF-8 loses its first two characters, computed
// here on code points and encoded again; any other name two bytes.
TEST(shortname, utf8Characters)
{
	auto utf8 = [](const std::vector<char32_t> &cps) {
		std::string s;
		for (char32_t c : cps) {
			if (c < 0x80) {
				s += static_cast<char>(c);
			} else if (c < 0x800) {
				s += static_cast<char>(0xc0 | c >> 6);
				s += static_cast<char>(0x80 | (c & 0x3f));
			} else if (c < 0x10000) {
				s += static_cast<char>(0xe0 | c >> 12);
				s += static_cast<char>(0x80 | (c >> 6 & 0x3f));
				s += static_cast<char>(0x80 | (c & 0x3f));
			} else {
				s += static_cast<char>(0xf0 | c >> 18);
				s += static_cast<char>(0x80 | (c >> 12 & 0x3f));
				s += static_cast<char>(0x80 | (c >> 6 & 0x3f));
				s += static_cast<char>(0x80 | (c & 0x3f));
			}
		}
		return s;
	};
	const char32_t pool[] = {U'a', U'_', U'\u00e9', U'\u07ff', U'\u0800', U'\u20ac', U'\ud7ff',
				 U'\ue000', U'\uffff', U'\U00010000', U'\U0001f600', U'\U0010ffff'};
	std::mt19937 rng(5);
	for (int i = 0; i < 20000; i++) {
		std::vector<char32_t> cps(rng() % 7);
		for (auto &c : cps)
			c = pool[rng() % std::size(pool)];
		std::size_t last = cps.size();
		for (std::size_t k = 0; k < cps.size(); k++)
			if (cps[k] == U'_')
				last = k;
		std::string want = last == cps.size() || last < 2
			? utf8(cps)
			: utf8(std::vector<char32_t>(cps.begin() + 2, cps.begin() + static_cast<long>(last)));
		ASSERT_EQ(want, shortname(utf8(cps).c_str())) << utf8(cps);
	}
	// Not UTF-8: an overlong form, a surrogate, past U+10FFFF, a cut
	// sequence, a lone continuation byte, Latin-1.
	struct {
		const char *name, *label;
	} rows[] = {
		{"\xc0\x80" "ab_c", "ab"},
		{"\xed\xa0\x80" "b_c", "\x80" "b"},
		{"\xf4\x90\x80\x80_c", "\x80\x80"},
		{"a\xe2\x82_c", "\x82"},
		{"\x80xAB_c", "AB"},
		{"\xe9t\xe9_1", "\xe9"},
	};
	for (const auto &r : rows)
		EXPECT_EQ(r.label, shortname(r.name)) << r.name;
}

// Lengths are written through fixedtext: its text must be printf's "%f"
// for every double, ties of the sixth decimal and huge values included.
TEST(fixedtext, isPrintfFixed)
{
	std::vector<double> vals = {0.0, -0.0, 0.1, -0.05, 0.0000005, 0.0000015, 0.0000025,
				    2.5e-7, -2.5e-7, 1e-9, -1e-9, 0.5, 1234.56789f, 1e15, 1e300,
				    -1.7976931348623157e308, 4.9e-324, 9007199254740993.0, INFINITY,
				    -INFINITY, NAN, 0.1f, 16777217.0, 1e19, 1.8446744073709552e19};
	for (int k = -80; k < 80; k++)
		for (double m : {1.0, 3.0, 5.0, 15625.0, 1e6 - 1})
			vals.push_back(std::ldexp(m, k)), vals.push_back(-std::ldexp(m, k));
	std::mt19937_64 rng(3);
	for (int i = 0; i < 100000; i++) {
		auto u = static_cast<std::uint32_t>(rng());
		float f = std::bit_cast<float>(u);
		if (std::isfinite(f))
			vals.push_back(f);
		vals.push_back(std::ldexp(static_cast<double>(rng() % 100000000), -static_cast<int>(rng() % 60)));
		vals.push_back(static_cast<float>(static_cast<double>(rng() % 2000001) / 1e6 - 1.0));
		double d = std::bit_cast<double>(rng());
		if (std::isfinite(d) && std::fabs(d) < 1e40)
			vals.push_back(d);
	}
	char got[fixedlen], want[fixedlen];
	for (double v : vals) {
		int n = fixedtext(got, v);
		int w = std::snprintf(want, sizeof want, "%f", v);
		ASSERT_STREQ(want, got) << std::hexfloat << v;
		ASSERT_EQ(w, n) << std::hexfloat << v;
	}
}

// What writetree hands the tree channel; nothing on the others.
std::string written(testrun &t)
{
	writetree(t.r);
	EXPECT_EQ("", t.out.messages);
	EXPECT_EQ(1, t.out.treeflushes);
	return t.out.trees;
}

TEST(writetree, internalRootaFromAssemblyOrder)
{
	const char *six = "1 7 0.1  2 7 0.2  7 8 0.05  3 8 0.3  8 9 0.15  4 9 0.4"
			  "  9 10 0.25  5 10 0.5  6 10 0.6";
	testrun t;
	toporun &r = t.r;
	load(t, topo(6, six));
	r.roota = nd(r, 8);
	r.rootb = nd(r, 9);
	EXPECT_EQ("(((s1:0.100000,s2:0.200000)0.050000,s3:0.300000)0.150000,(s6:0.600000,\n"
		  "s5:0.500000)0.250000,s4:0.400000);\n",
		  written(t));
	EXPECT_EQ(0, r.npending);
	// Every node but rootb now faces its parent; rootb faces roota.
	EXPECT_EQ(nd(r, 8), nd(r, 9)->nbr[0]);
	EXPECT_EQ(nd(r, 9), nd(r, 10)->nbr[0]);
	EXPECT_EQ(nd(r, 9), nd(r, 8)->nbr[0]);

	testrun u;
	toporun &s = u.r;
	load(u, topo(6, six));
	s.idnflg = 1;
	s.roota = nd(s, 8);
	s.rootb = nd(s, 9);
	EXPECT_EQ("(((s1:0.100000,s2:0.200000)7:0.050000,s3:0.300000)8:0.150000,\n"
		  "(s6:0.600000,s5:0.500000)10:0.250000,s4:0.400000);\n",
		  written(u));
}


TEST(newicklabel, quoting)
{
	struct {
		const char *label, *written;
	} rows[] = {
		{"A", "A"},
		{"AB012345.1", "AB012345.1"},
		{"-1", "-1"},
		{"x+y/z*#&!?~|<>", "x+y/z*#&!?~|<>"},
		{"", ""},
		{"Homo sapiens", "'Homo sapiens'"},
		{"a_b", "'a_b'"},
		{"it's", "'it''s'"},
		{"'", "''''"},
		{"(x)", "'(x)'"},
		{"a:b", "'a:b'"},
		{"a,b", "'a,b'"},
		{"a;b", "'a;b'"},
		{"[c]", "'[c]'"},
		{"{x}=y", "'{x}=y'"},
		{"say \"hi\"", "'say \"hi\"'"},
		{"back\\slash", "'back\\slash'"},
		{"tab\there", "'tab\there'"},
		{"caf\xc3\xa9", "'caf\xc3\xa9'"},
	};
	for (const auto &r : rows)
		EXPECT_EQ(r.written, newicklabel(r.label)) << r.label;
}

// The stored value of a length as the reader keeps it.
double stored(const char *text)
{
	return static_cast<double>(std::strtof(text, nullptr));
}

TEST(newicklen, shortestRoundTrip)
{
	struct {
		const char *read, *written;
	} rows[] = {
		{"0.1", "0.1"},
		{"1234.56789", "1234.5679"},
		{"0.0000004", "4e-07"},
		{"0", "0"},
		{"-0.05", "-0.05"},
		{"-0.5", "-0.5"},
		{"-1234.56789", "-1234.5679"},
		{"1e-30", "1e-30"},
		{"0.1234567", "0.1234567"},
		{"1234567", "1234567"},
		{"98.7", "98.7"},
		{"1e20", "1e+20"},
		{"0.001", "0.001"},
		{"3.4028235e38", "3.4028235e+38"},
	};
	for (const auto &r : rows) {
		std::string w = newicklen(stored(r.read));
		EXPECT_EQ(r.written, w) << r.read;
		EXPECT_EQ(std::strtof(r.read, nullptr), std::strtof(w.c_str(), nullptr)) << r.read;
	}
	// Any finite float comes back exactly, as a plain number.
	std::mt19937 rng(7);
	std::uniform_int_distribution<int> e(-40, 37);
	std::uniform_real_distribution<float> m(-10.0f, 10.0f);
	for (int i = 0; i < 20000; i++) {
		float f = m(rng) * std::pow(10.0f, static_cast<float>(e(rng)));
		std::string w = newicklen(f);
		ASSERT_EQ(f, std::strtof(w.c_str(), nullptr)) << w;
		ASSERT_EQ(std::string::npos, w.find_first_not_of("0123456789.-+e")) << w;
	}
}

std::string strict(testrun &t)
{
	t.r.newickflg = 1;
	return written(t);
}

const char *four = "1 5 0.1  2 5 0.2  5 6 0.3  3 6 0.4  4 6 0.5";

void rootonleaf1(testrun &t, const std::string &text)
{
	load(t, text);
	t.r.roota = nd(t.r, 1);
	t.r.rootb = nd(t.r, 5);
}

// The four-leaf tree of the legacy examples, in the strict form.
TEST(writetree, strictForms)
{
	{
		testrun t;
		rootonleaf1(t, topo(4, four));
		EXPECT_EQ("(s1:0.1,(s4:0.5,s3:0.4):0.3,s2:0.2);\n", strict(t));
	}
	{
		testrun t;
		rootonleaf1(t, topo(4, four));
		t.r.nobrflg = 1;
		EXPECT_EQ("(s1,(s4,s3),s2);\n", strict(t));
	}
	for (int nob : {0, 1}) {
		testrun t;
		rootonleaf1(t, topo(4, four));
		t.r.idnflg = 1;
		t.r.nobrflg = nob;
		EXPECT_EQ("(s1:0.1,(s4:0.5,s3:0.4)6:0.3,s2:0.2);\n", strict(t)) << nob;
	}
	// Negative lengths, and one that %f shows as 0.000000.
	testrun t;
	rootonleaf1(t, topo(4, "1 5 0.1  2 5 0.0000004  5 6 -0.05  3 6 0.4  4 6 -0.5"));
	EXPECT_EQ("(s1:0.1,(s4:-0.5,s3:0.4):-0.05,s2:4e-07);\n", strict(t));
}

TEST(writetree, strictSupportAgainstLowLimit)
{
	std::string text = "4 sequences 100 bootstraping\n1 A\n2 B\n3 C\n4 D\n"
			   "1 and 5 0.1 100\n2 and 5 0.2 100\n5 and 6 0.3 95\n"
			   "3 and 6 0.4 100\n4 and 6 0.5 100\n";
	struct {
		int low, nob;
		const char *want;
	} rows[] = {
		{0, 0, "(A:0.1,(D:0.5,C:0.4)95:0.3,B:0.2);\n"},
		{95, 0, "(A:0.1,(D:0.5,C:0.4)95:0.3,B:0.2);\n"},
		{96, 0, "(A:0.1,(D:0.5,C:0.4):0.3,B:0.2);\n"},
		{0, 1, "(A,(D,C),B);\n"},
	};
	for (const auto &row : rows) {
		testrun t;
		rootonleaf1(t, text);
		t.r.lowlimit = row.low;
		t.r.nobrflg = row.nob;
		EXPECT_EQ(row.want, strict(t)) << row.low << " " << row.nob;
	}
}

// No line break however long the line; an internal roota's closing keeps
// its comma; labels are quoted where needed, and an empty -name label stays
// empty.
TEST(writetree, strictOneLineAndLabels)
{
	std::string text = "6 sequences\n1 orange tree_1\n2 fig\n3 ab_cd\n4 lemon's\n"
			   "5 r_M1_\n6 mango\n1 and 7 0.1\n2 and 7 0.2\n7 and 8 0.05\n"
			   "3 and 8 0.3\n8 and 9 0.15\n4 and 9 0.4\n9 and 10 0.25\n"
			   "5 and 10 0.5\n6 and 10 0.6\n";
	for (int name : {0, 1}) {
		testrun t;
		toporun &r = t.r;
		load(t, text);
		r.nameflg = name;
		r.roota = nd(r, 8);
		r.rootb = nd(r, 9);
		EXPECT_EQ(name ? "((('ange tree':0.1,fig:0.2):0.05,:0.3):0.15,(mango:0.6,M1:0.5):0.25,"
				 "'lemon''s':0.4);\n"
			       : "((('orange tree_1':0.1,fig:0.2):0.05,'ab_cd':0.3):0.15,(mango:0.6,"
				 "'r_M1_':0.5):0.25,'lemon''s':0.4);\n",
			  strict(t));
	}
}

// writenode as it was written recursively, over the same steps: the
// reference for the walk that does not recurse.
void refwritenode(toporun &r, node *n, node *from)
{
	writeentry(r, n, from);
	if (n->nbr[1])
		refwritenode(r, n->nbr[1], n);
	if (!n->nbr[2])
		return;
	r.npending = 0;
	refwritenode(r, n->nbr[2], n);
	writeclosing(r, n);
}

// writetree with refwritenode.
void refwritetree(toporun &r)
{
	node *roota = r.roota, *rootb = r.rootb;
	r.column = 0;
	r.npending = 1;
	r.nopen = 0;
	refwritenode(r, roota, rootb);
	treeout(r);
	enter(rootb, roota);
	r.npending = 0;
	refwritenode(r, rootb->nbr[1], rootb);
	r.npending = 0;
	refwritenode(r, rootb->nbr[2], rootb);
	treeout(r);
	r.out.tree(");\n");
	r.out.flushtree();
}

// A topology text of the tree of pairs: plain, or with bootstrap figures
// of 100 replicates; names of 1 to 16 characters, some with "_" for -name;
// lengths with up to six decimals, some long, some negative.
std::string writertext(int n, const std::vector<std::vector<int>> &pairs, bool boot,
		       std::mt19937 &rng)
{
	std::string s = std::to_string(n) + " sequences" + (boot ? " 100 bootstraping\n" : "\n");
	const char letters[] = "abcdefghijklmnopqrstuvwxyz_ABCXYZ0123456789";
	for (int x = 1; x <= n; x++) {
		std::string name(1 + rng() % 16, 'a');
		for (char &c : name)
			c = letters[rng() % (sizeof letters - 1)];
		s += std::to_string(x) + " " + name + "\n";
	}
	for (const auto &e : pairs) {
		long long len = rng() % 4 ? rng() % 1000000 : rng() % 100000000000;
		s += std::to_string(e[0]) + " and " + std::to_string(e[1]) + " " + (rng() % 16 ? "" : "-") +
		     std::to_string(len / 1000000) + "." + std::to_string(len % 1000000);
		if (boot)
			s += " " + std::to_string(rng() % 101);
		s += "\n";
	}
	return s;
}

// On generated files under every setting of the writer, records turned at
// random: whole trees on root branches chosen at random, then the walks
// from any node toward any neighbour (or toward a node that is none) on
// any writer state, each from where the last left the records, hand the
// tree channel the same pieces, in the same calls, and leave the same
// slots, counts and failures as the recursive walk.
TEST(writenode, sameAsRecursiveWalk)
{
	std::mt19937 rng(31);
	for (int round = 0; round < 400; round++) {
		int n = round % 25 == 0 ? 100 + static_cast<int>(rng() % 401)
					: 3 + static_cast<int>(rng() % 40);
		std::string text = writertext(n, randtree(n, rng, round % 5 == 2), rng() % 2, rng);
		walkrun got, want;
		loadtwins(got, want, text, static_cast<std::uint32_t>(rng()));
		int flags[] = {static_cast<int>(rng() % 4 == 0), static_cast<int>(rng() % 4 == 0),
			       static_cast<int>(rng() % 3 == 0), static_cast<int>(rng() % 101),
			       static_cast<int>(rng() % 3 == 0)};
		for (toporun *r : {&got.r, &want.r}) {
			r->nobrflg = flags[0];
			r->idnflg = flags[1];
			r->nameflg = flags[2];
			r->lowlimit = flags[3];
			r->newickflg = flags[4];
		}
		int nnode = 2 * n - 2;
		auto any = [&] { return 1 + static_cast<int>(rng() % static_cast<unsigned>(nnode)); };
		auto neighbour = [&](int x) {
			node *y = nd(got.r, x);
			return y->nbr[rng() % (got.r.isleaf(y) ? 1u : 3u)]->id;
		};
		for (int step = 0; step < 4; step++) {
			bool whole = step < 2;
			int rootb = n + 1 + static_cast<int>(rng() % static_cast<unsigned>(n - 2));
			int roota = neighbour(rootb);
			int from = any(), to = neighbour(from);
			if (rng() % 8 == 0)
				to = any();
			if (!whole && rng() % 2)
				roota = rng() % 2 ? to : any();
			int column = static_cast<int>(rng() % 80), npending = static_cast<int>(rng() % 4);
			auto write = [&](auto wtree, auto wnode) {
				return [&, wtree, wnode](toporun &r) {
					r.roota = nd(r, roota);
					r.rootb = nd(r, rootb);
					if (whole)
						return wtree(r);
					r.column = column;
					r.npending = npending;
					wnode(r, nd(r, to), nd(r, from));
				};
			};
			ASSERT_TRUE(samewalk(want, write(refwritetree, refwritenode), got,
					     write(writetree, writenode), n, round, step));
		}
	}
}

// A tree as deep as it is written, on a stack that a walk of constant
// depth fits in.
TEST(writenode, noDeeperOnDeepTrees)
{
	ondeeptree([](walkrun &w) {
		toporun &r = w.r;
		r.roota = nd(r, 1);
		r.rootb = nd(r, 8001);
		bool ran = onsmallstack(smallstack, [&] { writetree(r); });
		const auto &calls = w.out.calls;
		return ran && calls.size() > 8000 && calls[calls.size() - 2] == "tree );\n";
	});
}

} // namespace
