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

// A private copy of the character device major:minor at p (1:3 is a null
// device, 1:7 a full one), so that no test writes to a real device node.
// False where devices cannot be made or opened here.
bool devicecopy(const std::filesystem::path &p, unsigned major, unsigned minor);

// A whole-suite run (CI, or tests/run.sh): a test that cannot run here
// fails instead of skipping.
bool wholesuite();

// Skips the test with why, or fails it in a whole-suite run.
#define SKIP_OR_FAIL(why)                                         \
	do {                                                      \
		if (wholesuite())                                 \
			FAIL() << "cannot run in a whole-suite run: " << (why); \
		else                                              \
			GTEST_SKIP() << (why);                    \
	} while (0)

// Control bytes but the newline as \xHH, so that a mismatch is readable.
std::string shown(const std::string &s);
