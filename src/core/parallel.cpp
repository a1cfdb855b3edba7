#include "core/parallel.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <opencv2/core/utility.hpp>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace core::parallel {
namespace {

// Set while the program loads, before any thread of its own exists: the call
// is not safe beside running OpenCV work.
[[maybe_unused]] const bool opencv_pool_off = [] {
    cv::setNumThreads(1);
    return true;
}();

thread_local bool inside_job = false;

// Marks the current thread as running jobs until the scope ends.
class JobScope {
public:
    JobScope() : was_inside_(inside_job) { inside_job = true; }
    ~JobScope() { inside_job = was_inside_; }
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;

private:
    bool was_inside_;
};

// The one helper thread, started on first use and kept: a search splits
// several batches a frame, and a thread made for each of them cost more in
// the system (its stack mapped, touched and unmapped) than the jobs saved.
// One caller at a time has it; a batch posted while another caller holds it
// runs on its own thread.
class Helper {
public:
    // Hands `work` to the helper; false when another caller holds it.
    bool post(const std::function<void()>& work) {
        std::lock_guard lock(mutex_);
        if (held_ || !ours()) return false;
        held_ = true;
        job_ = &work;
        done_ = false;
        error_ = nullptr;
        wake_.notify_one();
        return true;
    }
    // Waits for the posted work to end, then lets the helper go; rethrows
    // what the work threw.
    void wait() {
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return done_; });
            error = std::exchange(error_, nullptr);
            held_ = false;
        }
        if (error) std::rethrow_exception(error);
    }

    // Never destroyed, its thread never joined: a search may still run while
    // the process ends.
    static Helper& instance() {
        static Helper& helper = *new Helper;
        return helper;
    }

private:
    Helper() {
#ifndef _WIN32
        pid_ = ::getpid();
#endif
        std::thread([this] { loop(); }).detach();
    }

    // A child made by fork() has no copy of the thread: it runs its batches alone.
    bool ours() const {
#ifndef _WIN32
        return ::getpid() == pid_;
#else
        return true;
#endif
    }

    void loop() {
        for (;;) {
            const std::function<void()>* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return job_ != nullptr; });
                job = std::exchange(job_, nullptr);
            }
            std::exception_ptr error;
            try {
                (*job)();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                error_ = error;
                done_ = true;
            }
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void()>* job_ = nullptr;
    bool held_ = false;
    bool done_ = false;
    std::exception_ptr error_;
#ifndef _WIN32
    pid_t pid_ = 0;
#endif
};

}  // namespace

void run(int count, bool split, const std::function<void(int)>& body) {
    if (!split || count < 2 || inside_job) {
        JobScope scope;
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<int> next{0};
    const std::function<void()> work = [&] {
        JobScope scope;
        for (int i = next++; i < count; i = next++) body(i);
    };
    Helper& helper = Helper::instance();
    if (!helper.post(work)) {
        work();
        return;
    }
    try {
        work();
    } catch (...) {
        // The helper still uses `next` and `body`: let it finish first.
        try {
            helper.wait();
        } catch (...) {
        }
        throw;
    }
    helper.wait();
}

}  // namespace core::parallel
