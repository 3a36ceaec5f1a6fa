// The rooted tree handed to the drawing, in the writer's order.
//
// One walk with an explicit stack over the same records the writer walks,
// each node re-oriented toward its parent on entry as the writer does (so
// the order is the same whether or not the writer ran first), giving the
// same members in the same order: roota's subtree, then rootb's slot 1 and
// slot 2 subtrees under a top that stands for rootb (or, with a split
// root branch, under rootb after roota, both under a new top).  Linear in
// nseq.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "drawing/rooted.h"
#include "topology/tree/tree.h"

namespace {

// The number the writer puts at an inner node's closing: its node number
// under -id, else its support value where one is shown.
std::string innerlabel(const toporun &r, const node *n)
{
	if (r.idnflg)
		return std::to_string(n->id);
	int sup = *n->supp[0];
	if (!r.nobrflg && r.bstflg && sup >= r.lowlimit)
		return std::to_string(sup);
	return "";
}

} // namespace

drawtree drawrooted(toporun &r, const halves *split)
{
	node *roota = r.roota, *rootb = r.rootb;
	bool lengths = !r.nobrflg || r.idnflg;
	constexpr double none = std::numeric_limits<double>::quiet_NaN();
	drawtree t;
	int rootbat = 0;   // rootb's number in t once it is made
	t.nodes.reserve(static_cast<std::size_t>(2 * r.nseq - 1));
	t.nodes.push_back({-1, none, "", false});
	struct step {
		node *n, *from;
		int parent;
		bool outside;
	};
	enter(rootb, roota);
	std::vector<step> todo = {{rootb->nbr[2], rootb, 0, false},
				  {rootb->nbr[1], rootb, 0, false},
				  {roota, rootb, 0, true}};
	if (split) {
		// rootb, its two subtrees under it, after roota's side
		todo[0].parent = todo[1].parent = -1;
		todo.insert(todo.begin() + 2, {rootb, roota, 0, false});
	}
	while (!todo.empty()) {
		step s = todo.back();
		todo.pop_back();
		if (s.parent < 0)
			s.parent = rootbat;
		enter(s.n, s.from);
		int self = static_cast<int>(t.nodes.size());
		std::string label;
		if (r.isleaf(s.n))
			label = r.nameflg ? shortname(r.leafname(s.n->id)) : r.leafname(s.n->id);
		else
			label = innerlabel(r, s.n);
		double len = lengths ? *s.n->blen[0] : none;
		if (split && s.n == roota)
			len = lengths ? split->a : none;
		if (split && s.n == rootb) {
			// its own children are already on the stack
			rootbat = self;
			t.nodes.push_back({s.parent, lengths ? split->b : none, std::move(label), false});
			continue;
		}
		t.nodes.push_back({s.parent, len, std::move(label), s.outside});
		for (int k = 2; k >= 1; k--)
			if (s.n->nbr[k])
				todo.push_back({s.n->nbr[k], s.n, self, s.outside});
	}
	return t;
}
