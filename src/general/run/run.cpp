// The general path's run: reader, rooting and writer once per tree of
// the input, one tree in memory at a time; the command line is args.cpp's.
#include "general/run/run.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/common.h"
#include "draw/draw.h"
#include "general/criteria/criteria.h"
#include "general/nexus/nexus.h"
#include "general/read/nwkread.h"
#include "general/root/reroot.h"
#include "general/tree/gtree.h"
#include "general/write/nwkwrite.h"
#include "names/names.h"
#include "output/output.h"

#include <unistd.h>

namespace {

// The leaves of t that the names give, as -o numbers (text order); a name
// no leaf has or several have ends the run at this tree.  Labels go raw:
// a quote or an underscore tells how they compare.
void treeoutgroup(const gtree &t, const namelist &l, std::vector<std::uint64_t> &og)
{
	lookup r = findnames(
		l, t.leaves.size(), [&](std::size_t i) { return t.label(t.leaves[i]); },
		namerule::newick);
	if (r.what != lookup::found)
		t.failtree(lookupmessage(r));
	og.assign(r.leaves.begin(), r.leaves.end());
}

// The note of a tree rooted on the closest split, on standard error.
void nearnote(const gtree &t, const nearsplit &s)
{
	std::string m = "halvorp: " + std::string(t.name) + ": tree " + std::to_string(t.index) +
			": outgroup is not a clade; rooted on the closest split (" +
			std::to_string(s.wrong) + (s.wrong == 1 ? " leaf" : " leaves") +
			" on the wrong side: ";
	for (std::size_t i = 0; i < s.stray.size(); i++)
		m += (i ? ", " : "") + std::string(t.label(s.stray[i]));
	if (s.wrong > s.stray.size())
		m += " and " + std::to_string(s.wrong - s.stray.size()) + " more";
	m += ")\n";
	std::fwrite(m.data(), 1, m.size(), stderr);
	std::fflush(stderr);
}

// Roots t by a criterion, with its figures on standard error and
// as a row of the report.
rootplace byfigures(const gtree &t, const nwkargs &n, sink *report)
{
	method m = n.crit.m;
	critcheck(t, m);
	critroot cr = m == method::minvar ? minvarroot(t)
		      : m == method::rtt  ? rttroot(t, treedates(t, n.dates), n.crit.negrate)
					  : madroot(t, n.crit);
	std::string line = "halvorp: " + std::string(t.name) + ": tree " + std::to_string(t.index) +
			   ": " + critline(t, m, cr) + "\n";
	std::fputs(line.c_str(), stderr);
	if (report)
		report->put(critrow(t, m, cr) + "\n");
	return critplace(t, cr);
}

// Reads, roots and writes each tree in turn: memory holds one tree.
// Standard output carries trees only: running out of memory is a message
// on standard error like any other.
} // namespace

void rungeneral(int argc, char **argv, sniffed &input)
{
	nwkargs n = nwkcommand(argc, argv);
	if (input.what == informat::nexus)
		complain(input.name + ": Nexus input is not read yet");
	// The input looked at is the one the command line names.
	bool same = n.input.empty() ? !input.path && input.fd == 0
				    : input.path && n.input == input.path;
	std::FILE *opened = same ? input.take() : nullptr;
	const bool midpoint = n.outgroup.empty() && !n.byname;
	rooter ro;
	// The midpoint adds lengths, and has its first pass made by the parse.
	parseopts po;
	po.values = midpoint;
	po.ways = midpoint && n.crit.m == method::midpoint ? ro.ways() : nullptr;
	nwkreader in(n.input, po, maxtext, opened,
		     same ? std::string_view(input.head) : std::string_view());
	sink out(n.ufile);
	// The picture, like -u, is written whole or not at all.
	std::unique_ptr<sink> svg = n.svg.empty() ? nullptr : std::make_unique<sink>(n.svg);
	// The figures' table, like -u, written whole or not at all.
	std::unique_ptr<sink> report = n.report.empty() ? nullptr : std::make_unique<sink>(n.report);
	if (report)
		report->put(critheader(n.crit.m) + "\n");
	n.crit.progress = n.crit.m == method::mad && ::isatty(2);
	gtree t;
	rtree r;
	std::vector<std::size_t> left;   // the trees left out (--keep-going)
	auto leaveout = [&](const std::string &msg, std::size_t index) {
		std::string m = "halvorp: " + msg + " (left out)\n";
		std::fwrite(m.data(), 1, m.size(), stderr);
		std::fflush(stderr);
		left.push_back(index);
	};
	std::size_t drawn = 0;           // text drawings written
	// The reader counts a tree once it is read: the one it reads is one more.
	bool reading = true;
	// A fault at a place of the text ends the run (the rest of the text
	// cannot be trusted); under --keep-going one of the whole tree (too
	// few leaves) leaves that tree out.
	auto next = [&] {
		reading = true;
		treefault f;
		got g;
		while ((g = in.next(t, f)) == got::fault) {
			if (!n.keepgoing || f.off != treefault::whole)
				complain(t.where(f));
			leaveout(t.where(f), in.trees());
		}
		reading = false;
		return g == got::tree;
	};
	try {
		while (next()) {
			if (svg && t.index > 1)
				t.failtree("--svg draws one tree, and the input holds more");
			// Under --keep-going a tree that cannot be rooted is left
			// out, its message said here; the text's faults still end
			// the run.
			nearsplit near;
			rootplace p;
			t.leaveout = n.keepgoing;
			try {
				if (n.byname)
					treeoutgroup(t, n.names, n.outgroup);
				p = !midpoint ? ro.outgroup(t, n.outgroup, n.closest ? &near : nullptr)
				    : n.crit.m == method::midpoint ? ro.midpoint(t)
								   : byfigures(t, n, report.get());
			} catch (const leftout &e) {
				leaveout(e.msg, t.index);
				continue;
			}
			t.leaveout = false;
			if (near.wrong)
				nearnote(t, near);
			r.set(t, p.a, p.b);
			r.mid = p.pos;
			r.ends = p.ends;
			// Without -u the drawing takes the tree text's place.
			if (!n.draw || !n.ufile.empty()) {
				writetree(r, n.w, out);
				out.endtree();
			}
			if (!n.draw && !svg)
				continue;
			drawtree d = drawnewick(r, n.w);
			if (n.draw) {
				// One blank line between the drawings of several trees.
				std::string s = drawtext(d, n.style);
				if (drawn++)
					putout(stdout, "standard output", "\n", 1);
				putout(stdout, "standard output", s.data(), s.size());
				flushout(stdout, "standard output");
			}
			if (svg)
				svg->put(drawsvg(d));
		}
	} catch (const std::bad_alloc &) {
		complain(in.name() + ": tree " + std::to_string(in.trees() + reading) + ": out of memory");
	} catch (const std::length_error &) {
		complain(in.name() + ": tree " + std::to_string(in.trees() + reading) + ": out of memory");
	}
	out.commit();
	if (svg)
		svg->commit();
	if (report)
		report->commit();
	if (left.empty())
		return;
	std::string m = in.name() + ": " + std::to_string(left.size()) + " of " +
			std::to_string(in.trees()) + (in.trees() == 1 ? " tree" : " trees") +
			" left out:";
	for (std::size_t i = 0; i < left.size(); i++)
		m += (i ? ", " : " ") + std::to_string(left[i]);
	complain(m);
}

