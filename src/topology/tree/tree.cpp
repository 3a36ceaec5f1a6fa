// Node records and tree assembly.
//
// buildtree links both ends of each branch in one pass over the table in
// file order: linear in nseq, with exactly the slots, messages and end
// that a scan of the whole branch table per node gives.
#include "topology/tree/tree.h"

namespace {

void link(node *n, int slot, node *to, double *len, int *sup)
{
	n->nbr[slot] = to;
	n->blen[slot] = len;
	n->supp[slot] = sup;
}

} // namespace

void buildtree(toporun &r, const imat &brpair)
{
	const int n = r.nseq;
	node *recs = r.nodes.data();
	double *lens = r.brlen.data();
	int *sups = r.brsup.data();
	const std::size_t nnode = 2 * static_cast<std::size_t>(n) - 2;
	for (std::size_t i = 0; i < nnode; i++)
		recs[i] = node{static_cast<int>(i) + 1, 0, 0.0, {}, {}, {}, {}};

	// One pass in file order links every end as the per-node scans
	// would: a leaf keeps its last branch, an internal node its first
	// three.  The counts are judged afterwards, in the scans' order.
	static const int slotof[3] = {1, 2, 0};
	std::vector<int> count(nnode, 0);
	auto rec = [&](int x) { return &recs[static_cast<std::size_t>(x) - 1]; };
	auto inner = [&](int j, int other, std::size_t k) {
		int &l = count[static_cast<std::size_t>(j) - 1];
		if (l < 3)
			link(rec(j), slotof[l], rec(other), lens + k, sups + k);
		l++;
	};
	for (std::size_t k = 0; k < brpair.size(); k++) {
		int x = brpair[k][0], y = brpair[k][1];
		if (y <= n) {
			link(rec(y), 0, rec(x), lens + k, sups + k);
			count[static_cast<std::size_t>(y) - 1]++;
		}
		if (x <= n) {
			link(rec(x), 0, rec(y), lens + k, sups + k);
			count[static_cast<std::size_t>(x) - 1]++;
		}
		if (x > n)
			inner(x, y, k);
		// A branch with the same internal node at both ends counts once.
		if (y > n && y != x)
			inner(y, x, k);
	}

	for (int a = 1; a <= n; a++)
		if (count[static_cast<std::size_t>(a) - 1] != 1)
			r.out.message(printed("sequence %d format error\n", a));
	for (std::size_t j = static_cast<std::size_t>(n) + 1; j <= nnode; j++) {
		int l = count[j - 1];
		if (l != 3)
			fail("format error node%d ns=%d\n", static_cast<int>(j), l > 3 ? 3 : l);
	}
}

namespace {

bool istree(const toporun &r)
{
	for (const node &nd : r.nodes) {
		int deg = r.isleaf(&nd) ? 1 : 3;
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
	std::vector<const node *> stack{&r.nodes[0]};
	std::vector<char> seen(r.nodes.size(), 0);
	seen[0] = 1;
	std::size_t reached = 1;
	while (!stack.empty()) {
		const node *nd = stack.back();
		stack.pop_back();
		for (const node *o : nd->nbr) {
			auto i = o ? r.at(o) : 0;
			if (o && !seen[i]) {
				seen[i] = 1;
				reached++;
				stack.push_back(o);
			}
		}
	}
	return reached == r.nodes.size();
}

} // namespace

void badorient(int flg)
{
	fail("flg =%d\n", flg);
}

void checktree(const toporun &r)
{
	if (istree(r))
		return;
	fail("topology error\n");
}
