#include "core/stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "config/config.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/history.h"

namespace core::stats {

namespace {

using json = nlohmann::ordered_json;

// The keys of the snapshot's map, in its order.
constexpr auto SNAPSHOT_KEYS = std::to_array<std::string_view>({
    "session_min",   "session_seconds", "attacks",     "attacks_won", "win_rate",
    "avg_attack_time", "bases_skipped", "loot_gold",   "loot_elixir", "loot_dark",
    "loot_total",    "loot_per_hour",   "loot_per_atk", "donations",  "walls_upgraded",
});

// Module state. Allocated once and never freed: the worker thread may still
// record while the process is ending, after static objects have been destroyed.
struct State {
    std::mutex mutex;  // guards the counters: the light lock every reader takes
    Counters counters;

    std::atomic<bool> session_started{false};
    std::atomic<double> session_start_wall{0.0};
    std::atomic<double> session_origin{core::clock::now()};
};

State& state() {
    static State& s = *new State;
    return s;
}

// Applies `change` to the counters under the lock; returns them as they are
// afterwards.
template <class Change>
Counters change_counters(Change&& change) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    change(s.counters);
    return s.counters;
}

// Whole units with ties to the even digit, as every figure of the log shows.
std::string whole(double value) { return fmt::format("{:.0f}", value); }

long long sum_of_loot(const Counters& c) {
    return _saturating_add(_saturating_add(c.loot_gold, c.loot_elixir), c.loot_dark);
}

void append_history_entry() {
    const Counters c = counters();
    if (c.attacks == 0 && c.walls_upgraded == 0) return;
    HistoryEntry entry;
    entry.date = local_time_text("%d/%m/%Y %H:%M", state().session_start_wall.load());
    entry.duration_min = std::nearbyint(session_minutes() * 10.0) / 10.0;
    entry.counters = c;
    append_history(entry);
}

}  // namespace

// ---- Counter table ----------------------------------------------------------

const CounterField* _counter_field(std::string_view name) {
    const auto it = std::find_if(COUNTER_FIELDS.begin(), COUNTER_FIELDS.end(),
                                 [&](const CounterField& f) { return f.name == name; });
    return it == COUNTER_FIELDS.end() ? nullptr : &*it;
}

json _counter_json(const Counters& counters, const CounterField& field) {
    return std::visit([&](auto member) { return json(counters.*member); }, field.member);
}

bool _read_counter(const json& object, Counters& counters, const CounterField& field) {
    const auto it = object.find(field.name);
    const bool number = it != object.end() && it->is_number();
    if (std::holds_alternative<double Counters::*>(field.member)) {
        counters.*std::get<double Counters::*>(field.member) = number ? it->get<double>() : 0.0;
        return true;
    }
    long long value = 0;
    if (number) {
        constexpr auto kMax = std::numeric_limits<long long>::max();
        if (it->is_number_unsigned()) {
            const auto u = it->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(kMax)) return false;
            value = static_cast<long long>(u);
        } else if (it->is_number_integer()) {
            value = it->get<long long>();
        } else {
            // 2^63 is the first real past the range; NaN fails the test too.
            const double d = it->get<double>();
            if (!(std::fabs(d) < 9223372036854775808.0)) return false;
            value = static_cast<long long>(d);
        }
    }
    counters.*std::get<long long Counters::*>(field.member) = value;
    return true;
}

long long _saturating_add(long long a, long long b) {
    constexpr auto kMax = std::numeric_limits<long long>::max();
    constexpr auto kMin = std::numeric_limits<long long>::min();
    if (b > 0 && a > kMax - b) return kMax;
    if (b < 0 && a < kMin - b) return kMin;
    return a + b;
}

// ---- Session --------------------------------------------------------------

void start_session() {
    State& s = state();
    change_counters([](Counters& c) { c = Counters{}; });
    const double wall = core::clock::wall_now();
    s.session_start_wall.store(wall);
    s.session_started.store(true);
    s.session_origin.store(core::clock::now());

    std::optional<std::filesystem::path> session_log;
    const std::filesystem::path dir = config::as_path(config::cfg.SESSION_LOG_DIR);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && std::filesystem::is_directory(dir, ec)) {
        session_log = dir / ("sessao-" + local_time_text("%Y%m%d-%H%M%S", wall) + ".txt");
    }
    set_session_log(session_log);
    save();
    log("===== SESSÃO INICIADA " + local_time_text("%d/%m/%Y %H:%M:%S", wall) + " =====");
}

void end_session() {
    if (!state().session_started.load()) return;
    const Counters c = counters();
    log(fmt::format("===== SESSÃO ENCERRADA — {} atk | {} muros | {} loot | {} min =====", c.attacks,
                    c.walls_upgraded, short_number(static_cast<double>(sum_of_loot(c))), whole(session_minutes())));
    append_history_entry();
    set_session_log(std::nullopt);
}

// ---- Recording ------------------------------------------------------------

void record_attack(double duration_s, long long gold, long long elixir, long long dark, bool won) {
    const Counters c = change_counters([&](Counters& c) {
        c.attacks = _saturating_add(c.attacks, 1);
        c.attack_seconds_total += std::max(0.0, duration_s);
        if (won) c.attacks_won = _saturating_add(c.attacks_won, 1);
        c.loot_gold = _saturating_add(c.loot_gold, std::max(0LL, gold));
        c.loot_elixir = _saturating_add(c.loot_elixir, std::max(0LL, elixir));
        c.loot_dark = _saturating_add(c.loot_dark, std::max(0LL, dark));
    });
    save();

    std::string loot_part;
    if (gold != 0 || elixir != 0 || dark != 0) {
        loot_part = fmt::format(" | loot +{} ouro +{} elixir +{} negro", short_number(static_cast<double>(gold)),
                                short_number(static_cast<double>(elixir)), short_number(static_cast<double>(dark)));
    }
    log(fmt::format("[ATAQUE] #{} {}s{} | {}", c.attacks, whole(duration_s), loot_part,
                    won ? "VITÓRIA" : "encerrado"));
}

void record_skip(std::string_view reason) {
    const Counters c = change_counters([](Counters& c) { c.bases_skipped = _saturating_add(c.bases_skipped, 1); });
    save();
    log(fmt::format("[PULOU BASE] {} (puladas nesta sessão: {})", reason, c.bases_skipped));
}

void record_donation(long long n) {
    const Counters c = change_counters([n](Counters& c) { c.donations = _saturating_add(c.donations, n); });
    save();
    log(fmt::format("[DOAÇÃO] +{} tropa(s) (total {})", n, c.donations));
}

void record_wall(long long n) {
    const Counters c = change_counters([n](Counters& c) { c.walls_upgraded = _saturating_add(c.walls_upgraded, n); });
    save();
    log(fmt::format("[MURO] +{} upado(s) (total {})", n, c.walls_upgraded));
}

// ---- Reading --------------------------------------------------------------

Counters counters() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.counters;
}

double session_seconds() { return std::max(0.0, core::clock::now() - state().session_origin.load()); }

double session_minutes() { return session_seconds() / 60.0; }

Snapshot snapshot() {
    Snapshot s;
    s.counters = counters();
    const Counters& c = s.counters;
    const double attacks = static_cast<double>(c.attacks);
    s.session_seconds = session_seconds();
    s.session_min = s.session_seconds / 60.0;
    s.win_rate = c.attacks ? 100.0 * static_cast<double>(c.attacks_won) / attacks : 0.0;
    s.avg_attack_time = c.attacks ? c.attack_seconds_total / attacks : 0.0;
    s.loot_total = sum_of_loot(c);
    s.loot_per_atk = c.attacks ? static_cast<double>(s.loot_total) / attacks : 0.0;
    // Dark elixir left out; the floor keeps the first instants finite.
    const double hours = std::max(s.session_seconds / 3600.0, 1e-9);
    s.loot_per_hour = static_cast<double>(_saturating_add(c.loot_gold, c.loot_elixir)) / hours;
    return s;
}

double avg_attack_time() { return snapshot().avg_attack_time; }
double win_rate() { return snapshot().win_rate; }
long long loot_total() { return sum_of_loot(counters()); }
double loot_per_attack() { return snapshot().loot_per_atk; }
double loot_per_hour() { return snapshot().loot_per_hour; }

nlohmann::ordered_json to_json(const Snapshot& s) {
    json values = json::object();
    for (const CounterField& field : COUNTER_FIELDS) values[std::string(field.name)] = _counter_json(s.counters, field);
    values["session_min"] = s.session_min;
    values["session_seconds"] = s.session_seconds;
    values["win_rate"] = s.win_rate;
    values["avg_attack_time"] = s.avg_attack_time;
    values["loot_total"] = s.loot_total;
    values["loot_per_hour"] = s.loot_per_hour;
    values["loot_per_atk"] = s.loot_per_atk;
    json j = json::object();
    for (const std::string_view key : SNAPSHOT_KEYS) j[std::string(key)] = values[std::string(key)];
    return j;
}

std::string short_number(std::optional<double> value) {
    const double v = value.value_or(0.0);
    // Millions and above keep two decimals under the largest suffix the value
    // reaches; a value past the last suffix grows its digits under it.
    struct Suffix {
        double unit;
        const char* letter;
    };
    static constexpr Suffix LARGE[] = {{1e15, "Q"}, {1e12, "T"}, {1e9, "B"}, {1e6, "M"}};
    // std::nearbyint rounds in the default mode: to the nearest, ties to even.
    for (const Suffix& s : LARGE)
        if (std::fabs(v) >= s.unit)
            return fmt::format("{:.2f}{}", std::nearbyint(v / (s.unit / 100.0)) / 100.0, s.letter);
    if (std::fabs(v) >= 1'000.0) return fmt::format("{:.0f}k", std::nearbyint(v / 1'000.0));
    return fmt::format("{:.0f}", std::trunc(v) + 0.0);  // + 0.0 turns -0 into 0
}

// ---- File -------------------------------------------------------------------

void save() {
    const State& s = state();
    const Counters c = counters();
    json j = json::object();
    for (const CounterField& field : COUNTER_FIELDS) j[std::string(field.name)] = _counter_json(c, field);
    j["session_start"] = s.session_started.load() ? json(s.session_start_wall.load()) : json(nullptr);
    core::files::write_atomic(config::as_path(config::cfg.STATS_FILE), j.dump(2, ' ', true));
}

}  // namespace core::stats
