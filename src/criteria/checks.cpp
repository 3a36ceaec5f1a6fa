// The checks of a tree's lengths that every criterion needs, in one pass
// over its branches.
#include "criteria/criteria.h"

#include <cmath>
#include <string>

// Stops at the first fault in record order, so a criterion run afterwards can count on finite
// lengths of zero or more, at least one of them above zero.
void critcheck(const gtree &t, method m)
{
	std::string why = std::string(critname(m)) + " rooting needs ";
	if (t.leaves.size() < 3)
		t.failtree("fewer than three leaves: " + why + "three or more");
	bool some = false;
	// Record 0 is the top and has no branch above it, so the walk starts at 1.
	for (nid v = 1; v < t.size(); v++) {
		if (!t.haslength(v))
			t.failat(t.labat[v], "a branch without a length: " + why + "every length");
		double l = t.length(v);
		if (l < 0 || !std::isfinite(l)) {
			std::string_view lab = t.isleaf(v) ? t.label(v) : t.branchlabel(v);
			std::string what = lab.empty() ? "a branch" : "the branch of " + std::string(lab);
			// A length without text of its own, or the one at t.merged, is reported at the label's
			// place instead.
			t.failat(t.lenat[v] != notext && v != t.merged ? t.lenat[v] : t.labat[v],
				 "negative length " + std::string(t.lengthtext(v)) + " on " + what +
					 ": " + why + "lengths of zero or more");
		}
		some = some || l > 0;
	}
	if (!some)
		t.failtree("every length is zero: " + why + "a length above zero");
}
