/*
 * Draws the screens of an attack over an image the caller has already sized: the cloud search, the
 * scouting and battle view, and the result. That size sets the geometry, through the layout's
 * fractions and the window scale. battle and result both start from the shared battlefield
 * picture, copy it and paint only on the copy, then add panels, numbers and buttons on top.
 * Positions of clouds and units are worked out afresh from st.now, so nothing is stored between
 * frames and the state is left unchanged.
 */
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "config/fractions.h"
#include "sim/layout.h"
#include "sim/render_base.h"
#include "sim/render_screens.h"

namespace sim::screens {

namespace {

namespace c = draw::colour;

cv::Rect R(const layout::Element& e, cv::Size size) { return layout::rect(e, size); }
cv::Point C(const layout::Element& e, cv::Size size) { return draw::px(size, e.centre); }

// Icons of the troop bar, one colour per unit type; an empty or spent slot
// is drawn grey, which is how the program tells it is used up.
cv::Scalar unit_colour(const BarSlot& slot) {
    static const cv::Scalar troops[] = {{40, 60, 210},  {200, 110, 40}, {40, 170, 230}, {170, 60, 170},
                                        {60, 180, 80},  {200, 60, 90},  {30, 120, 220}, {180, 170, 40}};
    static const cv::Scalar heroes[] = {{30, 150, 230}, {200, 80, 140}, {220, 160, 40}, {60, 200, 200}};
    switch (slot.kind) {
        case BarSlot::Kind::troop: return troops[static_cast<std::size_t>(slot.unit_type) % 8];
        case BarSlot::Kind::hero: return heroes[static_cast<std::size_t>(slot.unit_type) % 4];
        case BarSlot::Kind::castle: return {40, 80, 190};
        case BarSlot::Kind::spell: return {220, 120, 60};
        case BarSlot::Kind::empty: break;
    }
    return {90, 90, 90};
}

void troop_bar(cv::Mat& img, const BattleState& b) {
    const cv::Size size = img.size();
    const auto& L = layout::get().battle;
    const cv::Rect bar = layout::rect(L.bar, size);
    draw::blend_rect(img, bar, {35, 32, 30}, 0.8);
    // The lower limit keeps a card wide enough for its inset face and rounded corners in a small
    // window.
    const int half = std::max(6, static_cast<int>(L.slot_half_w * draw::scale_of(size)));
    const int y1 = config::to_pixel(L.slot_y1, size.height), y2 = config::to_pixel(L.slot_y2, size.height);
    // Stops at the shorter of the two lists, so slots without a place in the layout are not drawn.
    for (std::size_t i = 0; i < b.bar.size() && i < L.slot_x.size(); ++i) {
        const BarSlot& slot = b.bar[i];
        const int cx = config::to_pixel(L.slot_x[i], size.width);
        const cv::Rect card{cx - half, y1, 2 * half, y2 - y1};
        // An empty slot ends here, without a head, a selection frame or a count.
        if (slot.kind == BarSlot::Kind::empty) {
            draw::rounded_rect(img, card, half / 4, {60, 58, 56});
            continue;
        }
        const bool spent = slot.count <= 0;
        const cv::Scalar fill = spent ? cv::Scalar(120, 120, 122) : unit_colour(slot);
        // The dark card goes first and the face, 2 px smaller on each side, over it, which leaves
        // a rim.
        draw::rounded_rect(img, card, half / 4, spent ? cv::Scalar(80, 80, 80) : fill * 0.7);
        draw::rounded_rect(img, {card.x + 2, card.y + 2, card.width - 4, card.height - 4}, half / 4, fill);
        const cv::Point head{cx, y1 + (y2 - y1) * 45 / 100};
        cv::circle(img, head, half / 2, spent ? cv::Scalar(150, 150, 150) : fill * 0.75, cv::FILLED, cv::LINE_AA);
        // Comes after the card's face, which would otherwise cover the inner part of the frame.
        if (int(i) == b.selected_slot)
            cv::rectangle(img, card + cv::Size(0, 0), c::WHITE, std::max(2, half / 8));
        // Heroes and the castle carry no count. The label sits above the card, and a negative
        // count reads as x0.
        if (slot.kind == BarSlot::Kind::troop || slot.kind == BarSlot::Kind::spell)
            draw::text_left(img, "x" + std::to_string(std::max(0, slot.count)), {card.x + 2, y1 - draw::len(size, 7)},
                            text_height(size, 11), c::WHITE);
    }
}

void units(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const BattleState& b = st.battle;
    const cv::Size size = img.size();
    for (const Unit& u : b.units) {
        // Dead units stay in the list and are passed over from the moment they die.
        if (st.now >= u.dies) continue;
        // Units walk from where they landed toward the base's middle.
        const double walked = o.animation ? std::clamp((st.now - u.released) / 12.0, 0.0, 0.7) : 0.0;
        const cv::Point2d at = u.at + (b.base.centre - u.at) * walked;
        const cv::Point p = render_base::to_px(b, at, size);
        // A slot index outside the bar falls back to a default BarSlot instead of reading past the
        // vector.
        const BarSlot slot = u.slot >= 0 && u.slot < static_cast<int>(b.bar.size()) ? b.bar[static_cast<std::size_t>(u.slot)] : BarSlot{};
        const int r = std::max(2, static_cast<int>(5 * draw::scale_of(size) * b.zoom));
        cv::circle(img, p, r + 1, c::OUTLINE, cv::FILLED);
        cv::circle(img, p, r, unit_colour(slot), cv::FILLED);
    }
}

std::string clock_text(double seconds) {
    // Rounds up, so 0.4 seconds still reads "0m 1s" and zero shows only once the time is gone;
    // 179.2 reads "3m 0s". Negative times read as zero.
    const int s = std::max(0, static_cast<int>(std::ceil(seconds)));
    return std::to_string(s / 60) + "m " + std::to_string(s % 60) + "s";
}

void stars(cv::Mat& img, cv::Point left, int count, int size_px) {
    for (int i = 0; i < 3; ++i) {
        const cv::Point c0 = left + cv::Point(i * size_px * 12 / 10, 0);
        std::vector<cv::Point> star;
        for (int k = 0; k < 10; ++k) {
            // Ten corners 36 degrees apart, starting straight up because y grows downwards,
            // alternate between the tips and the notches. A size of 22 puts them 11 and 4.84 px
            // from the middle.
            const double a = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
            const double r = (k % 2 == 0 ? 0.5 : 0.22) * size_px;
            star.emplace_back(c0.x + static_cast<int>(r * std::cos(a)), c0.y + static_cast<int>(r * std::sin(a)));
        }
        cv::fillPoly(img, std::vector<std::vector<cv::Point>>{star}, i < count ? cv::Scalar(40, 210, 250) : cv::Scalar(90, 90, 90),
                     cv::LINE_AA);
    }
}

}  // namespace

// Grows with the window up to 30 px, reached at a width of about 2436; the result's digits, being
// larger, get there at about 1949.
double scouting_digit_h(cv::Size size) { return std::min(30.0, 16.0 * draw::scale_of(size)); }
double result_digit_h(cv::Size size) { return std::min(30.0, 20.0 * draw::scale_of(size)); }

void loot_row(cv::Mat& img, const config::RegionF& region, long long value, double digit_h) {
    const cv::Size size = img.size();
    const cv::Rect r = layout::rect(region, size);
    // A dark translucent band: the background still shows through, but the
    // white digits and their outlines always stand out of it.
    draw::blend_rect(img, r, {20, 18, 16}, 0.62);
    // The point handed over is the left end of the number at mid height, since loot_number centres
    // the digits on it vertically.
    draw::loot_number(img, value, {r.x + std::max(8, draw::len(size, 10)), r.y + r.height / 2}, digit_h);
}

void clouds(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const cv::Size size = img.size();
    img.setTo(cv::Scalar(210, 170, 120));
    const double drift = o.animation ? st.now * 0.03 : 0.0;
    for (int i = 0; i < 14; ++i) {
        // Three speeds, by i % 3. The remainder runs over 1.2 widths and is shifted by 0.1, so a
        // cloud jumps from right to left while its centre is outside the window.
        const double fx = std::fmod(0.07 * i * 1.9 + drift * (1 + i % 3), 1.2) - 0.1;
        // Multiplying by 7 modulo 13 scatters the heights: the first clouds lie at 0.10, 0.52 and
        // 0.16, and a height repeats only at the fourteenth.
        const double fy = 0.1 + 0.06 * ((i * 7) % 13);
        const cv::Point p = draw::px(size, fx, fy);
        const int r = draw::len(size, 60 + (i % 4) * 20);
        cv::circle(img, p, r, cv::Scalar(245, 245, 245), cv::FILLED, cv::LINE_AA);
        cv::circle(img, p + cv::Point(r * 8 / 10, r / 5), r * 7 / 10, cv::Scalar(235, 235, 238), cv::FILLED, cv::LINE_AA);
    }
    draw::text_centred(img, "Searching for opponents...", draw::px(size, 0.5, 0.5), text_height(size, 26), c::WHITE);
}

void battle(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const cv::Size size = img.size();
    const BattleState& b = st.battle;
    const auto field = render_base::battlefield(b, size);
    // The battlefield is shared with later frames, and assigning a cv::Mat would share its pixels
    // too, so drawing has to happen on a copy.
    field->image.copyTo(img);
    // The line goes on before the units so that they stand over it.
    if (st.now >= b.red_line_at) img.setTo(render_base::RED_LINE, field->line);
    units(img, st, o);

    const auto& L = layout::get().battle;
    const bool scouting = st.screen == Screen::scouting;
    // Loot on offer while scouting (gold, elixir, dark elixir).
    if (scouting) {
        const cv::Rect first = layout::rect(L.loot[0], size);
        draw::text_left(img, "Available Loot:", {first.x, first.y - draw::len(size, 12)}, text_height(size, 13), c::WHITE);
        // The order has to match both the layout's loot rows and the values of Resource, since one
        // index serves all three.
        const long long values[] = {b.base.offered.gold, b.base.offered.elixir, b.base.offered.dark};
        for (int i = 0; i < 3; ++i) {
            loot_row(img, L.loot[static_cast<std::size_t>(i)], values[i], scouting_digit_h(size));
            icon(img, static_cast<Resource>(i), C(L.loot_icons[static_cast<std::size_t>(i)], size),
                 R(L.loot_icons[static_cast<std::size_t>(i)], size).width);
        }
    }
    // The battle clock at the top, the destruction and stars at the right.
    const double left = scouting ? std::max(0.0, 30.0 - (st.now - b.opened_at)) : std::max(0.0, b.ends_at - st.now);
    draw::text_centred(img, scouting ? "Battle starts in:" : "Battle ends in:",
                       C(L.timer, size) - cv::Point(0, draw::len(size, 14)), text_height(size, 12), c::WHITE);
    draw::text_centred(img, clock_text(left), C(L.timer, size) + cv::Point(0, draw::len(size, 8)), text_height(size, 17), c::WHITE);
    if (!scouting) {
        const cv::Rect d = R(L.destruction, size);
        // The cast drops the fraction, so 49.9 shows as 49% and not as a 50% that has not been
        // reached.
        draw::text_left(img, std::to_string(static_cast<int>(b.destruction)) + "%", {d.x, d.y + d.height / 4}, text_height(size, 20),
                        c::WHITE);
        stars(img, {d.x + draw::len(size, 20), d.y + d.height * 3 / 4}, b.stars, draw::len(size, 22));
    }
    // End Battle until the first unit lands, Surrender after. Both are an
    // orange that the red-line test does not take for the line.
    if (st.battle_button_fades > 0)
        cv::rectangle(img, R(L.end_battle, size), cv::Scalar(70, 70, 70), cv::FILLED);  // faded: no match
    else
        draw::button(img, R(L.end_battle, size), c::ORANGE_BUTTON, scouting ? "End Battle" : "Surrender");
    if (scouting) draw::button(img, R(L.next, size), c::YELLOW_BUTTON, "Next");
    // Comes last, so units near the lower edge pass behind the bar.
    troop_bar(img, b);
}

void result(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const cv::Size size = img.size();
    // The base fades behind the result.
    const auto field = render_base::battlefield(st.battle, size);
    field->image.copyTo(img);
    (void)o;
    dim_background(img, 0.6);
    const auto& L = layout::get().result;
    const ResultState& r = st.result;
    const cv::Rect t = R(L.title, size);
    // The title depends on the stars alone: any star makes it a victory, whatever the damage.
    draw::text_centred(img, r.stars > 0 ? "Victory" : "Defeat", {t.x + t.width / 2, t.y + t.height / 3}, text_height(size, 44),
                       r.stars > 0 ? cv::Scalar(60, 210, 250) : cv::Scalar(200, 200, 200));
    stars(img, {t.x + t.width / 2 - draw::len(size, 40), t.y + t.height}, r.stars, draw::len(size, 30));
    draw::text_centred(img, "Total damage: " + std::to_string(static_cast<int>(r.destruction)) + "%",
                       draw::px(size, 0.5, 0.35), text_height(size, 16), c::WHITE);
    draw::text_centred(img, "Loot won:", draw::px(size, 0.5, L.loot[0].y1 - 0.03), text_height(size, 16), c::WHITE);
    const long long values[] = {r.won.gold, r.won.elixir, r.won.dark};
    for (int i = 0; i < 3; ++i) {
        loot_row(img, L.loot[static_cast<std::size_t>(i)], values[i], result_digit_h(size));
        icon(img, static_cast<Resource>(i), C(L.loot_icons[static_cast<std::size_t>(i)], size),
             R(L.loot_icons[static_cast<std::size_t>(i)], size).width);
    }
    draw::button(img, R(L.return_home, size), c::GREEN_BUTTON, "Return Home");
}

}  // namespace sim::screens
