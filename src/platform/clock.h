// Time for the whole program: a monotonic clock for durations, deadlines and
// cool-downs, the wall clock for stamps and file names, and sleep. Every pause
// of the program goes through here, so a virtual clock can stand in: under it
// a sleep advances simulated time at once and hours of play run in seconds.
#pragma once

#include <atomic>
#include <memory>

namespace platform::clock {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale with an arbitrary origin.
    virtual double monotonic() = 0;
    // Seconds since 1970 (UTC).
    virtual double wall() = 0;
    virtual void sleep(double seconds) = 0;
};

// The operating system's clocks; sleep blocks the calling thread.
class RealClock final : public Clock {
public:
    double monotonic() override;
    double wall() override;
    void sleep(double seconds) override;
};

// Simulated time: it moves only when someone sleeps or advances it. Safe to
// use from several threads; each sleep adds its own duration.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double wall_origin = 1.7e9, double monotonic_origin = 1000.0);
    double monotonic() override;
    double wall() override;
    void sleep(double seconds) override;
    void advance(double seconds) { sleep(seconds); }

private:
    double wall_minus_monotonic_;
    std::atomic<double> now_;
};

// The clock the program uses; the real one unless another was installed.
Clock& current();

// Installs `clock` as the program's clock (nullptr restores the real one).
// The caller keeps it alive while installed. Install before any thread uses it.
void install(Clock* clock);

// Shorthands for the installed clock.
inline double now() { return current().monotonic(); }
inline double wall_now() { return current().wall(); }
inline void sleep(double seconds) { current().sleep(seconds); }

// Installs a virtual clock for the life of a scope (tests, simulation).
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(double wall_origin = 1.7e9);
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& clock() { return clock_; }

private:
    VirtualClock clock_;
};

}  // namespace platform::clock
