// The rooted general tree handed to the drawing, in the writer's order.
//
// The writer's stackless walk (first child, next child, back up through
// the parent), making each node on the way down, so the nodes come in
// preorder; a list of the drawing's numbers along the path from the top
// gives each node its parent's.  With a binary root, rootb's node comes
// after roota's side, over the top's other children, as the writer puts
// it, each half of a rooted input's merged branch with its own label.
// Under --labels names each internal node shows its own name, the new
// root node of a binary root none.  --draw-label's annotations are read
// from each branch's comments, a scan of their text.  Linear in the
// number of nodes and the comments' length.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "drawing/rooted.h"
#include "rooting/forms.h"

namespace {

bool blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s)
{
	while (!s.empty() && blank(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && blank(s.back()))
		s.remove_suffix(1);
	return s;
}

// The first value of key among the comments of record rec, or "".
std::string annotated(const gtree &t, nid rec, std::string_view key)
{
	std::string value;
	for (std::uint32_t k = t.cfirst(rec); k < t.cend(rec); k++)
		if (annotation(t.comment(k), key, value))
			return value;
	return "";
}

} // namespace

bool annotation(std::string_view c, std::string_view key, std::string &value)
{
	if (c.size() < 2 || c.front() != '[' || c.back() != ']')
		return false;
	c = c.substr(1, c.size() - 2);
	char sep = ',';
	if (c.starts_with("&&NHX:")) {
		c.remove_prefix(6);
		sep = ':';
	} else if (c.starts_with("&")) {
		c.remove_prefix(1);
	} else {
		return false;
	}
	// Entries parted by sep outside quotes and braces.
	while (!c.empty()) {
		std::size_t i = 0, depth = 0;
		char quote = 0;
		for (; i < c.size(); i++) {
			char b = c[i];
			if (quote)
				quote = b == quote ? 0 : quote;
			else if (b == '"' || b == '\'')
				quote = b;
			else if (b == '{')
				depth++;
			else if (b == '}' && depth)
				depth--;
			else if (b == sep && !depth)
				break;
		}
		std::string_view entry = c.substr(0, i);
		c.remove_prefix(std::min(i + 1, c.size()));
		std::size_t eq = entry.find('=');
		if (eq == std::string_view::npos || trimmed(entry.substr(0, eq)) != key)
			continue;
		std::string_view v = trimmed(entry.substr(eq + 1));
		if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
			v = v.substr(1, v.size() - 2);
		value = v;
		return true;
	}
	return false;
}

drawtree drawnewick(const rtree &r, const wopts &o, std::string_view key)
{
	const gtree &t = *r.t;
	constexpr double none = std::numeric_limits<double>::quiet_NaN();
	drawtree d;
	d.nodes.reserve(t.size());
	d.nodes.push_back({-1, none, o.names && !o.binary ? unquote(nodename(t, r.b)) : "", false});
	std::vector<int> path = {0};   // drawing numbers from the top down to v
	nid root = r.branch(r.a);      // the root branch's record
	// A binary root on a rooted input's merged branch: each half its own.
	bool own = o.binary && root == t.merged;
	auto blabel = [&](nid rec, nid side) {
		if (rec != root || !own)
			return shownlabel(t, rec, o);
		std::string_view raw = t.halflabel(side);
		return labelshown(raw, o) ? raw : std::string_view();
	};
	halves split = o.binary ? roothalves(r) : halves{none, none};
	bool farhalf = o.binary;       // rootb's node still to make
	nid v = r.b, c = r.first(v);
	while (c != nonode || v != r.b) {
		if (c == nonode) {
			// v is done: on to its next sibling.
			nid p = r.up(v);
			c = r.next(p, v);
			v = p;
			path.pop_back();
			continue;
		}
		if (farhalf && v == r.b && c != r.a) {
			// the root branch's far half, its label where the writer
			// puts one
			std::string label;
			if (!key.empty())
				label = annotated(t, root, key);
			else if (o.names)
				label = unquote(nodename(t, r.b));
			else if (std::string_view raw = blabel(root, r.b);
				 (!t.isleaf(root) || root == t.merged) && !raw.empty())
				label = unquote(raw);
			d.nodes.push_back({0, !o.nobranch && t.haslength(root) ? split.b : none,
					   std::move(label), false});
			path.push_back(static_cast<int>(d.nodes.size() - 1));
			farhalf = false;
		}
		nid rec = r.branch(c);
		std::string label;
		if (t.isleaf(c)) {
			label = unquote(t.label(c));
			if (o.name)
				label = shortname(label.c_str());
		} else if (!key.empty()) {
			label = annotated(t, rec, key);
		} else if (o.names) {
			label = unquote(nodename(t, c));
		} else if (std::string_view raw = blabel(rec, c); !raw.empty()) {
			label = unquote(raw);
		}
		bool outside = c == r.a || d.nodes[static_cast<std::size_t>(path.back())].outside;
		double len = !o.nobranch && t.haslength(rec) ? t.length(rec) : none;
		if (o.binary && c == r.a && !std::isnan(len))
			len = split.a;
		d.nodes.push_back({path.back(), len, std::move(label), outside});
		if (t.isleaf(c)) {
			c = r.next(v, c);
		} else {
			path.push_back(static_cast<int>(d.nodes.size() - 1));
			v = c;
			c = r.first(v);
		}
	}
	return d;
}
