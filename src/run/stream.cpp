// The core a tree at a time: the reader hands out each tree of a Newick
// stream or a Nexus file with the text before it, and root() takes one
// tree through what a run's tree goes through, with a run's own values
// made for it alone.  Linear in the tree, as a run is.
#include <memory>
#include <string>
#include <utility>

#include "formats/newick/lex.h"
#include "run/detect.h"
#include "run/fault.h"
#include "run/run.h"

struct halvorp::treevalue {
	gtree g;
	std::string name;
	const nametable *table = nullptr;   // a Nexus tree's TRANSLATE table
	bool nexus = false;
};

struct halvorp::readerstate {
	format what = format::newick;
	std::unique_ptr<nwkreader> nwk;
	std::unique_ptr<nexreader> nex;
	nexpiece piece;
	std::string held;   // a Nexus file's text before a tree, where it came in pieces
	std::string_view between;
	bool ended = false;
};

halvorp::tree::tree() : v_(std::make_unique<treevalue>()) {}
halvorp::tree::~tree() = default;
halvorp::tree::tree(tree &&) noexcept = default;
halvorp::tree &halvorp::tree::operator=(tree &&) noexcept = default;

std::size_t halvorp::tree::number() const
{
	return v_->g.index;
}

const std::string &halvorp::tree::name() const
{
	return v_->name;
}

halvorp::reader::reader(source &in, format f) : s_(std::make_unique<readerstate>())
{
	if (f == format::detect) {
		informat w = detect(in);
		if (w == informat::gzip)
			complain(in.name(), "compressed input; decompress it first (zcat " + in.name() +
						    " | halvorp -)");
		if (w == informat::topology)
			complain(in.name(), "a topology file is rooted by the command line alone");
		f = w == informat::nexus ? format::nexus : format::newick;
	}
	if (f == format::topology)
		complain(in.name(), "a topology file is rooted by the command line alone");
	s_->what = f;
	if (f == format::nexus)
		s_->nex = std::make_unique<nexreader>(in);
	else
		s_->nwk = std::make_unique<nwkreader>(in, true);
}

halvorp::reader::~reader() = default;

halvorp::format halvorp::reader::input() const
{
	return s_->what;
}

std::string_view halvorp::reader::between() const
{
	return s_->between;
}

bool halvorp::reader::next(tree &t)
{
	readerstate &s = *s_;
	treevalue &v = *t.v_;
	if (s.ended)
		return false;
	if (s.nwk) {
		bool more = s.nwk->next(v.g);
		s.between = s.nwk->between();
		s.ended = !more;
		v.name = more ? unquote(v.g.label(gtree::top)) : std::string();
		return more;
	}
	// A Nexus file's pieces up to its next tree (or its end).
	s.held.clear();
	bool more;
	while ((more = s.nex->next(s.piece)) && !s.piece.tree)
		s.held += s.piece.text;
	const nexpiece &p = s.piece;
	if (s.held.empty()) {
		s.between = p.text;
	} else {
		s.held += p.text;
		s.between = s.held;
	}
	if (!more) {
		s.ended = true;
		return false;
	}
	parseopts po;
	po.name = s.nex->name();
	po.index = p.index;
	treefault f = parse(std::string_view(p.tree, p.n), p.line, p.col, v.g, po);
	if (f)
		throw v.g.failure(f);
	v.name = unquote(p.text.substr(p.name, p.namelen));
	v.table = &s.nex->table();
	v.nexus = true;
	return true;
}

halvorp::treeresult halvorp::root(tree &t, const request &rq, sink *text)
{
	check(rq);
	treevalue &v = *t.v_;
	treeresult got;
	outputs out;
	out.each = [&](treeresult &&r) { got = std::move(r); };
	result res;
	request one = rq;
	one.keepgoing = false;
	runsets s(std::move(one), out);
	treesteps ts(s, res);
	ts.alone = true;
	nametable none;
	const nametable &tab = v.table ? *v.table : none;
	ts.root(v.g, tab, 0, false);
	if (text || s.rq.newick) {
		std::string tree;
		if (v.nexus) {
			writebody(ts.r, s.w, tree);
			writeend(ts.r, s.w, tree);
			if (text)
				text->put(tree);
			tree += ';';
		} else {
			writetree(ts.r, s.w, tree);
			if (text) {
				text->put(tree);
				text->put('\n');
			}
		}
		ts.keep(std::move(tree));
	}
	ts.done(v.g, tab, v.name);
	return got;
}
