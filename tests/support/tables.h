// In-process helpers for unit tests: load a topology text into the run's
// tables and reach its node records.
#pragma once

#include <cstdio>
#include <string>

#include "common/common.h"

// A read-only stream over text (kept alive until the next load).
FILE *memfile(const std::string &text);

// Pre-scans and fully reads text into fresh tables, as a run does before
// choosing a root.  Throws runend when the text is refused.
void load(const std::string &text);

// The record of node number id.
inline node *nd(int id)
{
	return &nodes[static_cast<std::size_t>(id) - 1];
}
