// Outgroups by name: the list of names from --outgroup and --outgroup-file,
// and its lookup among a tree's leaf names.  Both wings use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem.h"
#include "halvorp/halvorp.h"

constexpr std::size_t maxnameline = std::size_t{1} << 20;  // longest line of a name file, bytes

// The names in the order given (a name given again counts once when
// they are looked up), back to back in one block: a dates file's
// million names cost their bytes and four more each, not a string each.
struct namelist {
	// Room left unzeroed: a long list is filled by pieces on threads.
	rawvec<char> all;                 // the names, back to back
	rawvec<std::uint32_t> ends;       // each name's end in all

	std::size_t size() const { return ends.size(); }
	bool empty() const { return ends.empty(); }
	std::string_view operator[](std::size_t i) const
	{
		std::size_t from = i ? ends[i - 1] : 0;
		return std::string_view(all.data() + from, ends[i] - from);
	}
	// Throws std::length_error past UINT32_MAX bytes in all.
	void add(std::string_view name)
	{
		if (name.size() > UINT32_MAX - all.size())
			throw std::length_error("names of more than 4 GiB");
		all.insert(all.end(), name.begin(), name.end());
		ends.push_back(static_cast<std::uint32_t>(all.size()));
	}
};

// A list of names as the lookup reads it, either list's own bytes.
struct nameview {
	std::string_view all;                  // the names, back to back
	std::span<const std::uint32_t> ends;   // each name's end in all
	nameview(const namelist &l) : all(l.all.data(), l.all.size()), ends(l.ends.data(), l.ends.size()) {}
	nameview(const halvorp::names &l) : all(l.bytes()), ends(l.ends()) {}
	std::size_t size() const { return ends.size(); }
	bool empty() const { return ends.empty(); }
	std::string_view operator[](std::size_t i) const
	{
		std::size_t from = i ? ends[i - 1] : 0;
		return std::string_view(all.data() + from, ends[i] - from);
	}
};

// Hands add the names of in, read once to its end (a FIFO will do), past
// a UTF-8 byte-order mark: one a line, blank lines and lines that begin
// with "#" skipped, trailing blanks and carriage returns dropped.  add is
// false where the list would outgrow what it holds (UINT32_MAX bytes in
// all).  Returns "" or the reason it failed, for a message.
std::string readnames(halvorp::source &in, const std::function<bool(std::string_view)> &add);

// How a name is compared with a leaf's label.
enum class namerule {
	// The label byte for byte (a topology file's names).
	exact,
	// A Newick label as written: a quoted one stands for its value, an
	// unquoted one for itself with each '_' read as a blank; a name finds
	// the labels whose value is the name as given or with its '_' read as
	// blanks.
	newick,
};

// Leaf numbers (1-based positions in leaves) for a list, in its order,
// each once, or the first name no leaf has or several leaves have.
// Only then, and under the newick rule, are labels gathered for the
// message: the ones the name matched, or up to three near ones.
struct lookup {
	enum { found, unknown, notunique } what = found;
	std::vector<int> leaves;           // found: each name's leaf number
	std::string name;                  // otherwise: the name at fault
	std::vector<std::string> labels;   // notunique: the labels it matched
	                                   // (raw, the first maxlisted of them);
	                                   // unknown: labels it may have meant
	                                   // (each as it would be typed)
	std::size_t matched = 0;           // notunique: how many labels matched
};
constexpr std::size_t maxlisted = 10;   // labels a message lists by name
// Leaf i's label (0-based), read where it stands: a tree of a million
// leaves needs no array of them.  Called from several threads at once
// for many names.
using leaflabel = std::function<std::string_view(std::size_t i)>;
// With any (a dates table, which covers more samples than one tree): a
// name no leaf has is no fault, and leaves holds one number for each name
// in its order, 0 for none, a name given again its leaf again.
enum class unknown { fault, any };
// Up to eight threads (0: every core) share a long list.
lookup findnames(nameview l, std::size_t nleaves, const leaflabel &label,
		 namerule rule = namerule::exact, unknown u = unknown::fault, unsigned threads = 0);
lookup findnames(nameview l, std::span<const std::string_view> leaves);

// The message for a failed lookup, with its labels:
// "unknown outgroup name X (did you mean A, B or C?)" or
// "outgroup name X is not unique: A, B".
std::string lookupmessage(const lookup &r);
