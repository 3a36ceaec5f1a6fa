/*
 * Gives tests scratch directories, byte-exact file access, printable text and private device
 * nodes, and tells from the environment whether a test that cannot run must fail.
 */
#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

tempdir::tempdir()
{
	std::string t = (std::filesystem::temp_directory_path() / "halvorp.XXXXXX").string();
	// mkdtemp writes the chosen name over the X's, so it needs t's own writable buffer.
	path = mkdtemp(t.data());
}

tempdir::~tempdir()
{
	// With an error code, remove_all reports file system errors instead of throwing them out of
	// the destructor.
	std::error_code ec;
	std::filesystem::remove_all(path, ec);
}

std::string readfile(const std::filesystem::path &p)
{
	std::ifstream f(p, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

void writefile(const std::filesystem::path &p, const std::string &text)
{
	std::ofstream f(p, std::ios::binary);
	f << text;
}

std::string shown(const std::string &s)
{
	std::string r;
	for (unsigned char c : s) {
		if (c == '\n' || (c >= 32 && c < 127)) {
			r += static_cast<char>(c);
		} else {
			char b[8];
			std::snprintf(b, sizeof b, "\\x%02x", c);
			r += b;
		}
	}
	return r;
}

bool devicecopy(const std::filesystem::path &p, unsigned major, unsigned minor)
{
	if (mknod(p.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0)
		return false;
	// Opening the node matters too: a file system mounted nodev can hold it but refuses the open.
	int fd = open(p.c_str(), O_WRONLY);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

bool wholesuite()
{
	const char *ci = std::getenv("CI"), *whole = std::getenv("HALVORP_WHOLE_SUITE");
	return (ci && *ci) || (whole && *whole);
}
