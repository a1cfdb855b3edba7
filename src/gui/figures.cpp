/*
 * Turns the figures of core::stats into display texts and chart entries, keeping no state of its
 * own. Snapshot figures become texts in _cell_texts, while saved sessions go from _history through
 * _chart_sessions, which works out hourly rates and puts the session under way last. Both paths
 * hold an hourly rate back until RATE_AFTER_SECONDS, so the cell and the chart start showing one
 * at the same session length.
 */
#include "gui/figures.h"

#include <cmath>

#include <fmt/format.h>

namespace gui {

namespace stats = core::stats;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString short_number(double v) { return q(stats::short_number(v)); }

}  // namespace

// Fractions are cut off, not rounded, and zero, negative or NaN input gives 00:00:00. Example:
// 3725.9 becomes 3725, then 3725 / 3600 = 1, 3725 % 3600 / 60 = 2 and 3725 % 60 = 5, shown as
// 01:02:05.
QString _hms(double seconds) {
    const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    return q(fmt::format("{:02}:{:02}:{:02}", s / 3600, s % 3600 / 60, s % 60));
}

std::vector<std::pair<std::string, QString>> _cell_texts(const stats::Snapshot& snap) {
    return {
        {"session", _hms(snap.session_seconds)},
        {"skipped", QString::number(snap.counters.bases_skipped)},
        {"attacks", QString::number(snap.counters.attacks)},
        {"loot_per_atk", short_number(snap.loot_per_atk)},
        {"avg", q(fmt::format("{:.0f}s", snap.avg_attack_time))},
        {"gold", short_number(static_cast<double>(snap.counters.loot_gold))},
        {"elixir", short_number(static_cast<double>(snap.counters.loot_elixir))},
        {"dark", short_number(static_cast<double>(snap.counters.loot_dark))},
        {"loottotal", short_number(static_cast<double>(snap.loot_total))},
        {"lph", snap.session_seconds < RATE_AFTER_SECONDS ? QString(RATE_PLACEHOLDER)
                                                          : short_number(snap.loot_per_hour) + "/h"},
        {"walls", QString::number(snap.counters.walls_upgraded)},
        {"don", QString::number(snap.counters.donations)},
    };
}

QString _history_text() {
    const auto best = stats::best_session();
    // This return also guards each use of best below; the totals are not asked for without a
    // record.
    if (!best) return "Sem sessões salvas ainda — o histórico aparece aqui quando você Parar o bot.";
    const auto t = stats::history_totals();
    auto n = [](long long v) { return stats::short_number(static_cast<double>(v)); };
    return q(fmt::format("🏆 RECORDE ({}): {} atk · {} muros · ouro {} · elixir {} · {:.0f} min\n"
                         "Acumulado ({} sessões): {} atk · {} muros · ouro {} · elixir {} · {:.1f} h",
                         best->date, best->counters.attacks, best->counters.walls_upgraded,
                         n(best->counters.loot_gold), n(best->counters.loot_elixir), best->duration_min, t.sessions,
                         t.sums.attacks, t.sums.walls_upgraded, n(t.sums.loot_gold), n(t.sums.loot_elixir), t.hours));
}

namespace {

ChartSession chart_session(const stats::HistoryEntry& e, QString label) {
    ChartSession s;
    s.label = std::move(label);
    const double hours = e.duration_min / 60.0;
    // The division stays inside this check, so a session of zero length never divides by zero.
    // Example: 3,000,000 gold in 90 minutes is 3,000,000 / 1.5 = 2,000,000 an hour. Attacks and
    // walls are filled in whatever the length.
    if (e.duration_min * 60.0 >= RATE_AFTER_SECONDS) {
        s.gold_per_hour = static_cast<double>(e.counters.loot_gold) / hours;
        s.elixir_per_hour = static_cast<double>(e.counters.loot_elixir) / hours;
        s.dark_per_hour = static_cast<double>(e.counters.loot_dark) / hours;
    }
    s.attacks = e.counters.attacks;
    s.walls = e.counters.walls_upgraded;
    return s;
}

// "dd/mm/YYYY HH:MM" -> "dd/mm HH:MM"; any other text as it stands.
QString short_date(const std::string& date) {
    // The length is tested first, which keeps the fixed indexes in range. The second substr starts
    // at the space, so the separator comes along with the time.
    if (date.size() == 16 && date[2] == '/' && date[5] == '/' && date[10] == ' ')
        return q(date.substr(0, 5) + date.substr(10));
    return q(date);
}

}  // namespace

std::vector<ChartSession> _chart_sessions(const std::vector<stats::HistoryEntry>& history,
                                          const std::optional<stats::HistoryEntry>& running) {
    // An index into the whole history, so it is compared with real[k] below and not with k, which
    // counts real sessions only.
    const auto record = stats::best_session_index(history);
    std::vector<std::size_t> real;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (stats::is_real_session(history[i])) real.push_back(i);
    // The comparison keeps the unsigned subtraction from wrapping. With 25 real sessions first is
    // 5 and the entries 5 to 24 are kept.
    const std::size_t first = real.size() > CHART_SESSIONS ? real.size() - CHART_SESSIONS : 0;
    std::vector<ChartSession> out;
    for (std::size_t k = first; k < real.size(); ++k) {
        ChartSession s = chart_session(history[real[k]], short_date(history[real[k]].date));
        s.record = record == real[k];
        out.push_back(std::move(s));
    }
    // Added after the cut, so the result can hold CHART_SESSIONS + 1 entries; it is not marked as
    // the record.
    if (running && stats::is_real_session(*running)) out.push_back(chart_session(*running, "agora"));
    return out;
}

std::vector<stats::HistoryEntry> _history() { return stats::load_history(); }

stats::HistoryEntry _running_session() {
    const stats::Snapshot snap = stats::snapshot();
    // Minutes, as chart_session expects: 90 seconds become 1.5. The date stays empty because
    // _chart_sessions labels this session itself.
    return {"", snap.session_seconds / 60.0, snap.counters};
}

double _session_seconds() { return stats::session_seconds(); }

}  // namespace gui
