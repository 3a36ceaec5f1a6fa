// Outgroups by name.
//
// A name file is read once, in blocks, each line gathered up to
// maxnameline bytes, so a FIFO works and a file without line breaks costs
// no more than that.  Lookup hashes the names (at most two keys each) into
// one table and looks each leaf's label up in it once: linear in leaves
// and names, with no copy of a label but one that a quote or an
// underscore changes.  A failed name costs one more pass over the labels,
// for the ones it matched or the near ones (at most two edits each, in a
// band: linear in the labels' length).  Thousands of names (a dates
// file's) take a leaner table, probed in stages so that the cache misses
// of a label's slot, name and leaf overlap, and shared among up to eight
// threads past 65,536; the names lie back to back, their bytes and four
// more each.
#include "rooting/names.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "base/mem.h"
#include "base/threads.h"
#include "formats/newick/lex.h"

std::string readnames(halvorp::source &in, const std::function<bool(std::string_view)> &add)
{
	constexpr std::size_t block = 1 << 16;
	auto buf = std::make_unique_for_overwrite<char[]>(block);
	std::string line;
	long long lineno = 1;
	const std::string full = "names of more than " + std::to_string(UINT32_MAX) + " bytes in all";
	// false where the list would outgrow what it holds
	auto endline = [&] {
		std::size_t n = line.size();
		while (n && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
			n--;
		line.resize(n);
		if (!line.empty() && line[0] != '#' && !add(line))
			return false;
		line.clear();
		lineno++;
		return true;
	};
	for (bool first = true;; first = false) {
		// A block at a time, whole but at the end, however a pipe parts it.
		std::size_t got = 0;
		for (long r = 1; got < block && r > 0; got += static_cast<std::size_t>(r))
			if ((r = in.read(buf.get() + got, block - got)) < 0)
				return std::strerror(errno);
		// A byte-order mark is no part of the first name, as in a tree's text.
		std::size_t i = first && got >= 3 && !std::memcmp(buf.get(), "\xef\xbb\xbf", 3) ? 3 : 0;
		while (i < got) {
			const char *p = buf.get() + i;
			auto *nl = static_cast<const char *>(std::memchr(p, '\n', got - i));
			std::size_t take = nl ? static_cast<std::size_t>(nl - p) : got - i;
			if (line.size() + take > maxnameline)
				return "line " + std::to_string(lineno) + " is longer than " +
				       std::to_string(maxnameline) + " bytes";
			line.append(p, take);
			i += take;
			if (nl) {
				if (!endline())
					return full;
				i++;
			}
		}
		if (got < block)
			break;
	}
	if (!line.empty() && !endline())
		return full;
	return "";
}

namespace {

// The value of a raw label under rule: in buf when it is not raw itself.
std::string_view keyof(std::string_view raw, namerule rule, std::string &buf)
{
	if (rule == namerule::exact)
		return raw;
	if (!raw.empty() && raw[0] == '\'')
		return unquoted(raw, buf);
	if (raw.find('_') == std::string_view::npos)
		return raw;
	buf.assign(raw);
	std::replace(buf.begin(), buf.end(), '_', ' ');
	return buf;
}

// A hash of s, eight bytes at a time: labels are short, and the library's
// hash cost a tenth of a lookup at 1,000,000 leaves.  With blanks, of s
// with a blank for each '_', which an unquoted label then needs no copy
// for: in each word, the bytes that are '_' (exactly: no carry crosses a
// byte) are flipped to ' '.
template <bool blanks = false>
std::uint64_t hash(std::string_view s)
{
	constexpr std::uint64_t k = 0x9e3779b97f4a7c15, low7 = 0x7f7f7f7f7f7f7f7f;
	constexpr std::uint64_t under = 0x5f5f5f5f5f5f5f5f;   // '_' in every byte
	auto mix = [](std::uint64_t w) {
		if (!blanks)
			return w;
		std::uint64_t x = w ^ under;
		std::uint64_t zero = ~(((x & low7) + low7) | x | low7);   // 0x80 where '_'
		return w ^ (zero >> 7) * ('_' ^ ' ');
	};
	std::uint64_t h = s.size() * k;
	std::size_t i = 0;
	for (; i + 8 <= s.size(); i += 8) {
		std::uint64_t w;
		std::memcpy(&w, s.data() + i, 8);
		h = (h ^ mix(w)) * k;
		h ^= h >> 29;
	}
	std::uint64_t w = 0;
	if (i < s.size())
		std::memcpy(&w, s.data() + i, s.size() - i);
	h = (h ^ mix(w)) * k;
	h = (h ^ (h >> 32)) * k;
	return h ^ (h >> 29);
}

// The label as one would type it to find it: a quoted one's value.
std::string typed(std::string_view raw, namerule rule)
{
	std::string buf;
	if (rule == namerule::newick && !raw.empty() && raw[0] == '\'')
		return std::string(keyof(raw, rule, buf));
	return std::string(raw);
}

// Case, blanks and underscores left out, for the near labels.
std::string folded(std::string_view s)
{
	std::string f;
	for (char c : s)
		if (c != ' ' && c != '_')
			f += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
	return f;
}

// The edit distance of a and b when it is at most 2, else 3: the cells
// within two of the diagonal, row by row.
int within2(std::string_view a, std::string_view b)
{
	constexpr int far = 3;
	if (a.size() > b.size())
		std::swap(a, b);
	if (b.size() - a.size() > 2)
		return far;
	// band[k] is the distance of a's first i bytes and b's first i+k-2.
	int prev[5], cur[5];
	for (int k = 0; k < 5; k++)
		prev[k] = k >= 2 ? k - 2 : far;
	for (std::size_t i = 1; i <= a.size(); i++) {
		int least = far;
		for (int k = 0; k < 5; k++) {
			std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + k - 2;
			int v = far;
			if (j == 0) {
				v = static_cast<int>(std::min<std::size_t>(i, far));
			} else if (j > 0 && static_cast<std::size_t>(j) <= b.size()) {
				v = prev[k] + (a[i - 1] != b[static_cast<std::size_t>(j) - 1]);
				if (k < 4)
					v = std::min(v, prev[k + 1] + 1);
				if (k > 0)
					v = std::min(v, cur[k - 1] + 1);
			}
			cur[k] = std::min(v, far);
			least = std::min(least, cur[k]);
		}
		if (least >= far)
			return far;
		std::copy(cur, cur + 5, prev);
	}
	return prev[b.size() - a.size() + 2];
}

// Up to three labels near name, in text order within each degree: the
// same but for case, blanks and underscores, then one edit, then two (a
// label made of edits alone is none, however short the name).
std::vector<std::string> nearlabels(std::string_view name, std::size_t nleaves,
				    const leaflabel &label, namerule rule)
{
	constexpr std::size_t most = 3;
	std::string want = folded(name), buf;
	std::vector<std::string> by[3];
	for (std::size_t i = 0; i < nleaves; i++) {
		std::string_view raw = label(i);
		std::string f = folded(keyof(raw, rule, buf));
		int d = f == want ? 0 : within2(want, f);
		if (d > 2 || (d > 0 && static_cast<std::size_t>(d) >= std::max(want.size(), f.size())))
			continue;
		auto &to = by[d];
		std::string s = typed(raw, rule);
		if (to.size() < most && std::find(to.begin(), to.end(), s) == to.end())
			to.push_back(std::move(s));
		if (by[0].size() == most)
			break;
	}
	std::vector<std::string> r;
	for (auto &to : by)
		for (std::string &s : to)
			if (r.size() < most && std::find(r.begin(), r.end(), s) == r.end())
				r.push_back(std::move(s));
	return r;
}

// A raw label's hash under rule, as its value is a name's key: an
// unquoted one hashed where it stands, '_' read as a blank.
std::uint64_t labelhash(std::string_view raw, namerule rule, std::string &buf)
{
	if (rule == namerule::exact)
		return hash(raw);
	return !raw.empty() && raw[0] == '\'' ? hash(keyof(raw, rule, buf)) : hash<true>(raw);
}

// Runs part(from, to) over slices of [0, n): on several threads for a
// long range.
template <class F>
void inslices(std::size_t n, unsigned threads, F part)
{
	constexpr std::size_t alone = std::size_t(1) << 16;   // shorter: one thread
	constexpr unsigned most = 8;                          // threads at most
	unsigned k = n < alone ? 1 : threadsfor(threads, most);
	std::size_t step = (n + k - 1) / k;
	inparallel(k, [&](unsigned i) { part(std::min(n, i * step), std::min(n, (i + 1) * step)); });
}

// Many names (a dates file's), each found once: one probe of a table of
// hash and name number a label, eight bytes a slot.  Any name with an
// underscore, given twice, on several leaves or on none leaves it
// (false) to the general lookup, for its message.
//
// Names and labels go in blocks of 64, in stages: each stage prefetches
// what the next reads (a label's slot; then its name's end and leaf; then
// the name's bytes), so that a block's cache misses overlap instead of
// coming one after another, in whatever order the names were given.  At
// 1,000,000 names the lookup alone took 70 ms (sorted) and 115 ms
// (shuffled) in place of 230 and 360 with the slots alone read ahead;
// stages a block apart, in place of one after another, gained nothing.
// Both the names and the labels are then shared among threads, a slot
// or a leaf number taken by a compare-and-swap: in an rtt run at 10^6
// leaves the lookup took 90 to 180 ms on one.
bool findeach(const nameview &l, std::size_t nleaves, const leaflabel &label, namerule rule,
	      unknown u, unsigned threads, lookup &r)
{
	std::size_t n = l.size();
	if (n >= INT32_MAX || nleaves >= INT32_MAX)
		return false;
	if (rule == namerule::newick && std::find(l.all.begin(), l.all.end(), '_') != l.all.end())
		return false;
	// at most two thirds full
	std::size_t mask = std::bit_ceil(n + n / 2 + 2) - 1;
	// The table and the names' leaves on huge pages: fresh memory, whose
	// small pages cost a tenth of the lookup at 10^6 names.
	std::vector<std::uint64_t> slot;   // hash's top half, 1 + name
	slot.reserve(mask + 1);
	askhuge(slot.data(), (mask + 1) * sizeof(std::uint64_t));
	slot.resize(mask + 1, 0);
	auto top = [](std::uint64_t h) { return h & 0xffffffff00000000; };
	auto number = [](std::uint64_t e) { return static_cast<std::size_t>(e & 0xffffffff) - 1; };
	constexpr std::size_t block = 64;
	constexpr auto relaxed = std::memory_order_relaxed;
	std::atomic<bool> failed{false};   // a name twice, or on several leaves
	inslices(n, threads, [&](std::size_t from, std::size_t to) {
		std::uint64_t hs[block];
		for (std::size_t base = from; base < to && !failed.load(relaxed); base += block) {
			std::size_t m = std::min(block, to - base);
			for (std::size_t j = 0; j < m; j++) {
				hs[j] = hash(l[base + j]);
				__builtin_prefetch(&slot[hs[j] & mask], 1);
			}
			for (std::size_t j = 0; j < m; j++) {
				std::uint64_t h = hs[j], mine = top(h) | (base + j + 1);
				for (std::size_t at = h & mask;; at = (at + 1) & mask) {
					std::atomic_ref<std::uint64_t> s(slot[at]);
					std::uint64_t e = s.load(relaxed);
					if (!e && s.compare_exchange_strong(e, mine, relaxed))
						break;
					if (top(e) == top(h) && l[number(e)] == l[base + j]) {
						failed.store(true, relaxed);
						return;
					}
				}
			}
		}
	});
	if (failed.load())
		return false;
	// each name's leaf number, 0 till found
	std::vector<int> &leafof = r.leaves;
	leafof.reserve(n);
	askhuge(leafof.data(), n * sizeof(int));
	leafof.assign(n, 0);
	inslices(nleaves, threads, [&](std::size_t from, std::size_t to) {
		std::uint64_t hs[block];
		std::size_t at[block];   // the first slot whose hash is the label's, or an empty one
		std::string buf;
		for (std::size_t base = from; base < to && !failed.load(relaxed); base += block) {
			std::size_t m = std::min(block, to - base);
			for (std::size_t j = 0; j < m; j++) {
				hs[j] = labelhash(label(base + j), rule, buf);
				__builtin_prefetch(&slot[hs[j] & mask]);
			}
			for (std::size_t j = 0; j < m; j++) {
				std::size_t k = hs[j] & mask;
				while (slot[k] && top(slot[k]) != top(hs[j]))
					k = (k + 1) & mask;
				at[j] = k;
				if (slot[k]) {
					std::size_t i = number(slot[k]);
					__builtin_prefetch(&l.ends[i ? i - 1 : 0]);
					__builtin_prefetch(&l.ends[i]);
					__builtin_prefetch(&leafof[i], 1);
				}
			}
			for (std::size_t j = 0; j < m; j++)
				if (slot[at[j]])
					__builtin_prefetch(l[number(slot[at[j]])].data());
			for (std::size_t j = 0; j < m; j++) {
				std::uint64_t h = hs[j];
				std::size_t k = at[j];
				for (std::uint64_t e = slot[k]; e; e = slot[k = (k + 1) & mask]) {
					if (top(e) != top(h) || l[number(e)] != keyof(label(base + j), rule, buf))
						continue;
					int none = 0;
					if (!std::atomic_ref<int>(leafof[number(e)])
						     .compare_exchange_strong(none, static_cast<int>(base + j + 1),
									      relaxed)) {
						failed.store(true, relaxed);
						return;
					}
					break;
				}
			}
		}
	});
	return !failed.load() &&
	       (u == unknown::any || std::find(leafof.begin(), leafof.end(), 0) == leafof.end());
}

} // namespace

lookup findnames(nameview l, std::span<const std::string_view> leaves)
{
	return findnames(l, leaves.size(), [&](std::size_t i) { return leaves[i]; });
}

lookup findnames(nameview l, std::size_t nleaves, const leaflabel &label, namerule rule,
		 unknown u, unsigned threads)
{
	constexpr std::size_t many = 4096;   // names from which one probe a label pays
	if (l.size() >= many) {
		lookup r;
		if (findeach(l, nleaves, label, rule, u, threads, r))
			return r;
	}
	// Each name's keys: itself and, under the newick rule, itself with
	// blanks for underscores.  An open-addressed table of the distinct
	// keys, at most half full, each with its names on a chain; in front of
	// it a filter of one bit a hash, small enough to stay in the cache, for
	// the many labels that are no name.
	std::vector<std::string> spelled;
	spelled.reserve(l.size());
	std::vector<std::pair<std::string_view, std::uint32_t>> given;   // key, name
	for (std::size_t i = 0; i < l.size(); i++) {
		std::string_view name = l[i];
		auto n = static_cast<std::uint32_t>(i);
		given.emplace_back(name, n);
		if (rule == namerule::newick && name.find('_') != std::string::npos) {
			std::string &b = spelled.emplace_back(name);
			std::replace(b.begin(), b.end(), '_', ' ');
			given.emplace_back(b, n);
		}
	}
	std::size_t mask = std::bit_ceil(2 * given.size() + 2) - 1;
	std::vector<std::uint32_t> slot(mask + 1, 0);   // 1 + key
	// 16 bits a key: one label in 20 that is no name gets past it
	std::size_t fmask = std::bit_ceil(16 * given.size() + 64) - 1;
	std::vector<std::uint64_t> filter((fmask >> 6) + 1, 0);
	auto bit = [&](std::uint64_t h) { return (h >> 32) & fmask; };
	std::vector<std::string_view> keys;
	std::vector<std::uint64_t> khash;
	std::vector<std::uint32_t> khead;               // 1 + first link, 0 none
	std::vector<std::uint32_t> lname, lnext;        // link: name, 1 + next link
	auto find = [&](std::string_view key, std::uint64_t h) {
		std::size_t at = h & mask;
		while (slot[at] && (khash[slot[at] - 1] != h || keys[slot[at] - 1] != key))
			at = (at + 1) & mask;
		return at;
	};
	for (auto [key, name] : given) {
		std::uint64_t h = hash(key);
		std::size_t at = find(key, h);
		if (!slot[at]) {
			keys.push_back(key);
			khash.push_back(h);
			khead.push_back(0);
			slot[at] = static_cast<std::uint32_t>(keys.size());
			filter[bit(h) >> 6] |= std::uint64_t{1} << (bit(h) & 63);
		}
		std::uint32_t k = slot[at] - 1;
		lname.push_back(name);
		lnext.push_back(khead[k]);
		khead[k] = static_cast<std::uint32_t>(lname.size());
	}
	// Each name's leaves: how many, and the first.  The labels go in
	// blocks, each block's filter bits read before any is tested, so that
	// the cache misses overlap (a third of the time at 1,000,000 leaves).
	std::vector<std::uint32_t> count(l.size(), 0), first(l.size(), 0);
	std::string buf;
	constexpr std::size_t block = 64;
	std::uint64_t hs[block];
	for (std::size_t base = 0; base < nleaves; base += block) {
		std::size_t m = std::min(block, nleaves - base);
		for (std::size_t j = 0; j < m; j++) {
			hs[j] = labelhash(label(base + j), rule, buf);
		}
		std::uint64_t hit = 0;
		for (std::size_t j = 0; j < m; j++)
			hit |= (filter[bit(hs[j]) >> 6] >> (bit(hs[j]) & 63) & 1) << j;
		for (; hit; hit &= hit - 1) {
			std::size_t j = static_cast<std::size_t>(std::countr_zero(hit)), i = base + j;
			std::uint32_t k = slot[find(keyof(label(i), rule, buf), hs[j])];
			for (std::uint32_t e = k ? khead[k - 1] : 0; e; e = lnext[e - 1]) {
				std::uint32_t n = lname[e - 1];
				if (!count[n]++)
					first[n] = static_cast<std::uint32_t>(i);
			}
		}
	}
	// a name given again finds its leaf taken
	std::vector<char> taken(nleaves, 0);
	lookup r;
	for (std::size_t i = 0; i < l.size(); i++) {
		if (u == unknown::any && count[i] < 2) {
			r.leaves.push_back(count[i] ? static_cast<int>(first[i] + 1) : 0);
			continue;
		}
		if (count[i] != 1) {
			r.what = count[i] ? lookup::notunique : lookup::unknown;
			r.name = l[i];
			r.leaves.clear();
			break;
		}
		if (!taken[first[i]]) {
			taken[first[i]] = 1;
			r.leaves.push_back(static_cast<int>(first[i] + 1));
		}
	}
	if (r.what == lookup::found || rule == namerule::exact)
		return r;
	if (r.what == lookup::unknown) {
		r.labels = nearlabels(r.name, nleaves, label, rule);
		return r;
	}
	std::string blanks = r.name;
	std::replace(blanks.begin(), blanks.end(), '_', ' ');
	for (std::size_t i = 0; i < nleaves; i++) {
		std::string_view raw = label(i), key = keyof(raw, rule, buf);
		if (key != r.name && key != blanks)
			continue;
		if (r.matched++ < maxlisted)
			r.labels.emplace_back(raw);
	}
	return r;
}

std::string lookupmessage(const lookup &r)
{
	std::string m;
	if (r.what == lookup::unknown) {
		m = "unknown outgroup name " + r.name;
		for (std::size_t i = 0; i < r.labels.size(); i++)
			m += (i == 0 ? " (did you mean " : i + 1 == r.labels.size() ? " or " : ", ") +
			     r.labels[i];
		return r.labels.empty() ? m : m + "?)";
	}
	m = "outgroup name " + r.name + " is not unique";
	for (std::size_t i = 0; i < r.labels.size(); i++)
		m += (i == 0 ? ": " : ", ") + r.labels[i];
	if (r.matched > r.labels.size())
		m += " and " + std::to_string(r.matched - r.labels.size()) + " more";
	return m;
}
