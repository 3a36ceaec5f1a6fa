// Minimum variance of the root-to-tip distances: on each branch the
// variance is a quadratic in the root's place, from the groups of the
// leaves on its two sides (groups.h); its vertex, clamped to the branch,
// is the branch's best point.  Linear time and memory.
#include "criteria/criteria.h"

#include <algorithm>
#include <cmath>

#include "criteria/groups.h"

using namespace moments;

critroot minvarroot(const gtree &t)
{
	critroot best;
	best.score = HUGE_VAL;
	scan<plain>(t, nullptr, 1, 0, [&](nid c, const plain &below, const plain &out) {
		branch b(below, out);
		double l = t.length(c);
		double z = std::clamp(-b.delta / 2, 0.0, l);
		double v = b.var(z);
		// children come after their parents, but not every node after
		// every lower one: ties go to the lower number
		if (v < best.score || (v == best.score && c < best.c)) {
			best.c = c;
			best.z = z;
			best.score = v;
		}
	});
	if (best.c == nonode || !std::isfinite(best.score))
		t.failtree("the root-to-tip variance is no finite number (the lengths are too large)");
	onnode(t, best);
	return best;
}
