// A run's failure and its message, formatted as printf would print them
// into a string the caller prints.  Each costs one pass over its text.
#include "topology/run/toporun.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A short text is formatted once, into a buffer on the stack; a longer
// one again, into its string.
std::string vprinted(const char *format, std::va_list args)
{
	std::va_list again;
	va_copy(again, args);
	char buf[256];
	int n = std::vsnprintf(buf, sizeof buf, format, args);
	std::string s;
	if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
		s.assign(buf, static_cast<std::size_t>(n));
	} else if (n > 0) {
		s.resize(static_cast<std::size_t>(n));
		std::vsnprintf(s.data(), s.size() + 1, format, again);
	}
	va_end(again);
	return s;
}

} // namespace

std::string printed(const char *format, ...)
{
	std::va_list args;
	va_start(args, format);
	std::string s = vprinted(format, args);
	va_end(args);
	return s;
}

void fail(const char *format, ...)
{
	std::va_list args;
	va_start(args, format);
	topofail e{vprinted(format, args)};
	va_end(args);
	throw e;
}

void nomem(const std::string &line)
{
	fail("memory allocation error\n%s", line.c_str());
}
