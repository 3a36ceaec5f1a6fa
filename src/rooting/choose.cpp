// The outgroup and the root branch: the outgroup found by name, checked
// and sorted; then the branch chosen by the midpoint, by one leaf or by
// the clade search, and split for a binary root.  Each step is linear in
// the outgroup or in nseq, beyond the search it hands over to.
#include "rooting/rooting.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "names/names.h"
#include "tree/tree.h"

void findoutgroup(const namelist &l)
{
	std::vector<std::string_view> leaves;
	leaves.reserve(static_cast<std::size_t>(nseq));
	for (int x = 1; x <= nseq; x++)
		leaves.emplace_back(leafname(x));
	lookup r = findnames(l, leaves);
	if (r.what == lookup::unknown)
		fail("unknown outgroup name %s\n", r.name.c_str());
	if (r.what == lookup::notunique)
		fail("outgroup name %s is not unique\n", r.name.c_str());
	// the table was sized for every name given, the same ones counted once
	noutgroup = static_cast<int>(r.leaves.size());
	std::copy(r.leaves.begin(), r.leaves.end(), outgroup.begin());
}

void checkoutgroup()
{
	for (int i = 0; i < noutgroup; i++) {
		int x = outgroup[static_cast<std::size_t>(i)];
		if (x < 1 || x > nseq)
			fail("invalid outgroup %d\n", x);
	}
	std::sort(outgroup.begin(), outgroup.begin() + noutgroup);
}

void chooseroot()
{
	if (noutgroup == 0) {
		midroot();
		if (!midfound)
			fail("midpoint error\n");
		roota = midnode;
		rootb = midnbr;
		if (isleaf(midnbr))
			std::swap(roota, rootb);
		return;
	}
	node *leaf1 = &nodes[0];
	if (noutgroup == 1) {
		roota = &nodes[static_cast<std::size_t>(outgroup[0]) - 1];
		rootb = roota->nbr[0];
		return;
	}
	nclade = 0;
	getclade(leaf1, leaf1->nbr[0]);
	node *other, *outside;
	if (findclade(nseq, noutgroup, outgroup, &other, &outside) != 0)
		fail("outgroup error\n");
	roota = outside;
	rootb = other;
	// Every leaf but leaf 1: leaf 1 cannot stand as the top level, so the
	// tree is rooted on its branch instead, as -o 1 would.
	if (rootb == leaf1) {
		roota = leaf1;
		rootb = leaf1->nbr[0];
	}
}

// --binary-root: the root branch halved under an outgroup, else split at
// the midpoint.
halves rootsplit()
{
	enter(roota, rootb);
	double len = *roota->blen[0];
	return splitroot(len, noutgroup ? len / 2 : middist(roota));
}
