// The general path's memory tricks: growing the text's buffer, asking
// whether huge pages are granted, and the thread that makes the node
// arrays' pages.  Each costs a system call or two per tree; the thread's
// work is linear in the arrays' size.
#include "base/mem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr std::size_t hugecopy = std::size_t(1) << 29;   // largest block grown by a copy

} // namespace

textbuf::~textbuf()
{
	std::free(p);
}

void textbuf::resize(std::size_t n, std::size_t keep, bool huge)
{
	if (n <= cap)
		return;
	if (!huge || n < 2 * hugesize || n > hugecopy) {
		void *q = std::realloc(p, n);
		if (!q)
			throw std::bad_alloc();
		p = static_cast<char *>(q);
		cap = n;
		return;
	}
	std::size_t size = (n + hugesize - 1) / hugesize * hugesize;
	void *q = std::aligned_alloc(hugesize, size);
	if (!q)
		throw std::bad_alloc();
	askhuge(q, size);
	std::memcpy(q, p, keep);
	std::free(p);
	p = static_cast<char *>(q);
	cap = size;
}

void askhuge(void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
	// A short block shares its pages with others (a string's own bytes,
	// the stack): only a block of two huge pages or more is asked for.
	if (bytes < 2 * hugesize)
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

bool hugegranted(int *known)
{
	if (*known < 0) {
		*known = 0;
		int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
		if (fd >= 0) {
			char b[128] = {};
			ssize_t k = ::read(fd, b, sizeof b - 1);
			::close(fd);
			if (k > 0)
				*known = std::strstr(b, "[always]") || std::strstr(b, "[madvise]");
		}
	}
	return *known == 1;
}

prefault::prefault(std::vector<span> arrays, std::size_t count) : a_(std::move(arrays)), n_(count)
{
	std::size_t bytes = 0;
	for (const span &s : a_)
		bytes += s.size * n_;
	if (bytes >= bigtree) {
		try {
			th_ = std::thread([this] { run(); });
		} catch (const std::system_error &) {
			// No thread: the pages come as they are written.
		}
	}
}

prefault::~prefault()
{
	stop_.store(true, std::memory_order_relaxed);
	if (th_.joinable())
		th_.join();
}

void prefault::run()
{
#ifdef MADV_POPULATE_WRITE
	const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
	for (std::size_t from = 0; from < n_; from += slice) {
		std::size_t to = std::min(n_, from + slice);
		for (const span &s : a_) {
			if (stop_.load(std::memory_order_relaxed))
				return;
			auto b = reinterpret_cast<std::uintptr_t>(s.p) + from * s.size;
			auto e = reinterpret_cast<std::uintptr_t>(s.p) + to * s.size;
			b &= ~(page - 1);
			if (::madvise(reinterpret_cast<void *>(b), e - b, MADV_POPULATE_WRITE) != 0)
				return;
		}
	}
#endif
}
