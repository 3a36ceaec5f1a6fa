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
			nwkreader in(fifo, true, most);
			testing::internal::CaptureStderr();
			try {
				EXPECT_TRUE(in.next(t)) << r.what;
			} catch (const runend &e) {
				ended = true;
				EXPECT_EQ(1, e.status);
			}
			err = testing::internal::GetCapturedStderr();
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
