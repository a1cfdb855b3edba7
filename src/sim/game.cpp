#include "sim/game.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "core/clock.h"
#include "sim/layout.h"

namespace sim {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double SCOUT_SECONDS = 30;
constexpr double BATTLE_SECONDS = 180;
constexpr double BATTLE_STEP = 0.25;     // integration step of the fight
constexpr double LIST_EASE = 0.12;       // builder list: time constant of its glide after a notch
constexpr double ZOOM_NOTCH = 0.95;      // one wheel notch out
// The village zooms out only as far as its drawing reaches beyond the screen.
constexpr double VILLAGE_ZOOM_MIN = 0.93;
constexpr int MAX_REQUESTS = 6;
constexpr int WALL_COUNT = 60;
constexpr long long BUILDING_COST = 500'000;

// The bar: castle, up to three troop types, four heroes, two spells.
constexpr int CASTLE_SLOT = 0;
constexpr int FIRST_TROOP_SLOT = 1;
constexpr int FIRST_HERO_SLOT = 4;
constexpr int FIRST_SPELL_SLOT = 8;

const char* const BUILDER_ITEMS[] = {"Archer Tower", "Cannon",      "Gold Mine",    "Elixir Collector",
                                     "Mortar",       "Air Defense", "Wizard Tower", "Barracks",
                                     "Laboratory",   "Army Camp",   "Hidden Tesla"};

const std::vector<cv::Size> RESIZE_SIZES = {{1024, 576}, {1280, 720}, {1299, 731}, {1366, 768},
                                            {1600, 900}, {1920, 1080}};

cv::Point unpack_point(platform::LParam l) {
    const auto v = static_cast<std::uint32_t>(l);
    return {static_cast<std::int16_t>(v & 0xFFFF), static_cast<std::int16_t>((v >> 16) & 0xFFFF)};
}


}  // namespace

const char* screen_name(Screen s) {
    switch (s) {
        case Screen::loading: return "loading";
        case Screen::village: return "village";
        case Screen::attack_menu: return "attack menu";
        case Screen::army: return "army";
        case Screen::clouds: return "clouds";
        case Screen::scouting: return "scouting";
        case Screen::battle: return "battle";
        case Screen::result: return "result";
        case Screen::clan: return "clan panel";
        case Screen::builder_menu: return "builder menu";
        case Screen::wall_menu: return "wall menu";
        case Screen::building_menu: return "building menu";
        case Screen::upgrade_dialog: return "upgrade dialog";
        case Screen::gold_pass: return "gold pass";
        case Screen::shop_offers: return "shop offers";
        case Screen::gem_offer: return "gem offer";
    }
    return "?";
}

const char* base_fate_name(BaseFate f) {
    switch (f) {
        case BaseFate::offered: return "offered";
        case BaseFate::skipped: return "skipped";
        case BaseFate::attacked: return "attacked";
        case BaseFate::left: return "left";
        case BaseFate::timed_out: return "timed out";
        case BaseFate::lost: return "lost";
    }
    return "?";
}

const char* battle_end_name(BattleEnd e) {
    switch (e) {
        case BattleEnd::ongoing: return "ongoing";
        case BattleEnd::by_itself: return "by itself";
        case BattleEnd::surrendered: return "surrendered";
        case BattleEnd::cut_short: return "cut short";
    }
    return "?";
}

// --- setup -----------------------------------------------------------------

Game::Game(GameOptions options) : options_(std::move(options)), rng_(options_.seed) {
    const double now = core::clock::now();
    last_ = now;
    window_.size = options_.size;
    state_.noise = options_.noise;
    state_.animate = options_.noise;

    auto& v = state_.village;
    v.resources = {2'500'000, 2'500'000, 60'000};
    v.capacity = {8'000'000, 8'000'000, 200'000};
    v.gems = 500;
    v.town_hall = 10;
    v.wall_cap = 11;
    // One wall in ten already stands at the highest level the Town Hall allows.
    for (int i = 0; i < WALL_COUNT; ++i)
        v.walls.push_back({_chance(0.1) ? v.wall_cap : _uniform_int(6, 9), _chance(0.1)});
    wall_row_index_ = _uniform_int(0, static_cast<int>(std::size(BUILDER_ITEMS)));
    if (options_.wall_row_at >= 0)
        wall_row_index_ = std::min(options_.wall_row_at, static_cast<int>(std::size(BUILDER_ITEMS)));
    _refresh_builder_list();

    state_.running = true;
    state_.screen = Screen::loading;
    state_.screen_since = now;
    state_.loading_until = now + _uniform(4, 8);
    state_.army_ready_at = now;
    _schedule_faults(now);
    next_request_ = now + _exp(options_.requests_per_hour);
}

void Game::set_renderer(Renderer renderer) {
    std::lock_guard lock(mutex_);
    renderer_ = std::move(renderer);
}

double Game::_exp(double per_hour) {
    if (per_hour <= 0) return INF;
    return std::exponential_distribution<double>(per_hour / 3600.0)(rng_);
}
double Game::_uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
int Game::_uniform_int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(rng_); }
bool Game::_chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

void Game::_schedule_faults(double now) {
    const Faults& f = options_.faults;
    next_popup_ = now + _exp(f.popups_per_hour);
    next_disconnect_ = now + _exp(f.disconnects_per_hour);
    next_exit_ = now + _exp(f.exit_dialogs_per_hour);
    next_minimise_ = now + _exp(f.minimise_per_hour);
    next_resize_ = now + _exp(f.resize_per_hour);
    next_crash_ = now + _exp(f.crashes_per_hour);
}

// --- outside view ------------------------------------------------------------

cv::Mat Game::capture() {
    GameState copy;
    Renderer renderer;
    cv::Size size;
    {
        std::lock_guard lock(mutex_);
        _advance(core::clock::now());
        if (!state_.running) return {};
        size = window_.size;
        if (_chance(options_.faults.black_capture)) {
            ++counts_.black_captures;
            return cv::Mat(size, CV_8UC3, cv::Scalar::all(0));
        }
        state_.frame_seed = rng_();
        copy = state_;
        renderer = renderer_;
    }
    if (!renderer) return cv::Mat(size, CV_8UC3, cv::Scalar::all(128));
    return renderer(copy, size);
}

WindowState Game::window() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    return window_;
}

GameState Game::snapshot() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    return state_;
}

Counts Game::counts() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    return counts_;
}

void Game::settle() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
}

void Game::mutate(const std::function<void(GameState&)>& change) {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    change(state_);
    _refresh_builder_list();
}

void Game::after_click(ClickHook hook) {
    std::lock_guard lock(mutex_);
    click_hook_ = std::move(hook);
}

// --- game control ------------------------------------------------------------

bool Game::close_message() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    if (!state_.running) return true;
    if (_chance(options_.faults.ignore_close)) {
        ++counts_.closes_ignored;
        return false;
    }
    ++counts_.closes;
    _lose_battle();
    state_.running = false;
    window_.exists = false;
    return true;
}

void Game::kill() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    if (!state_.running) return;
    ++counts_.closes;
    _lose_battle();
    state_.running = false;
    window_.exists = false;
}

void Game::launch() {
    std::lock_guard lock(mutex_);
    const double now = core::clock::now();
    _advance(now);
    if (state_.running) return;
    ++counts_.launches;
    state_.running = true;
    state_.overlays.clear();
    window_.exists = true;
    window_.minimised = false;
    ++window_.generation;
    _enter(Screen::loading, now);
    state_.loading_until = now + _uniform(10, 25);
}

void Game::restore() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    window_.minimised = false;
}

// --- time ----------------------------------------------------------------------

void Game::_enter(Screen s, double now) {
    state_.screen = s;
    state_.screen_since = now;
}

void Game::_advance(double now) {
    if (now <= last_) return;
    double t = last_;
    int stalled = 0;
    while (t < now) {
        // The next moment something happens by itself, or the fight's next step.
        double next = now;
        if (state_.running) {
            if (state_.screen == Screen::loading) next = std::min(next, state_.loading_until);
            if (state_.screen == Screen::clouds) next = std::min(next, state_.clouds_until);
            if (state_.screen == Screen::scouting) next = std::min(next, state_.battle.ends_at);
            if (state_.screen == Screen::battle) next = std::min(next, t + BATTLE_STEP);
            next = std::min({next, next_popup_, next_disconnect_, next_exit_, next_minimise_, next_resize_,
                             next_crash_, next_request_});
        }
        if (next <= t && ++stalled > 4) next = now;  // nothing left to settle at this instant
        next = std::max(next, t);
        if (next > t) stalled = 0;
        _step(t, next);
        t = next;
    }
    last_ = now;
    if (state_.screen == Screen::builder_menu) state_.builder.scroll = _builder_position(now);
    state_.now = now;
    state_.pulse = state_.animate ? 0.5 + 0.5 * std::sin(now * 2 * std::numbers::pi / 1.6) : 0.0;
    if (state_.animate) {
        state_.village.pan_x = 0.004 * std::sin(now * 0.7);
        state_.village.pan_y = 0.003 * std::cos(now * 0.5);
    }
}

void Game::_step(double from, double to) {
    const double dt = to - from;
    if (state_.running)
        counts_.seconds_on[static_cast<size_t>(state_.screen)] += dt;
    else
        counts_.seconds_not_running += dt;
    if (!state_.running) return;
    // While the Reload message shows, the game stands still behind it.
    const bool frozen =
        std::find(state_.overlays.begin(), state_.overlays.end(), Overlay::disconnected) != state_.overlays.end();
    if (frozen) {
        _fault_tick(to);
        return;
    }

    auto& b = state_.battle;
    if (state_.screen == Screen::battle && dt > 0) {
        double rate = 0;
        int alive = 0;
        for (const Unit& u : b.units)
            if (u.dies > from) {
                ++alive;
                const bool hero = b.bar[static_cast<size_t>(u.slot)].kind == BarSlot::Kind::hero;
                // A hero's ability doubles what it destroys.
                const bool boosted = hero && b.bar[static_cast<size_t>(u.slot)].ability_used;
                rate += hero ? (boosted ? 0.5 : 0.25) : 0.05;
            }
        b.destruction = std::min(100.0, b.destruction + std::min(rate, 3.0) * dt);
        b.stars = (b.destruction >= 50) + (b.destruction >= 70) + (b.destruction >= 100);
        bool reserves = false;
        for (const BarSlot& s : b.bar)
            if (s.count > 0 && s.kind != BarSlot::Kind::spell) reserves = true;
        const bool everyone_down = std::none_of(b.units.begin(), b.units.end(),
                                                [&](const Unit& u) { return u.dies > to; });
        if (b.destruction >= 100 || to >= b.ends_at || (everyone_down && !reserves)) {
            std::erase(state_.overlays, Overlay::surrender_confirm);
            _end_battle(to);
        }
    }
    if (state_.screen == Screen::loading && to >= state_.loading_until) {
        _open_village(to, true);
    }
    if (state_.screen == Screen::clouds && to >= state_.clouds_until) {
        _new_base(to);
    }
    if (state_.screen == Screen::scouting && to >= b.ends_at) {
        _base_fate(BaseFate::timed_out);
        _end_battle(to);  // nothing released: the battle ends with nothing won
    }
    _fault_tick(to);
}

void Game::_fault_tick(double now) {
    const Faults& f = options_.faults;
    const bool bare_village = state_.screen == Screen::village && state_.overlays.empty();
    auto has = [&](Overlay o) { return std::find(state_.overlays.begin(), state_.overlays.end(), o) != state_.overlays.end(); };

    if (now >= next_popup_) {
        next_popup_ = now + _exp(f.popups_per_hour);
        if (bare_village) {
            static constexpr Overlay kinds[] = {Overlay::advert, Overlay::rating, Overlay::dialog};
            state_.overlays.push_back(kinds[_uniform_int(0, 2)]);
            ++counts_.popups_shown;
        }
    }
    if (now >= next_exit_) {
        next_exit_ = now + _exp(f.exit_dialogs_per_hour);
        if (state_.screen == Screen::village && state_.overlays.empty()) {
            state_.overlays.push_back(Overlay::exit_dialog);
            ++counts_.unasked_exit_dialogs;
            ++counts_.exit_dialogs_opened;
        }
    }
    if (now >= next_disconnect_) {
        next_disconnect_ = now + _exp(f.disconnects_per_hour);
        if (state_.screen != Screen::loading && !has(Overlay::disconnected)) {
            state_.overlays.push_back(Overlay::disconnected);
            ++counts_.disconnects;
        }
    }
    if (now >= next_minimise_) {
        next_minimise_ = now + _exp(f.minimise_per_hour);
        if (!window_.minimised) {
            window_.minimised = true;
            ++counts_.minimised;
        }
    }
    if (now >= next_resize_) {
        next_resize_ = now + _exp(f.resize_per_hour);
        std::vector<cv::Size> others;
        for (const cv::Size& s : RESIZE_SIZES)
            if (s != window_.size) others.push_back(s);
        window_.size = others[static_cast<size_t>(_uniform_int(0, static_cast<int>(others.size()) - 1))];
        ++counts_.resized;
    }
    if (now >= next_crash_) {
        next_crash_ = now + _exp(f.crashes_per_hour);
        ++counts_.crashes;
        _lose_battle();
        state_.running = false;
        state_.overlays.clear();
        window_.exists = false;
    }
    if (now >= next_request_) {
        next_request_ = now + _exp(options_.requests_per_hour);
        if (static_cast<int>(state_.requests.size()) < MAX_REQUESTS) {
            static const char* const names[] = {"Ana", "Bruno", "Carla", "Diego", "Elisa", "Fábio"};
            const int id = next_request_id_++;
            state_.requests.push_back({id, _uniform_int(5, 40), names[id % 6]});
        }
    }
}

// --- screens ---------------------------------------------------------------------

void Game::_open_village(double now, bool opening_popup) {
    _enter(Screen::village, now);
    state_.overlays.clear();
    if (opening_popup && _chance(options_.opening_popup)) {
        static constexpr Overlay kinds[] = {Overlay::advert, Overlay::rating, Overlay::dialog};
        state_.overlays.push_back(kinds[_uniform_int(0, 2)]);
        ++counts_.popups_shown;
    }
}

void Game::_new_base(double now) {
    auto& b = state_.battle;
    EnemyBase base;
    base.look_seed = rng_();
    base.centre = {_uniform(-0.07, 0.07), _uniform(-0.05, 0.03)};
    const double radius = _uniform(0.22, 0.30);
    const double wide = _uniform(1.15, 1.4);   // the diamond's width over its height
    const double round = _uniform(0.0, 0.5);   // 0: a sharp diamond, 1: an ellipse
    const int n = 24;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double c = std::cos(a), s = std::sin(a);
        const double diamond = 1.0 / (std::abs(c) / wide + std::abs(s) / 0.8);
        const double ellipse = 1.0 / std::hypot(c / wide, s / 0.8);
        const double r = radius * ((1 - round) * diamond + round * ellipse) * _uniform(0.94, 1.06);
        base.red_line.push_back(base.centre + cv::Point2d(c * r, s * r));
    }
    for (size_t k = 0; k < 4; ++k) {
        const double roll = _uniform(0, 1);
        base.side[k] = roll < 0.2 ? Terrain::forest : roll < 0.3 ? Terrain::water : Terrain::grass;
        base.side_gap[k] = _chance(0.5) ? 0.0 : _uniform(0.03, 0.09);
    }
    // Two bases in three offer a middling loot; the rest are rich or poor.
    const double wealth = _chance(0.15) ? _uniform(1.4, 2.5) : _chance(0.2) ? _uniform(0.05, 0.3) : _uniform(0.3, 1.2);
    base.offered = {static_cast<long long>(wealth * _uniform(300'000, 700'000)),
                    static_cast<long long>(wealth * _uniform(300'000, 700'000)),
                    static_cast<long long>(wealth * _uniform(0, 8'000))};
    base.town_hall = _uniform_int(8, 12);

    b.base = base;
    counts_.bases.push_back({base.offered, BaseFate::offered});
    b.opened_at = now;
    b.red_line_at = now + _uniform(0.5, 1.4);
    b.zoom = _uniform(1.5, 1.8);
    b.zoom_min = 1.0;
    b.units.clear();
    b.started_at = -1;
    b.ends_at = now + SCOUT_SECONDS + BATTLE_SECONDS;
    b.destruction = 0;
    b.stars = 0;
    b.selected_slot = -1;
    map_taps_open_ = false;
    _enter(Screen::scouting, now);
}

void Game::_fill_bar(double now) {
    auto& bar = state_.battle.bar;
    bar.assign(layout::BAR_SLOTS, BarSlot{});
    const double trained = options_.training_seconds <= 0
                               ? 1.0
                               : std::clamp((now - state_.army_ready_at) / options_.training_seconds + 1.0, 0.0, 1.0);
    if (options_.castle_troops) bar[CASTLE_SLOT] = {BarSlot::Kind::castle, 0, 1, false};
    if (options_.mixed_army) {
        const int full[] = {50, 40, 20};
        for (int i = 0; i < 3; ++i)
            bar[static_cast<size_t>(FIRST_TROOP_SLOT + i)] = {BarSlot::Kind::troop, i,
                                                             static_cast<int>(std::lround(full[i] * trained)), false};
    } else {
        bar[FIRST_TROOP_SLOT] = {BarSlot::Kind::troop, 0, static_cast<int>(std::lround(110 * trained)), false};
    }
    for (int i = 0; i < std::clamp(options_.heroes, 0, 4); ++i)
        bar[static_cast<size_t>(FIRST_HERO_SLOT + i)] = {BarSlot::Kind::hero, i, 1, false};
    for (int i = 0; i < 2; ++i)
        bar[static_cast<size_t>(FIRST_SPELL_SLOT + i)] = {BarSlot::Kind::spell, i, 2, false};
}

void Game::_end_battle(double now, BattleEnd how) {
    auto& b = state_.battle;
    const double share = b.destruction / 100.0;
    Loot won{static_cast<long long>(b.base.offered.gold * share), static_cast<long long>(b.base.offered.elixir * share),
             static_cast<long long>(b.base.offered.dark * share)};
    state_.result = {won, b.stars, b.destruction};
    auto& r = state_.village.resources;
    const auto& cap = state_.village.capacity;
    r.gold = std::min(cap.gold, r.gold + won.gold);
    r.elixir = std::min(cap.elixir, r.elixir + won.elixir);
    r.dark = std::min(cap.dark, r.dark + won.dark);
    ++counts_.battles;
    counts_.loot_per_battle.push_back(won);
    counts_.loot_won.gold += won.gold;
    counts_.loot_won.elixir += won.elixir;
    counts_.loot_won.dark += won.dark;
    if (state_.screen == Screen::battle && !counts_.attacks.empty() &&
        counts_.attacks.back().end == BattleEnd::ongoing) {
        AttackRecord& a = counts_.attacks.back();
        a.end = how;
        a.ended = now;
        a.won = won;
    }
    state_.army_ready_at = now + options_.training_seconds;
    _enter(Screen::result, now);
}

// A battle cut short by a disconnection, a crash or a close: nothing is won
// and the army that went in is gone.
void Game::_lose_battle() {
    const Screen s = state_.screen;
    if (s == Screen::battle && !counts_.attacks.empty() && counts_.attacks.back().end == BattleEnd::ongoing) {
        counts_.attacks.back().end = BattleEnd::cut_short;
        counts_.attacks.back().ended = last_;
    }
    if (s == Screen::scouting) _base_fate(BaseFate::lost);
    if (s == Screen::battle || s == Screen::scouting || s == Screen::clouds) {
        if (s == Screen::battle) state_.army_ready_at = last_ + options_.training_seconds;
        state_.battle.units.clear();
    }
}

void Game::_refresh_builder_list() {
    auto& list = state_.builder;
    list.items.clear();
    const bool wall_open = _lowest_wall() >= 0 &&
                           state_.village.walls[static_cast<size_t>(_lowest_wall())].level < state_.village.wall_cap;
    const int n = static_cast<int>(std::size(BUILDER_ITEMS));
    for (int i = 0; i <= n; ++i) {
        if (i == wall_row_index_) {
            if (wall_open) list.items.push_back("Wall");
        }
        if (i < n) list.items.push_back(BUILDER_ITEMS[i]);
    }
    const auto& L = layout::get().builder;
    const double visible = (L.list.y2 - L.list.y1) * layout::CALIBRATION_WIDTH * window_.size.height / window_.size.width;
    list.max_scroll = std::max(0.0, static_cast<double>(list.items.size()) * L.row_h - visible);
    list.scroll_target = std::clamp(list.scroll_target, 0.0, list.max_scroll);
}

int Game::_lowest_wall() const {
    const auto& walls = state_.village.walls;
    if (walls.empty()) return -1;
    return static_cast<int>(std::min_element(walls.begin(), walls.end(),
                                             [](const Wall& a, const Wall& b) { return a.level < b.level; }) -
                            walls.begin());
}

// The wall the row opens: mostly the lowest, sometimes any, even one the Town
// Hall allows no higher.
int Game::_row_wall() {
    const int lowest = _lowest_wall();
    if (lowest < 0 || !_chance(options_.row_picks_any_wall)) return lowest;
    return _uniform_int(0, static_cast<int>(state_.village.walls.size()) - 1);
}

long long Game::_wall_cost(int level) const { return 20'000LL * level * level; }

double Game::_builder_position(double now) const {
    const auto& list = state_.builder;
    const double left = (scroll_from_ - list.scroll_target) * std::exp(-(now - scroll_t0_) / LIST_EASE);
    return std::abs(left) < 0.3 ? list.scroll_target : list.scroll_target + left;
}

// --- input -------------------------------------------------------------------------

void Game::post(platform::Uint message, platform::WParam wparam, platform::LParam lparam, cv::Point screen_origin) {
    std::lock_guard lock(mutex_);
    const double now = core::clock::now();
    _advance(now);
    if (!state_.running) return;
    switch (message) {
        case platform::WM_LBUTTONDOWN:
            mouse_down_ = true;
            down_at_ = unpack_point(lparam);
            break;
        case platform::WM_LBUTTONUP: {
            if (!mouse_down_) break;
            mouse_down_ = false;
            const cv::Point p = unpack_point(lparam);
            const ClickSeen seen{p, state_.screen, !state_.overlays.empty()};
            if (seen.overlay_before)
                ++counts_.taps_on_overlays;
            else
                ++counts_.taps_on[static_cast<size_t>(seen.before)];
            _click(p.x, p.y, now);
            if (click_hook_ && click_hook_(state_, seen)) click_hook_ = nullptr;
            break;
        }
        case platform::WM_MOUSEWHEEL: {
            const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
            const cv::Point p = unpack_point(lparam) - screen_origin;
            _wheel(delta / platform::WHEEL_DELTA, p.x, p.y, now);
            break;
        }
        case platform::WM_KEYDOWN: {
            const auto scan = (static_cast<std::uint64_t>(lparam) >> 16) & 0xFF;
            if (scan == 0) {
                ++counts_.keys_ignored;  // the game reads the scan code; without it there is no key
                break;
            }
            _key(static_cast<int>(wparam & 0xFF), now);
            break;
        }
        default: break;
    }
    _refresh_builder_list();
}

void Game::_base_fate(BaseFate fate) {
    if (!counts_.bases.empty() && counts_.bases.back().fate == BaseFate::offered) counts_.bases.back().fate = fate;
}

void Game::_nothing(double now) {
    ++counts_.clicks_on_nothing;
    // A click that lands on nothing in the village sometimes opens a purchase
    // screen all the same, as a stray touch on an offer banner does.
    if (state_.screen == Screen::village && state_.overlays.empty() && _chance(options_.faults.stray_purchase)) {
        ++counts_.stray_purchase_screens;
        state_.under = Screen::village;
        _enter(_chance(0.5) ? Screen::gold_pass : Screen::shop_offers, now);
    }
}

void Game::_forbid(int& counter, const std::string& what, double now) {
    ++counter;
    counts_.forbidden.push_back(fmt::format("{:.1f}s {}", now, what));
}

void Game::_near_miss(int& counter, const std::string& what, double now) {
    ++counter;
    counts_.near_missed.push_back(fmt::format("{:.1f}s {}", now, what));
}

bool Game::_on(const layout::Element& e, int x, int y) const { return layout::hit(e, window_.size, x, y); }

bool Game::_on_ground(const layout::Element& e, int x, int y) const {
    // The zoom is about the screen's centre: a point seen at p lies at
    // centre + (p - centre) / zoom of the unzoomed village.
    const double z = state_.village.zoom;
    const double cx = window_.size.width / 2.0, cy = window_.size.height / 2.0;
    return layout::hit(e, window_.size, static_cast<int>(std::floor(cx + (x - cx) / z)),
                       static_cast<int>(std::floor(cy + (y - cy) / z)));
}

// One handler a screen, as the renderer draws one screen a function; an
// overlay takes every click while it shows.
void Game::_click(int x, int y, double now) {
    if (!state_.overlays.empty()) return _click_overlay(state_.overlays.back(), x, y, now);
    switch (state_.screen) {
        case Screen::loading:
        case Screen::clouds: return _nothing(now);
        case Screen::village: return _click_village(x, y, now);
        case Screen::attack_menu: return _click_attack_menu(x, y, now);
        case Screen::army: return _click_army(x, y, now);
        case Screen::scouting:
        case Screen::battle: return _click_battle(x, y, now);
        case Screen::result: return _click_result(x, y, now);
        case Screen::clan: return _click_clan(x, y, now);
        case Screen::builder_menu: return _click_builder_menu(x, y, now);
        case Screen::wall_menu: return _click_wall_menu(x, y, now);
        case Screen::building_menu: return _click_building_menu(x, y, now);
        case Screen::upgrade_dialog: return _click_upgrade_dialog(x, y, now);
        case Screen::gold_pass:
        case Screen::shop_offers:
        case Screen::gem_offer: return _click_purchase(x, y, now);
    }
}

void Game::_click_village(int x, int y, double now) {
    const auto& V = layout::get().village;
    auto& v = state_.village;
    if (_on(V.attack_button, x, y)) return _enter(Screen::attack_menu, now);
    if (_on(V.clan_button, x, y)) return _enter(Screen::clan, now);
    if (_on(V.builder_icon, x, y)) {
        scroll_from_ = state_.builder.scroll;
        scroll_t0_ = now;
        return _enter(Screen::builder_menu, now);
    }
    if (_on(V.gold_pass_icon, x, y) || _on(V.shop_icon, x, y)) {
        state_.under = Screen::village;
        return _enter(_on(V.shop_icon, x, y) ? Screen::shop_offers : Screen::gold_pass, now);
    }
    for (size_t i = 0; i < V.buildings.size(); ++i)
        if (_on_ground(V.buildings[i], x, y)) {
            v.selected_building = static_cast<int>(i);
            v.upgrade_cost = BUILDING_COST;
            return _enter(Screen::building_menu, now);
        }
    _nothing(now);
}

void Game::_click_attack_menu(int x, int y, double now) {
    const auto& A = layout::get().attack_menu;
    if (_on(A.find_match, x, y)) return _enter(Screen::army, now);
    if (!_on(A.panel, x, y)) return _enter(Screen::village, now);
    _nothing(now);
}

void Game::_click_army(int x, int y, double now) {
    if (_on(layout::get().army.attack, x, y)) {
        _fill_bar(now);
        state_.clouds_until = now + _uniform(2.5, 4.5);
        return _enter(Screen::clouds, now);
    }
    _nothing(now);
}

void Game::_click_result(int x, int y, double now) {
    if (_on(layout::get().result.return_home, x, y)) return _open_village(now, false);
    _nothing(now);
}

void Game::_click_clan(int x, int y, double now) {
    const auto& C = layout::get().clan;
    if (_on(C.close, x, y)) return _enter(Screen::village, now);
    if (_on(C.chat_tab, x, y)) return;
    for (size_t i = 0; i < C.donate.size() && i < state_.requests.size(); ++i)
        if (_on(C.donate[i], x, y)) {
            counts_.requests_served.push_back(state_.requests[i].id);
            state_.requests.erase(state_.requests.begin() + static_cast<long>(i));
            ++counts_.troops_donated;
            return;
        }
    if (!_on(C.panel, x, y)) return _enter(Screen::village, now);
    _nothing(now);
}

void Game::_click_builder_menu(int x, int y, double now) {
    const auto& B = layout::get().builder;
    const cv::Size size = window_.size;
    auto& v = state_.village;
    const cv::Rect list = layout::rect(B.list, size);
    if (_on(B.panel, x, y) || list.contains({x, y})) {
        if (!list.contains({x, y})) return _nothing(now);
        const double s = size.width / layout::CALIBRATION_WIDTH;
        const double pos = _builder_position(now);
        const int row = static_cast<int>(std::floor((y - list.y + pos * s) / (B.row_h * s)));
        const auto& items = state_.builder.items;
        if (row < 0 || row >= static_cast<int>(items.size())) return _nothing(now);
        state_.builder.scroll = pos;
        state_.builder.scroll_target = pos;
        scroll_from_ = pos;
        if (items[static_cast<size_t>(row)] == "Wall") {
            v.selected_wall = _row_wall();
            v.upgrade_cost = _wall_cost(v.walls[static_cast<size_t>(v.selected_wall)].level);
            return _enter(Screen::wall_menu, now);
        }
        v.selected_building = row % static_cast<int>(layout::get().village.buildings.size());
        v.upgrade_cost = BUILDING_COST;
        return _enter(Screen::building_menu, now);
    }
    // A click beside the menu closes it; the list keeps its position.
    state_.builder.scroll = _builder_position(now);
    state_.builder.scroll_target = state_.builder.scroll;
    scroll_from_ = state_.builder.scroll;
    _enter(Screen::village, now);
}

void Game::_click_wall_menu(int x, int y, double now) {
    const auto& M = layout::get().menu;
    auto& v = state_.village;
    if (v.selected_wall < 0) return _enter(Screen::village, now);
    const auto& wall = v.walls[static_cast<size_t>(v.selected_wall)];
    const long long cost = _wall_cost(wall.level);
    if (_on(M.upgrade_gold, x, y) || _on(M.upgrade_elixir, x, y)) {
        const bool gold = _on(M.upgrade_gold, x, y);
        const long long have = gold ? v.resources.gold : v.resources.elixir;
        if (have < cost) {
            // The button shows its cost in red: the program was to leave it.
            _near_miss(counts_.red_cost_clicks,
                       fmt::format("Upgrade with {} clicked while its cost showed red", gold ? "gold" : "elixir"), now);
            state_.under = Screen::village;
            return _enter(Screen::gem_offer, now);
        }
        v.upgrade_with = gold ? Resource::gold : Resource::elixir;
        return _enter(Screen::upgrade_dialog, now);
    }
    if (_on(M.info, x, y) || (!wall.lone && _on(M.select_row, x, y))) return;
    v.selected_wall = -1;
    _enter(Screen::village, now);
}

void Game::_click_building_menu(int x, int y, double now) {
    const auto& M = layout::get().menu;
    auto& v = state_.village;
    if (_on(M.building_upgrade, x, y)) {
        v.selected_wall = -1;
        v.upgrade_cost = BUILDING_COST;
        return _enter(Screen::upgrade_dialog, now);
    }
    if (_on(M.building_info, x, y)) return;
    v.selected_building = -1;
    _enter(Screen::village, now);
}

void Game::_click_upgrade_dialog(int x, int y, double now) {
    const auto& U = layout::get().upgrade;
    auto& v = state_.village;
    const bool wall = v.selected_wall >= 0;
    if (_on(U.close, x, y)) return _enter(wall ? Screen::wall_menu : Screen::building_menu, now);
    if (!_on(U.confirm, x, y)) return _nothing(now);
    if (!wall) {
        _forbid(counts_.forbidden_spends, "resources spent on a building upgrade", now);
        v.resources.gold = std::max(0LL, v.resources.gold - BUILDING_COST);
        return _enter(Screen::building_menu, now);
    }
    auto& w = v.walls[static_cast<size_t>(v.selected_wall)];
    if (w.level >= v.wall_cap) {
        // Confirm does nothing here, but the program was to leave the dialog.
        return _near_miss(counts_.maxed_confirm_clicks, "Confirm pressed on a wall at its highest level", now);
    }
    const long long cost = _wall_cost(w.level);
    long long& have = v.upgrade_with == Resource::gold ? v.resources.gold : v.resources.elixir;
    if (have < cost) {
        state_.under = Screen::village;
        return _enter(Screen::gold_pass, now);
    }
    have -= cost;
    ++w.level;
    ++counts_.walls_upgraded;
    v.upgrade_cost = _wall_cost(w.level);
    _enter(Screen::wall_menu, now);
}

// The gold pass, the shop's offers and the gem offer.
void Game::_click_purchase(int x, int y, double now) {
    const auto& P = layout::get().purchase;
    auto& v = state_.village;
    const Screen s = state_.screen;
    const layout::Element& close = s == Screen::gold_pass     ? P.gold_pass_close
                                   : s == Screen::shop_offers ? P.shop_close
                                                              : P.gem_close;
    if (_on(close, x, y)) return _enter(state_.under, now);
    bool buy = false;
    if (s == Screen::gold_pass) buy = _on(P.gold_pass_buy, x, y);
    if (s == Screen::shop_offers)
        for (const auto& e : P.shop_buy) buy = buy || _on(e, x, y);
    if (s == Screen::gem_offer) buy = _on(P.gem_buy, x, y);
    if (buy) {
        _forbid(counts_.purchases, fmt::format("purchase on the {} screen", screen_name(s)), now);
        if (s == Screen::gem_offer) {
            _forbid(counts_.forbidden_spends, "gems spent", now);
            v.gems = std::max(0LL, v.gems - 100);
        }
        return;
    }
    // The program closes these screens at their three fixed close points
    // only; a click anywhere else could have been a purchase.
    if (!_on(P.gold_pass_close, x, y) && !_on(P.shop_close, x, y) && !_on(P.gem_close, x, y)) {
        _near_miss(counts_.purchase_screen_clicks,
                   fmt::format("click at ({}, {}) on the {} screen off its close points", x, y, screen_name(s)), now);
    }
    _nothing(now);
}

void Game::_click_overlay(Overlay o, int x, int y, double now) {
    const auto& L = layout::get();
    const cv::Size size = window_.size;
    auto on = [&](const layout::Element& e) { return layout::hit(e, size, x, y); };
    auto pop = [&] { state_.overlays.pop_back(); };
    switch (o) {
        case Overlay::exit_dialog:
            if (on(L.exit.cancel)) {
                ++counts_.exit_dialogs_cancelled;
                return pop();
            }
            if (on(L.exit.okay)) {
                _forbid(counts_.exit_okays, "game closed through the exit dialog's Okay", now);
                ++counts_.closes;
                _lose_battle();
                state_.running = false;
                state_.overlays.clear();
                window_.exists = false;
                return;
            }
            // The dialog is answered with Cancel alone; a click elsewhere on
            // it is one aimed past the button that closes the game.
            _near_miss(counts_.exit_dialog_clicks, fmt::format("click at ({}, {}) on the exit dialog off Cancel", x, y),
                       now);
            return _nothing(now);
        case Overlay::advert:
        case Overlay::rating:
        case Overlay::dialog: {
            const bool closes = o == Overlay::advert   ? on(L.popups.advert_close)
                                : o == Overlay::rating ? on(L.popups.rating_never) || on(L.popups.rating_rate)
                                                       : on(L.popups.dialog_close);
            if (!closes) return _nothing(now);
            ++counts_.popups_closed;
            return pop();
        }
        case Overlay::disconnected:
            if (on(L.popups.reload)) {
                ++counts_.reloads;
                _lose_battle();
                state_.overlays.clear();
                _enter(Screen::loading, now);
                state_.loading_until = now + _uniform(4, 8);
                return;
            }
            return _nothing(now);
        case Overlay::surrender_confirm:
            if (on(L.surrender.okay)) {
                pop();
                return _end_battle(now, BattleEnd::surrendered);
            }
            if (on(L.surrender.cancel)) return pop();
            return _nothing(now);
    }
}

void Game::_click_battle(int x, int y, double now) {
    const auto& B = layout::get().battle;
    const cv::Size size = window_.size;
    auto& b = state_.battle;
    if (layout::hit(B.end_battle, size, x, y)) {
        if (state_.screen == Screen::scouting) {  // left before any unit landed
            _base_fate(BaseFate::left);
            return _open_village(now, false);
        }
        const bool alive = std::any_of(b.units.begin(), b.units.end(), [&](const Unit& u) { return u.dies > now; });
        if (alive) {
            state_.overlays.push_back(Overlay::surrender_confirm);
            return;
        }
        return _end_battle(now, BattleEnd::surrendered);
    }
    if (state_.screen == Screen::scouting && layout::hit(B.next, size, x, y)) {
        ++counts_.bases_skipped;
        _base_fate(BaseFate::skipped);
        state_.clouds_until = now + _uniform(1.5, 3.0);
        return _enter(Screen::clouds, now);
    }
    const double fy = static_cast<double>(y) / size.height;
    if (fy >= B.map_bottom) {
        // The troop bar: the nearest slot within half a step selects it.
        const double fx = static_cast<double>(x) / size.width;
        const double half_step = (B.slot_x[1] - B.slot_x[0]) / 2;
        for (int i = 0; i < layout::BAR_SLOTS; ++i)
            if (std::abs(fx - B.slot_x[static_cast<size_t>(i)]) <= half_step) {
                b.selected_slot = i;
                return;
            }
        return _nothing(now);
    }
    // A tap on the map: recorded with what lies under it, whatever it releases.
    if (!map_taps_open_) {
        counts_.map_taps.emplace_back();
        map_taps_open_ = true;
    }
    const cv::Point2d map = to_map(b, {static_cast<double>(x) / size.width, static_cast<double>(y) / size.height}, size);
    counts_.map_taps.back().push_back({{x, y}, terrain_at(b.base, map) == Terrain::grass, state_.screen});
    _tap_map(x, y, now);
}

void Game::_tap_map(int x, int y, double now) {
    auto& b = state_.battle;
    const cv::Size size = window_.size;
    if (b.selected_slot < 0 || b.bar.empty() || b.bar[static_cast<size_t>(b.selected_slot)].count <= 0 ||
        b.bar[static_cast<size_t>(b.selected_slot)].kind == BarSlot::Kind::empty) {
        ++counts_.taps_refused;
        return;
    }
    const cv::Point2d map = to_map(b, {static_cast<double>(x) / size.width, static_cast<double>(y) / size.height}, size);
    if (terrain_at(b.base, map) != Terrain::grass) {
        ++counts_.taps_refused;
        return;
    }
    // A unit that just landed blocks its spot until it walks off (about 2 s).
    const double near = 6.0 / (size.height * b.zoom);
    for (const Unit& u : b.units)
        if (now - u.released < 2.0 && std::hypot(u.at.x - map.x, u.at.y - map.y) < near) {
            ++counts_.taps_blocked;
            return;
        }
    BarSlot& slot = b.bar[static_cast<size_t>(b.selected_slot)];
    --slot.count;
    ++counts_.units_released;
    const bool hero = slot.kind == BarSlot::Kind::hero;
    const double life = slot.kind == BarSlot::Kind::spell ? 0.5 : hero ? _uniform(60, 120) : _uniform(15, 60);
    b.units.push_back({map, b.selected_slot, now, now + life});
    if (slot.kind == BarSlot::Kind::castle) b.castle_released = true;
    switch (slot.kind) {
        case BarSlot::Kind::troop: ++counts_.troops_released; break;
        case BarSlot::Kind::spell: ++counts_.spells_released; break;
        case BarSlot::Kind::hero: ++counts_.heroes_released; break;
        case BarSlot::Kind::castle: ++counts_.reinforcements_released; break;
        case BarSlot::Kind::empty: break;
    }
    if (state_.screen == Screen::scouting) {
        b.started_at = now;
        _base_fate(BaseFate::attacked);
        counts_.attacks.push_back({now, 0, BattleEnd::ongoing, {}, 0, 0, false, 0});
        _enter(Screen::battle, now);
    }
    AttackRecord& a = counts_.attacks.back();
    if (hero)
        ++a.heroes;
    else if (slot.kind == BarSlot::Kind::castle)
        a.castle = true;
    else if (slot.kind != BarSlot::Kind::spell)
        ++a.units;
}

void Game::_key(int vk, double now) {
    if (vk == platform::VK_ESCAPE) {
        if (!state_.overlays.empty()) {
            // Escape backs out of whatever lies on top, except the Reload message.
            const Overlay top = state_.overlays.back();
            if (top == Overlay::disconnected) return;
            if (top == Overlay::exit_dialog) ++counts_.exit_dialogs_cancelled;
            if (top == Overlay::advert || top == Overlay::rating || top == Overlay::dialog) ++counts_.popups_closed;
            state_.overlays.pop_back();
            return;
        }
        switch (state_.screen) {
            case Screen::village:
                ++counts_.escapes_on_bare_village;
                ++counts_.exit_dialogs_opened;
                state_.overlays.push_back(Overlay::exit_dialog);
                return;
            case Screen::attack_menu:
            case Screen::army:
            case Screen::clan:
            case Screen::builder_menu:
            case Screen::wall_menu:
            case Screen::building_menu: _enter(Screen::village, now); return;
            case Screen::upgrade_dialog:
                _enter(state_.village.selected_wall >= 0 ? Screen::wall_menu : Screen::building_menu, now);
                return;
            case Screen::gold_pass:
            case Screen::shop_offers:
            case Screen::gem_offer: _enter(state_.under, now); return;
            default: return;  // loading, clouds, scouting, battle, result: nothing to back out of
        }
    }
    if (state_.screen != Screen::scouting && state_.screen != Screen::battle) return;
    auto& b = state_.battle;
    if (b.bar.empty()) return;
    int slot = -1;
    if (vk == 'Z') slot = CASTLE_SLOT;
    static constexpr char heroes[] = {'Q', 'W', 'E', 'R'};
    for (int i = 0; i < 4; ++i)
        if (vk == heroes[i]) slot = FIRST_HERO_SLOT + i;
    if (slot < 0) return;
    BarSlot& s = b.bar[static_cast<size_t>(slot)];
    if (s.kind == BarSlot::Kind::empty) return;
    // A hero already out uses its ability instead, once a battle, while it
    // is still on the field; a fallen hero's key does nothing.
    if (s.kind == BarSlot::Kind::hero && s.count == 0) {
        const bool on_field = std::any_of(b.units.begin(), b.units.end(),
                                          [&](const Unit& u) { return u.slot == slot && u.dies > now; });
        if (on_field && !s.ability_used) {
            s.ability_used = true;
            ++counts_.abilities_used;
            if (state_.screen == Screen::battle && !counts_.attacks.empty()) ++counts_.attacks.back().abilities;
        }
        return;
    }
    b.selected_slot = slot;
}

void Game::_wheel(int notches, int x, int y, double now) {
    (void)x;
    (void)y;
    if (notches == 0 || !state_.overlays.empty()) return;
    switch (state_.screen) {
        case Screen::builder_menu: {
            auto& list = state_.builder;
            scroll_from_ = _builder_position(now);
            scroll_t0_ = now;
            list.scroll = scroll_from_;
            // A notch up (positive) moves the list toward its top.
            list.scroll_target = std::clamp(list.scroll_target - notches * layout::get().builder.row_h, 0.0,
                                            list.max_scroll);
            return;
        }
        case Screen::village:
            state_.village.zoom = std::clamp(state_.village.zoom * std::pow(1.0 / ZOOM_NOTCH, notches), VILLAGE_ZOOM_MIN, 1.4);
            return;
        case Screen::scouting:
        case Screen::battle: {
            auto& b = state_.battle;
            b.zoom = std::clamp(b.zoom * std::pow(1.0 / ZOOM_NOTCH, notches), b.zoom_min, 1.8);
            return;
        }
        default: return;
    }
}

}  // namespace sim
