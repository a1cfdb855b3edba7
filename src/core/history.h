// history.json: one entry per real session (one that attacked or upgraded a
// wall), oldest first, at most HISTORY_LIMIT of them; and what the dashboard
// shows of it, the record session and the totals. Part of the statistics
// module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/stats.h"

namespace core::stats {

// One session in history.json.
struct HistoryEntry {
    std::string date;  // "dd/mm/YYYY HH:MM", local time of the session's start
    double duration_min = 0.0;
    // The counters at the session's end; the file keeps all but the attack
    // seconds, which read 0.
    Counters counters;
};

// The most entries history.json keeps.
inline constexpr std::size_t HISTORY_LIMIT = 300;

// Appends `entry` and keeps the last HISTORY_LIMIT entries. A damaged file is
// first set aside under a ".damaged-{stamp}" name, so the sessions it may
// still hold can be recovered by hand. A failure to write is ignored.
void append_history(const HistoryEntry& entry);

// The stored sessions, oldest first; empty when the file is missing or
// damaged (not JSON, not a list, or holding a number that does not fit its
// member). Entries that are not objects are skipped, missing members read 0.
std::vector<HistoryEntry> load_history();

// A real session attacked or upgraded a wall; the others are kept in the
// file but left out of the record, the totals and the chart.
bool is_real_session(const HistoryEntry& e);

// The real session with the most loot (dark elixir weighs 200), the earliest
// among equals; nothing when no session attacked or upgraded a wall.
std::optional<HistoryEntry> best_session();
// The same rule over `entries`: the record's index among them.
std::optional<std::size_t> best_session_index(const std::vector<HistoryEntry>& entries);

// Sums over the real sessions, each held at the largest value it can hold.
// The dashboard shows the sessions, the hours and the sums of attacks, walls,
// loot and donations; the attack seconds are not stored, so their sum is 0.
struct HistoryTotals {
    long long sessions = 0;
    Counters sums;
    double hours = 0.0;
};
HistoryTotals history_totals();

}  // namespace core::stats
