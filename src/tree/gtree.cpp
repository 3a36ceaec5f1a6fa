// The general tree: reading its texts back, its messages, and orienting
// a rooted view.  Each text is found by scanning from its offset to its
// end (linear in its length); orienting is linear in the number of nodes.
#include "tree/gtree.h"

#include <cstdint>
#include <cmath>
#include <string>


std::string_view gtree::label(nid v) const
{
	if (!names.empty() && v != top && isleaf(v))
		return names[v];
	return rawlabel(text, labat[v]);
}

std::string_view gtree::labelat(std::uint32_t off) const
{
	return rawlabel(text, off);
}

std::string_view gtree::branchlabel(nid v) const
{
	if (v == merged) {
		if (!mjoin.empty())
			return mjoin;
		return mlab == notext ? std::string_view() : rawlabel(text, mlab);
	}
	return isleaf(v) ? std::string_view() : rawlabel(text, labat[v]);
}

std::string_view gtree::lengthtext(nid v) const
{
	if (v == merged && msum)
		return mtext;
	return lengthat(lenat[v]);
}

std::string_view gtree::lengthat(std::uint32_t o) const
{
	if (o == notext)
		return {};
	std::size_t e = o;
	while (bytekind(text[e]) == nplain)
		e++;
	return text.substr(o, e - o);
}

std::string_view gtree::mhalflabel(int h) const
{
	std::uint32_t o = mhalves[static_cast<std::size_t>(h)].lab;
	return o == notext ? std::string_view() : rawlabel(text, o);
}

void gtree::halfcomments(nid side, std::uint32_t &b, std::uint32_t &e) const
{
	b = cfirst(merged);
	e = cend(merged);
	if (halfof(side) == 0)
		e = b + mcmt0;
	else
		b += mcmt0;
}

double gtree::readback(nid v) const
{
	if (v == merged)
		return mval;
	double x = 0;
	readlength(lengthtext(v), x);
	return x;
}

std::string_view gtree::comment(std::uint32_t rec) const
{
	std::size_t o = cmt[rec] & ~aftermark;
	std::size_t e = text.find(']', o);
	return text.substr(o, e == std::string_view::npos ? std::string_view::npos : e + 1 - o);
}

halvorp::error gtree::failure(const treefault &f) const
{
	if (f.off == treefault::whole)
		return treeerror(name, index, f.msg);
	std::size_t l = line, c = col;
	for (std::size_t i = 0; i < f.off && i < text.size(); i++) {
		if (text[i] == '\n') {
			l++;
			c = 1;
		} else {
			c++;
		}
	}
	halvorp::error e = placeerror(name, l, c, f.msg);
	e.tree = index;
	return e;
}

void gtree::failat(std::size_t off, const std::string &msg) const
{
	throw rootfault(failure({off, msg}));
}

void gtree::failtree(const std::string &msg) const
{
	throw rootfault(failure({treefault::whole, msg}));
}

void gtree::clear()
{
	serial++;
	text = {};
	par.clear();
	topkid = nonode;
	sib.clear();
	labat.clear();
	lenat.clear();
	lv.clear();
	leaves.clear();
	names.clear();
	cmt.clear();
	cbeg.clear();
	clean = false;
	blanklabel = false;
	merged = nonode;
	mhalves = {};
	mown = 0;
	mcmt0 = 0;
	mlab = notext;
	mjoin.clear();
	mrep.clear();
	toplab = notext;
	msum = false;
	mval = 0;
	mtext.clear();
}

void rtree::set(const gtree &tree, nid ra, nid rb)
{
	t = &tree;
	a = ra;
	b = rb;
	mid.reset();
	upv.assign(tree.par.begin(), tree.par.end());
	// Only the path from b to the top turns: each of its nodes' old
	// parent becomes its child.
	for (nid x = b, p = tree.par[b]; p != nonode; x = p, p = tree.par[p])
		upv[p] = x;
	upv[b] = a;
}
