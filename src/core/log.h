// The program's single event log, part of the statistics module.
//
// `log` stamps a message with the local time and sends the line to standard
// output, the general log, the current session's log and every listener (the
// dashboard). Each file append opens and closes the file, so every line is
// with the system when `log` returns (a crash of the program loses none); it
// is not flushed to the disk line by line, so a power loss may cut or lose
// the latest lines, never earlier ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::stats {

using Listener = std::function<void(const std::string& line)>;

// Logs "[HH:MM:SS] message". Never fails its caller: a failing write, a
// missing console or a throwing listener is skipped.
void log(std::string_view message);

// Appends a listener that receives every stamped line, on the logging thread.
// An empty function is refused; the same plain function is kept only once.
// Listeners are kept for the life of the process.
void add_listener(Listener listener);

// Forgets every listener (tests only).
void _clear_listeners();

// The current session's own log file, which later lines also go to; none
// between sessions. Set by the session's start and end.
void set_session_log(std::optional<std::filesystem::path> path);

// `wall_seconds` (seconds since 1970) as local time in a strftime pattern.
std::string local_time_text(const char* pattern, double wall_seconds);

// Seconds since local midnight at `wall_seconds`, with its fraction.
double local_seconds_of_day(double wall_seconds);

}  // namespace core::stats
