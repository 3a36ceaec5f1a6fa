// Micro-benchmarks of the internal steps on seeded random trees: at 500
// leaves, as the reader allows, and beyond through the internal functions
// to show how each cost grows with nseq.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "drawing/draw.h"
#include "drawing/rooted.h"
#include "formats/topology/toporead.h"
#include "formats/topology/topowrite.h"
#include "randtopo.h"
#include "support/trees.h"
#include "topology/rooting/rooting.h"
#include "topology/run/toporun.h"
#include "topology/tree/tree.h"

namespace {

// Channels that drop what they are given.
struct dropped final : topoout {
	void message(std::string_view) override {}
	void flushmessages() override {}
	void summary(std::string_view) override {}
	void tree(std::string_view s) override { benchmark::DoNotOptimize(s.data()); }
	void flushtree() override {}
};

// A run's value with its branch table.
struct bench {
	dropped out;
	toporun r{out};
	imat pairs;
};

// The tables as a run has them after reading an n-leaf file; leaves
// 1..n/4 form a clade.
void setup(bench &b, int n, bool ladder = false)
{
	toporun &r = b.r;
	std::mt19937_64 rng(static_cast<std::uint64_t>(n));
	std::vector<randbranch> br;
	if (ladder) {
		std::mt19937 rng32(static_cast<std::uint32_t>(n));
		for (const auto &e : randtree(n, rng32, true))
			br.push_back({e[0], e[1], 0, 0});
		dress(br, rng);
	} else {
		br = randtopo(n, n / 4, rng);
	}
	r.nseq = n;
	maketables(r);
	b.pairs = imatrix(static_cast<long long>(br.size()));
	for (std::size_t k = 0; k < br.size(); k++) {
		b.pairs[k][0] = br[k].a;
		b.pairs[k][1] = br[k].b;
		r.brlen[k] = static_cast<float>(br[k].len);
		r.brsup[k] = br[k].sup;
	}
	r.seqname = cmatrix(n, 24);
	for (int x = 1; x <= n; x++) {
		std::snprintf(reinterpret_cast<char *>(r.seqname[static_cast<std::size_t>(x) - 1].data()),
			      24, "s_AB%06d_g", x);
	}
	r.noutgroup = n / 4;
	r.outgroup.resize(static_cast<std::size_t>(r.noutgroup));
	for (int i = 0; i < r.noutgroup; i++)
		r.outgroup[static_cast<std::size_t>(i)] = i + 1;
	buildtree(r, b.pairs);
}

void sizes(benchmark::internal::Benchmark *b)
{
	for (int n : {500, 1000, 2000, 4000, 8000, 16000})
		b->Arg(n);
	b->Complexity();
}

void bm_buildtree(benchmark::State &state)
{
	int n = static_cast<int>(state.range(0));
	bench b;
	setup(b, n);
	for (auto _ : state)
		buildtree(b.r, b.pairs);
	state.SetComplexityN(n);
}
BENCHMARK(bm_buildtree)->Apply(sizes);

template <void (*pass)(toporun &), bool ladder = false>
void bm_mid(benchmark::State &state)
{
	int n = static_cast<int>(state.range(0));
	bench b;
	setup(b, n, ladder);
	for (auto _ : state) {
		state.PauseTiming();
		buildtree(b.r, b.pairs);
		state.ResumeTiming();
		pass(b.r);
		benchmark::DoNotOptimize(b.r.midnode);
	}
	state.SetComplexityN(n);
}
BENCHMARK(bm_mid<midroot>)->Name("bm_midroot")->Apply(sizes);
// On ladders the paths between consecutive sources are longest.
BENCHMARK(bm_mid<midroot, true>)->Name("bm_midroot_ladder")->Apply(sizes);
// The walk from every source, for comparison: quadratic.
BENCHMARK(bm_mid<midrootref>)->Name("bm_midrootref")->Arg(500)->Arg(1000)->Arg(2000)->Complexity();

void bm_clade(benchmark::State &state)
{
	int n = static_cast<int>(state.range(0));
	bench b;
	toporun &r = b.r;
	setup(b, n);
	node *other, *outside;
	for (auto _ : state) {
		r.nclade = 0;
		getclade(r, &r.nodes[0], r.nodes[0].nbr[0]);
		benchmark::DoNotOptimize(findclade(r, n, r.noutgroup, r.outgroup, &other, &outside));
	}
	state.SetComplexityN(n);
}
BENCHMARK(bm_clade)->Apply(sizes);

void bm_writer(benchmark::State &state)
{
	int n = static_cast<int>(state.range(0));
	bench b;
	toporun &r = b.r;
	setup(b, n);
	r.roota = &r.nodes[0];
	r.rootb = r.roota->nbr[0];
	for (auto _ : state)
		writetree(r);
	state.SetComplexityN(n);
}
BENCHMARK(bm_writer)->Apply(sizes);

// The drawing's three steps on the tree rooted on leaf 1's branch: the
// adapter's walk, the text (default width: the names leave 64 columns)
// and the SVG.  The text's size, and so its cost, grows with the depth as
// well as the leaves.
template <int step, bool ladder = false>
void bm_draw(benchmark::State &state)
{
	int n = static_cast<int>(state.range(0));
	bench b;
	toporun &r = b.r;
	setup(b, n, ladder);
	r.roota = &r.nodes[0];
	r.rootb = r.roota->nbr[0];
	drawtree t = drawrooted(r);
	for (auto _ : state) {
		if constexpr (step == 0)
			benchmark::DoNotOptimize(drawrooted(r));
		else if constexpr (step == 1)
			benchmark::DoNotOptimize(drawtext(t, {}));
		else
			benchmark::DoNotOptimize(drawsvg(t));
	}
	state.SetComplexityN(n);
}
BENCHMARK(bm_draw<0>)->Name("bm_drawrooted")->Apply(sizes);
BENCHMARK(bm_draw<1>)->Name("bm_drawtext")->Apply(sizes);
BENCHMARK(bm_draw<1, true>)->Name("bm_drawtext_ladder")->Arg(500)->Arg(1000)->Arg(2000)->Complexity();
BENCHMARK(bm_draw<2>)->Name("bm_drawsvg")->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
