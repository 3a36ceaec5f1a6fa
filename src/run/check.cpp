// A request's settings against each other, before anything is read: the
// one place the command line, the Python module and the web page take
// their refusals from, in the command line's order, so that a request
// with two faults gives the first the command line gives.  Constant but
// for the leaf numbers' sort, O(k log k) in k numbers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "halvorp/halvorp.h"
#include "run/fault.h"

halvorp::method halvorp::methodof(std::string_view word)
{
	if (word == "midpoint")
		return method::midpoint;
	if (word == "minvar")
		return method::minvar;
	if (word == "rtt")
		return method::rtt;
	if (word == "mad")
		return method::mad;
	complain("unknown rooting " + std::string(word) + ": midpoint, minvar, rtt or mad");
}

bool halvorp::closestof(std::string_view word)
{
	if (word != "closest" && word != "fail")
		complain("--nonclade takes closest or fail, not " + std::string(word));
	return word == "closest";
}

bool halvorp::namesof(std::string_view word)
{
	if (word != "names" && word != "support")
		complain("--labels takes names or support, not " + std::string(word));
	return word == "names";
}

halvorp::format halvorp::inputof(std::string_view word)
{
	if (word == "topology")
		return format::topology;
	if (word == "newick")
		return format::newick;
	if (word == "nexus")
		return format::nexus;
	complain("unknown input format " + std::string(word));
}

void halvorp::check(const request &rq, const asked &more)
{
	bool byname = more.names || !rq.outgroup.empty();
	bool numbers = !rq.leaves.empty();
	std::string word(more.byname);
	if (byname && numbers)
		complain("-o and " + word + " cannot be used together");
	bool withog = byname || numbers;
	std::string og = byname ? word : "-o";
	bool rtt = rq.method == method::rtt;
	bool dates = more.dates || rq.dates;
	if (withog && rq.method != method::midpoint)
		complain(og + " and --root cannot be used together");
	if (rtt && !dates)
		complain("--root rtt needs --dates FILE");
	if (!rtt && dates)
		complain("--dates is for --root rtt");
	if (!dates && !(more.columns.name.empty() && more.columns.date.empty()))
		complain(std::string(more.columns.name.empty() ? "--date-column" : "--name-column") +
			 " is for a --dates table");
	if (!rtt && rq.negativerate)
		complain("--allow-negative-rate is for --root rtt");
	if (!rq.drawlabel.empty() && !more.draw && !more.svg)
		complain("--draw-label is for --draw and --svg");
	if (more.report && (rq.method == method::midpoint || withog))
		complain("--report needs --root minvar, rtt or mad");
	if (!rtt && !std::isnan(rq.rate))
		complain("--rate is for --root rtt");
	if (!rtt && rq.clockfilter > 0)
		complain("--clock-filter is for --root rtt");
	if (!rtt && more.rttplot)
		complain("--rtt-plot is for --root rtt");
	if (!std::isnan(rq.rate) && rq.negativerate)
		complain("--rate and --allow-negative-rate cannot be used together");
	if (more.residuals && withog)
		complain(og + " and --residuals cannot be used together");
	std::vector<std::uint64_t> s = rq.leaves;
	std::sort(s.begin(), s.end());
	for (std::size_t k = 1; k < s.size(); k++)
		if (s[k] == s[k - 1])
			complain("leaf " + std::to_string(s[k]) + " is given twice in -o");
}
