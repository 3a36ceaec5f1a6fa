// For the tests of the tree's walks against recursive references: a run
// that keeps every channel call apart, its whole state as values, records
// turned at random, and a caterpillar deeper than a topology file holds,
// walked on a thread with a small stack.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/topology/toporead.h"
#include "support/trees.h"
#include "topology/run/toporun.h"
#include "topology/tree/tree.h"

// Each channel call as one entry, in the order made.
struct callsout final : topoout {
	std::vector<std::string> calls;
	void message(std::string_view s) override { calls.push_back("message " + std::string(s)); }
	void flushmessages() override { calls.emplace_back("flush messages"); }
	void summary(std::string_view s) override { calls.push_back("summary " + std::string(s)); }
	void tree(std::string_view s) override { calls.push_back("tree " + std::string(s)); }
	void flushtree() override { calls.emplace_back("flush tree"); }
};

struct walkrun {
	callsout out;
	toporun r{out};
};

// Loads text as a run does before choosing a root, the clade rows
// cleared (a run leaves them undefined till written).
inline void loadtext(walkrun &w, const std::string &text)
{
	textin in{text};
	std::string kept = scantopo(w.r, in);
	maketables(w.r);
	readtopo(w.r, kept);
	std::fill(w.r.cladebits.cells.begin(), w.r.cladebits.cells.end(), 0);
}

// Every record turned toward a neighbour picked at random, twice over, as
// earlier walks would leave them.
inline void turn(toporun &r, std::uint32_t seed)
{
	std::mt19937 rng(seed);
	for (int k = 0; k < 2; k++)
		for (node &x : r.nodes) {
			int deg = r.isleaf(&x) ? 1 : 3;
			orient(&x, x.nbr[rng() % static_cast<unsigned>(deg)]);
		}
}

// A run's state as numbers (node numbers, table indices, the bits of
// every double), and the channel calls with the message of a failure last.
struct walkstate {
	std::vector<long long> v;
	std::vector<std::string> calls;
	void put(long long x) { v.push_back(x); }
	void put(const node *n) { put(n ? n->id : 0); }
	void putbits(double d) { put(static_cast<long long>(std::bit_cast<std::uint64_t>(d))); }
};

template <class T>
long long indexin(const T *p, const T *base)
{
	return p ? static_cast<long long>(p - base) : -1;
}

inline walkstate stateof(const walkrun &w)
{
	const toporun &r = w.r;
	walkstate a;
	a.putbits(r.maxdist);
	for (const node *n : {r.srcleaf, r.farsrc, r.farleaf, r.midnode, r.midnbr, r.roota, r.rootb})
		a.put(n);
	for (long long x : {r.midfound, r.nclade, r.column, r.npending, r.nopen})
		a.put(x);
	const unsigned char *rows = r.cladebits.cells.data();
	for (const node &x : r.nodes) {
		a.put(x.id);
		a.put(x.mark);
		a.putbits(x.dist);
		for (int s = 0; s < 3; s++) {
			a.put(x.nbr[s]);
			a.put(indexin<double>(x.blen[s], r.brlen.data()));
			a.put(indexin<int>(x.supp[s], r.brsup.data()));
			a.put(indexin<unsigned char>(x.clade[s], rows));
		}
	}
	for (int i = 0; i < r.nclade; i++)
		a.put(r.cladenode[static_cast<std::size_t>(i)]);
	a.v.insert(a.v.end(), r.cladebits.cells.begin(), r.cladebits.cells.end());
	a.calls = w.out.calls;
	a.calls.push_back("piece " + r.piece);
	return a;
}

// What f leaves on w, a failure's message among the calls.
inline walkstate walked(walkrun &w, const std::function<void(toporun &)> &f)
{
	try {
		f(w.r);
	} catch (const topofail &e) {
		w.out.calls.push_back("failed " + e.text);
	}
	return stateof(w);
}

// Loads text into both runs and turns their records alike, from seed.
inline void loadtwins(walkrun &got, walkrun &want, const std::string &text, std::uint32_t seed)
{
	loadtext(got, text);
	loadtext(want, text);
	turn(got.r, seed);
	turn(want.r, seed);
}

// Whether f on got leaves what its reference ref leaves on want: the
// channel calls first, then the state; a failure says which case it was.
inline ::testing::AssertionResult samewalk(walkrun &want, const std::function<void(toporun &)> &ref,
					   walkrun &got, const std::function<void(toporun &)> &f,
					   int n, int round, int step)
{
	walkstate w = walked(want, ref);
	walkstate g = walked(got, f);
	std::string what = "n=" + std::to_string(n) + " round " + std::to_string(round) + " step " +
			   std::to_string(step);
	if (w.calls != g.calls)
		return ::testing::AssertionFailure()
		       << what << ": calls " << ::testing::PrintToString(g.calls) << ", the reference's "
		       << ::testing::PrintToString(w.calls);
	if (w.v != g.v)
		return ::testing::AssertionFailure()
		       << what << ": state " << ::testing::PrintToString(g.v) << ", the reference's "
		       << ::testing::PrintToString(w.v);
	return ::testing::AssertionSuccess();
}

// A caterpillar of n leaves (any n), leaf 1 at one end: 1 and 2 on node
// n+1, leaf k on node n+k-1, n-1 and n on node 2n-2; leaf x named s<x>,
// lengths 1, the tables of a run.  Every walk from leaf 1's end goes n-2
// nodes deep.
inline void caterpillarrun(walkrun &w, int n)
{
	toporun &r = w.r;
	r.nseq = n;
	r.maxnamelen = static_cast<int>(std::to_string(n).size()) + 1;
	maketables(r);
	std::vector<std::vector<int>> pairs = {{1, n + 1}, {2, n + 1}};
	for (int j = n + 1; j < 2 * n - 2; j++) {
		pairs.push_back({j, j + 1});
		pairs.push_back({j - n + 2, j + 1});
	}
	pairs.push_back({n, 2 * n - 2});
	for (int x = 1; x <= n; x++) {
		std::string name = "s" + std::to_string(x);
		std::copy(name.begin(), name.end(), r.seqname[static_cast<std::size_t>(x) - 1].begin());
	}
	std::fill(r.brlen.begin(), r.brlen.end(), 1.0);
	buildtree(r, pairmat(pairs));
	checktree(r);
}

// Runs f to its end on a new thread with a stack of `bytes`; false when
// no such thread can be made.  A walk whose depth follows the tree's
// overflows it.
inline bool onsmallstack(std::size_t bytes, const std::function<void()> &f)
{
	pthread_attr_t a;
	if (pthread_attr_init(&a) != 0)
		return false;
	pthread_t t;
	auto call = [](void *p) -> void * {
		(*static_cast<const std::function<void()> *>(p))();
		return nullptr;
	};
	int e = pthread_attr_setstacksize(&a, bytes);
	if (e == 0)
		e = pthread_create(&t, &a, call, const_cast<std::function<void()> *>(&f));
	pthread_attr_destroy(&a);
	return e == 0 && pthread_join(t, nullptr) == 0;
}

// A stack that any walk of constant depth fits in, with the sanitizers
// too, and that a walk of 8000 nested calls overflows.
constexpr std::size_t smallstack = std::size_t(128) << 10;

// f on an 8000-leaf caterpillar run (caterpillarrun) holds, in a child
// process, so that a walk that overflows its small stack fails the test
// and no more.
inline void ondeeptree(const std::function<bool(walkrun &)> &f)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			walkrun w;
			caterpillarrun(w, 8000);
			std::_Exit(f(w) ? 0 : 2);
		},
		::testing::ExitedWithCode(0), "");
}
