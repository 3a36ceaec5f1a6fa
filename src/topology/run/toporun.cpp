// A run's failure and its message, formatted as printf would print them
// into a string the caller prints; and the huge page hint.  Each costs
// one pass over its text.
#include "topology/run/toporun.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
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

void hugepages(void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
	// A short block shares its pages with others (a string's own bytes,
	// the stack): only a block of two huge pages or more is asked for.
	if (bytes < 2 * hugepage)
		return;
	// From the first whole page in the block.
	auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
	auto b = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
	auto e = reinterpret_cast<std::uintptr_t>(p) + bytes;
	if (e > b)
		::madvise(reinterpret_cast<void *>(b), e - b, MADV_HUGEPAGE);
#else
	(void)p;
	(void)bytes;
#endif
}
