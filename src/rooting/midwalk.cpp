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

void choose(node *n)
{
	midnode = n;
	midnbr = n->nbr[0];
	midfound = 1;
}

} // namespace

void distwalk(node *n, node *from)
{
	enter(n, from);
	for (int s : {2, 1}) {
		node *c = n->nbr[s];
		if (!c)
			continue;
		c->dist = n->dist + *n->blen[s];
		distwalk(c, n);
	}
	if (isleaf(n) && n != srcleaf && n->dist > maxdist) {
		maxdist = n->dist;
		farsrc = srcleaf;
		farleaf = n;
	}
}

void midwalk(node *n, node *from)
{
	enter(n, from);
	for (int s : {2, 1})
		if (n->nbr[s])
			midwalk(n->nbr[s], n);
	if (n == farleaf) {
		n->mark = 1;
		n->dist = *n->blen[0];
		if (0.5 * maxdist <= n->dist && !midfound) {
			choose(n);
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
	if (n->mark == 1 && 0.5 * maxdist <= n->dist && !midfound)
		choose(n);
}

void lastwalk()
{
	for (node &nd : nodes) {
		nd.dist = 0.0;
		nd.mark = 0;
	}
	midfound = 0;
	if (farsrc)
		midwalk(farsrc->nbr[0], farsrc);
}

void midrootref()
{
	maxdist = -990.0;
	srcleaf = farsrc = farleaf = midnode = midnbr = nullptr;
	midfound = 0;
	for (node &nd : nodes)
		nd.mark = 0;
	for (int s = 1; s < nseq; s++) {
		srcleaf = &nodes[static_cast<std::size_t>(s) - 1];
		for (node &nd : nodes)
			nd.dist = 0.0;
		node *p = srcleaf->nbr[0];
		p->dist = *srcleaf->blen[0];
		distwalk(p, srcleaf);
	}
	lastwalk();
}
