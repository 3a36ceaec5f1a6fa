// Parts run at once: each exactly once, and what parts throw reaches the
// caller (the lowest-numbered part's) only after every part has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/threads.h"

namespace {

TEST(threads, everyPartOnceAndTheFirstFaultThrownAfterAll)
{
	for (unsigned k : {1u, 2u, 9u, 64u}) {
		SCOPED_TRACE(k);
		std::vector<std::atomic<int>> ran(k);
		inparallel(k, [&](unsigned i) { ran[i]++; });
		for (unsigned i = 0; i < k; i++)
			EXPECT_EQ(1, ran[i].load()) << i;
		if (k < 2)
			continue;
		std::atomic<unsigned> ended{0};
		try {
			inparallel(k, [&](unsigned i) {
				ended++;
				if (i == 1)
					throw std::length_error("part 1");
				if (i == k - 1)
					throw std::bad_alloc();
			});
			ADD_FAILURE() << "nothing thrown";
		} catch (const std::length_error &e) {
			EXPECT_STREQ("part 1", e.what());
		} catch (...) {
			ADD_FAILURE() << "not part 1's";
		}
		EXPECT_EQ(k, ended.load());
	}
}

} // namespace
