// Newick writer.
//
// One depth-first walk over the rooted tree (walk in tree.h, with a stack
// of its own), re-orienting each node toward its parent on entry; each node
// writes one piece (leaf) on entry or one closing piece (internal) on
// leaving.  Linear in nseq; each piece is handed to the tree
// channel as it is made, and the messages are flushed once, when the walk
// starts.
// column counts by fixed amounts per piece, which run one ahead of the
// text for some closings: line breaks fall where those counts put them.
//
// The strict form (--newick) walks the same way but writes its own pieces:
// a ":" before every length, labels quoted where readers need it, and no
// line breaks, since its pieces leave column at 0.  With a binary root
// (writebinary) the root branch becomes two branches from a new root node.
#include "formats/topology/topowrite.h"

#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "topology/rooting/rooting.h"
#include "topology/tree/tree.h"

namespace {

enum place { top, firstchild, secondchild };

place placeof(const toporun &r, const node *n, const node *from)
{
	if (n == r.roota)
		return top;
	return from->nbr[1] == n ? firstchild : secondchild;
}

// A number's text and its length, formatted once for both the stream and
// column.
struct text {
	char s[fixedlen];
	int n;
};

text num(double v)
{
	text t;
	t.n = fixedtext(t.s, v);
	return t;
}

text num(int v)
{
	text t;
	auto r = std::to_chars(t.s, t.s + sizeof t.s - 1, v);
	*r.ptr = '\0';
	t.n = static_cast<int>(r.ptr - t.s);
	return t;
}

void breakline(toporun &r)
{
	if (r.column >= 60) {
		r.piece += '\n';
		r.column = 0;
	}
}

// Strict pieces: the same members and numbers as the legacy pieces, with
// the same precedence of -id over -nobranch over support values.
bool strictlengths(const toporun &r)
{
	return !r.nobrflg || r.idnflg;
}

void strictleaf(toporun &r, const node *n, place at)
{
	bool comma = at != secondchild;
	if (comma) {
		r.piece.append(static_cast<std::size_t>(r.npending), '(');
		r.nopen += r.npending;
	}
	r.piece += newicklabel(r.nameflg ? shortname(r.leafname(n->id)) : r.leafname(n->id));
	if (strictlengths(r)) {
		r.piece += ':';
		r.piece += newicklen(*n->blen[0]);
	}
	if (comma)
		r.piece += ',';
	treeout(r);
}

// An internal node's closing: its label, then its length.
void strictend(toporun &r, int id, int sup, double len)
{
	r.nopen--;
	r.piece += ')';
	if (r.idnflg)
		r.piece += std::to_string(id);
	else if (!r.nobrflg && r.bstflg && sup >= r.lowlimit)
		r.piece += std::to_string(sup);
	if (strictlengths(r)) {
		r.piece += ':';
		r.piece += newicklen(len);
	}
}

void strictclose(toporun &r, const node *n, place at)
{
	strictend(r, n->id, *n->supp[0], *n->blen[0]);
	if (at != secondchild)
		r.piece += ',';
	treeout(r);
}

void leafpiece(toporun &r, const node *n, place at)
{
	if (r.newickflg)
		return strictleaf(r, n, at);
	std::string &piece = r.piece;
	int p = r.npending;
	bool comma = at != secondchild;
	if (comma)
		piece.append(static_cast<std::size_t>(p < 0 ? 0 : p), '(');
	r.nopen += comma ? p : 0;
	std::string shortened;
	const char *label = r.leafname(n->id);
	if (r.nameflg)
		label = (shortened = shortname(label)).c_str();
	auto nlabel = std::strlen(label);
	r.column += static_cast<int>(nlabel) + (comma ? p : 0);
	piece.append(label, nlabel);
	if (!r.nobrflg || r.idnflg) {
		text len = num(*n->blen[0]);
		piece += ':';
		piece.append(len.s, static_cast<std::size_t>(len.n));
		r.column += len.n + (comma ? 2 : 1);
	} else {
		r.column += comma ? 1 : 0;
	}
	if (comma)
		piece += ',';
	treeout(r);
	breakline(r);
}

// The amounts are those column has always counted; several run one ahead
// of the text written.
void closepiece(toporun &r, const node *n, place at)
{
	if (r.newickflg)
		return strictclose(r, n, at);
	std::string &piece = r.piece;
	bool comma = at != secondchild;
	int sup = *n->supp[0];
	r.nopen--;
	piece += ')';
	if (r.nobrflg && !r.idnflg) {
		r.column += 2;
	} else {
		text len = num(*n->blen[0]);
		if (r.idnflg || (r.bstflg && sup >= r.lowlimit)) {
			text k = num(r.idnflg ? n->id : sup);
			piece.append(k.s, static_cast<std::size_t>(k.n));
			piece += ':';
			r.column += k.n + len.n + (comma ? 4 : 3);
		} else {
			r.column += len.n + (comma ? (r.bstflg ? 3 : 2) : 1);
		}
		piece.append(len.s, static_cast<std::size_t>(len.n));
	}
	if (comma)
		piece += ',';
	treeout(r);
}

} // namespace

void treeout(toporun &r)
{
	r.out.tree(r.piece);
	r.piece.clear();
}

// writeentry's body, inlined into the writer's walk.
[[gnu::always_inline]] static inline void entry(toporun &r, node *n, node *from)
{
	if (int flg = orient(n, from); !oriented(flg)) {
		treeout(r);
		badorient(flg);
	}
	assert(n->nbr[0] == from);
	// Nothing but the tree is written from here on, so one flush of the
	// messages before it keeps every stream's byte order (also when the
	// tree's stream is another stream on the same file).
	if (n == r.roota)
		r.out.flushmessages();
	if (n->nbr[1] && n->nbr[2])
		r.npending++;
	if (r.isleaf(n))
		leafpiece(r, n, placeof(r, n, from));
}

void writeentry(toporun &r, node *n, node *from)
{
	entry(r, n, from);
}

void writeclosing(toporun &r, node *n)
{
	closepiece(r, n, placeof(r, n, n->nbr[0]));
	breakline(r);
}

void writenode(toporun &r, node *n, node *from)
{
	walk<1>(
		n, from, [&r](node *x, node *up) { entry(r, x, up); },
		[&r](node *, int s) {
			if (s == 2)
				r.npending = 0;
		},
		[&r](node *x) {
			if (x->nbr[2])
				writeclosing(r, x);
		});
}

void writetree(toporun &r)
{
	node *roota = r.roota, *rootb = r.rootb;
	r.column = 0;
	r.npending = 1;
	r.nopen = 0;
	writenode(r, roota, rootb);
	treeout(r);
	enter(rootb, roota);
	r.npending = 0;
	writenode(r, rootb->nbr[1], rootb);
	r.npending = 0;
	writenode(r, rootb->nbr[2], rootb);
	assert(r.npending == 0 && r.nopen == 1);
	treeout(r);
	r.out.tree(");\n");
	r.out.flushtree();
}

void writebinary(toporun &r, halves h)
{
	node *roota = r.roota, *rootb = r.rootb;
	r.column = 0;
	r.npending = 1;
	r.nopen = 0;
	// roota's side is written with the half in place of the whole branch
	enter(roota, rootb);
	struct standin {
		double *&slot;
		double *whole;
		~standin() { slot = whole; }
	} keep{roota->blen[0], roota->blen[0]};
	roota->blen[0] = &h.a;
	writenode(r, roota, rootb);
	treeout(r);
	// rootb's side: one more "(" before its first leaf, closed as rootb
	// would be, with the root branch's label
	enter(rootb, roota);
	r.npending = 1;
	writenode(r, rootb->nbr[1], rootb);
	r.npending = 0;
	writenode(r, rootb->nbr[2], rootb);
	strictend(r, rootb->id, *rootb->supp[0], h.b);
	assert(r.nopen == 1);
	r.piece += ");\n";
	treeout(r);
	r.out.flushtree();
}

// Saves 4% of a whole run at 500 leaves against to_chars, 14% against printf.
int fixedtext(char *buf, double v)
{
	// v = m 2^e with m odd, so v 10^6 = m 15625 2^(e+6): when that product
	// and the shift fit in 64 bits, the six decimals are had by rounding
	// the shifted product half to even, as printf rounds.  Anything else
	// goes through to_chars (printf's text, correctly rounded), and inf
	// and nan through printf itself.
	if (!std::isfinite(v))
		return std::snprintf(buf, fixedlen, "%f", v);
	char *p = buf;
	if (std::signbit(v))
		*p++ = '-';
	// |v| = m 2^e from its bits
	auto bits = std::bit_cast<std::uint64_t>(v);
	int be = static_cast<int>(bits >> 52 & 0x7ff);
	std::uint64_t m = bits & ((UINT64_C(1) << 52) - 1);
	int e = be ? be - 1075 : -1074;
	if (be)
		m |= UINT64_C(1) << 52;
	std::uint64_t q = 0;
	bool fast = m == 0;
	if (m) {
		int tz = std::countr_zero(m);
		m >>= tz;
		e += tz;
		if (m < (UINT64_C(1) << 40)) {
			std::uint64_t n = m * 15625;
			int s = -(e + 6);
			if (s <= 0 && s > -20 && n < (UINT64_C(1) << (63 + s))) {
				q = n << -s;
				fast = true;
			} else if (s > 0 && s < 64) {
				std::uint64_t r = n & ((UINT64_C(1) << s) - 1);
				std::uint64_t half = UINT64_C(1) << (s - 1);
				q = n >> s;
				q += r > half || (r == half && (q & 1));
				fast = true;
			}
		}
	}
	if (!fast) {
		auto r = std::to_chars(buf, buf + fixedlen - 1, v, std::chars_format::fixed, 6);
		*r.ptr = '\0';
		return static_cast<int>(r.ptr - buf);
	}
	p = std::to_chars(p, buf + fixedlen - 8, q / 1000000).ptr;
	*p++ = '.';
	auto frac = static_cast<unsigned>(q % 1000000);
	for (int i = 5; i >= 0; i--, frac /= 10)
		p[i] = static_cast<char>('0' + frac % 10);
	p += 6;
	*p = '\0';
	return static_cast<int>(p - buf);
}

// Lengths hold single precision (read as float, kept as double), so the
// float's shortest round trip is exact; to_chars picks fixed or exponent
// form, whichever is shorter, and both read as numbers.
std::string newicklen(double len)
{
	char buf[64];
	auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(len));
	return std::string(buf, r.ptr);
}
