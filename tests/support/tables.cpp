#include "support/tables.h"

#include <deque>

#include "driver/driver.h"
#include "topology/topology.h"

namespace {
std::deque<std::string> texts;
}

FILE *memfile(const std::string &text)
{
	texts.push_back(text);
	std::string &t = texts.back();
	return fmemopen(t.data(), t.size(), "r");
}

void load(const std::string &text)
{
	reset();
	FILE *f = memfile(text);
	std::string kept = scantopo(f);
	std::fclose(f);
	maketables();
	readtopo(kept);
	texts.clear();
}
