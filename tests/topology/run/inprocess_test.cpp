// Whole topology runs in process, each on a value of its own: two at once
// in two threads write, byte for byte, what each writes alone.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drawing/rooted.h"
#include "formats/topology/toporead.h"
#include "formats/topology/topowrite.h"
#include "rooting/names.h"
#include "support/tables.h"
#include "support/trees.h"
#include "topology/run/sequence.h"

namespace {

// One run: a topology text and what the command line would ask.
struct job {
	// jobs() fills these fields by position, so their order must match its brace lists: a field
	// added in the middle would shift the flags after it.
	const char *what;
	std::string text;
	std::vector<olist> numbers;        // -o options
	std::vector<std::string> names;    // --outgroup
	int newick = 0, nobranch = 0, id = 0, name = 0, lowlimit = 0;
	bool binary = false;
};

// Everything a run hands its caller.
struct bytes {
	std::string messages, summaries, trees, drawing, failure;
	int messageflushes = 0, treeflushes = 0;
	// Being defaulted, the comparison takes in a newly added field by itself, flush counts
	// included.
	bool operator==(const bytes &) const = default;
};

std::string drawn(const drawtree &d)
{
	std::ostringstream s;
	for (const auto &n : d.nodes)
		s << n.parent << ' ' << n.len << ' ' << n.label << ' ' << n.outside << '\n';
	return s.str();
}

// The run, names, request and result are locals, so two calls at once share just the const job,
// which may be the same one for both.
bytes runjob(const job &j)
{
	testrun t;
	toporun &r = t.r;
	r.toponame = "t.txt";
	r.newickflg = j.newick;
	r.nobrflg = j.nobranch;
	r.idnflg = j.id;
	r.nameflg = j.name;
	r.lowlimit = j.lowlimit;
	// Declared outside the try block because q keeps a pointer to it, which must stay valid
	// through roottopo.
	namelist names;
	for (const auto &n : j.names)
		names.add(n);
	toporequest q;
	if (!j.names.empty())
		q.names = &names;
	q.numbers = j.numbers;
	// Just the last -o option sets the count: its after list plus one if attached is set. {{},
	// {7}} followed by {{}, {1, 2}} gives 2, and {5, {}} gives 1.
	if (!j.numbers.empty()) {
		const olist &last = j.numbers.back();
		r.noutgroup = static_cast<int>(last.after.size()) + (last.attached ? 1 : 0);
	}
	q.binary = j.binary;
	bytes b;
	try {
		textin in{j.text};
		std::string kept = scantopo(r, in);
		auto split = roottopo(r, kept, q);
		// Assigned last in the try block, so a run that throws topofail leaves the drawing empty.
		b.drawing = drawn(drawrooted(r, split ? &*split : nullptr));
	} catch (const topofail &e) {
		b.failure = e.text;
	}
	// Copied after the try block, so whatever a failing run wrote before it threw is compared too.
	b.messages = t.out.messages;
	b.summaries = t.out.summaries;
	b.trees = t.out.trees;
	b.messageflushes = t.out.messageflushes;
	b.treeflushes = t.out.treeflushes;
	return b;
}

// A random tree of n leaves with lengths of six decimals and bootstrap
// counts, as a topology text.
std::string bootstrapped(int n, std::mt19937 &rng)
{
	std::ostringstream s;
	s << n << " sequences 1000 bootstraping\n";
	for (int i = 1; i <= n; i++)
		s << i << " s_AB" << i << "_g\n";
	// Operands of << are evaluated left to right since C++17, so the length is drawn before the
	// count and a seed gives one fixed text. Counts run from 0 to 1000, within the header's 1000.
	for (const auto &e : randtree(n, rng))
		s << e[0] << " and " << e[1] << " 0." << rng() % 1000000 << " " << rng() % 1001 << "\n";
	return s.str();
}

// The test checks entries by index: 0 to 5 must succeed, 3 has its messages checked, and 6 and 7
// must fail with set texts. Inserting a job before these means changing the indices there.
std::vector<job> jobs()
{
	std::mt19937 rng(29);
	std::string big = bootstrapped(500, rng), other = bootstrapped(500, rng);
	std::string cat = caterpillar(500);
	std::string apes = "6 sequences 1000 bootstraping\n1 human\n2 chimp\n3 gorilla\n"
			   "4 orangutan\n5 gibbon\n6 macaque\n1 and 7 0.0123 1000\n"
			   "2 and 7 0.0145 1000\n7 and 8 0.0061 998\n3 and 8 0.0187 1000\n"
			   "8 and 9 0.0302 871\n4 and 9 0.0394 1000\n9 and 10 0.0455 640\n"
			   "5 and 10 0.0712 1000\n6 and 10 0.1103 1000\n";
	std::vector<job> v;
	v.push_back({"midpoint", big, {}, {}});
	v.push_back({"midpoint, strict, binary", other, {}, {}, 1, 0, 0, 0, 0, true});
	v.push_back({"one leaf, -id -name", big, {{5, {}}}, {}, 0, 0, 1, 1});
	v.push_back({"clade of two, -o twice", cat, {{{}, {7}}, {{}, {1, 2}}}, {}});
	v.push_back({"clade by name, strict, binary", apes, {}, {"human", "chimp", "gorilla"}, 1, 0, 0, 0, 0, true});
	v.push_back({"-nobranch -l 90", other, {{{}, {3}}}, {}, 0, 1, 0, 0, 90});
	// Leaf 1 joins leaf 2 at node 7 before leaf 3 comes in at node 8, so no single branch cuts off
	// 1 and 3 alone.
	v.push_back({"not a clade", apes, {{{}, {1, 3}}}, {}});
	v.push_back({"too many numbers", apes, {{1, {2, 3}}, {{}, {4}}}, {}});
	return v;
}

TEST(inprocess, twoRunsAtOnceWriteWhatEachWritesAlone)
{
	std::vector<job> all = jobs();
	std::vector<bytes> alone;
	for (const job &j : all)
		alone.push_back(runjob(j));
	// Each run does what it should, so that a mix-up shows.
	EXPECT_EQ("outgroup error\n", alone[6].failure);
	EXPECT_EQ("too many outgroup 2\n", alone[7].failure);
	for (std::size_t i = 0; i < 6; i++) {
		EXPECT_EQ("", alone[i].failure) << all[i].what;
		EXPECT_EQ(1, alone[i].treeflushes) << all[i].what;
		// rfind with position 0 can match at the start alone, so this tests a prefix.
		EXPECT_EQ(0u, alone[i].summaries.rfind("topology file t.txt: nseq=", 0)) << all[i].what;
	}
	EXPECT_EQ(0u, alone[3].messages.rfind("outgroup =1\noutgroup =2\n0 n1=2 n0=498 ", 0));
	// Starting b at a covers each unordered pair once, a job beside itself included: 8 jobs make
	// 36 pairs, and four rounds make 144 runs of two threads.
	for (std::size_t a = 0; a < all.size(); a++)
		for (std::size_t b = a; b < all.size(); b++)
			for (int round = 0; round < 4; round++) {
				bytes got[2];
				// Neither thread passes the latch until both have arrived; without it the first
				// could finish before the second has started.
				std::latch start(2);
				auto one = [&](int k, const job &j) {
					start.arrive_and_wait();
					// Each thread writes its own element, and both are joined before got is read,
					// so no lock is needed.
					got[k] = runjob(j);
				};
				std::thread first(one, 0, std::cref(all[a]));
				std::thread second(one, 1, std::cref(all[b]));
				first.join();
				second.join();
				// The asserts return from the test on failure, so they must follow both joins:
				// destroying a joinable std::thread ends the program.
				ASSERT_TRUE(got[0] == alone[a]) << all[a].what << " beside " << all[b].what;
				ASSERT_TRUE(got[1] == alone[b]) << all[b].what << " beside " << all[a].what;
			}
}

} // namespace
