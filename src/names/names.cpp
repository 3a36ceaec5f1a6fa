// Outgroups by name.
//
// A name file is read once, in blocks, each line gathered up to
// maxnameline bytes, so a FIFO works and a file without line breaks costs
// no more than that.  Lookup hashes the leaf names into one table: linear
// in leaves and names.
#include "names/names.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "common/common.h"

std::string readnames(namelist &l, const char *path)
{
	errno = 0;
	std::unique_ptr<FILE, int (*)(FILE *)> f(openfile(path, false), std::fclose);
	if (!f)
		return errno ? std::strerror(errno) : "cannot be opened";
	constexpr std::size_t block = 1 << 16;
	auto buf = std::make_unique_for_overwrite<char[]>(block);
	std::string line;
	long long lineno = 1;
	auto endline = [&] {
		std::size_t n = line.size();
		while (n && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
			n--;
		line.resize(n);
		if (!line.empty() && line[0] != '#')
			l.add(line);
		line.clear();
		lineno++;
	};
	for (bool first = true;; first = false) {
		errno = 0;
		std::size_t got = std::fread(buf.get(), 1, block, f.get());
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
				endline();
				i++;
			}
		}
		if (got < block) {
			if (std::ferror(f.get()))
				return errno ? std::strerror(errno) : "read error";
			break;
		}
	}
	if (!line.empty())
		endline();
	return "";
}

lookup findnames(const namelist &l, std::span<const std::string_view> leaves)
{
	// An open-addressed table of the leaf names, at most half full: slot
	// holds 1 + the first leaf of a name, and several marks the names that
	// more leaves have.
	std::size_t mask = std::bit_ceil(2 * leaves.size() + 2) - 1;
	std::vector<std::uint32_t> slot(mask + 1, 0);
	std::vector<char> several(leaves.size(), 0);
	std::hash<std::string_view> hash;
	auto find = [&](std::string_view name) {
		std::size_t h = hash(name) & mask;
		while (slot[h] && leaves[slot[h] - 1] != name)
			h = (h + 1) & mask;
		return h;
	};
	for (std::size_t i = 0; i < leaves.size(); i++) {
		std::size_t h = find(leaves[i]);
		if (slot[h])
			several[slot[h] - 1] = 1;
		else
			slot[h] = static_cast<std::uint32_t>(i + 1);
	}
	// a name given again finds its leaf taken
	std::vector<char> taken(leaves.size(), 0);
	lookup r;
	for (const std::string &name : l.names) {
		std::uint32_t first = slot[find(name)];
		if (!first || several[first - 1]) {
			r.what = first ? lookup::notunique : lookup::unknown;
			r.name = name;
			r.leaves.clear();
			return r;
		}
		if (!taken[first - 1]) {
			taken[first - 1] = 1;
			r.leaves.push_back(static_cast<int>(first));
		}
	}
	return r;
}
