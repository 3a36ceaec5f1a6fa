// A run's outgroup and root branch: the outgroup stored from the command
// line's numbers or found by name, checked and sorted; then the branch
// chosen by the midpoint, by one leaf or by the clade search, and split
// for a binary root.  Each step is linear in the outgroup or in nseq,
// beyond the search it hands over to.
#include "topology/rooting/rooting.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "rooting/names.h"
#include "topology/tree/tree.h"

void storeoutgroup(toporun &r, const std::vector<olist> &lists)
{
	for (const olist &l : lists) {
		int k = 0;
		// The attached number goes in unchecked: the table has room
		// for one even when the command line counted none.
		if (l.attached) {
			r.outgroup[0] = *l.attached;
			k = 1;
		}
		for (int x : l.after) {
			if (k >= r.noutgroup)
				fail("too many outgroup %d\n", k + 1);
			r.outgroup[static_cast<std::size_t>(k)] = x;
			k++;
		}
		if (k == 0)
			fail("no outgroup");
		r.out.message(printed("outgroup =%d\n", k));
		r.out.flushmessages();
	}
}

void findoutgroup(toporun &r, const namelist &l)
{
	std::vector<std::string_view> leaves;
	leaves.reserve(static_cast<std::size_t>(r.nseq));
	for (int x = 1; x <= r.nseq; x++)
		leaves.emplace_back(r.leafname(x));
	lookup found = findnames(l, leaves);
	if (found.what == lookup::unknown)
		fail("unknown outgroup name %s\n", found.name.c_str());
	if (found.what == lookup::notunique)
		fail("outgroup name %s is not unique\n", found.name.c_str());
	// the table was sized for every name given, the same ones counted once
	r.noutgroup = static_cast<int>(found.leaves.size());
	std::copy(found.leaves.begin(), found.leaves.end(), r.outgroup.begin());
}

void checkoutgroup(toporun &r)
{
	for (int i = 0; i < r.noutgroup; i++) {
		int x = r.outgroup[static_cast<std::size_t>(i)];
		if (x < 1 || x > r.nseq)
			fail("invalid outgroup %d\n", x);
	}
	std::sort(r.outgroup.begin(), r.outgroup.begin() + r.noutgroup);
}

void chooseroot(toporun &r)
{
	if (r.noutgroup == 0) {
		midroot(r);
		if (!r.midfound)
			fail("midpoint error\n");
		r.roota = r.midnode;
		r.rootb = r.midnbr;
		if (r.isleaf(r.midnbr))
			std::swap(r.roota, r.rootb);
		return;
	}
	node *leaf1 = &r.nodes[0];
	if (r.noutgroup == 1) {
		r.roota = &r.nodes[static_cast<std::size_t>(r.outgroup[0]) - 1];
		r.rootb = r.roota->nbr[0];
		return;
	}
	r.nclade = 0;
	getclade(r, leaf1, leaf1->nbr[0]);
	node *other, *outside;
	if (findclade(r, r.nseq, r.noutgroup, r.outgroup, &other, &outside) != 0)
		fail("outgroup error\n");
	r.roota = outside;
	r.rootb = other;
	// Every leaf but leaf 1: leaf 1 cannot stand as the top level, so the
	// tree is rooted on its branch instead, as -o 1 would.
	if (r.rootb == leaf1) {
		r.roota = leaf1;
		r.rootb = leaf1->nbr[0];
	}
}

halves rootsplit(toporun &r)
{
	enter(r.roota, r.rootb);
	double len = *r.roota->blen[0];
	return splitroot(len, r.noutgroup ? len / 2 : middist(r, r.roota));
}
