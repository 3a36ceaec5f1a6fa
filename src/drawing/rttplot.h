// The picture of a root-to-tip regression: each dated leaf's distance
// from the root against its date, with the fitted line, as a
// self-contained SVG picture.  What it draws is a value of its own, which
// the run fills from the fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct rttplot {
	std::string title;                 // "tree.nwk, tree 1"
	// Per leaf: its date (NaN: none, and no point) and root-to-tip
	// distance, where the caller keeps them; and whether --clock-filter
	// left it out of the fit.
	std::span<const double> date, dist;
	std::vector<std::uint8_t> left;    // or empty: none left out
	// The leaves far out, ringed in red; the leaves named, the first
	// first (those far out and those left out, the farthest first), and
	// their names (their labels' values).
	std::vector<std::size_t> far, named;
	std::vector<std::string> names;
	double farby = 3;                  // far: beyond this many interquartile ranges
	// The line: distance = dmean + rate (date - tmean).
	double rate = 0, tmean = 0, dmean = 0;
	bool given = false;                // the rate was known, not fitted
	bool nodate = false;               // no root date (a rate of zero)
	double rootdate = 0, r2 = 0;
	std::size_t fitted = 0;            // leaves in the fit
	std::size_t undated = 0;           // leaves without a date, not drawn
	unsigned threads = 0;              // threads that make the points (0: every core)
};

// The picture: axes with ticks and labels (the date axis reaches back to
// the root date unless that would take more than two thirds of it), the
// points, the line clipped to the axes (so drawn back to the root date
// where the axis reaches it, marked there), the far points ringed, the
// named ones named where their names find room, and a legend of the
// rate, root date, r2 and leaf counts.  Text escaped for XML, bytes that
// are not UTF-8 as U+FFFD.  Linear in the points, a path element for
// each few hundred; the text in pieces, in order, to put.
void drawrttplot(const rttplot &p, const std::function<void(std::string_view)> &put);
