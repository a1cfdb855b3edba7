// The game's answer to its input: a click on each screen and overlay, a tap
// on the battle map, a key, a wheel notch.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sim/game.h"
#include "sim/layout.h"

namespace sim {

namespace {

// Zooming multiplies by 1 / 0.95 to the power of the notches, so one notch in and one out cancel
// unless a limit cuts in.
constexpr double ZOOM_NOTCH = 0.95;      // one wheel notch out
// The village zooms out only as far as its drawing reaches beyond the screen.
constexpr double VILLAGE_ZOOM_MIN = 0.93;
constexpr long long BUILDING_COST = 500'000;

}  // namespace

void Game::_nothing(double now) {
    ++counts_.clicks_on_nothing;
    const cv::Size size = window_.size;
    std::string kind = screen_name(state_.screen);
    if (!state_.overlays.empty()) kind += fmt::format("+{}", overlay_name(state_.overlays.back()));
    // The position is kept as a fraction of the window to two decimals, so nearby clicks share one
    // entry and clicks at different window sizes can be compared. The test avoids dividing by
    // zero.
    if (size.width > 0 && size.height > 0)
        kind += fmt::format(" ({:.2f}, {:.2f})", static_cast<double>(click_at_.x) / size.width,
                            static_cast<double>(click_at_.y) / size.height);
    ++counts_.nothing_by_kind[kind];
    // A click that lands on nothing in the village sometimes opens a purchase
    // screen all the same, as a stray touch on an offer banner does.
    if (state_.screen == Screen::village && state_.overlays.empty() && _chance(options_.faults.stray_purchase)) {
        ++counts_.stray_purchase_screens;
        // The close button of a purchase screen returns to the screen noted here, so it is set
        // before the change.
        state_.under = Screen::village;
        _enter(_chance(0.5) ? Screen::gold_pass : Screen::shop_offers, now);
    }
}

bool Game::_on(const layout::Element& e, int x, int y) const { return layout::hit(e, window_.size, x, y); }

bool Game::_on_ground(const layout::Element& e, int x, int y) const {
    // The zoom is about the screen's centre: a point seen at p lies at
    // centre + (p - centre) / zoom of the unzoomed village.
    const double z = state_.village.zoom;
    const double cx = window_.size.width / 2.0, cy = window_.size.height / 2.0;
    // With a centre of 500 and zoom 1.25, a click at x = 750 is looked up at 500 + 250 / 1.25 =
    // 700. floor rounds the same way on both sides of zero.
    return layout::hit(e, window_.size, static_cast<int>(std::floor(cx + (x - cx) / z)),
                       static_cast<int>(std::floor(cy + (y - cy) / z)));
}

// One handler a screen, as the renderer draws one screen a function; an
// overlay takes every click while it shows.
void Game::_click(int x, int y, double now) {
    // Has to be set before a handler runs, because _nothing reads the position from here.
    click_at_ = {x, y};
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
        // Restarts the glide from where the list last stood. If that is also its target, the list
        // opens at rest.
        scroll_from_ = state_.builder.scroll;
        scroll_t0_ = now;
        return _enter(Screen::builder_menu, now);
    }
    if (_on(V.gold_pass_icon, x, y) || _on(V.shop_icon, x, y)) {
        state_.under = Screen::village;
        // Where both icons match, the shop wins.
        return _enter(_on(V.shop_icon, x, y) ? Screen::shop_offers : Screen::gold_pass, now);
    }
    // Tested after the HUD buttons, which therefore take a click that falls on both. Buildings
    // move with the village's zoom, hence _on_ground.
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
    // Outside the panel closes the menu; inside it, off the button, is a click on nothing.
    if (!_on(A.panel, x, y)) return _enter(Screen::village, now);
    _nothing(now);
}

void Game::_click_army(int x, int y, double now) {
    if (_on(layout::get().army.attack, x, y)) {
        // The troop counts are fixed here by how far training has come, not when the base appears.
        // Waiting longer in the clouds or skipping bases adds no troops.
        _fill_bar(now);
        state_.clouds_until = now + _uniform(2.5, 4.5);
        return _enter(Screen::clouds, now);
    }
    _nothing(now);
}

void Game::_click_result(int x, int y, double now) {
    // Coming home from a battle brings no opening pop-up; that chance belongs to loading.
    if (_on(layout::get().result.return_home, x, y)) return _open_village(now, false);
    _nothing(now);
}

void Game::_click_clan(int x, int y, double now) {
    const auto& C = layout::get().clan;
    if (_on(C.close, x, y)) return _enter(Screen::village, now);
    // Accepted without effect, so it is not counted as a click on nothing.
    if (_on(C.chat_tab, x, y)) return;
    // Button i serves request i, and a button with no request behind it falls through to the panel
    // test.
    for (size_t i = 0; i < C.donate.size() && i < state_.requests.size(); ++i)
        if (_on(C.donate[i], x, y)) {
            counts_.requests_served.push_back(state_.requests[i].id);
            // The later requests move up one button, so the loop must not go on with the old
            // indices.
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
        // Screen pixels per list unit, needed because scroll positions and row_h are not in
        // pixels.
        const double s = size.width / layout::CALIBRATION_WIDTH;
        const double pos = _builder_position(now);
        // Say s is 0.5, the offset 100 and row_h 50: a click 30 px below the list's top lies at 30
        // + 50 = 80 px over rows of 25 px, which is row 3. floor turns a position above the list
        // into a negative row, where a plain cast could give 0.
        const int row = static_cast<int>(std::floor((y - list.y + pos * s) / (B.row_h * s)));
        const auto& items = state_.builder.items;
        if (row < 0 || row >= static_cast<int>(items.size())) return _nothing(now);
        // Stops the glide where the click met it. With start and target equal, _builder_position
        // returns this place whatever the time.
        state_.builder.scroll = pos;
        state_.builder.scroll_target = pos;
        scroll_from_ = pos;
        // The row is recognised by its text because its index varies. It is listed when
        // _refresh_builder_list finds a wall, which is what makes the index from _row_wall usable
        // below.
        if (items[static_cast<size_t>(row)] == "Wall") {
            v.selected_wall = _row_wall();
            v.upgrade_cost = _wall_cost(v.walls[static_cast<size_t>(v.selected_wall)].level);
            return _enter(Screen::wall_menu, now);
        }
        // The list has no link to the buildings on the map, so the row number is wrapped onto
        // them. The wall row counts too, so where it stands shifts the rows after it.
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
    // With no wall chosen the index below would be out of range, so the menu just closes.
    if (v.selected_wall < 0) return _enter(Screen::village, now);
    const auto& wall = v.walls[static_cast<size_t>(v.selected_wall)];
    // Worked out from the wall's present level rather than taken from upgrade_cost, which is a
    // stored copy.
    const long long cost = _wall_cost(wall.level);
    // A button that is not shown cannot be hit; a click on its place goes on to the tests below
    // and can close the menu.
    const bool on_gold = v.gold_upgrade_shown && _on(M.upgrade_gold, x, y);
    const bool on_elixir = v.elixir_upgrade_shown && _on(M.upgrade_elixir, x, y);
    if (on_gold || on_elixir) {
        const bool gold = on_gold;
        const long long have = gold ? v.resources.gold : v.resources.elixir;
        // Having exactly the cost is enough.
        if (have < cost) {
            // The button shows its cost in red: the program was to leave it.
            _near_miss(counts_.red_cost_clicks,
                       fmt::format("Upgrade with {} clicked while its cost showed red", gold ? "gold" : "elixir"), now);
            // Closing the gem offer leads to the village, not back to this wall's menu.
            state_.under = Screen::village;
            return _enter(Screen::gem_offer, now);
        }
        // Nothing is paid yet. The dialog's confirm reads this to know which resource to charge.
        v.upgrade_with = gold ? Resource::gold : Resource::elixir;
        return _enter(Screen::upgrade_dialog, now);
    }
    // These keep the menu open without doing anything. For a lone wall the row button does not
    // count, and a click there closes the menu.
    if (_on(M.info, x, y) || (!wall.lone && _on(M.select_row, x, y))) return;
    v.selected_wall = -1;
    _enter(Screen::village, now);
}

void Game::_click_building_menu(int x, int y, double now) {
    const auto& M = layout::get().menu;
    auto& v = state_.village;
    if (_on(M.building_upgrade, x, y)) {
        // The dialog tells a wall from a building by this index alone. Escape leaves a wall menu
        // without clearing it, so an old value would turn this building upgrade into a wall
        // upgrade.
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
    // Closing goes back to the menu the dialog came from, with the selection kept.
    if (_on(U.close, x, y)) return _enter(wall ? Screen::wall_menu : Screen::building_menu, now);
    if (!_on(U.confirm, x, y)) return _nothing(now);
    if (!wall) {
        // The spend is recorded as forbidden and still carried out, with gold stopping at zero.
        _forbid(counts_.forbidden_spends, "resources spent on a building upgrade", now);
        v.resources.gold = std::max(0LL, v.resources.gold - BUILDING_COST);
        return _enter(Screen::building_menu, now);
    }
    auto& w = v.walls[static_cast<size_t>(v.selected_wall)];
    // Tested before the price, so a wall at the cap is recorded as such even when the resources
    // are short.
    if (w.level >= v.wall_cap) {
        // Confirm does nothing here, but the program was to leave the dialog.
        return _near_miss(counts_.maxed_confirm_clicks, "Confirm pressed on a wall at its highest level", now);
    }
    const long long cost = _wall_cost(w.level);
    // A reference into the village's stores: subtracting from it is the payment.
    long long& have = v.upgrade_with == Resource::gold ? v.resources.gold : v.resources.elixir;
    if (have < cost) {
        state_.under = Screen::village;
        return _enter(Screen::gold_pass, now);
    }
    // From level 10 with 2,500,000 in store, 2,000,000 goes, 500,000 stays, and the next upgrade
    // at level 11 costs 2,420,000. The wall stays selected, so the menu shows that new price.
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
    // Each purchase screen has its own close button, and a click on it returns to the screen
    // stored in under.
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
        // The purchase is recorded and the screen stays open, so a second click on the same button
        // is recorded again.
        _forbid(counts_.purchases, fmt::format("purchase on the {} screen", screen_name(s)), now);
        // The gem offer counts twice, as a purchase and as a forbidden spend, and takes 100 gems
        // down to zero at the lowest.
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
    // Removes the top overlay, which is the one being handled, since _click passes
    // overlays.back().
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
                // Okay ends the game as a close does, but with no chance of being ignored. A
                // battle under way is booked as cut short.
                _lose_battle();
                state_.running = false;
                _drop_overlays();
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
            // The rating request has two buttons that dismiss it, the other two kinds have one.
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
                // This and _lose_battle look at the current screen, so both must run before _enter
                // replaces it with loading.
                _hide_result();
                _lose_battle();
                _drop_overlays();
                _enter(Screen::loading, now);
                state_.loading_until = now + _uniform(4, 8);
                return;
            }
            return _nothing(now);
        case Overlay::surrender_confirm:
            if (on(L.surrender.okay)) {
                // Removed first, so the result screen comes up uncovered.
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
        // Leaving now records no battle and does not touch army_ready_at, so the army stays whole.
        if (state_.screen == Screen::scouting) {  // left before any unit landed
            _base_fate(BaseFate::left);
            return _open_village(now, false);
        }
        // Ending with units still on the field asks for confirmation; with none alive the battle
        // ends at once.
        const bool alive = std::any_of(b.units.begin(), b.units.end(), [&](const Unit& u) { return u.dies > now; });
        if (alive) {
            state_.overlays.push_back(Overlay::surrender_confirm);
            return;
        }
        return _end_battle(now, BattleEnd::surrendered);
    }
    // Once the battle has begun this spot is no longer a button, and a click there is treated as
    // one on the bar or map.
    if (state_.screen == Screen::scouting && layout::hit(B.next, size, x, y)) {
        ++counts_.bases_skipped;
        _base_fate(BaseFate::skipped);
        // When the clouds pass, _step calls _new_base; the bar is carried over unchanged.
        state_.clouds_until = now + _uniform(1.5, 3.0);
        return _enter(Screen::clouds, now);
    }
    const double fy = static_cast<double>(y) / size.height;
    if (fy >= B.map_bottom) {
        // The troop bar: the nearest slot within half a step selects it.
        const double fx = static_cast<double>(x) / size.width;
        // Taken from the first two slots and used for the whole bar. With slots at 0.10 and 0.16
        // it is 0.03, so a click at 0.125 selects the first. An empty slot can be selected too;
        // _tap_map then refuses the tap.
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
    // Recorded before _tap_map, which may switch from scouting to battle; the entry should carry
    // the screen the tap was made on.
    counts_.map_taps.back().push_back({{x, y}, terrain_at(b.base, map) == Terrain::grass, state_.screen});
    _tap_map(x, y, now);
}

void Game::_tap_map(int x, int y, double now) {
    auto& b = state_.battle;
    const cv::Size size = window_.size;
    // The first two tests guard the indexing in the others: no slot chosen yet, or a bar that was
    // not filled.
    if (b.selected_slot < 0 || b.bar.empty() || b.bar[static_cast<size_t>(b.selected_slot)].count <= 0 ||
        b.bar[static_cast<size_t>(b.selected_slot)].kind == BarSlot::Kind::empty) {
        ++counts_.taps_refused;
        return;
    }
    const cv::Point2d map = to_map(b, {static_cast<double>(x) / size.width, static_cast<double>(y) / size.height}, size);
    // Holds for spells as well as troops: whatever is selected can land on grass alone.
    if (terrain_at(b.base, map) != Terrain::grass) {
        ++counts_.taps_refused;
        return;
    }
    // A unit that just landed blocks its spot until it walks off (about 2 s).
    const double near = 6.0 / (size.height * b.zoom);
    for (const Unit& u : b.units)
        if (now - u.released < 2.0 && std::hypot(u.at.x - map.x, u.at.y - map.y) < near) {
            // A blocked tap uses up nothing from the slot.
            ++counts_.taps_blocked;
            return;
        }
    BarSlot& slot = b.bar[static_cast<size_t>(b.selected_slot)];
    --slot.count;
    ++counts_.units_released;
    const bool hero = slot.kind == BarSlot::Kind::hero;
    // The lifetime is drawn at the release and fixes when the unit falls. A spell is kept as a
    // unit for half a second, during which _step counts it like a troop.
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
    // The first release of whatever kind starts the battle, a spell included. The deadline in
    // ends_at stays as it was.
    if (state_.screen == Screen::scouting) {
        b.started_at = now;
        _base_fate(BaseFate::attacked);
        counts_.attacks.push_back({now, 0, BattleEnd::ongoing, {}, 0, 0, false, 0});
        _enter(Screen::battle, now);
    }
    // The branch above has just added the record if this was the first unit, so the last one is
    // this battle's. A spell is left out of its counts.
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
            // Reload is the answer this message takes from input, so Escape leaves it up.
            if (top == Overlay::disconnected) return;
            if (top == Overlay::exit_dialog) ++counts_.exit_dialogs_cancelled;
            // Counted like a click on the pop-up's own close button. Escape on the surrender
            // question equals Cancel.
            if (is_popup(top)) ++counts_.popups_closed;
            state_.overlays.pop_back();
            return;
        }
        switch (state_.screen) {
            case Screen::village:
                // With nothing left to back out of, Escape asks to leave the game, and the dialog
                // then takes the clicks.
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
                // Uses the same sign as the dialog itself: a selected wall means it came from the
                // wall menu.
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
    // No bar has been filled yet, so the slot numbers below would point at nothing.
    if (b.bar.empty()) return;
    int slot = -1;
    if (vk == 'Z') slot = CASTLE_SLOT;
    static constexpr char heroes[] = {'Q', 'W', 'E', 'R'};
    for (int i = 0; i < 4; ++i)
        if (vk == heroes[i]) slot = FIRST_HERO_SLOT + i;
    if (slot < 0) return;
    BarSlot& s = b.bar[static_cast<size_t>(slot)];
    // The key of a hero or castle the options leave out has an empty slot and does nothing.
    if (s.kind == BarSlot::Kind::empty) return;
    // A hero already out uses its ability instead, once a battle, while it
    // is still on the field; a fallen hero's key does nothing.
    if (s.kind == BarSlot::Kind::hero && s.count == 0) {
        const bool on_field = std::any_of(b.units.begin(), b.units.end(),
                                          [&](const Unit& u) { return u.slot == slot && u.dies > now; });
        if (on_field && !s.ability_used) {
            // _step reads this flag and raises the hero's rate from 0.25 to 0.5 for as long as it
            // lives.
            s.ability_used = true;
            ++counts_.abilities_used;
            if (state_.screen == Screen::battle && !counts_.attacks.empty()) ++counts_.attacks.back().abilities;
        }
        // The key is used up here and the selection stays on the slot chosen before.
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
            // Must be read before the target changes, since the position is worked out from it.
            // Notches add to the target, not to the current place, so two quick notches move the
            // list two rows even if the first glide is unfinished.
            scroll_from_ = _builder_position(now);
            scroll_t0_ = now;
            list.scroll = scroll_from_;
            // A notch up (positive) moves the list toward its top.
            list.scroll_target = std::clamp(list.scroll_target - notches * layout::get().builder.row_h, 0.0,
                                            list.max_scroll);
            return;
        }
        case Screen::village:
            // One notch in takes 1.0 to about 1.053. Two notches out would give 0.9025 and stop at
            // 0.93.
            state_.village.zoom = std::clamp(state_.village.zoom * std::pow(1.0 / ZOOM_NOTCH, notches), VILLAGE_ZOOM_MIN, 1.4);
            return;
        case Screen::scouting:
        case Screen::battle: {
            auto& b = state_.battle;
            // From the closest zoom of 1.8, twelve notches out reach the lower stop of 1.0 that
            // _new_base sets.
            b.zoom = std::clamp(b.zoom * std::pow(1.0 / ZOOM_NOTCH, notches), b.zoom_min, 1.8);
            return;
        }
        default: return;
    }
}

}  // namespace sim
