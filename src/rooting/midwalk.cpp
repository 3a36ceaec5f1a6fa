// Midpoint rooting by the plain walks.
//
// One distwalk from each source leaf 1..nseq-1 finds the longest
// leaf-to-leaf path and its first pair in visiting order (only a strictly
// longer path replaces the pair); one midwalk from farsrc then marks the
// path back from farleaf and chooses the first node on it that reaches
// half its length.  Each walk visits every node: quadratic in nseq.  The
// lengths are summed in each walk's own order, so this is the reference
// that midroot (midroot.cpp) must match whatever the sums' rounding.
#include "rooting/rooting.h"

#include "tree/tree.h"

namespace {

void choose(toporun &r, node *n)
{
	r.midnode = n;
	r.midnbr = n->nbr[0];
	r.midfound = 1;
}

} // namespace

void distwalk(toporun &r, node *n, node *from)
{
	enter(n, from);
	for (int s : {2, 1}) {
		node *c = n->nbr[s];
		if (!c)
			continue;
		c->dist = n->dist + *n->blen[s];
		distwalk(r, c, n);
	}
	if (r.isleaf(n) && n != r.srcleaf && n->dist > r.maxdist) {
		r.maxdist = n->dist;
		r.farsrc = r.srcleaf;
		r.farleaf = n;
	}
}

void midwalk(toporun &r, node *n, node *from)
{
	enter(n, from);
	for (int s : {2, 1})
		if (n->nbr[s])
			midwalk(r, n->nbr[s], n);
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
	for (int s = 1; s < r.nseq; s++) {
		r.srcleaf = &r.nodes[static_cast<std::size_t>(s) - 1];
		for (node &nd : r.nodes)
			nd.dist = 0.0;
		node *p = r.srcleaf->nbr[0];
		p->dist = *r.srcleaf->blen[0];
		distwalk(r, p, r.srcleaf);
	}
	lastwalk(r);
}
