// Memory: the tricks, each kept for what it measured: long
// arrays left uninitialised and on huge pages, a second thread that makes
// their pages ahead of the parse, and the text's buffer that grows in place
// or onto huge pages.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

// Asks the system to back the block at p with huge pages (transparent
// huge pages on Linux, granted on request where they are enabled that
// way): its first touches then fault once per 2 MiB instead of once per
// 4 KiB.  Only a hint; nothing happens where there are none, nor for a
// block shorter than two huge pages.
constexpr std::size_t hugesize = std::size_t(2) << 20;
void askhuge(void *p, std::size_t bytes);

// The allocator of long arrays written before they are read: entries
// start undefined, so that pages a run never uses are never touched, and
// with huge a long array asks for huge pages, since the first touches of
// its pages cost as much as filling it (at 1,000,000 leaves, the node
// arrays and the text's buffer alike: 15 to 30% of a run).
template <class T, bool huge = false>
struct rawalloc : std::allocator<T> {
	template <class U>
	struct rebind {
		using other = rawalloc<U, huge>;
	};
	rawalloc() = default;
	template <class U>
	rawalloc(const rawalloc<U, huge> &) noexcept {}
	template <class U>
	void construct(U *p) noexcept
	{
		::new (static_cast<void *>(p)) U;
	}
	template <class U, class... A>
	void construct(U *p, A &&...a)
	{
		::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
	}
	T *allocate(std::size_t n)
	{
		T *p = std::allocator<T>::allocate(n);
		if (huge && n * sizeof(T) >= 2 * hugesize)
			askhuge(p, n * sizeof(T));
		return p;
	}
};

// A per-node array.
template <class T>
using flat = std::vector<T, rawalloc<T, true>>;
// An array of entries written before they are read.
template <class T>
using rawvec = std::vector<T, rawalloc<T>>;

// A block of bytes that grows, in place where the system can (realloc
// moves a large block's pages instead of copying them).  Where huge pages
// are granted, a block of up to 512 MiB is instead made anew, aligned for
// them, and the kept bytes copied: reading 26.6 MiB then takes half the
// time (the copies cost less than the page faults saved, and moving huge
// pages splits them).  Past that it grows in place, so that the old and
// the new block are never held at once.
struct textbuf {
	char *p = nullptr;
	std::size_t cap = 0;
	textbuf() = default;
	~textbuf();
	textbuf(const textbuf &) = delete;
	textbuf &operator=(const textbuf &) = delete;
	char *data() { return p; }
	std::size_t size() const { return cap; }
	char &operator[](std::size_t i) { return p[i]; }
	// At least n bytes, the first keep of them kept; huge: as above.
	void resize(std::size_t n, std::size_t keep, bool huge);
};

// Whether huge pages are granted on request (transparent huge pages set to
// "always" or "madvise"); *known caches the answer (-1: not asked yet).
bool hugegranted(int *known);

// The pages of a long tree's node arrays are made in a second thread
// while the text is parsed into them, a slice of each array at a time
// ahead of the parse: their first touches cost about as much as the
// parse itself.  Saves 14% of a midpoint run and 8% of a clade run on a
// random tree of 1,000,000 leaves without huge pages, and still some with
// them (nothing on a ladder, whose nodes all open in the first half of
// its text).  Without the thread or the call, the pages are made as they
// are first written.  The thread stops when the value is destroyed.
class prefault {
public:
	struct span {
		void *p;
		std::size_t size;   // bytes of one node
	};
	prefault(std::vector<span> arrays, std::size_t count);
	~prefault();
	prefault(const prefault &) = delete;
	prefault &operator=(const prefault &) = delete;

private:
	static constexpr std::size_t bigtree = std::size_t(16) << 20;   // bytes of arrays
	static constexpr std::size_t slice = std::size_t(1) << 16;      // nodes at a time
	std::vector<span> a_;
	std::size_t n_;
	std::atomic<bool> stop_{false};
	std::thread th_;

	void run();
};
