/*
 * Keeps one process-wide pointer to the clock in use and implements the real and the virtual clock
 * behind it. The virtual one holds a single atomic time from which both its scales are read, so
 * they advance together.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform::clock {

double RealClock::monotonic() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::wall() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void RealClock::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

VirtualClock::VirtualClock(double wall_origin, double monotonic_origin)
    : wall_minus_monotonic_(wall_origin - monotonic_origin), now_(monotonic_origin) {}

double VirtualClock::monotonic() { return now_.load(); }

// With the default origins the offset is 1.7e9 - 1000; after sleep(5) monotonic gives 1005 and
// wall 1700000005.
double VirtualClock::wall() { return wall_minus_monotonic_ + now_.load(); }

void VirtualClock::sleep(double seconds) {
    // Written as a negation so that NaN is turned away too, along with zero and negative values.
    if (!(seconds > 0)) return;
    double t = now_.load();
    // A failed exchange reloads t, so the sum is redone on the newer time and no concurrent sleep
    // is lost.
    while (!now_.compare_exchange_weak(t, t + seconds)) {
    }
}

namespace {
// Never destroyed, so a thread still running while the process ends keeps a
// working clock; nullptr in `g_current` stands for it.
Clock& real_clock() {
    static Clock& real = *new RealClock;
    return real;
}
std::atomic<Clock*> g_current{nullptr};
}  // namespace

Clock& current() {
    Clock* installed = g_current.load(std::memory_order_acquire);
    return installed ? *installed : real_clock();
}

void install(Clock* clock) { g_current.store(clock, std::memory_order_release); }

ScopedVirtualClock::ScopedVirtualClock(double wall_origin) : clock_(wall_origin) { install(&clock_); }

// Puts back the real clock, not one installed earlier, so these scopes do not nest.
ScopedVirtualClock::~ScopedVirtualClock() { install(nullptr); }

}  // namespace platform::clock
