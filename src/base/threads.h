// Work shared among threads, for both wings: parts run at once, and what
// a part throws (out of memory, most likely) thrown again in the caller
// once every part has ended, where a thread's own exception would have
// ended the process.
#pragma once

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Threads the machine runs at once (one at least).
inline unsigned cores()
{
	return std::max(1u, std::thread::hardware_concurrency());
}

// Threads for work that takes up to most of them, of a count given (0:
// every core).
inline unsigned threadsfor(unsigned given, unsigned most)
{
	return std::min(given ? given : cores(), most);
}

// Runs part(i) for each i in [0, k): part 0 on the calling thread, each
// other on a thread of its own, or after part 0 where no thread could be
// made.  Of what parts threw, the lowest-numbered part's is thrown.
template <class F>
void inparallel(unsigned k, F part)
{
	std::vector<std::exception_ptr> thrown(k);
	auto run = [&](unsigned i) {
		try {
			part(i);
		} catch (...) {
			thrown[i] = std::current_exception();
		}
	};
	std::vector<std::thread> th;
	unsigned made = 1;
	try {
		th.reserve(k);
		for (; made < k; made++)
			th.emplace_back(run, made);
	} catch (const std::system_error &) {
	} catch (const std::bad_alloc &) {
	}
	run(0);
	for (unsigned i = made; i < k; i++)
		run(i);
	for (std::thread &x : th)
		x.join();
	for (const std::exception_ptr &e : thrown)
		if (e)
			std::rethrow_exception(e);
}
