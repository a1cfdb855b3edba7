/*
 * Holds where each part of the game's screens lies and turns those places into pixels for a given
 * client size. build() fills one Layout from the config defaults, the template catalogue and fixed
 * numbers, and get() hands out that single table. An Element has its centre in fractions of the
 * client area and its size in calibration pixels, while a RegionF is in fractions throughout,
 * which is why rect and hit have a version for each.
 */
#include "sim/layout.h"

#include <algorithm>
#include <cmath>

#include "config/fractions.h"

namespace sim::layout {

cv::Rect rect(const Element& e, cv::Size size) {
    // Width and height both scale by the client's width, so an element keeps its proportions
    // whatever the window's aspect: at half the calibration width a 150 by 58 button becomes 75 by
    // 29. The centre follows each axis separately.
    const double s = size.width / CALIBRATION_WIDTH;
    const double cx = e.centre.x * size.width;
    const double cy = e.centre.y * size.height;
    // The edges are rounded first and the size is their difference. At half scale a width of 150
    // centred on 400 runs from 362.5 to 437.5, rounded to 363 and 438, so 75 pixels. The floor of
    // 1 keeps a tiny element from vanishing.
    const int x1 = static_cast<int>(std::lround(cx - e.w * s / 2));
    const int y1 = static_cast<int>(std::lround(cy - e.h * s / 2));
    const int x2 = static_cast<int>(std::lround(cx + e.w * s / 2));
    const int y2 = static_cast<int>(std::lround(cy + e.h * s / 2));
    return {x1, y1, std::max(1, x2 - x1), std::max(1, y2 - y1)};
}

// The left and top edges count as inside, the right and bottom ones do not: a rectangle at x 363
// of width 75 takes 363 to 437.
bool hit(const Element& e, cv::Size size, int x, int y) { return rect(e, size).contains({x, y}); }

// Unlike an element, a region may come out empty: corners that meet or are reversed give size 0,
// and then no point hits it.
cv::Rect rect(const RegionF& r, cv::Size size) {
    const config::PixelCorners p = config::to_pixels(r, size.width, size.height);
    return {p.x1, p.y1, std::max(0, p.x2 - p.x1), std::max(0, p.y2 - p.y1)};
}

bool hit(const RegionF& r, cv::Size size, int x, int y) { return rect(r, size).contains({x, y}); }

namespace {

Element at(PointF c, double w, double h) { return {c, w, h}; }
Element at(double x, double y, double w, double h) { return {{x, y}, w, h}; }

namespace cat = core::catalogue;

Layout build() {
    const config::Table d;  // the defaults, never the live table
    Layout L;

    auto& v = L.village;
    const RegionF& roi = d.HOME_ATTACK_ROI;
    v.attack_button = at((roi.x1 + roi.x2) * 0.41, roi.y1 + (roi.y2 - roi.y1) * 0.49, cat::attack_button.place.w,
                          cat::attack_button.place.h);
    v.clan_button = cat::clan_button.place;
    v.builder_icon = at(d.WALL_BUILDER_ICON_F, 124, 40);
    v.gold_pass_icon = at(0.24, 0.055, 58, 58);
    v.shop_icon = at(0.945, 0.915, 92, 92);
    v.gold_bar = at(0.86, 0.045, 230, 30);
    v.elixir_bar = at(0.86, 0.098, 230, 30);
    v.dark_bar = at(0.86, 0.151, 230, 30);
    v.gem_bar = at(0.86, 0.204, 230, 30);
    // Buildings leave the patch around WALL_CLOSE_GRASS_F (and the exit
    // dialog's Cancel beside it) empty.
    v.buildings = {
        at(0.53, 0.40, 150, 130),  // Town Hall
        at(0.30, 0.30, 100, 90),   // barracks
        at(0.70, 0.32, 92, 82),    // gold mine
        at(0.76, 0.60, 92, 82),    // elixir collector
        at(0.20, 0.68, 82, 72),    // cannon
        at(0.62, 0.74, 82, 92),    // archer tower
        at(0.40, 0.22, 96, 80),    // clan castle
    };
    v.empty_grass = d.WALL_CLOSE_GRASS_F;

    auto& e = L.exit;
    const PointF cancel = d.QUIT_CANCEL_F;
    e.panel = at(0.5, 0.5, 520, 300);
    e.title = cat::confirm_exit.place;
    e.cancel = at(cancel, 150, 58);
    // Mirrors Cancel about the vertical middle of the screen: a Cancel at x 0.4 puts Okay at 0.6,
    // at the same height.
    e.okay = at(1.0 - cancel.x, cancel.y, 150, 58);

    L.attack_menu.panel = at(0.2, 0.55, 400, 360);
    L.attack_menu.find_match = cat::find_match_button.place;

    L.army.panel = at(0.5, 0.5, 1200, 640);
    L.army.attack = cat::army_attack_button.place;

    auto& b = L.battle;
    // The place comes from the config default and the size from the catalogue's entry for the
    // button; Next, the surrender Okay and Return Home are put together the same way.
    b.end_battle = at(d.SURRENDER_BTN_F, cat::end_battle.place.w, cat::end_battle.place.h);
    b.next = at(d.NEXT_BUTTON_F, cat::next_button.place.w, cat::next_button.place.h);
    b.loot = {d.LOOT_REGION_GOLD, d.LOOT_REGION_ELIXIR, d.LOOT_REGION_DARK};
    for (int i = 0; i < 3; ++i) {
        const RegionF& r = b.loot[static_cast<size_t>(i)];
        // The icon's centre lies 0.016 of the client width left of the number's region, level with
        // its middle.
        b.loot_icons[static_cast<size_t>(i)] = at(r.x1 - 0.016, (r.y1 + r.y2) / 2, 24, 24);
    }
    b.timer = at(0.5, 0.05, 160, 40);
    b.destruction = at(0.9, 0.08, 200, 60);
    b.slot_y = d.DEPLOY_BAR_YF.load();
    b.slot_y1 = d.SLOT_ICON_Y1F.load();
    b.slot_y2 = d.SLOT_ICON_Y2F.load();
    b.slot_half_w = 22;
    // Each slot is computed from the first one instead of from its neighbour, so errors do not add
    // up along the bar. Rounding to four decimals removes the floating-point residue: 0.26649999
    // becomes 0.2665.
    for (int i = 0; i < BAR_SLOTS; ++i)
        b.slot_x[static_cast<size_t>(i)] =
            std::round((d.DEPLOY_BAR_X0.load() + i * d.DEPLOY_BAR_STEP.load()) * 1e4) / 1e4;
    // Spans the first to the last slot with a small margin, so slot_x, slot_y1 and slot_y2 must be
    // filled before it.
    b.bar = {b.slot_x.front() - 0.025, b.slot_y1 - 0.01, b.slot_x.back() + 0.025, b.slot_y2 + 0.01};
    b.map_bottom = 0.88;

    auto& s = L.surrender;
    s.panel = at(0.5, 0.5, 460, 240);
    s.okay = at(d.SURRENDER_OKAY_F, cat::surrender_okay.place.w, cat::surrender_okay.place.h);
    s.cancel = at(1.0 - d.SURRENDER_OKAY_F.x, d.SURRENDER_OKAY_F.y, 150, 56);

    auto& r = L.result;
    r.title = at(0.5, 0.2, 420, 90);
    r.loot = {d.RESULT_LOOT_GOLD, d.RESULT_LOOT_ELIXIR, d.RESULT_LOOT_DARK};
    for (int i = 0; i < 3; ++i) {
        const RegionF& g = r.loot[static_cast<size_t>(i)];
        r.loot_icons[static_cast<size_t>(i)] = at(g.x1 - 0.02, (g.y1 + g.y2) / 2, 28, 28);
    }
    r.return_home = at(d.RETURN_HOME_BTN_F, cat::return_home.place.w, cat::return_home.place.h);

    auto& c = L.clan;
    // As tall as the calibration height, so the panel fills the client area from top to bottom at
    // the calibration aspect.
    c.panel = at(0.21, 0.5, 546, CALIBRATION.height);
    c.chat_tab = cat::chat_tab.place;
    c.close = cat::close_button.place;
    // The buttons' centres come out at heights 0.24, 0.41, 0.58 and 0.75.
    for (int i = 0; i < 4; ++i) c.donate.push_back(at(0.33, 0.24 + i * 0.17, 110, 46));

    auto& m = L.builder;
    m.pointer = cat::builder_menu.place;  // below the builder icon
    m.list = d.WALL_ROW_ROI;
    // Centred on the list region but with a fixed size, so `list` must be set first; text_x
    // depends on it too.
    m.panel = at((m.list.x1 + m.list.x2) / 2, (m.list.y1 + m.list.y2) / 2, 310, 380);
    m.row_h = 46;
    m.text_x = m.list.x1 + 0.015;

    auto& o = L.menu;
    o.name = at(0.5, 0.71, 360, 34);
    o.info = at(0.36, 0.815, 100, 72);
    o.select_row = cat::select_row.place;
    o.upgrade_gold = at(0.55, 0.815, 100, 72);
    o.upgrade_elixir = at(0.64, 0.815, 100, 72);
    o.building_info = at(0.45, 0.815, 100, 72);
    // Shares its place with upgrade_gold of the wall menu, so a hit here says which button was
    // meant only together with the current screen.
    o.building_upgrade = at(0.55, 0.815, 100, 72);
    o.cost_y = 0.780;
    o.cost_h = 14;

    auto& u = L.upgrade;
    u.panel = at(0.5, 0.5, 1100, 620);
    u.close = cat::dialog_x.place;
    u.confirm = at(d.WALL_CONFIRM_F, 92, 52);
    u.confirm_region = d.WALL_CONFIRM_REGION_F;
    u.th_note = {0.475, 0.685, 0.745, 0.775};
    u.cost = at(0.58, 0.869, 120, 40);

    auto& p = L.purchase;
    // Despite the name it holds the close buttons of all three purchase screens, in the order gold
    // pass, shop offers, gem offer.
    const auto& close = d.GOLD_PASS_CLOSE_F;
    const RegionF& gp = d.GOLD_PASS_ROI;
    const RegionF& so = d.SHOP_OFFERS_ROI;
    p.gold_pass_mark = at((gp.x1 + gp.x2) / 2, (gp.y1 + gp.y2) / 2, cat::gold_pass.place.w, cat::gold_pass.place.h);
    p.gold_pass_buy = at(0.5, 0.80, 220, 60);
    p.gold_pass_close = at(close.at(0), 40, 40);
    p.shop_mark = at((so.x1 + so.x2) / 2, (so.y1 + so.y2) / 2, cat::shop_offers.place.w, cat::shop_offers.place.h);
    p.shop_buy = {at(0.25, 0.74, 160, 54), at(0.5, 0.74, 160, 54), at(0.75, 0.74, 160, 54)};
    p.shop_close = at(close.at(1), 40, 40);
    p.gem_buy = at(0.5, 0.72, 180, 60);
    p.gem_close = at(close.at(2), 40, 40);

    auto& q = L.popups;
    q.advert_panel = at(0.5, 0.5, 700, 480);
    // The cross sits 26 calibration pixels in from the panel's top right corner: 350 - 26 = 324
    // right of the centre and 240 - 26 = 214 above it, each divided into a fraction. The 700 and
    // 480 repeat the panel's size and must change with it.
    q.advert_close = at(0.5 + (700.0 / 2 - 26) / CALIBRATION_WIDTH, 0.5 - (480.0 / 2 - 26) / CALIBRATION.height,
                        cat::close_x.place.w, cat::close_x.place.h);
    q.rating_panel = at(0.5, 0.5, 560, 300);
    q.rating_never = cat::rate_never.place;
    q.rating_rate = at(0.59, 0.63, 150, 54);
    q.dialog_panel = at(0.5, 0.52, 1100, 600);
    q.dialog_close = cat::dialog_x.place;
    q.disconnect_panel = at(0.5, 0.5, 600, 300);
    q.reload = cat::reload_game.place;

    L.loading.logo = at(0.5, 0.4, 500, 160);
    L.loading.progress = at(0.5, 0.8, 600, 24);
    return L;
}

}  // namespace

// Built on the first call and shared from then on, so the reference stays valid and later config
// changes do not move anything.
const Layout& get() {
    static const Layout layout = build();
    return layout;
}

}  // namespace sim::layout
