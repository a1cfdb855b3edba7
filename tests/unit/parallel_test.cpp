// The job splitter: every job runs once, nested batches stay on their
// thread, and a failing job reaches the caller after the others ended.
#include "core/parallel.h"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using core::parallel::run;

TEST(Parallel, EveryJobRunsExactlyOnce) {
    for (const bool split : {false, true}) {
        for (const int count : {0, 1, 2, 7}) {
            SCOPED_TRACE(::testing::Message() << "split " << split << ", count " << count);
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            run(count, split, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
            for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
        }
    }
}

TEST(Parallel, ABatchInsideAJobStaysOnThatJobsThread) {
    std::mutex mutex;
    std::set<std::thread::id> outer_threads;
    std::atomic<int> inner_elsewhere{0};
    run(4, true, [&](int) {
        const std::thread::id here = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex);
            outer_threads.insert(here);
        }
        run(3, true, [&](int) {
            if (std::this_thread::get_id() != here) ++inner_elsewhere;
        });
    });
    EXPECT_LE(outer_threads.size(), 2u);
    EXPECT_EQ(inner_elsewhere.load(), 0);

    // Once the batch is over, the caller splits again.
    std::set<std::thread::id> later;
    run(2, true, [&](int) {
        std::lock_guard lock(mutex);
        later.insert(std::this_thread::get_id());
    });
    EXPECT_GE(later.size(), 1u);
}

TEST(Parallel, AFailingJobReachesTheCallerAfterTheOthersEnded) {
    // The jobs share the caller's state; none may still be running when the
    // caller goes on after the exception.
    for (int failing = 0; failing < 4; ++failing) {
        std::atomic<int> running{0};
        std::atomic<long> work{0};
        EXPECT_THROW(run(4, true,
                         [&](int i) {
                             if (i == failing) throw std::runtime_error("job failed");
                             ++running;
                             for (int k = 0; k < 200'000; ++k) work.fetch_add(1, std::memory_order_relaxed);
                             --running;
                         }),
                     std::runtime_error);
        EXPECT_EQ(running.load(), 0);
    }
}

}  // namespace
