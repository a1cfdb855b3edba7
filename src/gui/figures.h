// What the dashboard shows of the statistics and the history, as texts. The
// only place the dashboard reads the statistics module.
#pragma once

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

// The running session's length in seconds.
double _session_seconds();

}  // namespace gui
