// The job splitter: every job runs once, nested batches stay on their
// thread, a batch posted while the helper serves another runs on its
// caller without waiting, and a failing job reaches the caller after the
// others ended.
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

namespace {

using core::parallel::run;

// A program that splits its work here runs OpenCV's own work on the calling
// thread: its pool is off from the start.
TEST(Parallel, OpenCvsOwnThreadPoolIsOffInAProgramThatSplitsItsWorkHere) { EXPECT_EQ(cv::getNumThreads(), 1); }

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

// Two jobs that each wait, for a bounded real time, until the other one has
// started: when the batch is split they meet on two threads at once; when it
// is not, the first job gives up waiting and the second runs after it on the
// same thread. Returns the threads the two jobs ran on.
std::set<std::thread::id> threads_of_a_meeting_pair(const std::function<void()>& inside = {}) {
    std::mutex mutex;
    std::condition_variable started;
    int arrived = 0;
    std::set<std::thread::id> threads;
    run(2, true, [&](int) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++arrived;
        started.notify_all();
        started.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; });
        lock.unlock();
        if (inside) inside();
    });
    return threads;
}

TEST(Parallel, ABatchIsSharedWithAHelperThread) {
    EXPECT_EQ(threads_of_a_meeting_pair().size(), 2u);
}

TEST(Parallel, ABatchInsideAJobStaysOnThatJobsThreadAndTheNextBatchSplitsAgain) {
    std::atomic<int> inner_elsewhere{0};
    const auto outer = threads_of_a_meeting_pair([&] {
        const std::thread::id here = std::this_thread::get_id();
        run(3, true, [&](int) {
            if (std::this_thread::get_id() != here) ++inner_elsewhere;
        });
    });
    EXPECT_EQ(outer.size(), 2u);
    EXPECT_EQ(inner_elsewhere.load(), 0);

    // Once the batch is over, the caller is no longer inside a job.
    EXPECT_EQ(threads_of_a_meeting_pair().size(), 2u);
}

TEST(Parallel, CallersOnSeveralThreadsAtOnceEachGetEveryJobRunOnceWithinTheirBatch) {
    // The helper serves one batch at a time; the others run on their
    // callers' threads. No job may be lost, run twice, or run once its
    // caller has gone on.
    constexpr int CALLERS = 4, BATCHES = 300, JOBS = 5;
    std::vector<std::vector<int>> runs(CALLERS, std::vector<int>(BATCHES * JOBS, 0));
    std::vector<std::atomic<bool>> in_batch(CALLERS);
    std::atomic<int> outside{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < CALLERS; ++t) {
        callers.emplace_back([&, t] {
            const auto caller = static_cast<std::size_t>(t);
            for (int b = 0; b < BATCHES; ++b) {
                in_batch[caller] = true;
                run(JOBS, true, [&, b](int i) {
                    if (!in_batch[caller]) ++outside;
                    ++runs[caller][static_cast<std::size_t>(b * JOBS + i)];
                    for (std::atomic<int> spin{0}; spin.load() < 500 * (i + 1); spin.fetch_add(1)) {
                    }
                });
                in_batch[caller] = false;
            }
        });
    }
    for (std::thread& c : callers) c.join();
    for (const auto& of_caller : runs)
        EXPECT_EQ(std::count(of_caller.begin(), of_caller.end(), 1), BATCHES * JOBS);
    EXPECT_EQ(outside.load(), 0);
}

TEST(Parallel, ABatchPostedWhileTheHelperServesAnotherRunsOnItsCallerAndEndsWithoutWaiting) {
    // The first batch's two jobs block until released, one of them on the
    // helper. A second caller's batch must not be handed to the busy helper:
    // it runs on its own thread and returns while the first still blocks
    // (a batch left posted would wait for the first, and then be run by the
    // helper after its caller had gone on).
    std::mutex mutex;
    std::condition_variable changed;
    int first_started = 0;
    bool release = false, second_ended = false;
    std::thread first([&] {
        run(2, true, [&](int) {
            std::unique_lock lock(mutex);
            ++first_started;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    });
    bool both_blocked = false;
    {
        std::unique_lock lock(mutex);
        both_blocked = changed.wait_for(lock, std::chrono::seconds(10), [&] { return first_started == 2; });
    }
    std::set<std::thread::id> second_threads;
    std::thread::id second_caller;
    std::thread second([&] {
        second_caller = std::this_thread::get_id();
        run(3, true, [&](int) {
            std::lock_guard lock(mutex);
            second_threads.insert(std::this_thread::get_id());
        });
        std::lock_guard lock(mutex);
        second_ended = true;
        changed.notify_all();
    });
    bool ended_while_blocked = false;
    {
        std::unique_lock lock(mutex);
        ended_while_blocked = changed.wait_for(lock, std::chrono::seconds(10), [&] { return second_ended; });
        release = true;
        changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_TRUE(both_blocked);
    EXPECT_TRUE(ended_while_blocked);
    EXPECT_EQ(second_threads, std::set<std::thread::id>{second_caller});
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
