#include "core/history.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <string_view>

#include "config/config.h"
#include "core/clock.h"
#include "core/files.h"

namespace core::stats {

namespace {

using json = nlohmann::ordered_json;

// The counters an entry stores, in the file's order, after `date` and
// `duration_min`.
constexpr std::array<std::string_view, 8> STORED_COUNTERS = {
    "attacks", "attacks_won", "walls_upgraded", "loot_gold", "loot_elixir", "loot_dark", "donations", "bases_skipped",
};

const CounterField& stored(std::string_view name) { return *_counter_field(name); }

// One stored entry, or nothing when a number in it does not fit its member.
std::optional<HistoryEntry> entry_from_json(const json& e) {
    HistoryEntry h;
    if (const auto it = e.find("date"); it != e.end() && it->is_string()) h.date = it->get<std::string>();
    if (const auto it = e.find("duration_min"); it != e.end() && it->is_number()) h.duration_min = it->get<double>();
    for (const std::string_view name : STORED_COUNTERS) {
        if (!_read_counter(e, h.counters, stored(name))) return std::nullopt;
    }
    return h;
}

json entry_to_json(const HistoryEntry& h) {
    json e = json::object();
    e["date"] = h.date;
    e["duration_min"] = h.duration_min;
    for (const std::string_view name : STORED_COUNTERS) e[std::string(name)] = _counter_json(h.counters, stored(name));
    return e;
}

// The stored list as it is on disk, every entry that is an object checked.
// `damaged` tells a file that exists but holds no readable list apart from a
// missing one.
json read_history_file(bool& damaged) {
    damaged = false;
    const std::filesystem::path path = config::as_path(config::cfg.HISTORY_FILE);
    const auto text = core::files::read_all(path);
    if (!text && !core::files::exists(path)) return json::array();
    damaged = true;
    if (!text) return json::array();
    json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return json::array();
    for (const json& e : parsed) {
        if (e.is_object() && !entry_from_json(e)) return json::array();
    }
    damaged = false;
    return parsed;
}

void set_damaged_history_aside() {
    const std::string stamp = local_time_text("%Y%m%d-%H%M%S", core::clock::wall_now());
    core::files::move_aside(config::as_path(config::cfg.HISTORY_FILE), ".damaged-" + stamp);
}

// Gold and elixir at face value, dark elixir 200 times, held at the largest
// value a long long holds.
long long loot_score(const Counters& c) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    const long long dark = c.loot_dark > kMax / 200 ? kMax : c.loot_dark * 200;
    return _saturating_add(_saturating_add(c.loot_gold, c.loot_elixir), dark);
}

}  // namespace

void append_history(const HistoryEntry& entry) {
    bool damaged = false;
    json list = read_history_file(damaged);
    if (damaged) set_damaged_history_aside();
    list.push_back(entry_to_json(entry));
    if (list.size() > HISTORY_LIMIT) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - HISTORY_LIMIT));
    }
    core::files::write_atomic(config::as_path(config::cfg.HISTORY_FILE), list.dump(2));
}

std::vector<HistoryEntry> load_history() {
    bool damaged = false;
    std::vector<HistoryEntry> entries;
    for (const json& e : read_history_file(damaged)) {
        if (e.is_object()) entries.push_back(*entry_from_json(e));
    }
    return entries;
}

bool is_real_session(const HistoryEntry& e) { return e.counters.attacks > 0 || e.counters.walls_upgraded > 0; }

std::optional<std::size_t> best_session_index(const std::vector<HistoryEntry>& entries) {
    std::optional<std::size_t> best;
    long long best_score = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!is_real_session(entries[i])) continue;
        const long long score = loot_score(entries[i].counters);
        if (!best || score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

std::optional<HistoryEntry> best_session() {
    const std::vector<HistoryEntry> entries = load_history();
    const auto best = best_session_index(entries);
    if (!best) return std::nullopt;
    return entries[*best];
}

HistoryTotals history_totals() {
    HistoryTotals t;
    for (const HistoryEntry& e : load_history()) {
        if (!is_real_session(e)) continue;
        ++t.sessions;
        for (const std::string_view name : STORED_COUNTERS) {
            const auto member = std::get<long long Counters::*>(stored(name).member);
            t.sums.*member = _saturating_add(t.sums.*member, e.counters.*member);
        }
        t.hours += e.duration_min / 60.0;
    }
    return t;
}

}  // namespace core::stats
