// Minimal ancestor deviation, exact: every leaf pair counts, so quadratic
// time, but memory stays linear.  From each leaf b, three loops over the
// nodes: its distance to each node (up its path, then down the numbers),
// then up from the leaves the sums of 1/D^2, 1/D and the count of the
// leaves under each node (D: their distance from b), which give each
// branch off b's path the sums over the pairs that cross it, then down b's
// path the sums outside each path node (its parent's and its siblings').
// A pair (b, c) crossing branch e with the root z from its lower end adds
// w (m + 2sz)^2 to e's quadratic, w = 1/D_bc^2: three sums per branch.
// The deviation at the top comes from each b's distances too; each node's
// constant part (the pairs that do not cross its branch) then follows from
// its parent's, as both points see the same non-crossing pairs.
// The leaves are shared among threads in fixed blocks, each thread with
// its own sums (added in thread order, so a run's figures do not depend
// on timing).  Cost: O(n) per leaf, O(n^2) in all; memory 9 doubles a
// node a thread.
#include "general/criteria/criteria.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "threads/threads.h"

namespace {

// One branch's sums over ordered crossing pairs: the quadratic
// p0 + 4 p1 z + 4 p2 z^2 of their squared deviations.
struct quad {
	double p0 = 0, p1 = 0, p2 = 0;
};

// Subtree sums, from one leaf: 1/D^2, 1/D, and the count, of the leaves
// at a distance D > 0.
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

// A thread's share: its sums, and its room for one leaf's walk.
struct worker {
	std::vector<quad> acc;       // per branch record
	double top = 0;              // the top's sum of squared deviations
	std::vector<double> dist;    // from the leaf
	std::vector<wsum> sub;       // per node, under it (as the text roots it)
	std::vector<nid> path;       // the leaf up to the top
	std::vector<std::uint8_t> onpath;
};

// Adds the pairs of leaf b (its leaf number i) to w: every branch's
// crossing pairs and the top's deviations, h being each node's distance
// from the top.
void fromleaf(const gtree &t, const std::vector<double> &len, const std::vector<double> &h, nid b,
	      worker &w)
{
	std::size_t n = t.size();
	std::vector<double> &d = w.dist;
	w.path.clear();
	d[b] = 0;
	for (nid x = b; x != nonode; x = t.par[x]) {
		w.path.push_back(x);
		w.onpath[x] = 1;
		if (t.par[x] != nonode)
			d[t.par[x]] = d[x] + len[x];
	}
	for (nid v = 1; v < n; v++) {
		w.sub[v] = wsum{};
		if (!w.onpath[v])
			d[v] = d[t.par[v]] + len[v];
	}
	w.sub[0] = wsum{};
	// Up from the leaves; each branch off the path takes its subtree's
	// pairs: far end c itself, so m = 2 d(c) - D and s = -1.
	double sh = 0, shh = 0, sw = 0;   // sum of w h, w h^2 and w over the leaves
	for (nid v = static_cast<nid>(n); v-- > 1;) {
		wsum &s = w.sub[v];
		if (t.isleaf(v) && v != b && d[v] > 0) {
			double r = 1 / d[v];
			s.w0 += r * r;
			s.w1 += r;
			s.w2 += 1;
			sw += r * r;
			sh += r * r * h[v];
			shh += r * r * h[v] * h[v];
		}
		if (!w.onpath[v]) {
			double dc = d[v];
			quad &q = w.acc[v];
			q.p2 += s.w0;
			q.p1 -= 2 * dc * s.w0 - s.w1;
			q.p0 += 4 * dc * dc * s.w0 - 4 * dc * s.w1 + s.w2;
		}
		w.sub[t.par[v]] += s;
	}
	double hb = h[b];
	w.top += hb * hb * sw - 2 * hb * sh + shh;
	// Down the path: the leaves outside each path node, far end its
	// parent, so m = 2 d(c) - D again and s = +1.
	wsum out;
	for (std::size_t j = w.path.size() - 1; j-- > 0;) {
		nid c = w.path[j], p = w.path[j + 1];
		for (nid s = t.kid(p); s != nonode; s = t.sib[s])
			if (s != c)
				out += w.sub[s];
		double dc = d[c];
		quad &q = w.acc[c];
		q.p2 += out.w0;
		q.p1 += 2 * dc * out.w0 - out.w1;
		q.p0 += 4 * dc * dc * out.w0 - 4 * dc * out.w1 + out.w2;
	}
	for (nid x : w.path)
		w.onpath[x] = 0;
}

} // namespace

critroot madroot(const gtree &t, const critopts &o)
{
	std::size_t n = t.size(), nl = t.leaves.size();
	std::vector<double> len(n, 0), h(n, 0);
	for (nid v = 1; v < n; v++)
		len[v] = t.length(v), h[v] = h[t.par[v]] + len[v];
	unsigned k = o.threads ? o.threads : cores();
	k = static_cast<unsigned>(std::min<std::size_t>(k, std::max<std::size_t>(1, nl / 64)));
	std::vector<worker> ws(k);
	std::atomic<std::size_t> done{0};
	int width = 0;   // the progress line's, once shown (thread 0's alone)
	auto start = std::chrono::steady_clock::now();
	auto work = [&](unsigned id) {
		worker &w = ws[id];
		w.acc.assign(n, quad{});
		w.dist.assign(n, 0);
		w.sub.assign(n, wsum{});
		w.onpath.assign(n, 0);
		std::size_t lo = nl * id / k, hi = nl * (id + 1) / k;
		auto shown = start;
		for (std::size_t i = lo; i < hi; i++) {
			fromleaf(t, len, h, t.leaves[i], w);
			std::size_t all = done.fetch_add(1, std::memory_order_relaxed) + 1;
			if (!o.progress || id != 0 || (i - lo) % 16 != 0)
				continue;
			auto now = std::chrono::steady_clock::now();
			double run = std::chrono::duration<double>(now - start).count();
			if (run < 2 || now - shown < std::chrono::milliseconds(500))
				continue;
			shown = now;
			double share = static_cast<double>(all) / static_cast<double>(nl);
			int cols = std::fprintf(stderr, "\rhalvorp: %.*s: tree %zu: mad %3.0f%% done, %.0f s left  ",
					     static_cast<int>(t.name.size()), t.name.data(), t.index,
					     100 * share, run / share - run);
			width = std::max(width, cols);
		}
	};
	// The progress line erased also when a part failed (out of memory),
	// before the tree's message is written.
	auto erase = [&] {
		if (width > 0)
			std::fprintf(stderr, "\r%*s\r", width, "");
	};
	try {
		inparallel(k, work);
	} catch (...) {
		erase();
		throw;
	}
	erase();
	worker &all = ws[0];
	for (unsigned id = 1; id < k; id++) {
		for (nid v = 0; v < n; v++) {
			all.acc[v].p0 += ws[id].acc[v].p0;
			all.acc[v].p1 += ws[id].acc[v].p1;
			all.acc[v].p2 += ws[id].acc[v].p2;
		}
		all.top += ws[id].top;
	}
	ws.resize(1);
	// Each node's sum over every ordered pair: the top's, then from each
	// parent across the branch (crossing pairs at its far end out, at its
	// near end in).
	std::vector<double> &f = all.dist;
	f[0] = all.top;
	double pairs = static_cast<double>(nl) * static_cast<double>(nl - 1);
	critroot best, second;
	best.score = second.score = HUGE_VAL;
	for (nid c = 1; c < n; c++) {
		const quad &q = all.acc[c];
		double l = len[c];
		f[c] = f[t.par[c]] - (q.p0 + 4 * q.p1 * l + 4 * q.p2 * l * l) + q.p0;
		double z = q.p2 > 0 ? std::clamp(-q.p1 / (2 * q.p2), 0.0, l) : 0;
		double ad2 = (f[c] + 4 * q.p1 * z + 4 * q.p2 * z * z) / pairs;
		double ad = std::sqrt(std::max(0.0, ad2));
		critroot here;
		here.c = c;
		here.z = z;
		here.score = ad;
		if (ad < best.score) {
			second = best;
			best = here;
		} else if (ad < second.score) {
			second = here;
		}
	}
	if (best.c == nonode || !std::isfinite(best.score))
		t.failtree("the ancestor deviation is no finite number (the lengths are too large)");
	best.ai = second.score > 0 ? best.score / second.score : 1;
	onnode(t, best);
	// The coefficient of variation of the root-to-tip distances (the
	// sample's: over n - 1), from the
	// root branch's lower end, those under it one z farther.
	std::vector<double> &d = all.dist;
	std::vector<std::uint8_t> &under = all.onpath;
	std::fill(under.begin(), under.end(), 0);
	under[best.c] = 1;
	d[best.c] = 0;
	for (nid x = best.c; t.par[x] != nonode; x = t.par[x])
		d[t.par[x]] = d[x] + len[x];
	std::vector<std::uint8_t> up(n, 0);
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
		rt.push_back(d[leaf] + (under[leaf] ? best.z : -best.z));
		sum += rt.back();
	}
	double mean = sum / static_cast<double>(nl), ss = 0;
	for (double x : rt)
		ss += (x - mean) * (x - mean);
	best.ccv = mean > 0 ? 100 * std::sqrt(ss / static_cast<double>(nl - 1)) / mean : 0;
	return best;
}
