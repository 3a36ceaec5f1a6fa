// The core's run over its input: reader, rooting and writers once per
// tree, one tree in memory at a time.  A Newick stream's trees are
// written as lines; a Nexus file is echoed, every byte but each tree's
// Newick and its rooting comment as it stands.
#include "run/run.h"

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "formats/newick/lex.h"
#include "run/detect.h"
#include "run/fault.h"
#include "topology/run/sequence.h"

namespace {

using halvorp::sink;

// Running out of memory is a fault like any other.
[[noreturn]] void outofmemory(const std::string &name, std::size_t tree)
{
	throw treeerror(name, tree, "out of memory");
}

// Reads, roots and writes each tree in turn: memory holds one tree.
void newickrun(halvorp::source &src, runsets &s, treesteps &ts)
{
	const halvorp::outputs &out = s.out;
	nwkreader in(src, ts.po, maxtext);
	gtree t;
	// The reader counts a tree once it is read: the one it reads is one more.
	bool reading = true;
	// A fault at a place of the text ends the run (the rest of the text
	// cannot be trusted); under keepgoing one of the whole tree (too few
	// leaves) leaves that tree out.
	auto next = [&] {
		reading = true;
		treefault f;
		got g;
		while ((g = in.next(t, f)) == got::fault) {
			if (!s.rq.keepgoing || f.off != treefault::whole)
				throw t.failure(f);
			ts.leaveout(t.failure(f), in.trees());
		}
		reading = false;
		return g == got::tree;
	};
	try {
		while (next()) {
			// -o asks whether a second tree follows (the first tree's
			// labels are then checked before it is written), and rtt
			// on a regular file, whose end is seen without waiting.
			// A single picture (--svg's, --rtt-plot's) is refused
			// before anything is written when more trees follow.
			if ((out.svg || out.rttplot) && t.index == 1) {
				long long left = in.left();
				if (left > 0 || (left < 0 && in.follows() != 0)) {
					if (out.svg)
						ts.onepicture(in.name(), left > 0 ? left + 1 : -1);
					ts.onertt(in.name(), left > 0 ? left + 1 : -1);
				}
			}
			bool first = s.bynumber && t.index == 1;
			bool dated = s.crit.m == method::rtt && in.regular();
			int more = first || dated ? in.follows() : -1;
			// The residuals take a tree column for several trees: a
			// regular file's are counted.
			if (t.index == 1 && ts.fits.table && in.regular())
				if (long long left = in.left(); left >= 0)
					more = left > 0;
			ts.follows = more;
			if (!ts.root(t, {}, first ? more : 0, dated && more == 0))
				continue;
			if (s.text || s.rq.newick) {
				if (!s.rq.newick) {
					writetree(ts.r, s.w, *out.trees);
				} else {
					std::string line;
					writetree(ts.r, s.w, line);
					if (s.text) {
						out.trees->put(line);
						out.trees->put('\n');
					}
					ts.keep(std::move(line));
				}
				if (s.text)
					out.trees->endtree();
			}
			// Whether other trees follow, and how many, before the first
			// drawing: a regular file's are counted, a stream's end
			// waited for.
			if (out.drawings && ts.several < 0) {
				long long left = in.left();
				if (left < 0)
					left = in.follows() == 0 ? 0 : in.left();
				ts.count(left, t.index);
			}
			std::string name = unquote(t.label(gtree::top));
			ts.draw(t, {}, name);
			ts.done(t, {}, name);
		}
	} catch (const std::bad_alloc &) {
		outofmemory(in.name(), in.trees() + reading);
	} catch (const std::length_error &) {
		outofmemory(in.name(), in.trees() + reading);
	}
	ts.res.trees = in.trees();
}

// The piece's text from byte from, its rooting comment [&R] (in place of
// the one there, else before the tree).  Into the sink's blocks: a flush
// at each statement's end cost 40% of a run over 10,000 trees of 100
// leaves through a pipe.
void echo(const nexpiece &p, std::size_t from, sink &out)
{
	if (p.mark == std::string_view::npos) {
		out.put(p.text.substr(from));
		if (p.tree)
			out.put("[&R] ");
		return;
	}
	out.put(p.text.substr(from, p.mark - from));
	out.put("[&R]");
	out.put(p.text.substr(p.mark + 4));
}

// A tree left out is not written: its statement goes, and with it the
// line it stood on when it had one of its own.  The text before it ends
// where the statement's indent starts; from is where the piece's own
// text starts.  ownline: the statement started a line.
std::size_t beforeleftout(const nexpiece &p, std::size_t from, bool &ownline)
{
	std::size_t i = p.stmt;
	while (i > from && (p.text[i - 1] == ' ' || p.text[i - 1] == '\t'))
		i--;
	ownline = i > 0 && p.text[i - 1] == '\n';
	return i;
}

// Where the piece after a tree left out starts: past that tree's ';'
// (the piece's first byte), and past the rest of the line when the
// statement had a line of its own and nothing follows it there.
std::size_t pastleftout(std::string_view text, bool ownline)
{
	if (!ownline)
		return 1;
	std::size_t e = text.find_first_not_of(" \t\r", 1);
	return e == std::string_view::npos ? text.size() : text[e] == '\n' ? e + 1 : 1;
}

// The same over a Nexus file: every byte but each tree's Newick and its
// rooting comment is echoed as it stands, and a tree left out is not
// written at all.
void nexusrun(halvorp::source &src, runsets &s, treesteps &ts)
{
	const halvorp::outputs &out = s.out;
	nexreader in(src);
	gtree t;
	nexpiece p;
	parseopts po = ts.po;
	po.name = in.name();
	bool dropped = false, ownline = false;   // the last tree was left out, and how it stood
	// A whole regular file's trees are counted for the drawings'
	// headings before the run; a stream's first drawing waits for what
	// follows.  And so are they for a single picture and the residuals'
	// tree column.
	if (out.drawings || out.svg || out.rttplot || ts.fits.table)
		if (long long k = nexreader::count(src); k >= 0) {
			if (out.svg && k > 1)
				ts.onepicture(in.name(), k);
			if (out.rttplot && k > 1)
				ts.onertt(in.name(), k);
			ts.count(k - 1, 1);
			ts.follows = k > 1;
		}
	try {
		for (;;) {
			bool more;
			try {
				more = in.next(p);
			} catch (...) {
				ts.release(false);
				throw;
			}
			if (!more || p.tree)
				ts.release(more);
			std::size_t from = dropped ? pastleftout(p.text, ownline) : 0;
			dropped = false;
			if (!more || !p.tree) {
				if (s.text)
					out.trees->put(p.text.substr(from));
				if (!more)
					break;
				continue;
			}
			po.index = p.index;
			treefault f = parse(std::string_view(p.tree, p.n), p.line, p.col, t, po);
			if (f && (!s.rq.keepgoing || f.off != treefault::whole))
				throw t.failure(f);
			if (f)
				ts.leaveout(t.failure(f), p.index);
			if (f || !ts.root(t, in.table())) {
				std::size_t cut = beforeleftout(p, from, ownline);
				if (s.text)
					out.trees->put(p.text.substr(from, cut - from));
				dropped = true;
				continue;
			}
			if (s.text) {
				echo(p, from, *out.trees);
				writebody(ts.r, s.w, *out.trees);
				writeend(ts.r, s.w, *out.trees);
			}
			if (s.rq.newick) {
				std::string tree;
				writebody(ts.r, s.w, tree);
				writeend(ts.r, s.w, tree);
				ts.keep(tree + ";");
			}
			std::string name = unquote(p.text.substr(p.name, p.namelen));
			ts.draw(t, in.table(), name);
			ts.done(t, in.table(), name);
		}
	} catch (const std::bad_alloc &) {
		outofmemory(in.name(), in.trees() + (p.tree ? 0 : 1));
	} catch (const std::length_error &) {
		outofmemory(in.name(), in.trees() + (p.tree ? 0 : 1));
	}
	ts.res.trees = in.trees();
}

} // namespace

halvorp::result halvorp::run(source &in, request rq, const outputs &out)
{
	result res;
	format f = rq.input;
	if (f == format::detect) {
		informat w = detect(in);
		if (w == informat::gzip)
			complain(in.name(), "compressed input; decompress it first (zcat " + in.name() +
						    " | halvorp -)");
		f = w == informat::nexus ? format::nexus : w == informat::newick ? format::newick : format::topology;
	}
	res.input = f;
	if (f == format::topology) {
		toproot(in, rq, out, res);
		return res;
	}
	halvorp::asked more;
	more.draw = out.drawings;
	more.svg = out.svg || out.svgs;
	more.report = out.report;
	more.residuals = out.residuals;
	more.rttplot = out.rttplot || out.rttplots;
	check(rq, more);
	runsets s(std::move(rq), out);
	treesteps ts(s, res);
	if (out.report) {
		out.report->put(critheader(s.crit.m));
		out.report->put('\n');
	}
	if (f == format::nexus)
		nexusrun(in, s, ts);
	else
		newickrun(in, s, ts);
	ts.fits.finish(res.trees);
	for (sink *k : {out.trees, out.drawings, out.svg, out.report, out.residuals, out.rttplot})
		if (k)
			k->flush();
	res.summary = ts.summary(in.name(), res.trees);
	return res;
}
