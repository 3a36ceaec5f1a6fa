// MAD's progress on a terminal: a line on standard error, rewritten in
// place, that says how much of a tree's scan is done and how long the
// rest will take; erased when the scan ends.
#pragma once

#include <functional>

#include "halvorp/halvorp.h"

// The progress callback for standard error, a terminal of its own
// width: the line shown after the first two seconds, twice a second.
std::function<bool(const halvorp::progress &)> progressline();
