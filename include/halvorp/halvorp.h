// halvorp's core: rooting requests in, results out.  No process I/O and
// no process-wide state: what a run reads comes from a source, what it
// writes goes to sinks the caller gives, its faults are thrown as values
// and its notes are handed to a callback.  The command line (src/cli/)
// is one caller of it.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

namespace halvorp {

// A fault that ends a run, with the words the command line prints after
// "halvorp: ": "in.nwk: tree 3: outgroup is not a clade", or
// "in.nwk:2:14: the length is not a finite decimal number".
struct error : std::exception {
	std::string text;          // the whole message
	std::string input;         // the input's name it starts with (empty: none)
	std::size_t tree = 0;      // the tree's number in its input (0: none)
	std::size_t line = 0;      // where in the input (0: not known)
	std::size_t column = 0;
	std::string reason;        // the words after the input, the tree or the place

	error() = default;
	explicit error(std::string msg) : text(msg), reason(std::move(msg)) {}
	const char *what() const noexcept override { return text.c_str(); }
};

// What the command line prints on standard error while a run goes on,
// after "halvorp: ": a tree left out, the closest split taken, a tree's
// figures and the notes on its dates.
struct note {
	std::size_t tree = 0;      // the tree it is about (0: none)
	std::string text;
};

} // namespace halvorp
