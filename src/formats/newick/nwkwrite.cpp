// Strict Newick writer.
//
// A stackless walk down the rooted view (first child, next child, back up
// through the parent), writing "(" on the way down and each node's piece
// on the way up: leaf name or ")" and branch label, then the branch's
// comments and length, into the output sink or a caller's string.
// Linear in the tree's text.  With a binary root the root branch is
// written as two branches from a new root node, its label and comments on
// both halves (a rooted input's merged branch: each half its own), the
// halves in exact decimal where the lengths allow.
// Under --labels names an internal label is its node's: a re-hung node
// writes its own, the new top's goes at the end (or, with a binary root,
// on rootb's half, the new root node unnamed).
#include "formats/newick/nwkwrite.h"

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rooting/forms.h"

namespace {

// The writer's output into a caller's string, with the sink's calls.
struct textout {
	std::string &s;
	void put(std::string_view v) { s += v; }
	void put(char c) { s += c; }
	template <class F>
	const char *putwhile(const char *p, F keep)
	{
		const char *e = p;
		while (keep(*e))
			e++;
		s.append(p, e);
		return e;
	}
};

// A byte of a label or a length that needs no care (a closure, so that
// the sink's copy loop has it inlined).
constexpr auto plain = [](char c) { return bytekind(c) == nplain; };

// A raw label, quoted when it was read unquoted with a blank inside:
// some readers take only its last word.  Such a label holds no quote.
template <class Out>
void putlabel(Out &out, std::string_view raw)
{
	if (raw.empty() || raw[0] == '\'' || raw.find_first_of(" \t") == std::string_view::npos) {
		out.put(raw);
		return;
	}
	out.put('\'');
	out.put(raw);
	out.put('\'');
}

template <class Out>
struct writer {
	const rtree &r;
	const gtree &t;
	const wopts &o;
	Out &out;
	bool whole = o.verbatim && t.clean && !o.nobranch && !o.name && !o.low && t.names.empty();
	nid root = r.branch(r.a);  // the root branch's record
	// A binary root on a rooted input's merged branch: each half its own
	// label and comments.
	bool own = o.binary && root == t.merged;
	halves split{};            // its halves, with o.binary
	std::string exact[2] = {}; // the same in decimal, where exactly made
	bool isexact = false;

	// A half's length (0 for roota's, 1 for rootb's): exact, or the
	// shortest text that reads back to it.
	void half(int which)
	{
		out.put(':');
		if (isexact) {
			out.put(exact[which]);
			return;
		}
		char buf[32];
		auto e = std::to_chars(buf, buf + sizeof buf, which ? split.b : split.a);
		out.put(std::string_view(buf, static_cast<std::size_t>(e.ptr - buf)));
	}

	// The comments of the branch above rec before or after its length;
	// of the merged branch, one copy of a text both halves had, or with
	// own only the half's on side's side.
	void comments(nid rec, bool after, nid side)
	{
		std::uint32_t k = t.cfirst(rec), e = t.cend(rec);
		bool merged = rec == t.merged;
		if (merged && own)
			t.halfcomments(side, k, e);
		for (; k < e; k++)
			if (((t.cmt[k] & aftermark) != 0) == after && !(merged && !own && t.repeated(k)))
				out.put(t.comment(k));
	}

	// The branch above a node: its comments and length.
	void branch(nid rec)
	{
		bool cm = t.cfirst(rec) != t.cend(rec);
		if (cm)
			comments(rec, false, r.a);
		if (o.binary && rec == root) {
			if (!o.nobranch && t.haslength(rec))
				half(0);
		} else if (!o.nobranch && t.haslength(rec)) {
			out.put(':');
			if (rec == t.merged)
				out.put(t.lengthtext(rec));
			else
				out.putwhile(t.text.data() + t.lenat[rec], plain);
		}
		if (cm)
			comments(rec, true, r.a);
	}

	void quotedput(std::string_view raw) { putlabel(out, raw); }

	// The label at off as it stands: most are one run of label bytes,
	// copied as they are scanned; the rest (quoted, or with blanks)
	// whole.
	void label(std::uint32_t off)
	{
		const char *p = t.text.data() + off;
		if (*p == '\'' || t.blanklabel) {
			quotedput(t.labelat(off));
			return;
		}
		const char *e = out.putwhile(p, plain);
		if (bytekind(*e) != ndelim)
			out.put(t.labelat(off).substr(static_cast<std::size_t>(e - p)));
	}

	void leaf(nid v)
	{
		if (!o.name) {
			if (t.names.empty())
				label(t.labat[v]);
			else
				out.put(t.label(v));
			branch(v);
			return;
		}
		std::string_view raw = t.label(v);
		{
			std::string value = unquote(raw);
			std::string cut = shortname(value.c_str());
			if (cut != value) {
				out.put(newicklabel(cut));
				raw = {};
			}
		}
		quotedput(raw);
		branch(v);
	}

	void close(nid v)
	{
		out.put(')');
		nid rec = r.branch(v);
		if (o.names)
			label(t.nameat(v));
		else
			blabel(rec, v);
		branch(rec);
	}

	// A branch's label where it is shown (with own, the merged branch's
	// half on side's side).
	void blabel(nid rec, nid side)
	{
		if (!o.nobranch && !o.low && rec != t.merged) {
			label(t.labat[rec]);
		} else if (rec == t.merged && own) {
			if (std::string_view raw = t.halflabel(side); labelshown(raw, o))
				quotedput(raw);
		} else if (std::string_view raw = shownlabel(t, rec, o); !raw.empty()) {
			quotedput(raw);
		}
	}

	// In a clean text, a subtree that the rooting leaves as it was (its
	// parent the same, not the merged branch) is written as its text:
	// from its first '(' (as many before its first leaf as there are
	// nodes down to it: the first child of a node is the next number)
	// through its length.
	bool copyable(nid c) const
	{
		return whole && t.par[c] == r.up(c) && c != t.merged && !(o.binary && c == r.a);
	}
	void copy(nid c)
	{
		nid f = c;
		while (!t.isleaf(f))
			f++;
		std::size_t from = t.labat[f] - (f - c);
		std::size_t to = t.lenat[c] != notext ? t.lenat[c] + t.lengthtext(c).size()
						      : t.labat[c] + t.label(c).size();
		out.put(t.text.substr(from, to - from));
	}

	// The child after c of v, with the comma before it; with a binary
	// root, rootb's half opens after roota's.
	void next(nid v, nid &c)
	{
		nid was = c;
		c = r.next(v, c);
		if (c == nonode)
			return;
		out.put(',');
		if (o.binary && v == r.b && was == r.a)
			out.put('(');
	}

	void body()
	{
		nid v = r.b, c = r.first(v);
		out.put('(');
		for (;;) {
			if (c != nonode && copyable(c)) {
				copy(c);
				next(v, c);
				continue;
			}
			if (c != nonode) {
				if (!t.isleaf(c)) {
					out.put('(');
					v = c;
					c = r.first(v);
					continue;
				}
				leaf(c);
				next(v, c);
				continue;
			}
			if (v == r.b)
				break;
			close(v);
			nid p = r.up(v);
			c = v;
			next(p, c);
			v = p;
		}
		if (o.binary) {
			// rootb's half: the root branch's label (a leaf's branch has
			// none; a merged one's half its own), comments and the other
			// half
			out.put(')');
			if (o.names)
				label(t.nameat(r.b));
			else if (!t.isleaf(root) || root == t.merged)
				blabel(root, r.b);
			bool cm = t.cfirst(root) != t.cend(root);
			if (cm)
				comments(root, false, r.b);
			if (!o.nobranch && t.haslength(root))
				half(1);
			if (cm)
				comments(root, true, r.b);
		}
		out.put(')');
	}
};

template <class Out>
void bodyto(const rtree &r, const wopts &o, Out &out)
{
	writer<Out> w{r, *r.t, o, out};
	if (o.binary) {
		w.split = roothalves(r);
		w.isexact = exacthalves(r, w.exact[0], w.exact[1]);
	}
	w.body();
}

template <class Out>
void endto(const rtree &r, const wopts &o, Out &out)
{
	const gtree &t = *r.t;
	if (!o.names)
		putlabel(out, t.label(gtree::top));
	else if (!o.binary)
		putlabel(out, nodename(t, r.b));
	for (std::uint32_t k = t.cfirst(gtree::top), e = t.cend(gtree::top); k < e; k++)
		if (!(t.cmt[k] & aftermark))
			out.put(t.comment(k));
	for (std::uint32_t k = t.cfirst(gtree::top), e = t.cend(gtree::top); k < e; k++)
		if (t.cmt[k] & aftermark)
			out.put(t.comment(k));
}

template <class Out>
void treeto(const rtree &r, const wopts &o, Out &out)
{
	if (o.mark)
		out.put("[&R] ");
	bodyto(r, o, out);
	endto(r, o, out);
	out.put(';');
}

} // namespace

halves roothalves(const rtree &r)
{
	double len = r.t->length(r.branch(r.a));
	return splitroot(len, r.mid ? *r.mid : len / 2, false);
}
void writebody(const rtree &r, const wopts &o, halvorp::sink &out)
{
	bodyto(r, o, out);
}

void writebody(const rtree &r, const wopts &o, std::string &out)
{
	textout to{out};
	bodyto(r, o, to);
}

void writeend(const rtree &r, const wopts &o, halvorp::sink &out)
{
	endto(r, o, out);
}

void writeend(const rtree &r, const wopts &o, std::string &out)
{
	textout to{out};
	endto(r, o, to);
}

void writetree(const rtree &r, const wopts &o, halvorp::sink &out)
{
	treeto(r, o, out);
	out.put('\n');
}

void writetree(const rtree &r, const wopts &o, std::string &out)
{
	textout to{out};
	treeto(r, o, to);
}
