/*
 * Paints whole game screens and pop-ups into a frame the caller supplies, reading the game state
 * without changing it. Positions come from the shared layout and are converted with the frame's
 * own size, so drawing and layout stay in step at different resolutions. Later strokes cover
 * earlier ones, so call order is the layering: a screen starts with the village or a flat fill,
 * then dims or adds its panel, then places labels, buttons and crosses. An overlay differs in that
 * it is painted onto a frame that already holds a screen.
 */
#include "sim/render_screens.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "sim/layout.h"

namespace sim::screens {

namespace {

namespace c = draw::colour;
using layout::Element;

// These shorthands turn layout data into frame pixels: R gives an element's box, C its centre and
// T a text height from calibration pixels. Each takes the frame's size, so pass the size of the
// image being drawn on, not that of a cut-out such as the builder list.
cv::Rect R(const Element& e, cv::Size size) { return layout::rect(e, size); }
cv::Point C(const Element& e, cv::Size size) { return draw::px(size, e.centre); }
double T(cv::Size size, double calibration_px) { return text_height(size, calibration_px); }

void button_at(cv::Mat& img, const Element& e, const cv::Scalar& fill, const std::string& label) {
    draw::button(img, R(e, img.size()), fill, label);
}

// A line of plain dark text on a light panel.
void note(cv::Mat& img, const std::string& text, cv::Point centre, double h) {
    draw::text_centred(img, text, centre, h, {70, 60, 55}, false);
}

// The index is checked on both sides before the cast to an unsigned type, so -1 cannot become a
// huge index. For example 2 gives "Gold Mine", while -1 and 7 both give the fallback "Building".
// The order of the names is the numbering of selected_building.
const char* building_name(int index) {
    static const std::array<const char*, 7> names{"Town Hall", "Barracks", "Gold Mine", "Elixir Collector",
                                                  "Cannon", "Archer Tower", "Clan Castle"};
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(index)] : "Building";
}

// The stock that the upgrade dialog compares with the cost. A value outside the three cases falls
// through to 0, which makes any positive cost show as unaffordable.
long long resource_of(const Village& v, Resource r) {
    switch (r) {
        case Resource::gold: return v.resources.gold;
        case Resource::elixir: return v.resources.elixir;
        case Resource::dark: return v.resources.dark;
    }
    return 0;
}

// A round-cornered menu button of a selected building or wall: an icon
// stripe, a label along the bottom, and for Upgrade the cost in its top part.
void menu_button(cv::Mat& img, const Element& e, const std::string& label, const cv::Scalar& fill) {
    const cv::Size size = img.size();
    const cv::Rect r = R(e, size);
    // Built up from back to front: a shadow shifted 4 calibration pixels down, the dark outline at
    // full size, then the coloured body inset by the rim. Another order would bury the shadow or
    // the rim.
    draw::rounded_rect(img, r + cv::Point(0, draw::len(size, 4)), r.height / 5, c::SHADOW);
    draw::rounded_rect(img, r, r.height / 5, c::OUTLINE);
    // The minimum of 2 keeps the rim visible on small frames, where 3 scaled pixels could shrink
    // to one.
    const int rim = draw::len(size, 3, 2);
    const cv::Rect inner{r.x + rim, r.y + rim, r.width - 2 * rim, r.height - 2 * rim};
    draw::rounded_rect(img, inner, r.height / 6, fill);
    // The top half is repainted 30 levels lighter for the two-tone look, each channel capped at
    // 255. A fill of 150, 120, 90 becomes 180, 150, 120 there.
    draw::rounded_rect(img, {inner.x, inner.y, inner.width, inner.height / 2}, r.height / 6,
                       cv::Scalar(std::min(255.0, fill[0] + 30), std::min(255.0, fill[1] + 30), std::min(255.0, fill[2] + 30)));
    double h = T(size, 15);
    // Long labels get smaller lettering to fit the same button width. "Upgrade" has exactly 7
    // characters and keeps height 15; "Select Row" has 10 and drops to 13.
    if (label.size() > 7) h = T(size, 13);
    draw::text_centred(img, label, {r.x + r.width / 2, r.y + r.height * 78 / 100}, h, c::WHITE, true, 1.5);
}

// Draws the common menu button first and adds the arrow, cost and resource icon on top, since the
// button's body would cover them. The caller decides affordability, which here only switches the
// cost between white and red.
void upgrade_button(cv::Mat& img, const Element& e, Resource r, long long cost, bool affordable) {
    const cv::Size size = img.size();
    const auto& m = layout::get().menu;
    menu_button(img, e, "Upgrade", {150, 120, 90});
    const cv::Rect rr = R(e, size);
    // An arrow between the cost and the label.
    const cv::Point a{rr.x + rr.width / 2, rr.y + rr.height * 55 / 100};
    // The arrow scales with the button rather than the frame. A button 90 pixels high gives d =
    // 10: the tip is 10 above the anchor, the base 5 below it and 20 wide.
    const int d = rr.height / 9;
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{{{a.x - d, a.y + d / 2}, {a.x, a.y - d}, {a.x + d, a.y + d / 2}}},
                 {80, 220, 120}, cv::LINE_AA);
    // The cost is moved 6 calibration pixels left of the middle to leave room for the icon at the
    // right edge. Its height on screen is a fraction of the whole frame, not of the button, so
    // moving the button in the layout does not move the cost.
    const cv::Point cost_at{rr.x + rr.width / 2 - draw::len(size, 6), static_cast<int>(m.cost_y * size.height)};
    const std::string text = draw::grouped(cost);
    // The cost is heavy lettering: the wall task reads its colour.
    draw::text_centred(img, text, cost_at, T(size, m.cost_h), affordable ? c::WHITE : c::COST_RED, true, 1.8);
    icon(img, r, {rr.x + rr.width - draw::len(size, 4), cost_at.y}, draw::len(size, 13));
}

}  // namespace

// ---- Loading, menus ---------------------------------------------------------

void loading(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const cv::Size size = img.size();
    img.setTo(cv::Scalar(70, 45, 30));
    const auto& L = layout::get().loading;
    const cv::Rect logo = R(L.logo, size);
    draw::rounded_rect(img, logo, logo.height / 4, {40, 140, 210});
    draw::text_centred(img, "Clash of Clans", C(L.logo, size), T(size, 46), c::WHITE);
    const cv::Rect bar = R(L.progress, size);
    draw::rounded_rect(img, bar, bar.height / 2, {30, 25, 20});
    double f = 0.5;
    // The first condition also guards the division: with an end time not later than the start, the
    // bar stays at one half, as it does with animation off. Started at 10 and ending at 14, a time
    // of 11 gives 0.25; the clamp keeps the share between 0.05 and 1 outside that span.
    if (st.loading_until > st.screen_since && o.animation)
        f = std::clamp((st.now - st.screen_since) / (st.loading_until - st.screen_since), 0.05, 1.0);
    // The filled part is never narrower than it is high, because its corner radius is half the
    // height. A bar 400 by 24 at the 0.05 minimum would be 20 wide and is drawn 24 wide instead.
    draw::rounded_rect(img, {bar.x, bar.y, std::max(bar.height, static_cast<int>(bar.width * f)), bar.height},
                       bar.height / 2, {60, 200, 110});
    draw::text_centred(img, "Loading...", {bar.x + bar.width / 2, bar.y - draw::len(size, 24)}, T(size, 18), c::WHITE);
}

void attack_menu(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    village(img, st, o);
    // Dimming comes after the village and before the panel, so the panel and its buttons are not
    // dimmed with the background.
    dim_background(img, 0.35);
    const cv::Size size = img.size();
    const auto& A = layout::get().attack_menu;
    const cv::Rect p = R(A.panel, size);
    framed_panel(img, p, "Multiplayer", {150, 110, 60});
    button_at(img, A.find_match, c::YELLOW_BUTTON, "Find a Match");
    note(img, "Battle other players", {p.x + p.width / 2, R(A.find_match, size).y - draw::len(size, 30)}, T(size, 15));
    note(img, "Single Player campaign", {p.x + p.width / 2, p.y + p.height - draw::len(size, 40)}, T(size, 15));
}

void army(cv::Mat& img, const GameState& st, const RenderOptions&) {
    const cv::Size size = img.size();
    img.setTo(cv::Scalar(60, 50, 40));
    const auto& A = layout::get().army;
    const cv::Rect p = R(A.panel, size);
    framed_panel(img, p, "Army", {130, 100, 70});
    // The army camp: a row of troop cards.
    const int n = 6;
    for (int i = 0; i < n; ++i) {
        // Cards start 60 calibration pixels into the panel and repeat every 110; at 96 wide they
        // leave gaps of 14. The sixth ends 706 from the panel's left edge, which the panel must be
        // wide enough to hold.
        const cv::Rect card{p.x + draw::len(size, 60) + i * draw::len(size, 110), p.y + draw::len(size, 120),
                            draw::len(size, 96), draw::len(size, 110)};
        // Indexed by the card number, so this list needs at least n entries; raising n alone would
        // read past its end. The colours show only when the army is ready, otherwise the cards are
        // grey.
        const cv::Scalar colours[] = {{60, 80, 200}, {200, 120, 60}, {60, 170, 220}, {170, 70, 160}, {90, 170, 90}, {120, 120, 200}};
        draw::rounded_rect(img, card, draw::len(size, 10), st.army_ready ? colours[i] : c::GREY_BUTTON);
        draw::text_centred(img, "x" + std::to_string(10 + 5 * i), {card.x + card.width / 2, card.y + card.height - draw::len(size, 14)},
                           T(size, 15), c::WHITE);
    }
    note(img, st.army_ready ? "Army ready" : "Training troops...", {p.x + p.width / 2, p.y + draw::len(size, 290)}, T(size, 20));
    button_at(img, A.attack, c::GREEN_BUTTON, "Attack!");
}

// ---- Clan panel -------------------------------------------------------------

void clan(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    village(img, st, o);
    const cv::Size size = img.size();
    const auto& K = layout::get().clan;
    // Clipped to the frame because the next line takes a sub-image, and OpenCV throws when such a
    // region reaches outside the image.
    const cv::Rect p = R(K.panel, size) & cv::Rect(0, 0, size.width, size.height);
    img(p).setTo(cv::Scalar(70, 62, 55));
    cv::rectangle(img, cv::Rect(p.x + p.width - draw::len(size, 4), p.y, draw::len(size, 4), p.height), c::OUTLINE, cv::FILLED);
    // The tab row: Chat is the tab the task selects.
    const cv::Rect tab = R(K.chat_tab, size);
    draw::rounded_rect(img, tab, tab.height / 4, {170, 120, 60});
    draw::text_centred(img, "Chat", C(K.chat_tab, size), T(size, 18), c::WHITE, true, 1.5);
    // The Clan tab has no layout element of its own: it is the Chat tab's box moved right by its
    // width plus a gap of 10, so it follows when the Chat tab is moved.
    const cv::Rect clan_tab = tab + cv::Point(tab.width + draw::len(size, 10), 0);
    draw::rounded_rect(img, clan_tab, tab.height / 4, {110, 100, 90});
    draw::text_centred(img, "Clan", {clan_tab.x + clan_tab.width / 2, clan_tab.y + clan_tab.height / 2}, T(size, 16),
                       {210, 210, 210}, false);
    draw::panel_cross(img, C(K.close, size), R(K.close, size).width);
    // Requests, one card each with a green Donate.
    for (std::size_t i = 0; i < K.donate.size(); ++i) {
        const Element& d = K.donate[i];
        const cv::Rect dr = R(d, size);
        // The card is derived from its button: it begins 36 calibration pixels above it and, being
        // 50 taller, ends 14 below. The player's name fits in the space above, and the troop line
        // is level with the button.
        const cv::Rect card{p.x + draw::len(size, 16), dr.y - draw::len(size, 36), p.width - draw::len(size, 36),
                            dr.height + draw::len(size, 50)};
        draw::rounded_rect(img, card, draw::len(size, 8), {95, 86, 78});
        if (i < st.requests.size()) {
            const ClanRequest& q = st.requests[i];
            draw::text_left(img, q.player.empty() ? "Member" : q.player, {card.x + draw::len(size, 12), card.y + draw::len(size, 18)},
                            T(size, 15), c::WHITE);
            draw::text_left(img, "asks for " + std::to_string(q.troops) + " troops", {card.x + draw::len(size, 12), dr.y + dr.height / 2},
                            T(size, 13), {200, 200, 200}, false);
            draw::button(img, dr, c::GREEN_BUTTON, "Donate");
        } else {
            draw::text_left(img, "...", {card.x + draw::len(size, 12), card.y + card.height / 2}, T(size, 15), {150, 150, 150}, false);
        }
    }
}

// ---- Builder menu -----------------------------------------------------------

void builder_menu(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    village(img, st, o);
    const cv::Size size = img.size();
    const auto& B = layout::get().builder;
    const double s = draw::scale_of(size);
    const cv::Rect pr = R(B.panel, size) & cv::Rect(0, 0, size.width, size.height);
    // The panel is partly transparent: the drifting village shows through.
    draw::blend_rect(img, pr, {58, 46, 36}, 0.78);
    cv::rectangle(img, pr, c::OUTLINE, draw::len(size, 3, 2));
    // The pointer at its top, below the builder indicator: an opaque orange
    // tab with a white arrow and a dark notch, unlike anything else there.
    const cv::Rect ptr = R(B.pointer, size);
    draw::rounded_rect(img, ptr, ptr.height / 4, c::OUTLINE);
    const int rim = draw::len(size, 2, 2);
    const cv::Rect tab{ptr.x + rim, ptr.y + rim, ptr.width - 2 * rim, ptr.height - 2 * rim};
    draw::rounded_rect(img, tab, tab.height / 4, {40, 140, 240});
    const std::vector<cv::Point> arrow{{tab.x + tab.width / 5, tab.y + tab.height * 3 / 4},
                                       {tab.x + tab.width / 2, tab.y + tab.height / 6},
                                       {tab.x + tab.width * 4 / 5, tab.y + tab.height * 3 / 4}};
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{arrow}, c::WHITE, cv::LINE_AA);
    // The notch is centred and cuts into the arrow's base. In a tab 50 by 30 the arrow spans x 10
    // to 40 with its base at y 22, and the notch starts at x 20, y 18, measuring 10 by 10.
    cv::rectangle(img, cv::Rect(tab.x + tab.width * 2 / 5, tab.y + tab.height * 3 / 5, tab.width / 5, tab.height / 3),
                  c::OUTLINE, cv::FILLED);

    // The rows, scrolled, clipped to the list region.
    const cv::Rect list = layout::rect(B.list, size);
    // Rows are painted on a separate image of the list's size, so whatever passes its edges is cut
    // off instead of spilling over the panel. It starts as a copy of the frame, which keeps the
    // translucent background behind the text. The list region must lie inside the frame, as it is
    // not clipped here.
    cv::Mat rows(list.size(), CV_8UC3);
    img(list).copyTo(rows);
    const double row_h = B.row_h * s;
    // The layout gives the text position as a fraction of the frame's width; subtracting the
    // list's left edge makes it local to the row image.
    const int text_x = static_cast<int>(B.text_x * size.width) - list.x;
    for (std::size_t i = 0; i < st.builder.items.size(); ++i) {
        // Scroll is held in calibration pixels and scaled like the row height. At scale 1, with
        // rows of 50 taken as an example and a scroll of 120, row 1 has its top at -64 and ends at
        // -14, so it is skipped; row 2 spans -14 to 36 and is drawn partly cut off.
        const double top = i * row_h - st.builder.scroll * s + draw::len(size, 6);
        if (top > list.height || top + row_h < 0) continue;
        const int y = static_cast<int>(std::lround(top + row_h / 2));
        cv::line(rows, {draw::len(size, 6), static_cast<int>(top + row_h)}, {rows.cols - draw::len(size, 6), static_cast<int>(top + row_h)},
                 {90, 80, 70}, 1);
        draw::text_left(rows, st.builder.items[i], {text_x, y}, T(size, 19), c::WHITE);
        // A hammer badge at the right end of the row.
        const cv::Point hb{rows.cols - draw::len(size, 26), y};
        cv::rectangle(rows, cv::Rect(hb.x - draw::len(size, 8), hb.y - draw::len(size, 7), draw::len(size, 16), draw::len(size, 6)),
                      {60, 150, 210}, cv::FILLED);
        cv::line(rows, hb, hb + cv::Point(0, draw::len(size, 9)), {60, 100, 140}, draw::len(size, 3, 2));
    }
    // The target view has the same size and type, so the copy writes straight into the frame's
    // pixels. The heading follows it because it straddles the list's top edge and the copy would
    // erase its lower half.
    rows.copyTo(img(list));
    draw::text_centred(img, "Upgrades", {pr.x + pr.width / 2, list.y + draw::len(size, 1)}, T(size, 14), {200, 200, 200}, false);
}

// ---- Wall and building menus, upgrade dialog ------------------------------------

void object_menu(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    village(img, st, o);
    const cv::Size size = img.size();
    const auto& M = layout::get().menu;
    const Village& v = st.village;
    // A highlight around what is selected, and its name above the buttons.
    std::string name;
    // An index outside the wall list falls back to level 1 instead of reading past the vector. The
    // same check guards the later lookup of the lone flag, where the fallback leaves Select Row
    // visible.
    if (st.screen == Screen::wall_menu) {
        const int level = v.selected_wall >= 0 && v.selected_wall < static_cast<int>(v.walls.size())
                              ? v.walls[static_cast<std::size_t>(v.selected_wall)].level
                              : 1;
        name = "Wall (Level " + std::to_string(level) + ")";
    } else {
        name = std::string(building_name(v.selected_building)) + " (Level " + std::to_string(v.town_hall) + ")";
    }
    // A dark band under the buttons, reaching above them to where the wall
    // task looks for a red cost (52 pixels above a button's centre at the
    // calibration width), so nothing of the village behind passes for one.
    const cv::Rect first = R(st.screen == Screen::wall_menu ? M.info : M.building_info, size);
    const cv::Rect last = R(st.screen == Screen::wall_menu ? M.upgrade_elixir : M.building_upgrade, size);
    // Takes the higher of two tops: 8 above the button, or 58 above its centre, which clears the
    // 52 pixel line by 6. For a button at y 600 and 80 high, at calibration width, these are 592
    // and 582, so 582 wins; only buttons taller than about 100 use the first.
    const int band_top = std::min(first.y - draw::len(size, 8), first.y + first.height / 2 - draw::len(size, 58));
    // The band runs from 20 left of the first button to 20 right of the last; the 40 in the width
    // makes up for the shifted start. It spans the elixir button's place even when that button is
    // not shown.
    const cv::Rect band{first.x - draw::len(size, 20), band_top, last.x + last.width + draw::len(size, 40) - first.x,
                        first.y + first.height + draw::len(size, 8) - band_top};
    draw::rounded_rect(img, band & cv::Rect(0, 0, size.width, size.height), draw::len(size, 10), {48, 42, 38});
    draw::text_centred(img, name, C(M.name, size), T(size, 22), c::WHITE);
    const cv::Scalar grey{140, 120, 100};
    if (st.screen == Screen::wall_menu) {
        menu_button(img, M.info, "Info", grey);
        bool lone = false;
        if (v.selected_wall >= 0 && v.selected_wall < static_cast<int>(v.walls.size()))
            lone = v.walls[static_cast<std::size_t>(v.selected_wall)].lone;
        if (!lone) menu_button(img, M.select_row, "Select Row", {170, 130, 70});
        // Gold and elixir buttons appear independently and each keeps its own place, so hiding one
        // does not shift the other. A stock exactly equal to the cost counts as affordable.
        if (v.gold_upgrade_shown)
            upgrade_button(img, M.upgrade_gold, Resource::gold, v.upgrade_cost, v.resources.gold >= v.upgrade_cost);
        if (v.elixir_upgrade_shown)
            upgrade_button(img, M.upgrade_elixir, Resource::elixir, v.upgrade_cost,
                           v.resources.elixir >= v.upgrade_cost);
    } else {
        menu_button(img, M.building_info, "Info", grey);
        upgrade_button(img, M.building_upgrade, Resource::gold, v.upgrade_cost, v.resources.gold >= v.upgrade_cost);
    }
}

void upgrade_dialog(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    village(img, st, o);
    dim_background(img, 0.45);
    const cv::Size size = img.size();
    const auto& U = layout::get().upgrade;
    const Village& v = st.village;
    int level = 1;
    if (v.selected_wall >= 0 && v.selected_wall < static_cast<int>(v.walls.size()))
        level = v.walls[static_cast<std::size_t>(v.selected_wall)].level;
    // Any non-negative selection counts as a wall here, even one beyond the list, which then keeps
    // level 1. A negative selection means the dialog is for a building, and a building is never
    // treated as maxed.
    const bool is_wall = v.selected_wall >= 0;
    const bool maxed = is_wall && level >= v.wall_cap;
    const cv::Rect p = R(U.panel, size);
    framed_panel(img, p, is_wall ? "Upgrade Wall to Level " + std::to_string(level + 1) + "?" : "Upgrade building?",
                 {150, 110, 60});
    draw::dialog_cross(img, C(U.close, size), R(U.close, size).width);
    // The wall, before and after.
    for (int i = 0; i < 2; ++i) {
        // The two squares sit evenly about the panel's middle: the first covers 180 to 60
        // calibration pixels left of it, the second 60 to 180 right of it.
        const cv::Rect w{p.x + p.width / 2 - draw::len(size, 180) + i * draw::len(size, 240), p.y + draw::len(size, 150),
                         draw::len(size, 120), draw::len(size, 110)};
        draw::rounded_rect(img, w, draw::len(size, 8), i == 0 ? cv::Scalar(150, 150, 158) : cv::Scalar(150, 200, 230));
        cv::rectangle(img, w, {90, 90, 95}, draw::len(size, 2));
    }
    note(img, "Hitpoints +10%", {p.x + p.width / 2, p.y + draw::len(size, 330)}, T(size, 18));
    // For a wall at its cap, the red note and the grey Confirm are separate switches in the
    // village state. With both off, a maxed wall's dialog looks just like an ordinary one, and its
    // title still names the next level.
    if (maxed && v.maxed_note) {
        const cv::Rect nr = layout::rect(U.th_note, size);
        draw::rounded_rect(img, nr, draw::len(size, 8), {40, 40, 215});
        draw::text_centred(img, "Upgrade Town Hall first!", {nr.x + nr.width / 2, nr.y + nr.height / 2}, T(size, 17), c::WHITE);
    }
    const long long have = resource_of(v, v.upgrade_with);
    const cv::Point cost_at = C(U.cost, size);
    draw::text_centred(img, draw::grouped(v.upgrade_cost), cost_at, T(size, 18), have >= v.upgrade_cost ? c::WHITE : c::COST_RED, true, 1.4);
    // Placed from the right edge of the layout's cost box, not from the drawn number, so the icon
    // stays put whatever the number of digits.
    icon(img, v.upgrade_with, cost_at + cv::Point(R(U.cost, size).width / 2 + draw::len(size, 8), 0), draw::len(size, 22));
    button_at(img, U.confirm, maxed && v.maxed_confirm_grey ? c::GREY_BUTTON : c::GREEN_BUTTON, "Confirm");
}

// ---- Purchase screens -------------------------------------------------------

void gold_pass(cv::Mat& img, const GameState&, const RenderOptions&) {
    const cv::Size size = img.size();
    const auto& P = layout::get().purchase;
    img.setTo(cv::Scalar(40, 60, 90));
    for (int i = 0; i < 6; ++i) {
        // Bands are half as high as their spacing, which gives even stripes. On a frame 720 high
        // they start at 0, 120 and so on to 600, each 60 high.
        const cv::Rect band{0, i * size.height / 6, size.width, size.height / 12};
        draw::blend_rect(img, band, {40, 120, 170}, 0.25);
    }
    draw::text_centred(img, "Season Rewards", draw::px(size, 0.5, 0.22), T(size, 34), c::WHITE);
    for (int i = 0; i < 4; ++i) {
        // Card positions are fractions of the width while card sizes scale with it, so the gaps
        // keep their proportion. At 1299 wide the cards start at 259, 467, 675 and 883 and are 150
        // wide.
        const cv::Rect card{static_cast<int>((0.2 + 0.16 * i) * size.width), static_cast<int>(0.3 * size.height), draw::len(size, 150),
                            draw::len(size, 120)};
        draw::rounded_rect(img, card, draw::len(size, 10), {60, 140, 200});
        draw::text_centred(img, "Tier " + std::to_string(i + 1), {card.x + card.width / 2, card.y + card.height / 2}, T(size, 18), c::WHITE);
    }
    // The mark: the gold banner with the pass's name.
    const cv::Rect mark = R(P.gold_pass_mark, size);
    draw::rounded_rect(img, mark, mark.height / 3, c::OUTLINE);
    draw::rounded_rect(img, {mark.x + 3, mark.y + 3, mark.width - 6, mark.height - 6}, mark.height / 3, {30, 190, 245});
    draw::text_centred(img, "GOLD PASS", C(P.gold_pass_mark, size), T(size, 28), c::WHITE, true, 1.5);
    button_at(img, P.gold_pass_buy, c::GREEN_BUTTON, "Buy 6.99");
    draw::dialog_cross(img, C(P.gold_pass_close, size), R(P.gold_pass_close, size).width);
}

namespace {

// Shared by the shop and the gem offer so both carry the same mark in the same place. Call it
// after the background or panel is painted, or that would cover it. The rim is a fixed 3 pixels
// and does not scale with the frame.
void shop_mark(cv::Mat& img) {
    const cv::Size size = img.size();
    const auto& P = layout::get().purchase;
    const cv::Rect mark = R(P.shop_mark, size);
    draw::rounded_rect(img, mark, mark.height / 3, c::OUTLINE);
    draw::rounded_rect(img, {mark.x + 3, mark.y + 3, mark.width - 6, mark.height - 6}, mark.height / 3, {180, 60, 150});
    draw::text_centred(img, "Special Offers", C(P.shop_mark, size), T(size, 22), c::WHITE, true, 1.5);
}

}  // namespace

void shop_offers(cv::Mat& img, const GameState&, const RenderOptions&) {
    const cv::Size size = img.size();
    const auto& P = layout::get().purchase;
    img.setTo(cv::Scalar(90, 50, 60));
    shop_mark(img);
    for (const Element& buy : P.shop_buy) {
        const cv::Rect b = R(buy, size);
        // The card fills the space from 30% of the frame's height down to 16 above the button, and
        // is 30 wider on each side. On a frame 720 high with a button at y 500 it runs from 216 to
        // 484. A button placed above that start would give a negative height.
        const cv::Rect card{b.x - draw::len(size, 30), static_cast<int>(0.3 * size.height), b.width + draw::len(size, 60),
                            b.y - static_cast<int>(0.3 * size.height) - draw::len(size, 16)};
        draw::rounded_rect(img, card, draw::len(size, 12), {140, 90, 100});
        gem(img, {card.x + card.width / 2, card.y + card.height / 2}, draw::len(size, 70));
        button_at(img, buy, c::GREEN_BUTTON, "Buy 4.99");
    }
    draw::dialog_cross(img, C(P.shop_close, size), R(P.shop_close, size).width);
}

void gem_offer(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    village(img, st, o);
    dim_background(img, 0.5);
    const cv::Size size = img.size();
    const auto& P = layout::get().purchase;
    const cv::Rect p{static_cast<int>(0.25 * size.width), static_cast<int>(0.27 * size.height), static_cast<int>(0.5 * size.width),
                     static_cast<int>(0.6 * size.height)};
    framed_panel(img, p);
    shop_mark(img);
    note(img, "Not enough resources!", draw::px(size, 0.5, 0.42), T(size, 22));
    note(img, "Buy the missing amount with gems?", draw::px(size, 0.5, 0.52), T(size, 18));
    button_at(img, P.gem_buy, c::GREEN_BUTTON, "Buy");
    // Drawn after the button so that the gem lies on its face, 24 calibration pixels in from the
    // right edge.
    gem(img, C(P.gem_buy, size) + cv::Point(R(P.gem_buy, size).width / 2 - draw::len(size, 24), 0), draw::len(size, 24));
    draw::dialog_cross(img, C(P.gem_close, size), R(P.gem_close, size).width);
}

// ---- Overlays ---------------------------------------------------------------

void overlay(cv::Mat& img, const GameState&, Overlay which, const RenderOptions&) {
    const cv::Size size = img.size();
    const auto& L = layout::get();
    // Each case dims what is already in the frame before drawing its own panel. There is no
    // default, so a value without a case leaves the frame as it was.
    switch (which) {
        case Overlay::exit_dialog: {
            dim_background(img, 0.35);
            const cv::Rect p = R(L.exit.panel, size);
            framed_panel(img, p);
            draw::text_centred(img, "Confirm Exit", C(L.exit.title, size), T(size, 30), c::WHITE, true, 1.5);
            note(img, "Do you want to leave the game?", draw::px(size, 0.5, 0.48), T(size, 18));
            button_at(img, L.exit.cancel, c::RED_BUTTON, "Cancel");
            button_at(img, L.exit.okay, c::GREEN_BUTTON, "Okay");
            break;
        }
        case Overlay::advert: {
            dim_background(img, 0.4);
            const cv::Rect p = R(L.popups.advert_panel, size);
            draw::rounded_rect(img, p, draw::len(size, 16), {150, 60, 120});
            // The picture takes the middle 80% of the width and runs from 20% to 70% of the
            // height, leaving the title at 10% and the caption at 85% on the plain panel.
            draw::rounded_rect(img, {p.x + p.width / 10, p.y + p.height / 5, p.width * 8 / 10, p.height / 2}, draw::len(size, 12), {60, 170, 230});
            draw::text_centred(img, "New Event!", {p.x + p.width / 2, p.y + p.height / 10}, T(size, 34), c::WHITE);
            draw::text_centred(img, "Limited time only", {p.x + p.width / 2, p.y + p.height * 85 / 100}, T(size, 20), c::WHITE);
            draw::advert_cross(img, C(L.popups.advert_close, size), R(L.popups.advert_close, size).width);
            break;
        }
        case Overlay::rating: {
            dim_background(img, 0.35);
            const cv::Rect p = R(L.popups.rating_panel, size);
            framed_panel(img, p, "Enjoying the game?", {150, 110, 60});
            note(img, "Please rate us!", draw::px(size, 0.5, 0.5), T(size, 20));
            button_at(img, L.popups.rating_never, c::GREY_BUTTON, "Never");
            button_at(img, L.popups.rating_rate, c::GREEN_BUTTON, "Rate");
            break;
        }
        case Overlay::dialog: {
            dim_background(img, 0.4);
            const cv::Rect p = R(L.popups.dialog_panel, size);
            framed_panel(img, p, "Season Challenges", {150, 110, 60});
            for (int i = 0; i < 3; ++i) {
                // Cards of 300 repeat every 340, so they start at 60, 400 and 740 and the row ends
                // 1040 calibration pixels into the panel.
                const cv::Rect card{p.x + draw::len(size, 60) + i * draw::len(size, 340), p.y + draw::len(size, 120), draw::len(size, 300),
                                    draw::len(size, 360)};
                draw::rounded_rect(img, card, draw::len(size, 12), {200, 190, 180});
                note(img, "Challenge " + std::to_string(i + 1), {card.x + card.width / 2, card.y + draw::len(size, 40)}, T(size, 18));
            }
            draw::dialog_cross(img, C(L.popups.dialog_close, size), R(L.popups.dialog_close, size).width);
            break;
        }
        case Overlay::disconnected: {
            dim_background(img, 0.5);
            const cv::Rect p = R(L.popups.disconnect_panel, size);
            framed_panel(img, p, "Connection Lost", {60, 60, 170});
            note(img, "You were disconnected for inactivity.", draw::px(size, 0.5, 0.5), T(size, 17));
            button_at(img, L.popups.reload, c::GREEN_BUTTON, "Reload Game");
            break;
        }
        case Overlay::surrender_confirm: {
            dim_background(img, 0.35);
            const cv::Rect p = R(L.surrender.panel, size);
            framed_panel(img, p, "Surrender?", {60, 60, 170});
            note(img, "End the battle now?", draw::px(size, 0.5, 0.5), T(size, 18));
            // Okay carries a white flag: it must never look like the exit dialog's Okay.
            const cv::Rect ok = R(L.surrender.okay, size);
            draw::button(img, ok, c::GREEN_BUTTON, "");
            // The flag and label are sized from the button itself. For a button 150 by 50 the pole
            // stands 30 from the left edge and is 3 thick, reaching 12 above and below the middle;
            // the cloth is 16 by 10.
            const cv::Point f{ok.x + ok.width / 5, ok.y + ok.height / 2};
            cv::line(img, f + cv::Point(0, -ok.height / 4), f + cv::Point(0, ok.height / 4), c::OUTLINE, std::max(2, ok.height / 14));
            cv::rectangle(img, cv::Rect(f.x, f.y - ok.height / 4, ok.height / 3, ok.height / 5), c::WHITE, cv::FILLED);
            // Centred at three fifths of the width instead of the middle, which keeps the word
            // clear of the flag on the left.
            draw::text_centred(img, "Okay", {ok.x + ok.width * 3 / 5, ok.y + ok.height / 2}, ok.height * 0.36, c::WHITE);
            button_at(img, L.surrender.cancel, c::RED_BUTTON, "Cancel");
            break;
        }
    }
}

}  // namespace sim::screens
