// Node records and tree assembly.
//
// buildtree indexes the branches by node number once (a counting sort),
// then visits each node's branches in file order: linear in nseq, with
// exactly the slots that a scan of the whole branch table per node gives.
#include "tree/tree.h"

#include <cstdio>

namespace {

void link(node *n, int slot, node *to, std::size_t k, std::vector<double> &lens)
{
	n->nbr[slot] = to;
	n->blen[slot] = &lens[k];
	n->supp[slot] = &brsup[k];
}

} // namespace

void buildtree(int n, const imat &brpair,
	       std::vector<node> &recs, std::vector<double> &lens)
{
	const std::size_t nnode = 2 * static_cast<std::size_t>(n) - 2;
	const std::size_t nbranch = brpair.size();
	for (std::size_t i = 0; i < nnode; i++)
		recs[i] = node{static_cast<int>(i) + 1, 0.0, {}, {}, {}, 0, {}};

	// first[x] .. first[x+1] lists the branches naming node x+1, in file
	// order, each branch once even when it names x+1 at both ends.
	std::vector<std::size_t> first(nnode + 1, 0), at(2 * nbranch);
	for (std::size_t k = 0; k < nbranch; k++) {
		auto br = brpair[k];
		first[static_cast<std::size_t>(br[0]) - 1]++;
		if (br[1] != br[0])
			first[static_cast<std::size_t>(br[1]) - 1]++;
	}
	std::size_t sum = 0;
	for (auto &f : first) {
		std::size_t c = f;
		f = sum;
		sum += c;
	}
	std::vector<std::size_t> fill(first.begin(), first.end() - 1);
	for (std::size_t k = 0; k < nbranch; k++) {
		at[fill[static_cast<std::size_t>(brpair[k][0]) - 1]++] = k;
		if (brpair[k][1] != brpair[k][0])
			at[fill[static_cast<std::size_t>(brpair[k][1]) - 1]++] = k;
	}

	for (int a = 1; a <= n; a++) {
		node *leaf = &recs[static_cast<std::size_t>(a) - 1];
		int m = 0;
		for (std::size_t i = first[a - 1]; i < first[a]; i++) {
			std::size_t k = at[i];
			if (brpair[k][1] == a) {
				link(leaf, 0, &recs[static_cast<std::size_t>(brpair[k][0]) - 1], k, lens);
				m++;
			}
			if (brpair[k][0] == a) {
				link(leaf, 0, &recs[static_cast<std::size_t>(brpair[k][1]) - 1], k, lens);
				m++;
			}
		}
		if (m != 1)
			std::printf("sequence %d format error\n", a);
	}

	static const int slotof[3] = {1, 2, 0};
	for (std::size_t j = static_cast<std::size_t>(n) + 1; j <= nnode; j++) {
		node *nd = &recs[j - 1];
		int id = static_cast<int>(j);
		int l = 0;
		for (std::size_t i = first[j - 1]; i < first[j]; i++) {
			std::size_t k = at[i];
			int other = brpair[k][0] == id ? brpair[k][1] : brpair[k][0];
			if (l == 3) {
				std::printf("format error node%d ns=%d\n", id, 3);
				die(1);
			}
			link(nd, slotof[l], &recs[static_cast<std::size_t>(other) - 1], k, lens);
			l++;
		}
		if (l != 3) {
			std::printf("format error node%d ns=%d\n", id, l);
			die(1);
		}
	}
}

namespace {

bool istree()
{
	for (node &nd : nodes) {
		int deg = isleaf(&nd) ? 1 : 3;
		for (int s = 0; s < 3; s++) {
			node *o = nd.nbr[s];
			if ((s < deg) != (o != nullptr) || o == &nd)
				return false;
			if (!o)
				continue;
			for (int t = 0; t < s; t++)
				if (nd.nbr[t] == o)
					return false;
			int back = 0;
			for (int t = 0; t < 3; t++)
				back += o->nbr[t] == &nd && o->blen[t] == nd.blen[s];
			if (back != 1)
				return false;
		}
	}
	// With mirrored links and these degrees the records hold 2*nseq-3
	// branches; reaching every node from leaf 1 makes them one tree.
	std::vector<node *> stack{&nodes[0]};
	std::vector<char> seen(nodes.size(), 0);
	seen[0] = 1;
	std::size_t reached = 1;
	while (!stack.empty()) {
		node *nd = stack.back();
		stack.pop_back();
		for (node *o : nd->nbr) {
			auto i = o ? static_cast<std::size_t>(o - nodes.data()) : 0;
			if (o && !seen[i]) {
				seen[i] = 1;
				reached++;
				stack.push_back(o);
			}
		}
	}
	return reached == nodes.size();
}

} // namespace

void enter(node *n, const node *from)
{
	int flg = orient(n, from);
	if (!oriented(flg)) {
		std::printf("flg =%d\n", flg);
		die(1);
	}
}

void checktree()
{
	if (istree())
		return;
	std::fputs("topology error\n", stdout);
	die(1);
}
