// Outgroups by name.
//
// A name file is read once, in blocks, each line gathered up to
// maxnameline bytes, so a FIFO works and a file without line breaks costs
// no more than that.  Lookup builds one ordered index of the leaf names:
// O((leaves + names) log leaves).
#include "names/names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

void namelist::add(std::string_view name)
{
	if (seen.find(name) != seen.end())
		return;
	seen.emplace(name);
	names.emplace_back(name);
}

std::string readnames(namelist &l, const char *path)
{
	errno = 0;
	std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path, "rb"), std::fclose);
	if (!f)
		return errno ? std::strerror(errno) : "cannot be opened";
	constexpr std::size_t block = 1 << 16;
	auto buf = std::make_unique<char[]>(block);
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
	for (;;) {
		errno = 0;
		std::size_t got = std::fread(buf.get(), 1, block, f.get());
		for (std::size_t i = 0; i < got;) {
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
	// leaf name -> its number, or 0 when several leaves have it
	std::map<std::string_view, int> index;
	for (std::size_t i = 0; i < leaves.size(); i++) {
		auto [it, fresh] = index.emplace(leaves[i], static_cast<int>(i) + 1);
		if (!fresh)
			it->second = 0;
	}
	lookup r;
	for (const std::string &name : l.names) {
		auto it = index.find(name);
		if (it == index.end() || it->second == 0) {
			r.what = it == index.end() ? lookup::unknown : lookup::notunique;
			r.name = name;
			r.leaves.clear();
			return r;
		}
		r.leaves.push_back(it->second);
	}
	return r;
}
