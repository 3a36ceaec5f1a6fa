// Minimal ancestor deviation, exact: every leaf pair counts, so quadratic
// time, but memory stays linear.  A pair (b, c) deviates by
// (D_b - D_c) / d_bc, D its leaves' distances from the root; with the
// root z from the lower end of a branch the pair crosses, by
// (m + 2sz) / d_bc, so each branch holds a quadratic in z: its constant
// the sum over all pairs with the root at the lower end, the rest from
// the crossing pairs' sums of w = 1/d^2 and w m.
// From each leaf b, two loops over the nodes and two along b's path: its
// distance to each node; up from the leaves the sums of 1/D^2, 1/D and the
// count of the leaves under each node (D: their distance from b), which
// give each branch off the path its crossing pairs and each of a node's
// children the deviations of the pairs whose ancestor is that node, on
// b's way to the child; then the same down and up the path.  With the
// root at a node off the path, b's pairs deviate as at the nodes on the
// way there, so those are added down the tree once, for all leaves.
// Every term is a sum of squares of numbers in [-1, 1] from b's own
// distances: nothing is expanded around a far point, and a long stem or a
// far top costs no digits.  The lengths are scaled by a power of two
// first (the figures do not depend on the unit), so that no sum overflows.
// The leaves go in fixed blocks of 64 to the threads, each block's sums
// added to the whole in block order: the figures are the same bytes for
// every thread count.  Cost: O(n) per leaf, O(n^2) in all; memory 8
// doubles a node a thread.
#include "criteria/criteria.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/threads.h"

namespace {

constexpr std::size_t block = 64;   // leaves a block

// One branch's sums over ordered pairs: p0 the squared deviations of the
// pairs it does not split and of those it does with the root at its
// lower end, p1 and p2 the rest of the quadratic p0 + 4 p1 z + 4 p2 z^2
// as the root moves up it; h the deviations of the pairs (b, c) whose
// ancestor is the node's parent on b's way to it, the node off b's path:
// those of every node above on that way count too (added down the tree
// once all leaves are in).
struct quad {
	double p0 = 0, p1 = 0, p2 = 0, h = 0;
};

// Sums over a group of leaves at distances D > 0 from one leaf: 1/D^2,
// 1/D, and the count.
struct wsum {
	double w0 = 0, w1 = 0, w2 = 0;
	wsum &operator+=(const wsum &o)
	{
		w0 += o.w0;
		w1 += o.w1;
		w2 += o.w2;
		return *this;
	}
};

// The group's squared deviations (2 d / D - 1)^2 from one leaf b, their
// ancestor d from b.
double dev(const wsum &s, double d)
{
	return 4 * d * d * s.w0 - 4 * d * s.w1 + s.w2;
}

// What the walks read of the tree: each node's second child when it has
// two (the first is the next number), none for a leaf, many for more.
constexpr nid many = 0;   // the top, never a child
struct shape {
	std::vector<double> len;     // scaled
	std::vector<nid> second;
	std::size_t depth = 0;       // nodes on the longest way up, less one
};

// A thread's share: one block's sums, and its room for one leaf's walk.
struct worker {
	std::vector<quad> acc;       // per branch record
	std::vector<double> dist;    // from the leaf
	std::vector<wsum> sub;       // per node, under it (as the text roots
				     // it); each made zero again once read
	std::vector<nid> path;       // the leaf up to the top
	std::vector<double> pairsat, crossat;   // per path node: the pairs of
						// their ancestor there; the crossing
						// pairs of its branch at its end
	std::vector<std::uint8_t> onpath;
};

// Adds the pairs of leaf b to w.acc.
void fromleaf(const gtree &t, const shape &sh, nid b, worker &w)
{
	std::size_t n = t.size();
	const std::vector<double> &len = sh.len;
	std::vector<double> &d = w.dist;
	std::vector<wsum> &sub = w.sub;
	w.path.clear();
	d[b] = 0;
	for (nid x = b; x != nonode; x = t.par[x]) {
		w.path.push_back(x);
		w.onpath[x] = 1;
		if (t.par[x] != nonode)
			d[t.par[x]] = d[x] + len[x];
	}
	for (nid v = 1; v < n; v++)
		if (!w.onpath[v])
			d[v] = d[t.par[v]] + len[v];
	// Up from the leaves.  A branch off the path has its subtree's pairs
	// crossing it: far end c itself, so m = 2 d(c) - D and s = -1.  Once
	// a node's subtree is summed, each child takes the deviations of the
	// leaves hanging at the node on b's way to that child: the node's
	// other children's.
	for (nid v = static_cast<nid>(n); v-- > 1;) {
		nid o = sh.second[v];
		wsum s;
		if (o == nonode) {
			if (v != b && d[v] > 0) {
				double r = 1 / d[v];
				s.w0 = r * r;
				s.w1 = r;
				s.w2 = 1;
			}
			sub[v] = s;
		} else {
			s = sub[v];
		}
		if (!w.onpath[v]) {
			double dc = d[v];
			quad &q = w.acc[v];
			q.p2 += s.w0;
			q.p1 -= 2 * dc * s.w0 - s.w1;
			q.p0 += dev(s, dc);
			if (o != nonode && o != many) {
				nid k = v + 1;
				w.acc[k].h += dev(sub[o], dc);
				w.acc[o].h += dev(sub[k], dc);
				sub[k] = sub[o] = wsum{};
			} else if (o == many) {
				double all = 0;
				for (nid c = v + 1; c != nonode; c = t.sib[c])
					all += dev(sub[c], dc);
				for (nid c = v + 1; c != nonode; c = t.sib[c]) {
					w.acc[c].h += all - dev(sub[c], dc);
					sub[c] = wsum{};
				}
			}
		}
		sub[t.par[v]] += s;
	}
	// Down the path: the leaves outside each path node, far end its
	// parent, so m = 2 d(c) - D again and s = +1; and the pairs whose
	// ancestor is the parent.
	std::size_t top = w.path.size() - 1;
	wsum out;
	w.crossat[top] = 0;
	for (std::size_t j = top; j-- > 0;) {
		nid c = w.path[j], p = w.path[j + 1];
		wsum side;
		for (nid s = t.kid(p); s != nonode; s = t.sib[s])
			if (s != c)
				side += sub[s];
		w.pairsat[j + 1] = dev(side, d[p]);
		out += side;
		double dc = d[c];
		quad &q = w.acc[c];
		q.p2 += out.w0;
		q.p1 += 2 * dc * out.w0 - out.w1;
		q.p0 += w.crossat[j] = dev(out, dc);
	}
	// Up the path again: at a path node the pairs under it (their
	// ancestors at or below it); for a child off the path, those under
	// the path child, the crossing ones of the node's branch and the
	// node's other children's, at the node.
	double below = 0;
	for (std::size_t j = 1; j <= top; j++) {
		nid x = w.path[j], pc = w.path[j - 1];
		double at = below + w.crossat[j];
		nid k = t.kid(x), k2 = t.sib[k];
		if (k2 != nonode && t.sib[k2] == nonode) {
			w.acc[k == pc ? k2 : k].h += at;
		} else {
			double all = 0;
			for (nid c = k; c != nonode; c = t.sib[c])
				if (c != pc)
					all += dev(sub[c], d[x]);
			for (nid c = k; c != nonode; c = t.sib[c])
				if (c != pc)
					w.acc[c].h += at + (all - dev(sub[c], d[x]));
		}
		for (nid c = k; c != nonode; c = t.sib[c])
			sub[c] = wsum{};
		below += w.pairsat[j];
		if (j < top)
			w.acc[x].p0 += below;
	}
	sub[0] = wsum{};
	for (nid x : w.path)
		w.onpath[x] = 0;
}

// The lengths scaled by a power of two, exactly: the longest to [0.5,
// 1); scale its exponent.
shape shapeof(const gtree &t, int &scale)
{
	std::size_t n = t.size();
	scale = 0;
	double longest = 0;
	for (nid v = 1; v < n; v++)
		longest = std::max(longest, t.length(v));
	std::frexp(longest, &scale);
	shape sh;
	sh.len.assign(n, 0);
	sh.second.assign(n, nonode);
	std::vector<nid> dv(n, 0);
	for (nid v = 1; v < n; v++) {
		sh.len[v] = std::ldexp(t.length(v), -scale);
		dv[v] = dv[t.par[v]] + 1;
		sh.depth = std::max<std::size_t>(sh.depth, dv[v]);
		nid k = t.kid(v);
		if (k != nonode)
			sh.second[v] = t.sib[k] != nonode && t.sib[t.sib[k]] == nonode ? t.sib[k] : many;
	}
	return sh;
}

// Every leaf's pairs added up, per branch record: the leaves in blocks to
// the threads, each block's sums added to the whole in block order, the
// progress told after each.
std::vector<quad> accumulate(const gtree &t, const shape &sh, const critopts &o)
{
	std::size_t n = t.size(), nl = t.leaves.size();
	std::size_t blocks = (nl + block - 1) / block;
	unsigned k = threadsfor(o.threads, UINT_MAX);
	k = static_cast<unsigned>(std::min<std::size_t>(k, blocks));
	std::vector<quad> all(n);
	std::atomic<std::size_t> next{0};
	std::atomic<bool> stop{false};
	std::mutex m;
	std::condition_variable turn;
	std::size_t added = 0;   // blocks added to all
	auto start = std::chrono::steady_clock::now();
	halvorp::progress p;
	p.input = t.name;
	p.tree = t.index;
	// The share done, by the thread that added the last block (nothing
	// thrown: the threads waiting for their turn would wait for ever).
	auto show = [&]() noexcept {
		p.share = static_cast<double>(added) / static_cast<double>(blocks);
		p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		try {
			if (!o.progress(p))
				stop = true;
		} catch (...) {
			stop = true;
		}
	};
	auto room = [&](worker &w) {
		w.acc.assign(n, quad{});
		w.dist.assign(n, 0);
		w.sub.assign(n, wsum{});
		w.onpath.assign(n, 0);
		w.path.reserve(sh.depth + 1);
		w.pairsat.assign(sh.depth + 1, 0);
		w.crossat.assign(sh.depth + 1, 0);
	};
	// The calling thread's room made before any other thread is, so that
	// one part always has it, however the others' stacks and rooms took
	// what an address-space limit leaves (they had taken all of it, now
	// and then, on a loaded machine).
	worker first;
	room(first);
	auto work = [&](unsigned id) {
		if (next.load() >= blocks)
			return;
		// The scan's room is this thread's own object (the calling
		// thread's taken over from first), which nothing else reaches:
		// through a reference the compiler reloaded its arrays after
		// each store to onpath (7.7% more instructions at 10^4 leaves).
		worker w;
		if (id == 0) {
			w = std::move(first);
		} else {
			// A thread that finds no room leaves the blocks to the others.
			try {
				room(w);
			} catch (const std::bad_alloc &) {
				return;
			}
		}
		for (std::size_t b; !stop.load(std::memory_order_relaxed) && (b = next.fetch_add(1)) < blocks;) {
			for (std::size_t i = b * block, e = std::min(nl, i + block); i < e; i++)
				fromleaf(t, sh, t.leaves[i], w);
			{
				std::unique_lock<std::mutex> lk(m);
				turn.wait(lk, [&] { return added == b; });
				for (nid v = 0; v < n; v++) {
					all[v].p0 += w.acc[v].p0;
					all[v].p1 += w.acc[v].p1;
					all[v].p2 += w.acc[v].p2;
					all[v].h += w.acc[v].h;
					w.acc[v] = quad{};
				}
				added++;
				if (o.progress)
					show();
			}
			turn.notify_all();
		}
	};
	// The progress told done also when a part failed (out of memory),
	// before the tree's fault is thrown.
	auto done = [&] {
		if (!o.progress)
			return;
		p.done = true;
		try {
			o.progress(p);
		} catch (...) {
		}
	};
	try {
		inparallel(k, work);
		if (stop)
			throw halvorp::stopped();
		if (added < blocks)
			throw std::bad_alloc();
	} catch (...) {
		done();
		throw;
	}
	done();
	return all;
}

// The deviations met on the way from each leaf, added down.
void combine(const gtree &t, std::vector<quad> &all)
{
	std::size_t n = t.size();
	for (nid v = 1; v < n; v++) {
		all[v].h += all[t.par[v]].h;
		all[v].p0 += all[v].h;
	}
}

// Each branch's best point and score; the least score, then the
// lowest-numbered branch within the ties' tolerance of it; and the
// runner-up for the ambiguity index.  In the scaled lengths.
critroot choose(const gtree &t, const shape &sh, const std::vector<quad> &all)
{
	std::size_t n = t.size(), nl = t.leaves.size();
	const std::vector<double> &len = sh.len;
	double pairs = static_cast<double>(nl) * static_cast<double>(nl - 1);
	auto vertex = [&](nid c) {
		const quad &q = all[c];
		double l = len[c];
		double z = q.p2 > 0 ? std::clamp(-q.p1 / (2 * q.p2), 0.0, l) : 0;
		return atend(z, l);
	};
	// A mean square within the sums' rounding of zero (some 1e-16 of the
	// pairs' terms, each up to 9) is zero: a tree that fits a clock
	// exactly has its MAD of 0 at its root.
	auto score = [&](nid c, double z) {
		const quad &q = all[c];
		double ms = (q.p0 + 4 * z * (q.p1 + q.p2 * z)) / pairs;
		return ms < madfloor ? 0 : std::sqrt(ms);
	};
	std::vector<double> scores(n, 0);
	double least = HUGE_VAL;
	for (nid c = 1; c < n; c++) {
		scores[c] = score(c, vertex(c));
		if (!std::isfinite(scores[c]))
			t.failtree("the ancestor deviation overflows (two leaves lie too close for the longest length)");
		least = std::min(least, scores[c]);
	}
	critroot best;
	for (nid c = 1; c < n && best.c == nonode; c++)
		if (scores[c] <= least * (1 + madties)) {
			best.c = c;
			best.z = vertex(c);
			best.score = scores[c];
		}
	// The runner-up among the other root points: a node reached from
	// several branches counts once, and so do nodes a zero length apart.
	std::vector<nid> same(n, 0);
	for (nid v = 1; v < n; v++)
		same[v] = len[v] == 0 ? same[t.par[v]] : v;
	auto pointof = [&](nid c, double z) {
		return z == 0 ? same[c] : z == len[c] ? same[t.par[c]] : nonode;
	};
	nid at = pointof(best.c, best.z);
	double second = HUGE_VAL;
	for (nid c = 1; c < n; c++)
		if (c != best.c && (at == nonode || pointof(c, vertex(c)) != at))
			second = std::min(second, scores[c]);
	best.ai = second == 0 ? 1 : best.score / second;
	return best;
}

// The root in the tree's lengths, and the coefficient of variation of
// the root-to-tip distances there.
void report(const gtree &t, const shape &sh, int scale, critroot &best)
{
	std::size_t n = t.size(), nl = t.leaves.size();
	const std::vector<double> &len = sh.len;
	best.z = std::ldexp(best.z, scale);
	onnode(t, best);
	// The coefficient of variation of the root-to-tip distances (the
	// sample's: over n - 1), from the root branch's lower end, those under
	// it one z farther; in the scaled lengths, as it does not depend on
	// them.
	double z = std::ldexp(best.z, -scale);
	std::vector<double> d(n, 0);
	std::vector<std::uint8_t> under(n, 0), up(n, 0);
	under[best.c] = 1;
	for (nid x = best.c; t.par[x] != nonode; x = t.par[x])
		d[t.par[x]] = d[x] + len[x];
	for (nid x = best.c; x != nonode; x = t.par[x])
		up[x] = 1;
	double sum = 0;
	for (nid v = 1; v < n; v++) {
		if (v > best.c && under[t.par[v]])
			under[v] = 1;
		if (!up[v])
			d[v] = d[t.par[v]] + len[v];
	}
	std::vector<double> rt;
	rt.reserve(nl);
	for (nid leaf : t.leaves) {
		rt.push_back(d[leaf] + (under[leaf] ? z : -z));
		sum += rt.back();
	}
	double mean = sum / static_cast<double>(nl), ss = 0;
	for (double x : rt)
		ss += (x - mean) * (x - mean);
	best.ccv = mean > 0 ? 100 * std::sqrt(ss / static_cast<double>(nl - 1)) / mean : 0;
}

} // namespace

critroot madroot(const gtree &t, const critopts &o)
{
	int scale;
	shape sh = shapeof(t, scale);
	std::vector<quad> all = accumulate(t, sh, o);
	combine(t, all);
	critroot best = choose(t, sh, all);
	std::vector<quad>().swap(all);
	report(t, sh, scale, best);
	return best;
}
