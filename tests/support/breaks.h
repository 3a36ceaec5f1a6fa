// The line-break rule of the default output form, for checks on written
// trees: a break may only follow a whole piece (a leaf with its length, or
// a closing with its number and length) and follows the piece that brings
// the line to 60 characters or more.  Header only, so that fuzz targets
// use it too.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// A character of a label or a number.
inline bool atomchar(char c)
{
	return !std::strchr("(),:;\n", c);
}

// Whether a line break may stand between the characters before and after.
// An empty label lets a piece start with ':'.
inline bool breakok(char before, char after)
{
	return !(before == ':' || (after == ':' && before != ',') ||
		 (atomchar(before) && atomchar(after)) || (before == ')' && atomchar(after)));
}

// Every break in a tree of nleaf leaves where breakok allows it, and every
// line but the last of 30 characters or more: a piece counts at most twice
// its characters, and at most a label, a length and the waiting "(" (one
// per group) beyond 60.
inline bool breaksok(const std::string &t, int nleaf)
{
	std::size_t from = 0;
	for (std::size_t nl; (nl = t.find('\n', from)) != std::string::npos; from = nl + 1) {
		std::size_t len = nl - from;
		if (len > static_cast<std::size_t>(200 + nleaf) || (nl + 1 < t.size() && len < 30))
			return false;
	}
	for (std::size_t i = 0; i + 1 < t.size(); i++)
		if (t[i] == '\n' && !breakok(i ? t[i - 1] : '\n', t[i + 1]))
			return false;
	return true;
}
