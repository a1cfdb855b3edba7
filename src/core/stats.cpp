#include "core/stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>

#include <fmt/format.h>

#include "config/config.h"
#include "core/clock.h"
#include "core/files.h"

namespace core::stats {

namespace {

using json = nlohmann::ordered_json;

// Module state. Allocated once and never freed: the worker thread may still
// log while the process is ending, after static objects have been destroyed.
struct State {
    std::atomic<long long> attacks{0};
    std::atomic<long long> attacks_won{0};
    std::atomic<double> attack_seconds_total{0.0};
    std::atomic<long long> bases_skipped{0};
    std::atomic<long long> loot_gold{0};
    std::atomic<long long> loot_elixir{0};
    std::atomic<long long> loot_dark{0};
    std::atomic<long long> donations{0};
    std::atomic<long long> walls_upgraded{0};

    std::atomic<bool> session_started{false};
    std::atomic<double> session_start_wall{0.0};
    std::atomic<double> session_origin{core::clock::now()};

    std::mutex mutex;  // guards the two members below
    std::optional<std::filesystem::path> session_log;
    std::vector<Listener> listeners;
};

State& state() {
    static State& s = *new State;
    return s;
}

std::tm local_time(double wall_seconds) {
    const auto t = static_cast<std::time_t>(std::floor(wall_seconds));
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::string strftime_local(const char* pattern, double wall_seconds) {
    const std::tm tm = local_time(wall_seconds);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, n);
}

// Whole units with ties to the even digit, as every figure of the log shows.
std::string whole(double value) { return ::fmt::format("{:.0f}", value); }

std::optional<std::filesystem::path> session_log_path() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.session_log;
}

long long member_int(const json& entry, const char* name) {
    const auto it = entry.find(name);
    if (it == entry.end() || !it->is_number()) return 0;
    if (it->is_number_float()) {
        const double d = it->get<double>();
        return std::fabs(d) < 9.2e18 ? static_cast<long long>(d) : 0;  // also refuses NaN
    }
    return it->get<long long>();
}

double member_real(const json& entry, const char* name) {
    const auto it = entry.find(name);
    if (it == entry.end() || !it->is_number()) return 0.0;
    return it->get<double>();
}

// The stored list as it is on disk. `damaged` tells a file that exists but
// holds no readable list apart from a missing one.
json read_history_file(bool& damaged) {
    damaged = false;
    const std::filesystem::path path = config::cfg.HISTORY_FILE;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return json::array();
    const auto text = core::files::read_all(path);
    if (text) {
        json parsed = json::parse(*text, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_array()) return parsed;
    }
    damaged = true;
    return json::array();
}

// Moves a damaged history out of the way, so the sessions it may still hold
// can be recovered by hand instead of being overwritten.
void set_damaged_history_aside() {
    const std::filesystem::path path = config::cfg.HISTORY_FILE;
    const std::string stamp = strftime_local("%Y%m%d-%H%M%S", core::clock::wall_now());
    std::filesystem::path aside = path;
    aside += ".damaged-" + stamp;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
        aside = path;
        aside += ".damaged-" + stamp + "-" + std::to_string(n);
    }
    std::filesystem::rename(path, aside, ec);
}

HistoryEntry entry_from_json(const json& e) {
    HistoryEntry h;
    if (const auto it = e.find("date"); it != e.end() && it->is_string()) h.date = it->get<std::string>();
    h.duration_min = member_real(e, "duration_min");
    h.attacks = member_int(e, "attacks");
    h.attacks_won = member_int(e, "attacks_won");
    h.walls_upgraded = member_int(e, "walls_upgraded");
    h.loot_gold = member_int(e, "loot_gold");
    h.loot_elixir = member_int(e, "loot_elixir");
    h.loot_dark = member_int(e, "loot_dark");
    h.donations = member_int(e, "donations");
    h.bases_skipped = member_int(e, "bases_skipped");
    return h;
}

void append_history_entry() {
    State& s = state();
    const Counters c = counters();
    if (c.attacks == 0 && c.walls_upgraded == 0) return;

    json entry = json::object();
    entry["date"] = strftime_local("%d/%m/%Y %H:%M", s.session_start_wall.load());
    entry["duration_min"] = std::nearbyint(session_minutes() * 10.0) / 10.0;
    entry["attacks"] = c.attacks;
    entry["attacks_won"] = c.attacks_won;
    entry["walls_upgraded"] = c.walls_upgraded;
    entry["loot_gold"] = c.loot_gold;
    entry["loot_elixir"] = c.loot_elixir;
    entry["loot_dark"] = c.loot_dark;
    entry["donations"] = c.donations;
    entry["bases_skipped"] = c.bases_skipped;

    bool damaged = false;
    json list = read_history_file(damaged);
    if (damaged) set_damaged_history_aside();
    list.push_back(std::move(entry));
    if (list.size() > HISTORY_LIMIT) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - HISTORY_LIMIT));
    }
    core::files::write_atomic(config::cfg.HISTORY_FILE, list.dump(2));
}

bool is_real_session(const HistoryEntry& e) { return e.attacks > 0 || e.walls_upgraded > 0; }

}  // namespace

// ---- Log ------------------------------------------------------------------

void log(std::string_view message) {
    const std::string line =
        "[" + strftime_local("%H:%M:%S", core::clock::wall_now()) + "] " + std::string(message);
    try {
        std::cout << line << std::endl;
    } catch (...) {
    }
    std::string with_end = line;
    with_end += core::files::line_end;
    core::files::append(config::cfg.LOG_FILE, with_end);
    if (const auto session = session_log_path()) core::files::append(*session, with_end);

    std::vector<Listener> listeners;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        listeners = s.listeners;
    }
    for (const Listener& listener : listeners) {
        try {
            listener(line);
        } catch (...) {
        }
    }
}

void add_listener(Listener listener) {
    if (!listener) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    using Plain = void (*)(const std::string&);
    if (const Plain* fn = listener.target<Plain>()) {
        for (const Listener& known : s.listeners) {
            const Plain* other = known.target<Plain>();
            if (other && *other == *fn) return;
        }
    }
    s.listeners.push_back(std::move(listener));
}

void _clear_listeners() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.listeners.clear();
}

// ---- Session --------------------------------------------------------------

void start_session() {
    State& s = state();
    for (auto* counter : {&s.attacks, &s.attacks_won, &s.bases_skipped, &s.loot_gold, &s.loot_elixir,
                          &s.loot_dark, &s.donations, &s.walls_upgraded}) {
        counter->store(0);
    }
    s.attack_seconds_total.store(0.0);
    const double wall = core::clock::wall_now();
    s.session_start_wall.store(wall);
    s.session_started.store(true);
    s.session_origin.store(core::clock::now());

    std::optional<std::filesystem::path> session_log;
    const std::filesystem::path dir = config::cfg.SESSION_LOG_DIR;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && std::filesystem::is_directory(dir, ec)) {
        session_log = dir / ("sessao-" + strftime_local("%Y%m%d-%H%M%S", wall) + ".txt");
    }
    {
        std::lock_guard lock(s.mutex);
        s.session_log = session_log;
    }
    save();
    log("===== SESSÃO INICIADA " + strftime_local("%d/%m/%Y %H:%M:%S", wall) + " =====");
}

void end_session() {
    State& s = state();
    if (!s.session_started.load()) return;
    const Counters c = counters();
    log(::fmt::format("===== SESSÃO ENCERRADA — {} atk | {} muros | {} loot | {} min =====", c.attacks,
                      c.walls_upgraded, fmt(static_cast<double>(loot_total())), whole(session_minutes())));
    append_history_entry();
    std::lock_guard lock(s.mutex);
    s.session_log.reset();
}

// ---- Recording ------------------------------------------------------------

void record_attack(double duration_s, long long gold, long long elixir, long long dark, bool won) {
    State& s = state();
    const long long attacks = s.attacks.fetch_add(1) + 1;
    s.attack_seconds_total.fetch_add(std::max(0.0, duration_s));
    if (won) s.attacks_won.fetch_add(1);
    s.loot_gold.fetch_add(std::max(0LL, gold));
    s.loot_elixir.fetch_add(std::max(0LL, elixir));
    s.loot_dark.fetch_add(std::max(0LL, dark));
    save();

    std::string loot_part;
    if (gold != 0 || elixir != 0 || dark != 0) {
        loot_part = ::fmt::format(" | loot +{} ouro +{} elixir +{} negro", fmt(static_cast<double>(gold)),
                                  fmt(static_cast<double>(elixir)), fmt(static_cast<double>(dark)));
    }
    log(::fmt::format("[ATAQUE] #{} {}s{} | {}", attacks, whole(duration_s), loot_part,
                      won ? "VITÓRIA" : "encerrado"));
}

void record_skip(std::string_view reason) {
    const long long skipped = state().bases_skipped.fetch_add(1) + 1;
    save();
    log(::fmt::format("[PULOU BASE] {} (puladas nesta sessão: {})", reason, skipped));
}

void record_donation(long long n) {
    const long long total = state().donations.fetch_add(n) + n;
    save();
    log(::fmt::format("[DOAÇÃO] +{} tropa(s) (total {})", n, total));
}

void record_wall(long long n) {
    const long long total = state().walls_upgraded.fetch_add(n) + n;
    save();
    log(::fmt::format("[MURO] +{} upado(s) (total {})", n, total));
}

// ---- Reading --------------------------------------------------------------

Counters counters() {
    const State& s = state();
    Counters c;
    c.attacks = s.attacks.load();
    c.attacks_won = s.attacks_won.load();
    c.attack_seconds_total = s.attack_seconds_total.load();
    c.bases_skipped = s.bases_skipped.load();
    c.loot_gold = s.loot_gold.load();
    c.loot_elixir = s.loot_elixir.load();
    c.loot_dark = s.loot_dark.load();
    c.donations = s.donations.load();
    c.walls_upgraded = s.walls_upgraded.load();
    return c;
}

double session_seconds() { return std::max(0.0, core::clock::now() - state().session_origin.load()); }

double session_minutes() { return session_seconds() / 60.0; }

double avg_attack_time() {
    const Counters c = counters();
    return c.attacks ? c.attack_seconds_total / static_cast<double>(c.attacks) : 0.0;
}

double win_rate() {
    const Counters c = counters();
    return c.attacks ? 100.0 * static_cast<double>(c.attacks_won) / static_cast<double>(c.attacks) : 0.0;
}

long long loot_total() {
    const Counters c = counters();
    return c.loot_gold + c.loot_elixir + c.loot_dark;
}

double loot_per_attack() {
    const long long attacks = state().attacks.load();
    return attacks ? static_cast<double>(loot_total()) / static_cast<double>(attacks) : 0.0;
}

double loot_per_hour() {
    const Counters c = counters();
    const double hours = std::max(session_seconds() / 3600.0, 1e-9);
    return static_cast<double>(c.loot_gold + c.loot_elixir) / hours;
}

Snapshot snapshot() {
    const Counters c = counters();
    Snapshot s;
    s.session_seconds = session_seconds();
    s.session_min = s.session_seconds / 60.0;
    s.attacks = c.attacks;
    s.attacks_won = c.attacks_won;
    s.win_rate = win_rate();
    s.avg_attack_time = avg_attack_time();
    s.bases_skipped = c.bases_skipped;
    s.loot_gold = c.loot_gold;
    s.loot_elixir = c.loot_elixir;
    s.loot_dark = c.loot_dark;
    s.loot_total = c.loot_gold + c.loot_elixir + c.loot_dark;
    s.loot_per_hour = loot_per_hour();
    s.loot_per_atk = loot_per_attack();
    s.donations = c.donations;
    s.walls_upgraded = c.walls_upgraded;
    return s;
}

nlohmann::ordered_json to_json(const Snapshot& s) {
    json j = json::object();
    j["session_min"] = s.session_min;
    j["session_seconds"] = s.session_seconds;
    j["attacks"] = s.attacks;
    j["attacks_won"] = s.attacks_won;
    j["win_rate"] = s.win_rate;
    j["avg_attack_time"] = s.avg_attack_time;
    j["bases_skipped"] = s.bases_skipped;
    j["loot_gold"] = s.loot_gold;
    j["loot_elixir"] = s.loot_elixir;
    j["loot_dark"] = s.loot_dark;
    j["loot_total"] = s.loot_total;
    j["loot_per_hour"] = s.loot_per_hour;
    j["loot_per_atk"] = s.loot_per_atk;
    j["donations"] = s.donations;
    j["walls_upgraded"] = s.walls_upgraded;
    return j;
}

std::string fmt(std::optional<double> value) {
    const double v = value.value_or(0.0);
    // std::nearbyint rounds in the default mode: to the nearest, ties to even.
    if (std::fabs(v) >= 1'000'000.0) return ::fmt::format("{:.2f}M", std::nearbyint(v / 10'000.0) / 100.0);
    if (std::fabs(v) >= 1'000.0) return ::fmt::format("{:.0f}k", std::nearbyint(v / 1'000.0));
    return ::fmt::format("{:.0f}", std::trunc(v) + 0.0);  // + 0.0 turns -0 into 0
}

// ---- Files ----------------------------------------------------------------

void save() {
    const State& s = state();
    const Counters c = counters();
    json j = json::object();
    j["attacks"] = c.attacks;
    j["attacks_won"] = c.attacks_won;
    j["attack_seconds_total"] = c.attack_seconds_total;
    j["bases_skipped"] = c.bases_skipped;
    j["loot_gold"] = c.loot_gold;
    j["loot_elixir"] = c.loot_elixir;
    j["loot_dark"] = c.loot_dark;
    j["donations"] = c.donations;
    j["walls_upgraded"] = c.walls_upgraded;
    j["session_start"] = s.session_started.load() ? json(s.session_start_wall.load()) : json(nullptr);
    core::files::write_atomic(config::cfg.STATS_FILE, j.dump(2, ' ', true));
}

std::vector<HistoryEntry> load_history() {
    bool damaged = false;
    const json list = read_history_file(damaged);
    std::vector<HistoryEntry> entries;
    for (const json& e : list) {
        if (e.is_object()) entries.push_back(entry_from_json(e));
    }
    return entries;
}

std::optional<HistoryEntry> best_session() {
    std::optional<HistoryEntry> best;
    long long best_score = 0;
    for (const HistoryEntry& e : load_history()) {
        if (!is_real_session(e)) continue;
        const long long score = e.loot_gold + e.loot_elixir + 200 * e.loot_dark;
        if (!best || score > best_score) {
            best = e;
            best_score = score;
        }
    }
    return best;
}

HistoryTotals history_totals() {
    HistoryTotals t;
    for (const HistoryEntry& e : load_history()) {
        if (!is_real_session(e)) continue;
        ++t.sessions;
        t.attacks += e.attacks;
        t.walls_upgraded += e.walls_upgraded;
        t.loot_gold += e.loot_gold;
        t.loot_elixir += e.loot_elixir;
        t.loot_dark += e.loot_dark;
        t.donations += e.donations;
        t.hours += e.duration_min / 60.0;
    }
    return t;
}

}  // namespace core::stats
