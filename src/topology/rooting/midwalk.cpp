// Midpoint rooting by the plain walks.
//
// One distwalk from each source leaf 1..nseq-1 finds the longest
// leaf-to-leaf path and its first pair in visiting order (only a strictly
// longer path replaces the pair); one midwalk from farsrc then marks the
// path back from farleaf and chooses the first node on it that reaches
// half its length, as the walk leaves each node (walk in tree.h, with a
// stack of its own).  Each walk visits every node: quadratic in nseq.  The
// lengths are summed in each walk's own order, so this is the reference
// that midroot (midroot.cpp) must match whatever the sums' rounding.
#include "topology/rooting/rooting.h"

#include <utility>
#include <vector>

#include "topology/tree/tree.h"

namespace {

void choose(toporun &r, node *n)
{
	r.midnode = n;
	r.midnbr = n->nbr[0];
	r.midfound = 1;
}

// The walk from srcleaf, with an explicit stack (scratch, reused across
// the sources): each node entered from its neighbour toward the source
// and given its distance from it; a leaf farther than maxdist, met in the
// walk's order, becomes farleaf.
void distwalk(toporun &r, std::vector<std::pair<node *, node *>> &stack)
{
	node *src = r.srcleaf;
	node *p = src->nbr[0];
	p->dist = *src->blen[0];
	stack.clear();
	stack.push_back({p, src});
	while (!stack.empty()) {
		auto [n, from] = stack.back();
		stack.pop_back();
		enter(n, from);
		// popped in walk order: slot 2's subtree first
		for (int s : {1, 2})
			if (node *c = n->nbr[s]) {
				c->dist = n->dist + *n->blen[s];
				stack.push_back({c, n});
			}
		if (r.isleaf(n) && n != src && n->dist > r.maxdist) {
			r.maxdist = n->dist;
			r.farsrc = src;
			r.farleaf = n;
		}
	}
}

// A node left by midwalk, its subtrees done: marked when it is farleaf or
// on the path back from it, with the path's length from farleaf to the
// slot-0 end of its branch; the first such node to reach half of maxdist
// is chosen.
void reach(toporun &r, node *n)
{
	if (n == r.farleaf) {
		n->mark = 1;
		n->dist = *n->blen[0];
		if (0.5 * r.maxdist <= n->dist && !r.midfound) {
			choose(r, n);
			return;
		}
	}
	if (!n->nbr[1] || !n->nbr[2])
		return;
	for (int s : {1, 2}) {
		if (n->nbr[s]->mark == 1) {
			n->dist = *n->blen[0] + n->nbr[s]->dist;
			n->mark = 1;
		}
	}
	if (n->mark == 1 && 0.5 * r.maxdist <= n->dist && !r.midfound)
		choose(r, n);
}

} // namespace

void midwalk(toporun &r, node *n, node *from)
{
	// slot 2's subtree first, as distwalk's
	walk<2>(n, from, enter, [](node *, int) {}, [&r](node *x) { reach(r, x); });
}

void lastwalk(toporun &r)
{
	for (node &nd : r.nodes) {
		nd.dist = 0.0;
		nd.mark = 0;
	}
	r.midfound = 0;
	if (r.farsrc)
		midwalk(r, r.farsrc->nbr[0], r.farsrc);
}

void midrootref(toporun &r)
{
	r.maxdist = -990.0;
	r.srcleaf = r.farsrc = r.farleaf = r.midnode = r.midnbr = nullptr;
	r.midfound = 0;
	for (node &nd : r.nodes)
		nd.mark = 0;
	std::vector<std::pair<node *, node *>> stack;
	stack.reserve(r.nodes.size());
	for (int s = 1; s < r.nseq; s++) {
		r.srcleaf = &r.nodes[static_cast<std::size_t>(s) - 1];
		for (node &nd : r.nodes)
			nd.dist = 0.0;
		distwalk(r, stack);
	}
	lastwalk(r);
}
