// Uniform random draws and shuffles for the whole program. Unseeded (from the
// operating system's entropy) unless `seed` is called, as the simulation does
// so that a run can be reproduced. Safe to call from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace core::random {

void seed(std::uint64_t value);

// A real in [low, high]; low when high <= low.
double uniform(double low, double high);

// An integer in [low, high], both included; low when high <= low.
long long uniform_int(long long low, long long high);

namespace detail {
std::mt19937_64& engine();
std::mutex& engine_mutex();
}  // namespace detail

template <class T>
void shuffle(std::vector<T>& items) {
    std::lock_guard lock(detail::engine_mutex());
    std::shuffle(items.begin(), items.end(), detail::engine());
}

}  // namespace core::random
