// Files for tests: a scratch directory, whole-file reads and writes, and
// text shown with its control bytes visible.
#pragma once

#include <filesystem>
#include <string>

// A fresh directory under the system's temporary one, removed with all it
// holds when the value goes.
struct tempdir {
	std::filesystem::path path;
	tempdir();
	~tempdir();
	tempdir(const tempdir &) = delete;
	tempdir &operator=(const tempdir &) = delete;
};

// The whole file, byte for byte; empty when it cannot be read.
std::string readfile(const std::filesystem::path &p);

void writefile(const std::filesystem::path &p, const std::string &text);

// Control bytes but the newline as \xHH, so that a mismatch is readable.
std::string shown(const std::string &s);
