// Strict Newick writer.
//
// A stackless walk down the rooted view (first child, next child, back up
// through the parent), writing "(" on the way down and each node's piece
// on the way up: leaf name or ")" and branch label, then the branch's
// comments and length.  The text collects in a 64 KiB buffer written in
// one call when full.  Linear in the tree's text.  With a binary root
// the root branch is written as two branches from a new root node, its
// comments on roota's half.
#include "general/write/nwkwrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common.h"
#include "newick/newick.h"
#include "rooting/rooting.h"

namespace {

constexpr std::size_t bufsize = std::size_t(1) << 16;   // output buffer

} // namespace

nwkout::nwkout(const std::string &file) : file_(file)
{
	buf_.resize(bufsize);
	if (file.empty()) {
		f_ = stdout;
		file_ = "standard output";
		return;
	}
	// A -u name that is a symbolic link is written through, as a plain
	// write would: its target is replaced and the link stays.
	dest_ = file;
	struct stat ln;
	if (::lstat(file.c_str(), &ln) == 0 && S_ISLNK(ln.st_mode)) {
		if (char *real = ::realpath(file.c_str(), nullptr)) {
			dest_ = real;
			std::free(real);
		} else {
			// A link to a file not made yet names where it goes.
			char to[4096];
			ssize_t k = ::readlink(file.c_str(), to, sizeof to);
			if (k > 0 && static_cast<std::size_t>(k) < sizeof to) {
				std::string t(to, static_cast<std::size_t>(k));
				std::size_t slash = file.rfind('/');
				dest_ = t[0] == '/' || slash == std::string::npos ? t : file.substr(0, slash + 1) + t;
			}
		}
	}
	// A new name beside the file, made only by this run ("x": never an
	// existing file).
	for (int k = 0; !f_; k++) {
		tmp_ = dest_ + ".halvorp" + std::to_string(k) + ".tmp";
		f_ = openfile(tmp_.c_str(), true, true);
		if (!f_ && (errno != EEXIST || k >= 1000)) {
			int e = errno;
			tmp_.clear();
			complain("cannot create a file beside " + file + ": " + std::strerror(e));
		}
	}
	// The file keeps its permissions when it is replaced.
	struct stat st;
	if (::stat(dest_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
		::fchmod(fileno(f_), st.st_mode & 07777);
}

nwkout::~nwkout()
{
	if (f_ && f_ != stdout)
		std::fclose(f_);
	if (!tmp_.empty() && !committed_)
		std::remove(tmp_.c_str());
}

void nwkout::drain(std::string_view more)
{
	if (n_)
		putout(f_, file_.c_str(), buf_.data(), n_);
	n_ = 0;
	if (more.size() >= buf_.size()) {
		putout(f_, file_.c_str(), more.data(), more.size());
	} else {
		more.copy(buf_.data(), more.size());
		n_ = more.size();
	}
}

void nwkout::endtree()
{
	if (f_ != stdout)
		return;
	drain({});
	flushout(f_, file_.c_str());
}

void nwkout::commit()
{
	drain({});
	if (f_ == stdout) {
		flushout(f_, file_.c_str());
		return;
	}
	std::FILE *f = f_;
	f_ = nullptr;
	closeout(f, file_.c_str());
	if (std::rename(tmp_.c_str(), dest_.c_str()) != 0)
		complain("cannot replace " + file_ + ": " + std::strerror(errno));
	committed_ = true;
}

namespace {

struct writer {
	const rtree &r;
	const gtree &t;
	const wopts &o;
	nwkout &out;
	bool whole = o.verbatim && t.clean && !o.nobranch && !o.name && !o.low;
	nid root = r.branch(r.a);  // the root branch's record
	halves split{};            // its halves, with o.binary

	// A half's length as the shortest text that reads back to it.
	void half(double x)
	{
		char buf[32];
		auto e = std::to_chars(buf, buf + sizeof buf, x);
		out.put(':');
		out.put(std::string_view(buf, static_cast<std::size_t>(e.ptr - buf)));
	}

	void comments(nid v, bool after)
	{
		for (std::uint32_t k = t.cfirst(v), e = t.cend(v); k < e; k++)
			if (((t.cmt[k] & aftermark) != 0) == after)
				out.put(t.comment(k));
	}

	// The branch above a node: its comments and length.
	void branch(nid rec)
	{
		bool cm = t.cfirst(rec) != t.cend(rec);
		if (cm)
			comments(rec, false);
		if (o.binary && rec == root) {
			if (!o.nobranch && t.haslength(rec))
				half(split.a);
		} else if (!o.nobranch && t.haslength(rec)) {
			out.put(':');
			if (rec == t.merged)
				out.put(t.lengthtext(rec));
			else
				out.putrun(t.text.data() + t.len[rec]);
		}
		if (cm)
			comments(rec, true);
	}

	// The label at off as it stands: most are one run of label bytes,
	// copied as they are scanned; the rest (quoted, or with blanks)
	// whole.
	void label(std::uint32_t off)
	{
		const char *p = t.text.data() + off;
		if (*p == '\'') {
			out.put(t.labelat(off));
			return;
		}
		const char *e = out.putrun(p);
		if (bytekind(*e) != ndelim)
			out.put(t.labelat(off).substr(static_cast<std::size_t>(e - p)));
	}

	void leaf(nid v)
	{
		if (!o.name) {
			label(t.lab[v]);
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
		out.put(raw);
		branch(v);
	}

	void close(nid v)
	{
		out.put(')');
		nid rec = r.branch(v);
		blabel(rec);
		branch(rec);
	}

	// A branch's label where it is shown.
	void blabel(nid rec)
	{
		if (!o.nobranch && !o.low && rec != t.merged) {
			label(t.lab[rec]);
		} else if (!o.nobranch) {
			std::string_view raw = t.branchlabel(rec);
			if (labelshown(raw, o))
				out.put(raw);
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
		std::size_t from = t.lab[f] - (f - c);
		std::size_t to = t.len[c] != notext ? t.len[c] + t.lengthtext(c).size()
						    : t.lab[c] + t.label(c).size();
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

	void run()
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
			// none but a merged one's) and the other half
			out.put(')');
			if (!t.isleaf(root) || root == t.merged)
				blabel(root);
			if (!o.nobranch && t.haslength(root))
				half(split.b);
		}
		out.put(')');
		out.put(t.label(gtree::top));
		comments(gtree::top, false);
		comments(gtree::top, true);
		out.put(";\n");
	}
};

} // namespace

void writetree(const rtree &r, const wopts &o, nwkout &out)
{
	writer w{r, *r.t, o, out};
	if (o.binary) {
		// halved under an outgroup, else split at the midpoint
		double len = r.t->length(w.root);
		w.split = splitroot(len, r.mid >= 0 ? r.mid : len / 2, false);
	}
	w.run();
}
