// Newick parser: one tree's text into a gtree.
//
// One pass over the text builds the tree: a '(' opens a node, each label,
// length and comment is checked and recorded as an offset, and an open
// group's sibling entry holds its last child so far, so that nothing
// recurses and no stack grows.  When the midpoint asks, each node's two
// longest ways down and the longest path are made on the way.  Then the
// top is settled (a chain of single children dropped, a rooted input's
// two top branches made one, each half's own kept and their lengths added
// exactly in decimal), the records so taken out compacted away, and the
// comments ordered by node.  Lines and columns are counted only for a
// message, from the text's start to the place.  Linear in the text.
#include "formats/newick/nwkread.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "rooting/forms.h"

namespace {

constexpr nid pending = UINT32_MAX - 2;   // comment waiting for its node
constexpr nid dropped = UINT32_MAX - 3;   // comment before the tree
constexpr nid deadnode = UINT32_MAX - 1;  // parent of a record taken out

// The byte classes under short names.
constexpr unsigned char plain = nplain, delim = ndelim, spacing = nspace;

inline unsigned char kind(char ch)
{
	return bytekind(ch);
}

std::string shown(char c)
{
	auto u = static_cast<unsigned char>(c);
	if (u >= 33 && u < 127)
		return std::string("'") + c + "'";
	char b[16];
	std::snprintf(b, sizeof b, "byte 0x%02x", u);
	return b;
}

// The '(' and ',' bytes of n at p (also those in quotes and comments).
// The inner loop's fixed count lets the compiler use vector compares:
// six times as fast as eight bytes at a time in a word, 3% of a run.
std::size_t nodemarks(const char *p, std::size_t n)
{
	std::size_t k = 0, i = 0;
	for (; i + 64 <= n; i += 64) {
		unsigned char c = 0;
		for (std::size_t j = 0; j < 64; j++)
			c = static_cast<unsigned char>(c + ((p[i + j] == '(') | (p[i + j] == ',')));
		k += c;
	}
	for (; i < n; i++)
		k += p[i] == '(' || p[i] == ',';
	return k;
}

// Two different labels of the one branch a rooted input's top branches
// make, in the text's order: "a/b", quoted when either was.
std::string joinlabels(std::string_view a, std::string_view b)
{
	if (a[0] != '\'' && b[0] != '\'')
		return std::string(a) + "/" + std::string(b);
	std::string j = "'";
	for (std::string_view raw : {a, b}) {
		if (j.size() > 1)
			j += '/';
		for (char c : unquote(raw)) {
			j += c;
			if (c == '\'')
				j += '\'';
		}
	}
	return j + "'";
}

// Thrown inside the parse only, and returned as its value.
struct fault {
	treefault f;
};

// Out of line, so that the scanning loops stay small.
[[noreturn]] [[gnu::noinline]] void failparse(std::size_t at, const std::string &msg)
{
	throw fault{{at, msg}};
}

[[noreturn]] [[gnu::noinline]] void failwhole(const std::string &msg)
{
	throw fault{{treefault::whole, msg}};
}

struct parser {
	const parseopts &o;
	gtree &t;
	const char *s;
	std::size_t n;
	std::vector<std::pair<nid, std::uint32_t>> single;   // groups of one
	std::vector<nid> cnode;   // each comment's node while reading
	std::size_t npend = 0;    // comments waiting for the next node
	// The tree's arrays while they are filled (lv without values, down
	// without the midpoint's ways: null).
	nid *par = nullptr, *sib = nullptr, *leaves = nullptr;
	std::uint32_t *lab = nullptr, *len = nullptr;
	double *lv = nullptr, *down = nullptr;
	std::size_t start = 0;    // the tree's first token
	bool clean = true;        // no blank and no comment since the first token

	void run();
	// The steps of the scan, the place i where they start and end;
	// inlined, so that the place stays in a register (12% of a long
	// tree's parse).
	[[noreturn]] void atend() const;
	[[gnu::always_inline]] inline void skip(std::size_t &i, nid owner, std::uint32_t mark);
	[[gnu::always_inline]] inline nid newnode(nid &count, std::size_t i, nid parent, bool open);
	[[gnu::always_inline]] inline void label(std::size_t &i, nid v);
	[[gnu::always_inline]] inline void suffix(std::size_t &i, nid v);
	[[gnu::always_inline]] inline void up(nid v, nid end);
	void done(nid count, nid nleaves, const longest &diam);
	std::size_t comment(std::size_t i, nid owner, std::uint32_t mark);
	std::size_t quoted(std::size_t i);
	std::size_t unquotedrest(std::size_t i);
	void settle();
	void compact();
	void sortcomments();
	void repeats();
};

void parser::atend() const
{
	failparse(start, "the input ends before a ';' ends the tree that starts here");
}

// Blanks, and any comments (rare: out of line), which go to owner.  The
// text ends in ';' (or is followed by one): the scans of bytes of one
// class need no bound.
void parser::skip(std::size_t &i, nid owner, std::uint32_t mark)
{
	// Mostly nothing to skip: one test.
	if (!(kind(s[i]) & spacing) && s[i] != '[')
		return;
	clean = false;
	for (;;) {
		while (kind(s[i]) & spacing)
			i++;
		if (i >= n || s[i] != '[')
			return;
		i = comment(i, owner, mark);
	}
}

// A new node, a group when open (its '(' at i) or else a leaf.
nid parser::newnode(nid &count, std::size_t i, nid parent, bool open)
{
	constexpr double ninf = -HUGE_VAL;
	nid v = count++;
	par[v] = parent;
	sib[v] = nonode;
	if (down && open) {
		// An open group's lab, len and lv entries are not yet its own:
		// they hold its two longest ways down (down holds the first).
		lab[v] = len[v] = nonode;
		lv[v] = down[v] = ninf;
	} else {
		lab[v] = static_cast<std::uint32_t>(i);
		len[v] = notext;
		if (lv)
			lv[v] = 0;
		if (down)
			down[v] = 0;
	}
	// An open node's next sibling is not known before it closes: till
	// then its entry holds its last child so far.  Against a stack of
	// its own: 22% off a ladder of 1,000,000 leaves at its midpoint, 9%
	// on a clade.
	if (parent != nonode) {
		nid last = sib[parent];
		if (last != nonode)
			sib[last] = v;
		sib[parent] = v;
	}
	if (npend) {
		for (std::size_t k = cnode.size() - npend; k < cnode.size(); k++)
			cnode[k] = v;
		npend = 0;
	}
	return v;
}

void parser::label(std::size_t &i, nid v)
{
	lab[v] = static_cast<std::uint32_t>(i);
	if (i < n && s[i] == '\'') {
		i = quoted(i);
		return;
	}
	while (kind(s[i]) == plain)
		i++;
	if (i < n && kind(s[i]) != delim) {
		clean = false;
		i = unquotedrest(i);
	}
}

// A node's length, and the blanks and comments around it.
void parser::suffix(std::size_t &i, nid v)
{
	skip(i, v, 0);
	if (i >= n || s[i] != ':')
		return;
	i++;
	skip(i, v, 0);
	// The usual form, digits with a point, read as it is scanned;
	// anything else through readlength.
	decimal d = lv ? scandecimal<false, true>(s + i, nullptr) : scandecimal<false, false>(s + i, nullptr);
	std::size_t j = static_cast<std::size_t>(d.end - s);
	bool quick = d.digits() > 0 && kind(s[j]) != plain && j <= n;
	if (!quick) {
		while (kind(s[j]) == plain)
			j++;
		if (j > n)
			j = n;
		if (j == i) {
			if (i >= n)
				atend();
			failparse(i, "a length is missing after ':'");
		}
	}
	std::string_view text(s + i, j - i);
	if (lv) {
		if (!(quick && d.quick(lv[v])) && !readlength(text, lv[v]))
			failparse(i, "the length is not a finite decimal number");
	} else if (!(quick && d.finite()) && !islength(text)) {
		failparse(i, "the length is not a finite decimal number");
	}
	len[v] = static_cast<std::uint32_t>(i);
	i = j;
	skip(i, v, aftermark);
}

// v's subtree and length are done: its way down through its branch,
// ending at leaf end, for its parent's.
void parser::up(nid v, nid end)
{
	nid p = par[v];
	if (down && p != nonode)
		addway(down[v] + lv[v], end, down[p], lab[p], lv[p], len[p]);
}

// The arrays cut to the nodes read.
void parser::done(nid count, nid nleaves, const longest &diam)
{
	for (auto *a : {&t.par, &t.sib, &t.labat, &t.lenat})
		a->resize(count);
	t.topkid = count > 1 ? 1 : nonode;
	t.leaves.resize(nleaves);
	if (lv)
		t.lv.resize(count);
	if (down) {
		o.ways->down.resize(count);
		o.ways->diam = diam;
	}
	t.clean = clean;
}

void parser::run()
{
	// Every node but the first follows a '(' or a ',': room for them all
	// at once, written in place (the arrays are cut to size at the end).
	std::size_t most = 1 + nodemarks(s, n);
	const bool values = o.values || o.ways;
	for (auto *a : {&t.par, &t.sib, &t.labat, &t.lenat, &t.leaves})
		a->resize(most);
	if (values)
		t.lv.resize(most);
	if (o.ways) {
		o.ways->down.resize(most);
		o.ways->diam = {};
		o.ways->of = nullptr;
	}
	// Not the leaves: how many of the room they fill is not known.
	std::vector<prefault::span> arrays = {{t.par.data(), 4}, {t.sib.data(), 4},
					      {t.labat.data(), 4}, {t.lenat.data(), 4}};
	if (values)
		arrays.push_back({t.lv.data(), 8});
	if (o.ways)
		arrays.push_back({o.ways->down.data(), 8});
	std::optional<prefault> pf;
	if (o.prefault)
		pf.emplace(std::move(arrays), most);
	par = t.par.data();
	sib = t.sib.data();
	lab = t.labat.data();
	len = t.lenat.data();
	leaves = t.leaves.data();
	lv = values ? t.lv.data() : nullptr;
	down = o.ways ? o.ways->down.data() : nullptr;
	longest diam;
	nid count = 0, nleaves = 0;
	std::size_t i = 0;

	skip(i, dropped, 0);
	clean = true;
	start = i;
	if (i < n && s[i] == ';')
		failparse(i, "empty tree");
	nid cur = nonode;   // innermost open group
	for (;;) {
		// A subtree starts here.
		if (i >= n)
			atend();
		bool open = s[i] == '(';
		nid v = newnode(count, i, cur, open);
		if (open) {
			cur = v;
			i++;
			skip(i, pending, 0);
			continue;
		}
		leaves[nleaves++] = v;
		label(i, v);
		suffix(i, v);
		up(v, v);
		// After a subtree: ',' ')' or ';'.
		for (;;) {
			if (i >= n)
				atend();
			char c = s[i];
			if (c == ',') {
				if (cur == nonode)
					failparse(i, "',' outside parentheses");
				i++;
				skip(i, pending, 0);
				break;
			}
			if (c == ')') {
				if (cur == nonode)
					failparse(i, "')' without its '('");
				if (sib[cur] == cur + 1)
					single.emplace_back(cur, static_cast<std::uint32_t>(i));
				sib[cur] = nonode;
				v = cur;
				cur = par[cur];
				i++;
				nid end = nonode;
				if (down) {
					diam.offer(down[v], lab[v], lv[v], len[v]);
					end = lab[v];
					lv[v] = 0;
					len[v] = notext;
				}
				skip(i, v, 0);
				label(i, v);
				suffix(i, v);
				up(v, end);
				continue;
			}
			if (c == ';') {
				if (cur != nonode)
					failparse(i, "';' before every '(' is closed");
				done(count, nleaves, diam);
				return;
			}
			if (c == ']')
				failparse(i, "']' outside a comment");
			if (c == '(')
				failparse(i, "'(' after a subtree (a ',' is missing)");
			failparse(i, "unexpected " + shown(c));
		}
	}
}

// The comment at i; returns the offset after it.
std::size_t parser::comment(std::size_t i, nid owner, std::uint32_t mark)
{
	const void *e = std::memchr(s + i, ']', n - i);
	if (!e)
		failparse(i, "comment not closed");
	if (owner != dropped) {
		t.cmt.push_back(static_cast<std::uint32_t>(i) | mark);
		cnode.push_back(owner);
		npend += owner == pending;
	}
	return static_cast<std::size_t>(static_cast<const char *>(e) - s) + 1;
}

// The quoted label at i; returns the offset after its closing quote.
std::size_t parser::quoted(std::size_t i)
{
	std::size_t j = quotedend(s, i, n);
	if (j == SIZE_MAX)
		failparse(i, "quote not closed");
	std::size_t k = j;
	while (k < n && (kind(s[k]) & spacing))
		k++;
	if (k < n && kind(s[k]) == plain)
		failparse(k, "text after a quoted label");
	return j;
}

// An unquoted label from its first blank at i: blanks inside it are kept,
// a line break inside it is refused.  Returns the offset of its end.
std::size_t parser::unquotedrest(std::size_t i)
{
	std::size_t brk;
	std::size_t e = unquotedend(s, i, n, brk);
	if (brk != SIZE_MAX)
		failparse(brk, "line break inside an unquoted label (quote the label)");
	// A label byte after the blank: the blank is inside the label.
	std::size_t k = e;
	while (k > i && (kind(s[k - 1]) & spacing))
		k--;
	if (k > i)
		t.blanklabel = true;
	return e;
}

// The input's own top node: a chain of single children is dropped, a
// rooted input's two top branches become one; then the checks that need
// the whole tree.
void parser::settle()
{
	const nid top = gtree::top;
	// Takes x's place below the top for x's children.
	auto absorb = [&](nid x, nid firstkid) {
		for (nid c = t.kid(x); c != nonode; c = t.sib[c])
			t.par[c] = top;
		t.par[x] = deadnode;
		t.topkid = firstkid;
	};
	bool chain = false;
	while (!t.isleaf(top) && t.sib[t.kid(top)] == nonode && !t.isleaf(t.kid(top))) {
		nid x = t.kid(top);
		t.toplab = t.labat[x];
		absorb(x, t.kid(x));
		chain = true;
	}
	// The chain's comments go with its label, to the top (the records
	// taken out so far are the chain's).
	if (chain)
		for (nid &own : cnode)
			if (own < t.size() && t.par[own] == deadnode)
				own = top;
	for (auto [v, off] : single)
		if (t.par[v] != deadnode && v != top)
			failparse(off, "a node with a single child (only the top node may have one)");
	if (t.leaves.size() < 3)
		failwhole("it has " + std::to_string(t.leaves.size()) +
			  (t.leaves.size() == 1 ? " leaf" : " leaves") + ": rooting needs at least three");

	nid c1 = t.kid(top), c2 = t.sib[c1];
	if (t.sib[c2] == nonode) {
		nid m, gone;
		double l1 = t.length(c1), l2 = t.length(c2);
		bool h1 = t.lenat[c1] != notext, h2 = t.lenat[c2] != notext;
		// Each half's own, for a root on the merged branch.  A leaf's
		// label is its name, never its branch's.
		auto own = [&](nid c) {
			return gtree::mhalf{!t.isleaf(c) && !t.label(c).empty() ? t.labat[c] : notext,
					    t.lenat[c]};
		};
		t.mhalves = {own(c1), own(c2)};
		for (nid w : cnode)
			t.mcmt0 += w == c1;
		// As one branch: either half's label, one copy of two the same,
		// two different in the text's order.
		std::uint32_t b1 = t.mhalves[0].lab, b2 = t.mhalves[1].lab;
		t.mlab = b1 != notext ? b1 : b2;
		if (b1 != notext && b2 != notext && t.labelat(b1) != t.labelat(b2))
			t.mjoin = joinlabels(t.labelat(b1), t.labelat(b2));
		if (!t.isleaf(c1)) {
			// c1's neighbours were c2, then its children.
			m = c2;
			gone = c1;
			nid k = t.kid(c1);
			t.toplab = t.labat[c1];
			absorb(c1, c2);
			t.sib[c2] = k;
		} else {
			// c2's neighbours were c1, then its children.
			m = c1;
			gone = c2;
			t.sib[c1] = t.kid(c2);
			t.toplab = t.labat[c2];
			absorb(c2, c1);
		}
		t.merged = m;
		t.mown = m == c1 ? 0 : 1;
		if (h1 && h2) {
			// Exact in decimal where the texts allow, else in double.
			if (exactsum(t.lengthtext(c1), t.lengthtext(c2), t.mtext)) {
				if (!readlength(t.mtext, t.mval))
					t.mval = HUGE_VAL;
			} else {
				t.mval = l1 + l2;
				char b[32];
				auto r = std::to_chars(b, b + sizeof b, t.mval);
				t.mtext.assign(b, r.ptr);
			}
			if (!std::isfinite(t.mval))
				failwhole("the lengths of the top node's two branches add up to no finite number");
			t.msum = true;
		} else {
			t.lenat[m] = h1 ? t.lenat[c1] : t.lenat[c2];
			t.mval = l1 + l2;
		}
		if (!t.lv.empty())
			t.lv[m] = t.mval;
		for (nid &w : cnode)
			if (w == gone)
				w = m;
	}
}

// The records settling took out lie near the front (the chain below the
// top, then the top's first child or the one after it): each later
// record moves down by their count, so that every record is live.  Only
// for an input that had them (a rooted one); linear.
void parser::compact()
{
	const std::size_t nn = t.size();
	std::vector<nid> dead;
	for (nid v = 1; v < nn; v++) {
		if (t.par[v] == deadnode)
			dead.push_back(v);
		else if (v > (dead.empty() ? 0 : dead.back()) + 2)
			break;
	}
	if (dead.empty())
		return;
	const nid last = dead.back(), nd = static_cast<nid>(dead.size());
	auto to = [&](nid x) -> nid {
		if (x >= deadnode - 3)   // nonode and the other marks
			return x;
		if (x > last)
			return x - nd;
		return x - static_cast<nid>(std::lower_bound(dead.begin(), dead.end(), x) - dead.begin());
	};
	double *ways = o.ways ? o.ways->down.data() : nullptr;
	for (nid v = 0, k = 0; v < nn; v++) {
		if (k < nd && v == dead[k]) {
			k++;
			continue;
		}
		nid w = v - k;
		t.par[w] = to(t.par[v]);
		t.sib[w] = to(t.sib[v]);
		t.labat[w] = t.labat[v];
		t.lenat[w] = t.lenat[v];
		if (!t.lv.empty())
			t.lv[w] = t.lv[v];
		if (ways)
			ways[w] = ways[v];
	}
	for (auto *a : {&t.par, &t.sib, &t.labat, &t.lenat})
		a->resize(nn - nd);
	if (!t.lv.empty())
		t.lv.resize(nn - nd);
	if (ways)
		o.ways->down.resize(nn - nd);
	for (nid &l : t.leaves)
		l = to(l);
	t.topkid = to(t.topkid);
	t.merged = to(t.merged);
	if (o.ways)
		o.ways->diam.a = to(o.ways->diam.a);
	for (nid &own : cnode)
		own = to(own);
}

// A stable counting sort keeps each node's comments in text order.
void parser::sortcomments()
{
	if (t.cmt.empty())
		return;
	std::size_t nn = t.size();
	t.cbeg.assign(nn + 1, 0);
	for (nid own : cnode)
		t.cbeg[own + 1]++;
	for (std::size_t v = 0; v < nn; v++)
		t.cbeg[v + 1] += t.cbeg[v];
	std::vector<std::uint32_t> sorted(t.cmt.size());
	std::vector<std::uint32_t> at(t.cbeg.begin(), t.cbeg.end() - 1);
	for (std::size_t k = 0; k < t.cmt.size(); k++)
		sorted[at[cnode[k]]++] = t.cmt[k];
	t.cmt = std::move(sorted);
}

// The second half's comments that repeat one of the first's, left out
// when the merged branch is written as one.  Linear, through a hash set.
void parser::repeats()
{
	if (t.merged == nonode || t.cbeg.empty())
		return;
	std::uint32_t b = t.cbeg[t.merged], e = t.cbeg[t.merged + 1], mid = b + t.mcmt0;
	t.mrep.assign(e - b, 0);
	if (mid == b || mid == e)
		return;
	std::unordered_set<std::string_view> first;
	for (std::uint32_t k = b; k < mid; k++)
		first.insert(t.comment(k));
	for (std::uint32_t k = mid; k < e; k++)
		t.mrep[k - b] = first.count(t.comment(k)) != 0;
}

} // namespace

treefault parseuntil(std::string_view text, std::size_t line, std::size_t col, gtree &t,
		     const parseopts &o)
{
	t.clear();
	t.name = o.name;
	t.index = o.index;
	t.line = line;
	t.col = col;
	t.text = text;
	parser p{o, t, text.data(), text.size(), {}, {}, 0};
	try {
		p.run();
		p.settle();
		p.compact();
		p.sortcomments();
		p.repeats();
		if (o.ways) {
			o.ways->of = &t;
			o.ways->serial = t.serial;
		}
	} catch (const fault &f) {
		return f.f;
	}
	return {};
}

treefault parse(std::string_view text, std::size_t line, std::size_t col, gtree &t,
		const parseopts &o)
{
	if (!text.empty() && text.back() == ';')
		return parseuntil(text, line, col, t, o);
	// Cut short: the scans need a ';' after the text.
	std::string copy(text);
	copy += ';';
	treefault f = parseuntil(std::string_view(copy.data(), text.size()), line, col, t, o);
	t.clear();
	t.text = text;
	t.name = o.name;
	t.index = o.index;
	t.line = line;
	t.col = col;
	if (!f)
		f = {text.size(), "the input ends inside a tree"};
	return f;
}
