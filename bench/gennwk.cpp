// Writes seeded Newick files for bench/newick.sh to stdout:
//   gennwk random|ladder NLEAVES NTREES SEED [-c K FILE]
// random: unrooted bifurcating trees joined at random; ladder: a caterpillar
// (t1,t2,(t3,(t4,...))).  Every length has six decimals.  With -c, the
// first tree holds a clade of K leaves and FILE gets its first and last
// leaf number (leaves are numbered in the order of the text): in a random
// tree a random tree of K leaves is grafted onto the branch above a random
// node of the others, in a ladder it is the K deepest leaves.  Linear, no recursion.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

[[noreturn]] void usage()
{
	std::fputs("usage: gennwk random|ladder NLEAVES NTREES SEED [-c K FILE]\n", stderr);
	std::exit(2);
}

// A bifurcating tree: leaves 0..n-1, internal nodes from n on, each with
// two children; top is a node whose third child is top3 (an unrooted top).
struct bintree {
	std::vector<int> left, right;
	int top = -1, top3 = -1;
};

// Joins the items at random in pairs until `keep` are left.
std::vector<int> joinrandom(std::vector<int> items, std::size_t keep, bintree &t, int n,
			    std::mt19937_64 &rng)
{
	while (items.size() > keep) {
		std::size_t i = rng() % items.size();
		int x = items[i];
		items[i] = items.back();
		items.pop_back();
		std::size_t j = rng() % items.size();
		t.left.push_back(x);
		t.right.push_back(items[j]);
		items[j] = n + static_cast<int>(t.left.size()) - 1;
	}
	return items;
}

bintree randomtree(int n, int clade, std::mt19937_64 &rng)
{
	bintree t;
	std::vector<int> rest, inner;
	for (int x = clade; x < n; x++)
		rest.push_back(x);
	if (clade > 1) {
		for (int x = 0; x < clade; x++)
			inner.push_back(x);
		int c = joinrandom(inner, 1, t, n, rng)[0];
		rest = joinrandom(rest, 3, t, n, rng);
		// Graft the clade onto the branch above a random node of the rest.
		std::size_t nodes = t.left.size();
		std::vector<int> parent(nodes, -1);
		std::vector<int> leafparent(static_cast<std::size_t>(n), -1);
		for (std::size_t k = static_cast<std::size_t>(clade) - 1; k < nodes; k++)
			for (int x : {t.left[k], t.right[k]}) {
				if (x < n)
					leafparent[static_cast<std::size_t>(x)] = n + static_cast<int>(k);
				else
					parent[static_cast<std::size_t>(x - n)] = n + static_cast<int>(k);
			}
		std::size_t pick = rng() % (static_cast<std::size_t>(n - clade) + nodes -
					    static_cast<std::size_t>(clade - 1));
		int below = pick < static_cast<std::size_t>(n - clade)
				    ? clade + static_cast<int>(pick)
				    : n + clade - 1 + static_cast<int>(pick - static_cast<std::size_t>(n - clade));
		int above = below < n ? leafparent[static_cast<std::size_t>(below)]
				      : parent[static_cast<std::size_t>(below - n)];
		t.left.push_back(below);
		t.right.push_back(c);
		int mid = n + static_cast<int>(t.left.size()) - 1;
		if (above < 0) {
			for (int &x : rest)
				if (x == below)
					x = mid;
		} else {
			auto k = static_cast<std::size_t>(above - n);
			(t.left[k] == below ? t.left[k] : t.right[k]) = mid;
		}
	} else {
		rest = joinrandom(rest, 3, t, n, rng);
	}
	t.left.push_back(rest[0]);
	t.right.push_back(rest[1]);
	t.top = n + static_cast<int>(t.left.size()) - 1;
	t.top3 = rest[2];
	return t;
}

bintree laddertree(int n)
{
	bintree t;
	// Node n+k joins leaf k+2 with the next rung; the last joins n-2, n-1.
	for (int k = 0; k < n - 3; k++) {
		t.left.push_back(k + 2);
		t.right.push_back(k + 1 < n - 3 ? n + k + 1 : n - 1);
	}
	t.left.push_back(0);
	t.right.push_back(1);
	t.top = n + static_cast<int>(t.left.size()) - 1;
	t.top3 = n - 3 > 0 ? n : 2;
	return t;
}

struct writer {
	std::string buf;
	std::mt19937_64 &rng;

	void length()
	{
		double x = static_cast<double>(rng() >> 11) * 0x1.0p-53;
		char s[32];
		int k = std::snprintf(s, sizeof s, ":%.6f", x);
		buf.append(s, static_cast<std::size_t>(k));
	}
	void flush()
	{
		if (std::fwrite(buf.data(), 1, buf.size(), stdout) != buf.size()) {
			std::perror("gennwk");
			std::exit(1);
		}
		buf.clear();
	}
};

// Writes t; leaf names are t1, t2, ... in text order.  Returns, for the
// node `mark`, the first and last leaf number below it.
std::pair<int, int> writetree(const bintree &t, int n, writer &w, int mark)
{
	std::pair<int, int> span{0, 0};
	int leafno = 0;
	// Stack items: a node to open, or a closing step for an internal node.
	struct item {
		int node;
		int step;  // 0 open, 1 comma, 2 close
	};
	std::vector<item> stack;
	w.buf += '(';
	stack.push_back({t.top3, 0});
	stack.push_back({-1, 1});
	stack.push_back({t.right[static_cast<std::size_t>(t.top - n)], 0});
	stack.push_back({-1, 1});
	stack.push_back({t.left[static_cast<std::size_t>(t.top - n)], 0});
	std::vector<int> firstleaf(t.left.size(), 0);
	while (!stack.empty()) {
		item it = stack.back();
		stack.pop_back();
		if (it.step == 1) {
			w.buf += ',';
		} else if (it.step == 2) {
			w.buf += ')';
			w.length();
			if (it.node == mark)
				span = {firstleaf[static_cast<std::size_t>(it.node - n)], leafno};
		} else if (it.node < n) {
			++leafno;
			w.buf += 't';
			w.buf += std::to_string(leafno);
			w.length();
		} else {
			auto k = static_cast<std::size_t>(it.node - n);
			firstleaf[k] = leafno + 1;
			w.buf += '(';
			stack.push_back({it.node, 2});
			stack.push_back({t.right[k], 0});
			stack.push_back({-1, 1});
			stack.push_back({t.left[k], 0});
		}
		if (w.buf.size() > (1 << 16))
			w.flush();
	}
	w.buf += ");\n";
	return span;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 5 && argc != 8)
		usage();
	std::string shape = argv[1];
	int n = std::atoi(argv[2]);
	int ntrees = std::atoi(argv[3]);
	std::mt19937_64 rng(std::strtoull(argv[4], nullptr, 10));
	int clade = 0;
	const char *cladefile = nullptr;
	if (argc == 8) {
		if (std::strcmp(argv[5], "-c"))
			usage();
		clade = std::atoi(argv[6]);
		cladefile = argv[7];
	}
	if ((shape != "random" && shape != "ladder") || n < 3 || ntrees < 1 ||
	    (cladefile && (clade < 2 || clade > n - 3)))
		usage();
	writer w{{}, rng};
	for (int k = 0; k < ntrees; k++) {
		bintree t = shape == "ladder" ? laddertree(n) : randomtree(n, k == 0 ? clade : 0, rng);
		int mark = -1;
		if (k == 0 && cladefile) {
			// The clade's top: in a ladder the rung whose deeper part has
			// `clade` leaves; in a random tree the clade was joined first
			// among the last clade-1 internal nodes made for it.
			mark = shape == "ladder" ? n + (n - 2 - clade) : n + clade - 2;
		}
		auto span = writetree(t, n, w, mark);
		if (k == 0 && cladefile) {
			FILE *f = std::fopen(cladefile, "w");
			if (!f || std::fprintf(f, "%d %d\n", span.first, span.second) < 0 ||
			    std::fclose(f) != 0) {
				std::perror(cladefile);
				return 1;
			}
		}
	}
	w.flush();
	return std::fclose(stdout) != 0;
}
