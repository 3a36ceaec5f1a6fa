// A run's faults as values: each is thrown as a halvorp::error that
// carries the command line's words, for whoever called the core to print
// (or not).  A fault of rooting one tree is a rootfault, which a run
// that goes on past such trees (--keep-going) leaves the tree out for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "halvorp/halvorp.h"

struct rootfault : halvorp::error {
	rootfault(halvorp::error e) : halvorp::error(std::move(e)) {}
};

// "INPUT: msg", "INPUT: tree K: msg", "INPUT:LINE:COLUMN: msg".
halvorp::error inputerror(std::string_view input, std::string msg);
halvorp::error treeerror(std::string_view input, std::size_t tree, std::string msg);
halvorp::error placeerror(std::string_view input, std::size_t line, std::size_t col,
			  std::string msg);

// Throws the error of msg alone, or of msg about input.
[[noreturn]] void complain(std::string msg);
[[noreturn]] void complain(std::string_view input, std::string msg);
