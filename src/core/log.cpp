#include "core/log.h"

#include <cmath>
#include <ctime>
#include <iostream>
#include <mutex>
#include <vector>

#include "config/config.h"
#include "core/clock.h"
#include "core/files.h"

namespace core::stats {

namespace {

// Allocated once and never freed: the worker thread may still log while the
// process is ending, after static objects have been destroyed.
struct LogState {
    std::mutex mutex;  // guards both members
    std::optional<std::filesystem::path> session_log;
    std::vector<Listener> listeners;
};

LogState& state() {
    static LogState& s = *new LogState;
    return s;
}

std::optional<std::filesystem::path> session_log_path() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    return s.session_log;
}

}  // namespace

namespace {

std::tm local_tm(double wall_seconds) {
    const auto t = static_cast<std::time_t>(std::floor(wall_seconds));
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

}  // namespace

double local_seconds_of_day(double wall_seconds) {
    const std::tm tm = local_tm(wall_seconds);
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + (wall_seconds - std::floor(wall_seconds));
}

std::string local_time_text(const char* pattern, double wall_seconds) {
    const std::tm tm = local_tm(wall_seconds);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, n);
}

void log(std::string_view message) {
    const std::string line =
        "[" + local_time_text("%H:%M:%S", core::clock::wall_now()) + "] " + std::string(message);
    try {
        std::cout << line << std::endl;
    } catch (...) {
    }
    std::string with_end = line;
    with_end += core::files::line_end;
    core::files::append(config::as_path(config::cfg.LOG_FILE), with_end);
    if (const auto session = session_log_path()) core::files::append(*session, with_end);

    std::vector<Listener> listeners;
    {
        LogState& s = state();
        std::lock_guard lock(s.mutex);
        listeners = s.listeners;
    }
    for (const Listener& listener : listeners) {
        try {
            listener(line);
        } catch (...) {
        }
    }
}

void add_listener(Listener listener) {
    if (!listener) return;
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    using Plain = void (*)(const std::string&);
    if (const Plain* fn = listener.target<Plain>()) {
        for (const Listener& known : s.listeners) {
            const Plain* other = known.target<Plain>();
            if (other && *other == *fn) return;
        }
    }
    s.listeners.push_back(std::move(listener));
}

void _clear_listeners() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.listeners.clear();
}

void set_session_log(std::optional<std::filesystem::path> path) {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.session_log = std::move(path);
}

}  // namespace core::stats
