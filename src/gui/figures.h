// What the dashboard shows of the statistics and the history, as texts. The
// only place the dashboard reads the statistics module.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

#include "core/history.h"
#include "core/stats.h"

namespace gui {

// "HH:MM:SS", hours with at least two digits (100 hours: "100:00:00").
QString _hms(double seconds);

// A rate over the session's time says nothing in its first seconds (a single
// attack's loot over two seconds reads as billions an hour): before this many
// seconds the rate's cell shows RATE_PLACEHOLDER.
inline constexpr double RATE_AFTER_SECONDS = 60.0;
inline constexpr const char* RATE_PLACEHOLDER = "—";

// The statistics cells filled from a snapshot, by cell key, in the order of
// the cards (the "cycle" cell comes from the status itself).
std::vector<std::pair<std::string, QString>> _cell_texts(const core::stats::Snapshot& snap);

// The record and history label.
QString _history_text();

// One session of the loot chart: loot per hour (0 until the session has
// lasted RATE_AFTER_SECONDS), attacks and walls.
struct ChartSession {
    QString label;  // "dd/mm HH:MM" of its start, "agora" for the running one
    double gold_per_hour = 0.0;
    double elixir_per_hour = 0.0;
    double dark_per_hour = 0.0;
    long long attacks = 0;
    long long walls = 0;
    bool record = false;  // the record session of the history
};

// The chart's sessions: the last CHART_SESSIONS real sessions of `history`,
// oldest first, then `running` (the session under way, when it is real).
inline constexpr std::size_t CHART_SESSIONS = 20;
std::vector<ChartSession> _chart_sessions(const std::vector<core::stats::HistoryEntry>& history,
                                          const std::optional<core::stats::HistoryEntry>& running);
// history.json's sessions, and the session under way as one of them.
std::vector<core::stats::HistoryEntry> _history();
core::stats::HistoryEntry _running_session();

// The running session's length in seconds.
double _session_seconds();

}  // namespace gui
