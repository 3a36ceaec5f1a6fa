// The reader's tree value: the values it makes of lengths as it scans
// them, and which node each comment is kept on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/common.h"
#include "general/tree/gtree.h"
#include "general/read/nwkread.h"

namespace {

struct input {
	std::filesystem::path path =
		std::filesystem::temp_directory_path() / ("halvorp-nwkread-" + std::to_string(::getpid()));
	std::unique_ptr<nwkreader> in;
	~input() { std::filesystem::remove(path); }
	void open(const std::string &text, bool values)
	{
		in.reset();
		std::ofstream(path, std::ios::binary) << text;
		in = std::make_unique<nwkreader>(path.string(), values);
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
			if (huge && want >= 2 * hugepage) {
				EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(b.data()) % hugepage);
			}
		}
	}
}
