// Outgroups by name: the list of names from --outgroup and --outgroup-file,
// and its lookup among a tree's leaf names.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t maxnameline = std::size_t{1} << 20;  // longest line of a name file, bytes

// The names in the order given (a name given again counts once when
// they are looked up).
struct namelist {
	std::vector<std::string> names;

	void add(std::string_view name) { names.emplace_back(name); }
};

// Adds the names of the file at path, read once from the start to its end
// (a FIFO or /dev/stdin will do), past a UTF-8 byte-order mark: one a
// line, blank lines and lines that begin with "#" skipped, trailing blanks
// and carriage returns dropped.
// Returns "" or the reason it failed, for a message.
std::string readnames(namelist &l, const char *path);

// Leaf numbers (1-based positions in leaves) for a list, in its order,
// each once, or the first name no leaf has or several leaves have.
struct lookup {
	enum { found, unknown, notunique } what = found;
	std::vector<int> leaves;   // found: each name's leaf number
	std::string name;          // otherwise: the name at fault
};
lookup findnames(const namelist &l, std::span<const std::string_view> leaves);
