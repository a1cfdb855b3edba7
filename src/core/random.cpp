#include "core/random.h"

#include <algorithm>

namespace core::random {

namespace detail {

// Both allocated once and never freed: the worker may still draw pauses and
// jitter while the process ends, after static objects have been destroyed.
std::mt19937_64& engine() {
    static std::mt19937_64& e = *new std::mt19937_64{std::random_device{}()};
    return e;
}

std::mutex& engine_mutex() {
    static std::mutex& m = *new std::mutex;
    return m;
}

}  // namespace detail

void seed(std::uint64_t value) {
    std::lock_guard lock(detail::engine_mutex());
    detail::engine().seed(value);
}

double uniform(double low, double high) {
    if (!(high > low)) return low;
    std::lock_guard lock(detail::engine_mutex());
    return std::uniform_real_distribution<double>(low, high)(detail::engine());
}

long long uniform_int(long long low, long long high) {
    if (high <= low) return low;
    std::lock_guard lock(detail::engine_mutex());
    return std::uniform_int_distribution<long long>(low, high)(detail::engine());
}

}  // namespace core::random
