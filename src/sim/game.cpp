/*
 * Keeps a simulated game in step with the clock: public calls take the mutex and, apart from the
 * setters, run _advance before they touch the state. _advance cuts the elapsed time at the next
 * deadline and hands the pieces to _step, which books the time, runs the fight and changes
 * screens. A raid passes from clouds to _new_base, through scouting and battle, to _end_battle or
 * _lose_battle, which write the attack's record and set when the army is full again. Underscored
 * methods take no lock and expect the caller to hold it. Random draws share one generator, so
 * their order is part of what a seed reproduces.
 */
#include "sim/game.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "core/clock.h"
#include "sim/layout.h"

namespace sim {

namespace {

// Serves as the time of an event that does not come: std::min in _advance then picks another
// deadline or the clock's time.
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double SCOUT_SECONDS = 30;
constexpr double BATTLE_SECONDS = 180;
// The units on the field are looked at afresh at each step, so ten seconds of undisturbed fighting
// take 40 passes of _advance.
constexpr double BATTLE_STEP = 0.25;     // integration step of the fight
// After 0.12 s about 37% of the distance is left, after 0.36 s about 5%.
constexpr double LIST_EASE = 0.12;       // builder list: time constant of its glide after a notch
constexpr int WALL_COUNT = 60;

const char* const BUILDER_ITEMS[] = {"Archer Tower", "Cannon",      "Gold Mine",    "Elixir Collector",
                                     "Mortar",       "Air Defense", "Wizard Tower", "Barracks",
                                     "Laboratory",   "Army Camp",   "Hidden Tesla"};

}  // namespace




// --- setup -----------------------------------------------------------------

Game::Game(GameOptions options) : options_(std::move(options)), rng_(options_.seed) {
    // options_ has already taken over the argument, and rng_ could be seeded from it because
    // options_ is declared first. Refusing the size here leaves no half-built game behind.
    if (!accepts_size(options_.size))
        throw std::invalid_argument(fmt::format("tamanho {}x{} fora do que o jogo desenha ({}x{} a {}x{})",
                                                options_.size.width, options_.size.height, MIN_SIZE.width,
                                                MIN_SIZE.height, MAX_SIZE.width, MAX_SIZE.height));
    // last_ has to start at the present; from its default of 0 the first _advance would play
    // through the whole clock reading.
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
    // Both bounds are inclusive, so the index may equal the number of items, which puts the wall
    // row after the last one. The draw is made even when wall_row_at replaces it, so the draws
    // after it do not shift.
    wall_row_index_ = _uniform_int(0, static_cast<int>(std::size(BUILDER_ITEMS)));
    if (options_.wall_row_at >= 0)
        wall_row_index_ = std::min(options_.wall_row_at, static_cast<int>(std::size(BUILDER_ITEMS)));
    // Comes after the walls, the row index and the window size, since the list is worked out from
    // all three.
    _refresh_builder_list();

    state_.running = true;
    state_.screen = Screen::loading;
    state_.screen_since = now;
    state_.loading_until = now + _uniform(4, 8);
    // A ready time of now means a full army for the first attack, see _fill_bar.
    state_.army_ready_at = now;
    _schedule_faults(now);
    next_request_ = now + _exp(options_.requests_per_hour);
}

void Game::set_renderer(Renderer renderer) {
    std::lock_guard lock(mutex_);
    renderer_ = std::move(renderer);
}

// Draws a waiting time in seconds: 8 an hour gives a mean of 450 s. A rate of zero or less takes
// no draw, as the distribution needs a positive rate.
double Game::_exp(double per_hour) {
    if (per_hour <= 0) return INF;
    return std::exponential_distribution<double>(per_hour / 3600.0)(rng_);
}
double Game::_uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
// Both ends can come up. A hi below lo is raised to lo, because the distribution requires an
// ordered range.
int Game::_uniform_int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, std::max(lo, hi))(rng_); }
// A chance of zero or less answers without drawing, so turning an option off also shifts the
// random sequence that follows.
bool Game::_chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }


// --- outside view ------------------------------------------------------------

cv::Mat Game::capture() {
    // The frame is made in three stages: state copied under the lock, drawing done without it,
    // counters updated under it again. A slow renderer therefore does not hold up other callers.
    GameState copy;
    Renderer renderer;
    cv::Size size;
    {
        std::lock_guard lock(mutex_);
        _advance(core::clock::now());
        if (!state_.running) return {};
        size = window_.size;
        // A black capture returns before the frame seed is drawn and counts under black_captures,
        // not frames_drawn.
        if (_chance(options_.faults.black_capture)) {
            ++counts_.black_captures;
            return cv::Mat(size, CV_8UC3, cv::Scalar::all(0));
        }
        state_.frame_seed = rng_();
        copy = state_;
        const bool battle_screen = state_.screen == Screen::scouting || state_.screen == Screen::battle;
        // The copy was taken before the decrement, so a count of 2 reaches the renderer as 2, 1, 0
        // over three battle captures. On other screens the copy gets 0 and the stored count waits.
        if (battle_screen && state_.battle_button_fades > 0)
            --state_.battle_button_fades;
        else
            copy.battle_button_fades = 0;
        // Copied under the lock, so set_renderer may replace the original while this frame is
        // being drawn.
        renderer = renderer_;
    }
    cv::Mat frame = renderer ? renderer(copy, size) : cv::Mat(size, CV_8UC3, cv::Scalar::all(128));
    // Counted once drawn: a frame that could not be made was never seen.
    std::lock_guard lock(mutex_);
    ++counts_.frames_drawn;
    // Judged from the copy, since state_ may have moved on to another screen during the drawing.
    if (copy.screen == Screen::village && copy.overlays.empty()) ++counts_.village_frames;
    return frame;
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
    // The callback runs with the mutex held, and std::mutex is not recursive: calling a locking
    // method of this Game from inside it would deadlock.
    change(state_);
    // The change may have touched the walls, which decide whether the wall row is listed and how
    // far the list scrolls.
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
    // A game that is already down answers as ended and adds nothing to the counts.
    if (!state_.running) return true;
    if (_chance(options_.faults.ignore_close)) {
        ++counts_.closes_ignored;
        return false;
    }
    ++counts_.closes;
    // A result with no Reload message over it could be seen until the close, so it is not marked
    // hidden.
    if (std::find(state_.overlays.begin(), state_.overlays.end(), Overlay::disconnected) != state_.overlays.end())
        _hide_result();
    _lose_battle();
    state_.running = false;
    window_.exists = false;
    return true;
}

void Game::kill() {
    std::lock_guard lock(mutex_);
    _advance(core::clock::now());
    // Unlike close_message there is no chance of being ignored, and the result screen is not
    // marked hidden.
    if (!state_.running) return;
    ++counts_.closes;
    _lose_battle();
    state_.running = false;
    window_.exists = false;
}

void Game::crash() {
    std::lock_guard lock(mutex_);
    const double now = core::clock::now();
    _advance(now);
    if (state_.running) _crash(now);
}

void Game::_drop_overlays() {
    // Popups that vanish with their screen go under popups_gone, apart from the ones closed by
    // input, which are counted in popups_closed.
    for (const Overlay o : state_.overlays)
        if (is_popup(o)) ++counts_.popups_gone;
    state_.overlays.clear();
}

void Game::_crash(double now) {
    ++counts_.crashes;
    // This and _lose_battle judge by state_.screen, which still holds the screen the crash struck.
    _hide_result();
    _lose_battle();
    state_.running = false;
    _drop_overlays();
    window_.exists = false;
    crashed_at_ = now;
}

void Game::launch() {
    std::lock_guard lock(mutex_);
    const double now = core::clock::now();
    _advance(now);
    if (state_.running) return;
    ++counts_.launches;
    // Ends the downtime measurement. The _advance above has already recorded its length up to now,
    // so clearing it here loses nothing.
    crashed_at_ = -1;
    state_.running = true;
    _drop_overlays();
    window_.exists = true;
    window_.minimised = false;
    // The host can tell new windows from old ones by this number even if it missed the time
    // between crash and launch.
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
    // A clock that has not moved, or has gone back, changes nothing, so time in the state does not
    // run backwards.
    if (now <= last_) return;
    // Walks from last_ to now in pieces that end at deadlines, so a long gap between touches plays
    // out the events in between in order. While the game is down there are no deadlines to stop at
    // and a single piece covers the rest.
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
        // A deadline at or before t gives a pass of zero length, in which _step may settle it.
        // Some cannot be settled, such as loading_until under the Reload message; after four such
        // passes in a row the fifth jumps to now, so the loop ends.
        if (next <= t && ++stalled > 4) next = now;  // nothing left to settle at this instant
        next = std::max(next, t);
        if (next > t) stalled = 0;
        _step(t, next);
        t = next;
    }
    last_ = now;
    // The surrender question is part of normal play and does not count as a fault; another overlay
    // on top does.
    const bool fault_shows = state_.running && !state_.overlays.empty() &&
                             state_.overlays.back() != Overlay::surrender_confirm;
    if (!fault_shows) {
        fault_since_ = -1;
    } else {
        // The measurement starts at the touch that first finds the overlay, which can be later
        // than the moment it appeared.
        if (fault_since_ < 0) fault_since_ = now;
        counts_.longest_fault_seconds = std::max(counts_.longest_fault_seconds, now - fault_since_);
    }
    if (crashed_at_ >= 0) counts_.longest_crash_down_seconds = std::max(counts_.longest_crash_down_seconds, now - crashed_at_);
    if (state_.screen == Screen::builder_menu) state_.builder.scroll = _builder_position(now);
    state_.now = now;
    // Swings between 0 and 1 with a period of 1.6 s. Like the pan below it follows from the
    // clock's time alone, so the number of captures does not affect it.
    state_.pulse = state_.animate ? 0.5 + 0.5 * std::sin(now * 2 * std::numbers::pi / 1.6) : 0.0;
    if (state_.animate) {
        state_.village.pan_x = 0.004 * std::sin(now * 0.7);
        state_.village.pan_y = 0.003 * std::cos(now * 0.5);
    }
}

void Game::_step(double from, double to) {
    const double dt = to - from;
    // Booked before the transitions below, so the interval goes to the screen that was showing
    // while it passed.
    if (state_.running)
        counts_.seconds_on[static_cast<size_t>(state_.screen)] += dt;
    else
        counts_.seconds_not_running += dt;
    if (!state_.running) return;
    // While the Reload message shows, the game stands still behind it.
    const bool frozen =
        std::find(state_.overlays.begin(), state_.overlays.end(), Overlay::disconnected) != state_.overlays.end();
    // The time above is still counted, but neither the fight nor a screen's deadline moves on;
    // _fault_tick is all that runs.
    if (frozen) {
        _fault_tick(to);
        return;
    }

    auto& b = state_.battle;
    if (state_.screen == Screen::battle && dt > 0) {
        double rate = 0;
        int alive = 0;
        // A unit alive at the start of the step contributes for the whole step, while the check
        // for everyone_down uses its end.
        for (const Unit& u : b.units)
            if (u.dies > from) {
                ++alive;
                const bool hero = b.bar[static_cast<size_t>(u.slot)].kind == BarSlot::Kind::hero;
                // A hero's ability doubles what it destroys.
                const bool boosted = hero && b.bar[static_cast<size_t>(u.slot)].ability_used;
                // Percent per second: four heroes and 40 troops give 1.0 + 2.0 = 3.0, which is
                // also the cap below, so full destruction takes at least 33 s.
                rate += hero ? (boosted ? 0.5 : 0.25) : 0.05;
            }
        b.destruction = std::min(100.0, b.destruction + std::min(rate, 3.0) * dt);
        // The comparisons add up as 0 or 1: 72% gives two stars.
        b.stars = (b.destruction >= 50) + (b.destruction >= 70) + (b.destruction >= 100);
        bool reserves = false;
        // Spells left over do not keep a battle going once everyone is down.
        for (const BarSlot& s : b.bar)
            if (s.count > 0 && s.kind != BarSlot::Kind::spell) reserves = true;
        const bool everyone_down = std::none_of(b.units.begin(), b.units.end(),
                                                [&](const Unit& u) { return u.dies > to; });
        if (b.destruction >= 100 || to >= b.ends_at || (everyone_down && !reserves)) {
            // _end_battle leaves overlays alone, so an open surrender question would otherwise lie
            // over the result screen.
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
    // b refers to the live battle. After _new_base in this same step it already holds the new
    // deadline, 210 s ahead, so this does not fire at once.
    if (state_.screen == Screen::scouting && to >= b.ends_at) {
        _base_fate(BaseFate::timed_out);
        _end_battle(to);  // nothing released: the battle ends with nothing won
    }
    _fault_tick(to);
}


// --- screens ---------------------------------------------------------------------

void Game::_open_village(double now, bool opening_popup) {
    _enter(Screen::village, now);
    // Has to come before the new pop-up is added, or that one would be dropped and counted as
    // gone.
    _drop_overlays();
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
    // Walks round the centre in 24 steps of 15 degrees. Diamond and ellipse agree on the axes and
    // differ between them: with wide = 1.2, at 45 degrees the diamond reaches 0.68 and the ellipse
    // 0.94, and round mixes the two. The last factor shifts each point by up to 6%.
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double c = std::cos(a), s = std::sin(a);
        const double diamond = 1.0 / (std::abs(c) / wide + std::abs(s) / 0.8);
        const double ellipse = 1.0 / std::hypot(c / wide, s / 0.8);
        const double r = radius * ((1 - round) * diamond + round * ellipse) * _uniform(0.94, 1.06);
        base.red_line.push_back(base.centre + cv::Point2d(c * r, s * r));
    }
    for (size_t k = 0; k < 4; ++k) {
        // One roll decides: 20% forest, 10% water, 70% grass.
        const double roll = _uniform(0, 1);
        base.side[k] = roll < 0.2 ? Terrain::forest : roll < 0.3 ? Terrain::water : Terrain::grass;
        base.side_gap[k] = _chance(0.5) ? 0.0 : _uniform(0.03, 0.09);
    }
    // Two bases in three offer a middling loot; the rest are rich or poor.
    const double wealth = _chance(0.15) ? _uniform(1.4, 2.5) : _chance(0.2) ? _uniform(0.05, 0.3) : _uniform(0.3, 1.2);
    // The three amounts are drawn separately but share wealth, so a rich base is rich in each:
    // wealth 2 gives 600,000 to 1,400,000 gold.
    base.offered = {static_cast<long long>(wealth * _uniform(300'000, 700'000)),
                    static_cast<long long>(wealth * _uniform(300'000, 700'000)),
                    static_cast<long long>(wealth * _uniform(0, 8'000))};
    base.town_hall = _uniform_int(8, 12);

    b.base = base;
    // Entered as offered; _base_fate fills in later what became of it.
    counts_.bases.push_back({base.offered, BaseFate::offered});
    b.opened_at = now;
    b.red_line_at = now + _uniform(0.5, 1.4);
    b.zoom = _uniform(1.5, 1.8);
    b.zoom_min = 1.0;
    b.units.clear();
    b.started_at = -1;
    // One deadline covers scouting and fight, and releasing the first unit does not move it: 20 s
    // of scouting leave 190 s to fight.
    b.ends_at = now + SCOUT_SECONDS + BATTLE_SECONDS;
    b.destruction = 0;
    b.stars = 0;
    // The selection is cleared but the bar is not refilled, so skipping a base keeps the army as
    // _fill_bar made it.
    b.selected_slot = -1;
    map_taps_open_ = false;
    _enter(Screen::scouting, now);
}

void Game::_fill_bar(double now) {
    auto& bar = state_.battle.bar;
    bar.assign(layout::BAR_SLOTS, BarSlot{});
    // The ready time lies a full training period after the battle. With 90 s of training and 45 s
    // still to go this is -0.5 + 1.0 = 0.5, so 110 troops become 55. Castle, heroes and spells do
    // not depend on it.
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
    // More than four heroes would run into the spell slots, which start at 8.
    for (int i = 0; i < std::clamp(options_.heroes, 0, 4); ++i)
        bar[static_cast<size_t>(FIRST_HERO_SLOT + i)] = {BarSlot::Kind::hero, i, 1, false};
    for (int i = 0; i < 2; ++i)
        bar[static_cast<size_t>(FIRST_SPELL_SLOT + i)] = {BarSlot::Kind::spell, i, 2, false};
}

void Game::_end_battle(double now, BattleEnd how) {
    auto& b = state_.battle;
    const double share = b.destruction / 100.0;
    // The cast drops fractions: 60% destruction of 500,000 wins 300,000. After a scouting timeout
    // the share is 0.
    Loot won{static_cast<long long>(b.base.offered.gold * share), static_cast<long long>(b.base.offered.elixir * share),
             static_cast<long long>(b.base.offered.dark * share)};
    state_.result = {won, b.stars, b.destruction};
    auto& r = state_.village.resources;
    const auto& cap = state_.village.capacity;
    // What exceeds the storage is lost to the village, though the counts below still record the
    // full loot: 7,900,000 + 300,000 is stored as 8,000,000.
    r.gold = std::min(cap.gold, r.gold + won.gold);
    r.elixir = std::min(cap.elixir, r.elixir + won.elixir);
    r.dark = std::min(cap.dark, r.dark + won.dark);
    ++counts_.battles;
    counts_.loot_per_battle.push_back(won);
    counts_.loot_won.gold += won.gold;
    counts_.loot_won.elixir += won.elixir;
    counts_.loot_won.dark += won.dark;
    // Must run before _enter below changes the screen. Coming from scouting, there is no open
    // record to close.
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
        // No time is passed in; last_ is the moment the caller's _advance has just reached.
        counts_.attacks.back().ended = last_;
    }
    if (s == Screen::scouting) _base_fate(BaseFate::lost);
    if (s == Screen::battle || s == Screen::scouting || s == Screen::clouds) {
        // A loss while scouting or in the clouds costs no training time, since no unit had gone
        // in.
        if (s == Screen::battle) state_.army_ready_at = last_ + options_.training_seconds;
        state_.battle.units.clear();
    }
}

// The result screen lost under the disconnection's message (answered, or the
// game closed with it up) or to a crash: its numbers may never have been in
// sight of a capture.
void Game::_hide_result() {
    if (state_.screen == Screen::result && !counts_.attacks.empty() &&
        counts_.attacks.back().end != BattleEnd::ongoing)
        counts_.attacks.back().result_hidden = true;
}

void Game::_refresh_builder_list() {
    auto& list = state_.builder;
    list.items.clear();
    // If the lowest wall stands at the cap, so do the others, and the wall row is left out.
    const bool wall_open = _lowest_wall() >= 0 &&
                           state_.village.walls[static_cast<size_t>(_lowest_wall())].level < state_.village.wall_cap;
    const int n = static_cast<int>(std::size(BUILDER_ITEMS));
    // Runs one past the last item so that a wall row at the very end is also placed.
    for (int i = 0; i <= n; ++i) {
        if (i == wall_row_index_) {
            if (wall_open) list.items.push_back("Wall");
        }
        if (i < n) list.items.push_back(BUILDER_ITEMS[i]);
    }
    const auto& L = layout::get().builder;
    // List distances are kept in units of a window CALIBRATION_WIDTH wide, so an offset means the
    // same at each window size. The height of the list is converted to those units here.
    const double visible = (L.list.y2 - L.list.y1) * layout::CALIBRATION_WIDTH * window_.size.height / window_.size.width;
    list.max_scroll = std::max(0.0, static_cast<double>(list.items.size()) * L.row_h - visible);
    list.scroll_target = std::clamp(list.scroll_target, 0.0, list.max_scroll);
}

int Game::_lowest_wall() const {
    const auto& walls = state_.village.walls;
    if (walls.empty()) return -1;
    // Among equal levels min_element returns the first, so ties go to the lowest index.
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

// Level 10 costs 2,000,000. The LL constant makes the multiplication 64 bits wide from the start.
long long Game::_wall_cost(int level) const { return 20'000LL * level * level; }

double Game::_builder_position(double now) const {
    const auto& list = state_.builder;
    // What is left of the distance shrinks exponentially from scroll_t0_. From 0 to a target of
    // 100, after 0.12 s left is -36.8 and the list stands at 63.2. Within 0.3 it snaps to the
    // target, so that it comes to rest.
    const double left = (scroll_from_ - list.scroll_target) * std::exp(-(now - scroll_t0_) / LIST_EASE);
    return std::abs(left) < 0.3 ? list.scroll_target : list.scroll_target + left;
}

}  // namespace sim
