// The program's single event log and its scoreboard.
//
// `log` stamps a message with the local time and sends the line to standard
// output, the general log, the current session's log and every listener (the
// dashboard). A session is one run of the bot's worker: `start_session` zeroes
// the counters and opens a session log, `end_session` writes its summary and
// its entry in the history. The `record_*` operations count what the tasks
// did; each rewrites stats.json and logs a line.
//
// The counters are written by the worker and read from any thread: each value
// is atomic, so a reader never sees a torn value (a snapshot taken during a
// record may mix values from before and after it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace core::stats {

// ---- Log ------------------------------------------------------------------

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

// ---- Session --------------------------------------------------------------

void start_session();
void end_session();

// ---- Recording (worker thread) --------------------------------------------

void record_attack(double duration_s, long long gold = 0, long long elixir = 0,
                   long long dark = 0, bool won = false);
void record_skip(std::string_view reason = "");
void record_donation(long long n = 1);
void record_wall(long long n = 1);

// ---- Reading --------------------------------------------------------------

// The nine counters as they stand.
struct Counters {
    long long attacks = 0;
    long long attacks_won = 0;
    double attack_seconds_total = 0.0;
    long long bases_skipped = 0;
    long long loot_gold = 0;
    long long loot_elixir = 0;
    long long loot_dark = 0;
    long long donations = 0;
    long long walls_upgraded = 0;
};
Counters counters();

double session_seconds();
double session_minutes();
double avg_attack_time();
double win_rate();
long long loot_total();
double loot_per_attack();
double loot_per_hour();

// The live figures the runner sends with every status and the dashboard shows.
struct Snapshot {
    double session_min = 0.0;
    double session_seconds = 0.0;
    long long attacks = 0;
    long long attacks_won = 0;
    double win_rate = 0.0;
    double avg_attack_time = 0.0;
    long long bases_skipped = 0;
    long long loot_gold = 0;
    long long loot_elixir = 0;
    long long loot_dark = 0;
    long long loot_total = 0;
    double loot_per_hour = 0.0;
    double loot_per_atk = 0.0;
    long long donations = 0;
    long long walls_upgraded = 0;
};
Snapshot snapshot();

// The snapshot as a map of its 15 named values, in the order above.
nlohmann::ordered_json to_json(const Snapshot& snap);

// The short number format of every loot figure: "1.23M", "45k", "999".
// Rounding to the shown digit goes to the nearest, ties to the even digit;
// nothing counts as 0.
std::string fmt(std::optional<double> value);

// ---- Files ----------------------------------------------------------------

// Rewrites stats.json with the counters and the session start. A failure to
// write is ignored.
void save();

// One session in history.json.
struct HistoryEntry {
    std::string date;  // "dd/mm/YYYY HH:MM", local time of the session's start
    double duration_min = 0.0;
    long long attacks = 0;
    long long attacks_won = 0;
    long long walls_upgraded = 0;
    long long loot_gold = 0;
    long long loot_elixir = 0;
    long long loot_dark = 0;
    long long donations = 0;
    long long bases_skipped = 0;
};

// The stored sessions, oldest first; empty when the file is missing or
// damaged. Entries that are not objects are skipped, missing members read 0.
std::vector<HistoryEntry> load_history();

// The real session with the most loot (dark elixir weighs 200), the earliest
// among equals; nothing when no session attacked or upgraded a wall.
std::optional<HistoryEntry> best_session();

struct HistoryTotals {
    long long sessions = 0;
    long long attacks = 0;
    long long walls_upgraded = 0;
    long long loot_gold = 0;
    long long loot_elixir = 0;
    long long loot_dark = 0;
    long long donations = 0;
    double hours = 0.0;
};
HistoryTotals history_totals();

// The most entries history.json keeps.
inline constexpr std::size_t HISTORY_LIMIT = 300;

}  // namespace core::stats
