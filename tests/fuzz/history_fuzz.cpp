// history.json damaged in any way (and the counters it shares with
// stats.json): the dashboard's readers must answer without a fault, and the
// next session's end must set a damaged file aside and start a list that
// reads back whole.
#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/history.h"
#include "core/stats.h"
#include "fuzz_support.h"

namespace {

using core::stats::COUNTER_FIELDS;
using core::stats::Counters;

core::stats::HistoryEntry new_session() {
    core::stats::HistoryEntry e;
    e.date = "01/02/2026 10:00";
    e.duration_min = 42.5;
    e.counters.attacks = 3;
    e.counters.loot_gold = 123456;
    e.counters.walls_upgraded = 1;
    return e;
}

// The counter reader over every member of any object in the text.
void read_counters(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        Counters counters;
        for (const auto& field : COUNTER_FIELDS) core::stats::_read_counter(value, counters, field);
        for (const auto& [key, member] : value.items()) read_counters(member);
    } else if (value.is_array()) {
        for (const auto& member : value) read_counters(member);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::fresh_start();
    const std::string_view text = fuzz_support::as_text(data, size);
    const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) read_counters(parsed);

    const auto path = config::as_path(config::cfg.HISTORY_FILE);
    fuzz_support::write_file(path, text);
    const auto entries = core::stats::load_history();
    FUZZ_CHECK(entries.size() <= (parsed.is_array() ? parsed.size() : 0));
    const auto best = core::stats::best_session();
    const auto totals = core::stats::history_totals();
    FUZZ_CHECK(totals.sessions <= static_cast<long long>(entries.size()));
    FUZZ_CHECK(best.has_value() == (totals.sessions > 0));

    // The next session's end: what could be read is kept, and the new
    // session comes last; a damaged file is set aside, not lost.
    core::stats::append_history(new_session());
    const auto after = core::stats::load_history();
    FUZZ_CHECK(!after.empty());
    FUZZ_CHECK(after.back().date == new_session().date);
    FUZZ_CHECK(after.back().counters.loot_gold == 123456);
    FUZZ_CHECK(after.size() <= std::min(entries.size() + 1, core::stats::HISTORY_LIMIT));
    if (parsed.is_discarded() || !parsed.is_array()) {
        // Set aside whole, under a name of its own.
        bool aside = false;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("history.json.damaged-", 0) == 0)
                aside = core::files::read_all(entry.path()) == std::string(text);
        }
        FUZZ_CHECK(aside);
    }
    return 0;
}
