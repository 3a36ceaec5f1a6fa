// Writes a seeded random topology file for the benchmarks to stdout:
//   gentopo NSEQ MODE SEED
// MODE is plain, bootstrap, confidence, ratetest or ties.  Leaves 1..NSEQ/4
// (at least 2) form a clade; `gentopo -clade NSEQ` prints that outgroup.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "randtopo.h"

namespace {

int cladesize(int n)
{
	return std::max(2, n / 4);
}

[[noreturn]] void usage()
{
	std::fputs("usage: gentopo NSEQ plain|bootstrap|confidence|ratetest|ties SEED\n"
		   "       gentopo -clade NSEQ\n",
		   stderr);
	std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 3 && !std::strcmp(argv[1], "-clade")) {
		int n = std::atoi(argv[2]);
		for (int x = 1; x <= cladesize(n); x++)
			std::printf(x > 1 ? " %d" : "%d", x);
		std::printf("\n");
		return 0;
	}
	if (argc != 4)
		usage();
	int n = std::atoi(argv[1]);
	std::string mode = argv[2];
	if (n < 3 || (mode != "plain" && mode != "bootstrap" && mode != "confidence" &&
		      mode != "ratetest" && mode != "ties"))
		usage();
	std::mt19937_64 rng(std::strtoull(argv[3], nullptr, 10));
	auto br = randtopo(n, cladesize(n), rng);

	if (mode == "bootstrap")
		std::printf("%d sequences 1000 bootstraping\n", n);
	else if (mode == "ties")
		std::printf("%d sequences 20 ties\n", n);
	else if (mode == "ratetest")
		std::printf("%d sequences ratetest\n", n);
	else
		std::printf("%d sequences\n", n);
	for (int x = 1; x <= n; x++)
		std::printf("%d s_AB%06d_gene\n", x, static_cast<int>(rng() % 1000000));
	for (const auto &e : br) {
		std::printf("%d and %d %.6f", e.a, e.b, e.len);
		if (mode == "bootstrap")
			std::printf(" %d", e.sup);
		else if (mode == "ties")
			std::printf(" %d", e.sup % 21);
		else if (mode == "confidence" || mode == "ratetest") {
			if (e.sup % 7 == 0)
				std::printf(" %.4f --%%", e.len / 10);
			else
				std::printf(" %.4f %.1f%%", e.len / 10, e.sup / 10.0);
		}
		std::printf("\n");
	}
	return 0;
}
