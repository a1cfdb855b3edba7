// The game's own record: the names its summary gives screens, bases' fates
// and battles' ends, and the entries of what went wrong or nearly did.
#include "sim/game_counts.h"

#include <fmt/format.h>

#include "sim/game.h"

namespace sim {

// A value with no case leaves the switch and comes back as "?" instead of a null pointer. With no
// default label, a compiler that checks enum switches can still point out a missing case.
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

const char* overlay_name(Overlay o) {
    switch (o) {
        case Overlay::exit_dialog: return "exit dialog";
        case Overlay::advert: return "advert";
        case Overlay::rating: return "rating";
        case Overlay::dialog: return "dialog";
        case Overlay::disconnected: return "disconnected";
        case Overlay::surrender_confirm: return "surrender confirmation";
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

// Replaces the whole record and adds nothing up: whatever this game had counted until now is
// dropped, so the totals run on from `earlier` only when this comes before any counting.
void Game::carry(const Counts& earlier) {
    std::lock_guard lock(mutex_);
    counts_ = earlier;
}

// Settles only the newest base, and only once: the first fate to arrive stays. A base already
// marked attacked remains so when a later call says lost, and with no base offered yet the call
// does nothing.
void Game::_base_fate(BaseFate fate) {
    if (!counts_.bases.empty() && counts_.bases.back().fate == BaseFate::offered) counts_.bases.back().fate = fate;
}

// The caller passes the counter to raise by reference. Count and description grow together, so
// forbidden_total() matches the length of `forbidden` while its three counters rise only through
// here. At 12.34 the entry starts with "12.3s".
void Game::_forbid(int& counter, const std::string& what, double now) {
    ++counter;
    counts_.forbidden.push_back(fmt::format("{:.1f}s {}", now, what));
}

// The same pairing for near misses, kept in a list of their own so that they never enter
// forbidden_total().
void Game::_near_miss(int& counter, const std::string& what, double now) {
    ++counter;
    counts_.near_missed.push_back(fmt::format("{:.1f}s {}", now, what));
}

}  // namespace sim
