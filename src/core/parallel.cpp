#include "core/parallel.h"

#include <atomic>
#include <future>

namespace core::parallel {
namespace {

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

}  // namespace

void run(int count, bool split, const std::function<void(int)>& body) {
    if (!split || count < 2 || inside_job) {
        JobScope scope;
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        JobScope scope;
        for (int i = next++; i < count; i = next++) body(i);
    };
    std::future<void> helper = std::async(std::launch::async, work);
    try {
        work();
    } catch (...) {
        // The helper still uses `next` and `body`: let it finish first.
        helper.wait();
        throw;
    }
    helper.get();
}

}  // namespace core::parallel
