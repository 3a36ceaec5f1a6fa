// A topology file through the core's API: the request read as the command
// line's options would be, the file read from the source once, the run's
// channels turned into the sinks and the notes.  Linear in the file beyond
// what roottopo costs; the strict text (request.newick) writes the tree
// once more.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "drawing/draw.h"
#include "drawing/rooted.h"
#include "formats/topology/toporead.h"
#include "formats/topology/topowrite.h"
#include "rooting/names.h"
#include "topology/run/sequence.h"

namespace {

using halvorp::sink;

// The source as the reader takes it: as fread gives, fewer bytes only at
// the end.
struct sourcein final : topoin {
	explicit sourcein(halvorp::source &s) : src(s) {}
	halvorp::source &src;
	std::size_t read(char *buf, std::size_t n) override
	{
		std::size_t k = 0;
		while (k < n) {
			long got = src.read(buf + k, n - k);
			if (got < 0)
				throw halvorp::error(src.name() + ": " + std::strerror(errno));
			if (got == 0)
				break;
			k += static_cast<std::size_t>(got);
		}
		return k;
	}
	std::size_t size() override { return src.regular() ? src.size() : 0; }
};

// The command line's standard output into the trees sink (or the
// drawings'), its standard error's lines into notes; with strict set, the
// tree's text is kept there instead.
struct apichannels final : topoout {
	apichannels(const halvorp::request &q, const halvorp::outputs &o, halvorp::result &r)
		: rq(q), out(o), res(r)
	{
	}
	const halvorp::request &rq;
	const halvorp::outputs &out;
	halvorp::result &res;
	bool text = true;              // the tree's text goes to out.trees
	std::string *strict = nullptr;

	sink *stdoutsink() const { return out.trees ? out.trees : out.drawings; }
	void message(std::string_view s) override
	{
		if (sink *k = stdoutsink())
			k->put(s);
		else
			note(s);
	}
	void flushmessages() override {}
	void summary(std::string_view s) override { note(s); }
	void tree(std::string_view s) override
	{
		if (strict)
			strict->append(s);
		else if (text && out.trees)
			out.trees->put(s);
	}
	void flushtree() override {}
	void note(std::string_view s)
	{
		if (!s.empty() && s.back() == '\n')
			s.remove_suffix(1);
		halvorp::note k{0, std::string(s)};
		if (rq.onnote)
			rq.onnote(k);
		else
			res.notes.push_back(std::move(k));
	}
};

[[noreturn]] void nottopology(const char *option)
{
	throw halvorp::error(std::string(option) +
			     " works on Newick and Nexus input, not on a topology file");
}

// The request's fields that only Newick and Nexus input take, refused in
// the order of the command line's option table.
void refuse(const halvorp::request &rq, const halvorp::outputs &out)
{
	if (rq.keepgoing)
		nottopology("--keep-going");
	if (rq.closest)
		nottopology("--nonclade closest");
	if (!rq.drawlabel.empty())
		nottopology("--draw-label");
	if (!rq.binary)
		nottopology("--no-binary-root");
	if (rq.names)
		nottopology("--labels");
	if (rq.method != halvorp::method::midpoint)
		nottopology("--root");
	if (rq.dates)
		nottopology("--dates");
	if (rq.negativerate)
		nottopology("--allow-negative-rate");
	if (!std::isnan(rq.rate))
		nottopology("--rate");
	if (rq.clockfilter != 0)
		nottopology("--clock-filter");
	if (out.report)
		nottopology("--report");
	if (out.residuals)
		nottopology("--residuals");
	if (out.rttplot || out.rttplots)
		nottopology("--rtt-plot");
	if (rq.threads != 0)
		nottopology("--threads");
}

// A number as "%d" reads it: saturated at the int range.
int asint(double v)
{
	if (std::isnan(v))
		return 0;
	if (v >= std::numeric_limits<int>::max())
		return std::numeric_limits<int>::max();
	if (v <= std::numeric_limits<int>::min())
		return std::numeric_limits<int>::min();
	return static_cast<int>(v);
}

void runtopo(halvorp::source &in, const halvorp::request &rq, const halvorp::outputs &out,
	     halvorp::result &res, apichannels &chan, toporun &r)
{
	r.toponame = in.name();
	r.nobrflg = rq.nobranch;
	r.nameflg = rq.shortnames;
	if (rq.low)
		r.lowlimit = asint(rq.lowlimit);
	toporequest q;
	namelist names;
	if (!rq.outgroup.empty()) {
		for (std::size_t i = 0; i < rq.outgroup.size(); i++)
			names.add(rq.outgroup[i]);
		q.names = &names;
	} else if (!rq.leaves.empty()) {
		// One -o option with these numbers.
		std::size_t k = rq.leaves.size();
		if (k > 500)
			fail("too many outgroup %d\n", 501);
		chan.message(printed("outgroup =%d\n", static_cast<int>(k)));
		r.noutgroup = static_cast<int>(k);
		olist l;
		for (std::uint64_t x : rq.leaves)
			l.after.push_back(x > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
						  ? std::numeric_limits<int>::max()
						  : static_cast<int>(x));
		q.numbers.push_back(std::move(l));
	}
	q.mark = rq.mark;
	q.text = out.trees != nullptr;
	sourcein src{in};
	std::string text = scantopo(r, src);
	std::optional<halves> split = roottopo(r, text, q);
	res.trees = 1;
	halvorp::treeresult t;
	t.number = 1;
	if (rq.newick) {
		// The strict form, as --newick writes it.
		std::string s;
		r.newickflg = 1;
		r.column = r.npending = r.nopen = 0;
		r.piece.clear();
		chan.strict = &s;
		writetree(r);
		chan.strict = nullptr;
		if (!s.empty() && s.back() == '\n')
			s.pop_back();
		t.newick = std::move(s);
	}
	if (out.drawings || out.svg || out.svgs) {
		drawstyle style;
		style.width = rq.width;
		style.ascii = rq.ascii;
		drawtree d = drawrooted(r, split ? &*split : nullptr);
		if (out.svg)
			out.svg->put(drawsvg(d));
		if (out.svgs) {
			out.svgs->check(1);
			sink &to = out.svgs->open(1);
			to.put(drawsvg(d));
			out.svgs->close(1);
		}
		if (out.drawings)
			out.drawings->put(drawtext(d, style));
	}
	if (out.each)
		out.each(std::move(t));
}

} // namespace

void toproot(halvorp::source &in, const halvorp::request &rq, const halvorp::outputs &out,
	     halvorp::result &res)
{
	refuse(rq, out);
	apichannels chan{rq, out, res};
	toporun r{chan};
	try {
		runtopo(in, rq, out, res, chan, r);
	} catch (const topofail &e) {
		std::string s = e.text;
		if (!s.empty() && s.back() == '\n')
			s.pop_back();
		throw halvorp::error(std::move(s));
	} catch (const std::bad_alloc &) {
		throw halvorp::error("memory allocation error");
	} catch (const std::length_error &) {
		throw halvorp::error("memory allocation error");
	}
	for (sink *k : {out.trees, out.drawings, out.svg})
		if (k)
			k->flush();
}
