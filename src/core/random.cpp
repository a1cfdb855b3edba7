#include "core/random.h"

#include <algorithm>

namespace core::random {

namespace detail {

std::mt19937_64& engine() {
    static std::mt19937_64 e{std::random_device{}()};
    return e;
}

std::mutex& engine_mutex() {
    static std::mutex m;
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
