// The program's scoreboard: the session counters and stats.json.
//
// A session is one run of the bot's worker: `start_session` zeroes the
// counters and opens a session log, `end_session` writes its summary and its
// entry in the history (core/history.h). The `record_*` operations count what
// the tasks did; each rewrites stats.json and logs a line. The event log
// itself is core/log.h, included here for the callers that log and record.
//
// The counters are written by the worker and read from any thread under a
// light lock, so a reader never sees a torn value (a snapshot taken during a
// record may mix values from before and after it).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/log.h"

namespace core::stats {

// ---- Session --------------------------------------------------------------

void start_session();
void end_session();

// ---- Recording (worker thread) --------------------------------------------

// Each amount below 0 counts as 0; the counters stop at the largest value
// they hold instead of wrapping.
void record_attack(double duration_s, long long gold = 0, long long elixir = 0,
                   long long dark = 0, bool won = false);
void record_skip(std::string_view reason = "");
void record_donation(long long n = 1);
void record_wall(long long n = 1);

// ---- Counters ---------------------------------------------------------------

// The counters as they stand.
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

// A counter: its name in the files and the snapshot, and its member.
struct CounterField {
    std::string_view name;
    std::variant<long long Counters::*, double Counters::*> member;
};

#define KELVARO_COUNTER(name) CounterField{#name, &Counters::name}

// Every counter in the order stats.json stores them. The files and the
// snapshot read and write the counters through this table only.
inline constexpr std::array COUNTER_FIELDS{
    KELVARO_COUNTER(attacks),       KELVARO_COUNTER(attacks_won), KELVARO_COUNTER(attack_seconds_total),
    KELVARO_COUNTER(bases_skipped), KELVARO_COUNTER(loot_gold),   KELVARO_COUNTER(loot_elixir),
    KELVARO_COUNTER(loot_dark),     KELVARO_COUNTER(donations),   KELVARO_COUNTER(walls_upgraded),
};

#undef KELVARO_COUNTER

// The table's row for `name`; nothing for a name that is no counter.
const CounterField* _counter_field(std::string_view name);

// The counter as a JSON number.
nlohmann::ordered_json _counter_json(const Counters& counters, const CounterField& field);

// Sets the counter from member `field.name` of `object`: a missing member or
// one that is not a number sets 0; a whole-number counter takes a real
// number cut toward zero. Returns false, changing nothing, for a number that
// does not fit the counter's type.
bool _read_counter(const nlohmann::ordered_json& object, Counters& counters, const CounterField& field);

// a + b, held at the limits of long long instead of overflowing.
long long _saturating_add(long long a, long long b);

// ---- Metrics ----------------------------------------------------------------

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
    Counters counters;
    double win_rate = 0.0;
    double avg_attack_time = 0.0;
    long long loot_total = 0;
    double loot_per_hour = 0.0;
    double loot_per_atk = 0.0;
};
Snapshot snapshot();

// The snapshot as a map of named values: the two session times, every
// counter but the attack seconds, and the derived figures.
nlohmann::ordered_json to_json(const Snapshot& snap);

// The short number format of every loot figure: "45k", "999", and from a
// million on two decimals under M, B (10^9), T (10^12) or Q (10^15):
// "1.23M", "4.56B".
// Rounding to the shown digit goes to the nearest, ties to the even digit;
// nothing counts as 0.
std::string short_number(std::optional<double> value);

// ---- File -------------------------------------------------------------------

// Rewrites stats.json with the counters and the session start. A failure to
// write is ignored.
void save();

}  // namespace core::stats
