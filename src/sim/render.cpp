/*
 * Draws one frame of the simulated game from a GameState. render() makes a black canvas, lets the
 * current screen paint it, then adds the overlays and last the noise, so each step covers the one
 * before. The village is a window cut out of a larger still layer, kept between frames in a small
 * cache, with villagers and the HUD painted on top. Drawing helpers take the frame size from the
 * image they are given and place things through the layout. The screens namespace at the end hands
 * some of these helpers to the screens drawn elsewhere.
 */
#include "sim/render.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>

#include "config/fractions.h"
#include "sim/layout.h"
#include "sim/recent.h"
#include "sim/render_base.h"
#include "sim/render_draw.h"
#include "sim/render_screens.h"

namespace sim {

namespace {

using layout::Element;
namespace c = draw::colour;

// The village behind every home screen: grass, paths, trees, walls and the
// buildings, drawn once per size a little larger than the screen so that its
// drift only moves a window over it.
constexpr double VILLAGE_MARGIN = 0.04;

// Returns an image larger than the screen by mx on both sides and my above and below. At 1299 x
// 731 the margins cut down to 51 and 29, which gives a layer of 1401 x 789.
cv::Mat draw_village_layer(cv::Size size) {
    const int mx = static_cast<int>(VILLAGE_MARGIN * size.width);
    const int my = static_cast<int>(VILLAGE_MARGIN * size.height);
    const cv::Size big(size.width + 2 * mx, size.height + 2 * my);
    cv::Mat img(big, CV_8UC3, cv::Scalar(60, 165, 95));
    // The fixed seed gives the same scenery each time a size is drawn again after leaving the
    // cache. Patches and trees draw from this one sequence, so an extra draw in the first loop
    // moves all the trees.
    std::mt19937_64 rng(4242);
    // Takes fractions of the screen, not of the enlarged layer, and adds the margin. What is
    // placed through it therefore sits at its screen position when the window is at rest.
    auto at = [&](double fx, double fy) {
        return cv::Point(mx + config::to_pixel(fx, size.width), my + config::to_pixel(fy, size.height));
    };
    const double s = draw::scale_of(size);
    // Soft patches of lighter and darker grass.
    for (int i = 0; i < 70; ++i) {
        // Unlike the items placed with at(), the patches scatter over the whole layer, so the
        // margin that drift uncovers is not plain grass.
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const cv::Point p(static_cast<int>(u(rng) * big.width), static_cast<int>(u(rng) * big.height));
        const int r = static_cast<int>((20 + 40 * u(rng)) * s);
        // The shade is added to all three channels: -14 turns the base (60, 165, 95) into (46,
        // 151, 81), 12 into (72, 177, 107).
        const double shade = u(rng) < 0.5 ? -14 : 12;
        cv::circle(img, p, r, cv::Scalar(60 + shade, 165 + shade, 95 + shade), cv::FILLED, cv::LINE_AA);
    }
    // Dirt paths between the buildings.
    const cv::Scalar dirt{95, 150, 175};
    cv::line(img, at(0.18, 0.62), at(0.53, 0.40), dirt, draw::len(size, 18), cv::LINE_AA);
    cv::line(img, at(0.53, 0.40), at(0.74, 0.62), dirt, draw::len(size, 18), cv::LINE_AA);
    cv::line(img, at(0.53, 0.40), at(0.40, 0.22), dirt, draw::len(size, 14), cv::LINE_AA);
    // Trees along the edges.
    for (int i = 0; i < 40; ++i) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        // Picks the side first, then a position within the outer 8% of the width on that side;
        // heights run from 0.25 to 0.80.
        const bool left = u(rng) < 0.5;
        const cv::Point p = at(left ? u(rng) * 0.08 : 0.92 + u(rng) * 0.08, 0.25 + u(rng) * 0.55);
        const int r = static_cast<int>((12 + 8 * u(rng)) * s);
        cv::circle(img, p + cv::Point(2, 3), r, cv::Scalar(30, 80, 40), cv::FILLED, cv::LINE_AA);
        cv::circle(img, p, r, cv::Scalar(40, 120, 50), cv::FILLED, cv::LINE_AA);
    }
    // Walls: grey blocks in two runs around the town hall.
    const cv::Scalar wall{150, 150, 158};
    // The point is a block's top left corner. A step of 0.013 is about 17 pixels at width 1299, a
    // little more than a block's width of 14 there, so the blocks stay separate; the last starts
    // at 0.609.
    for (int i = 0; i < 14; ++i) {
        const cv::Point p = at(0.44 + i * 0.013, 0.56);
        cv::rectangle(img, cv::Rect(p, cv::Size(draw::len(size, 14), draw::len(size, 12))), wall, cv::FILLED);
        cv::rectangle(img, cv::Rect(p, cv::Size(draw::len(size, 14), draw::len(size, 12))), cv::Scalar(90, 90, 95), 1);
    }
    // The second run goes down instead of across, with width and height swapped: ten blocks from
    // 0.2 to 0.425 of the height.
    for (int i = 0; i < 10; ++i) {
        const cv::Point p = at(0.68, 0.2 + i * 0.025);
        cv::rectangle(img, cv::Rect(p, cv::Size(draw::len(size, 12), draw::len(size, 14))), wall, cv::FILLED);
        cv::rectangle(img, cv::Rect(p, cv::Size(draw::len(size, 12), draw::len(size, 14))), cv::Scalar(90, 90, 95), 1);
    }
    // The buildings the game knows, where its clicks find them.
    const cv::Scalar bodies[] = {{170, 170, 176}, {60, 90, 150}, {60, 150, 200}, {150, 80, 160},
                                 {110, 110, 116}, {70, 110, 150}, {120, 130, 140}};
    const cv::Scalar roofs[] = {{40, 180, 230}, {50, 60, 170}, {40, 160, 220}, {170, 60, 170},
                                {60, 60, 66}, {70, 140, 170}, {160, 110, 60}};
    const auto& buildings = layout::get().village.buildings;
    for (std::size_t i = 0; i < buildings.size(); ++i) {
        // The layout gives screen pixels, so the margin has to be added. With no pan and a zoom of
        // 1 the building then shows on exactly the rectangle the layout holds for it.
        cv::Rect r = layout::rect(buildings[i], size) + cv::Point(mx, my);
        // The body fills the lower two thirds and leaves the top third to the roof: a rectangle 60
        // high has its body from 20 to 60. The shadow goes first so that the body covers all but
        // its right and lower edges.
        const cv::Rect base{r.x, r.y + r.height / 3, r.width, r.height * 2 / 3};
        cv::rectangle(img, base + cv::Point(draw::len(size, 5), draw::len(size, 5)), cv::Scalar(40, 100, 55), cv::FILLED);
        // Both palettes have seven entries, so the colours repeat from the eighth building on. A
        // palette of another length needs its own modulus here and at the roof.
        draw::rounded_rect(img, base, draw::len(size, 6), bodies[i % 7]);
        // A triangle with its peak at the top of the rectangle; its lower corners reach slightly
        // past the sides and below the body's upper edge, so no gap shows between the two.
        const std::vector<cv::Point> roof{{r.x - draw::len(size, 4), r.y + r.height / 3 + draw::len(size, 4)},
                                          {r.x + r.width / 2, r.y},
                                          {r.x + r.width + draw::len(size, 4), r.y + r.height / 3 + draw::len(size, 4)}};
        cv::fillPoly(img, std::vector<std::vector<cv::Point>>{roof}, roofs[i % 7], cv::LINE_AA);
        cv::rectangle(img, cv::Rect(r.x + r.width * 2 / 5, r.y + r.height * 2 / 3, r.width / 5, r.height / 3),
                      cv::Scalar(40, 50, 70), cv::FILLED);
    }
    return img;
}

// The layers of the latest two window sizes, as the noise banks.
std::shared_ptr<const cv::Mat> village_layer(cv::Size size) {
    // Shared by all callers in the process; Recent does the locking. Drawing a third size drops
    // the layer that was used longest ago.
    static Recent<std::pair<int, int>, cv::Mat> layers(2);
    return layers.get({size.width, size.height}, [&] { return draw_village_layer(size); });
}

// Scales each channel in place: an amount of 0.6 turns 200 into 80, 0 changes nothing and 1 gives
// black.
void dim(cv::Mat& img, double amount) { img.convertTo(img, -1, 1.0 - amount, 0.0); }


// Stays a real number, unlike the pixel lengths used for shapes, since the text calls take a
// fractional height.
double text_h(cv::Size size, double calibration_px) { return calibration_px * draw::scale_of(size); }

// Paints from back to front: a shadow shifted down, the outline over the full rectangle, then the
// fill inset by the rim. The inner radius shrinks by the same rim so the border keeps its
// thickness round the corners.
void panel(cv::Mat& img, cv::Rect r, const cv::Scalar& fill = c::PANEL) {
    const int radius = draw::len(img.size(), 14);
    draw::rounded_rect(img, r + cv::Point(0, draw::len(img.size(), 5)), radius, c::SHADOW);
    draw::rounded_rect(img, r, radius, c::OUTLINE);
    const int rim = draw::len(img.size(), 4, 2);
    draw::rounded_rect(img, {r.x + rim, r.y + rim, r.width - 2 * rim, r.height - 2 * rim}, radius - rim, fill);
}

void title_bar(cv::Mat& img, cv::Rect panel_rect, const std::string& title, const cv::Scalar& fill) {
    const cv::Size size = img.size();
    // Has to be the same rim as in panel(), so that the bar lies just inside the frame.
    const int rim = draw::len(size, 4, 2);
    const int h = draw::len(size, 54);
    draw::rounded_rect(img, {panel_rect.x + rim, panel_rect.y + rim, panel_rect.width - 2 * rim, h},
                       draw::len(size, 10), fill);
    draw::text_centred(img, title, {panel_rect.x + panel_rect.width / 2, panel_rect.y + rim + h / 2},
                       text_h(size, 24), c::WHITE);
}

// ---- Resources, icons -------------------------------------------------------

void resource_icon(cv::Mat& img, Resource r, cv::Point centre, int size) {
    // The size is the icon's full extent and the centre its middle. Halving drops an odd pixel.
    const int rad = size / 2;
    switch (r) {
        case Resource::gold:
            cv::circle(img, centre, rad, c::OUTLINE, cv::FILLED, cv::LINE_AA);
            // The smaller disc leaves the first one showing as a rim. For size 30 the radius is 15
            // and the rim 3, with a highlight of radius 5 set 5 pixels up and left.
            cv::circle(img, centre, rad - std::max(1, size / 10), {30, 200, 245}, cv::FILLED, cv::LINE_AA);
            cv::circle(img, centre - cv::Point(rad / 3, rad / 3), std::max(1, rad / 3), {150, 240, 255}, cv::FILLED, cv::LINE_AA);
            break;
        case Resource::elixir: {
            // Four corners, widest a quarter of the radius below the centre, which makes the drop
            // heavier at the bottom. At size 32 the side corners lie 12 pixels out and 4 down.
            const std::vector<cv::Point> drop{{centre.x, centre.y - rad}, {centre.x + rad * 3 / 4, centre.y + rad / 4},
                                              {centre.x, centre.y + rad}, {centre.x - rad * 3 / 4, centre.y + rad / 4}};
            cv::fillPoly(img, std::vector<std::vector<cv::Point>>{drop}, {200, 60, 190}, cv::LINE_AA);
            // Below size 12 the division gives 0, so the maximum keeps a line of one pixel.
            cv::polylines(img, std::vector<std::vector<cv::Point>>{drop}, true, c::OUTLINE, std::max(1, size / 12), cv::LINE_AA);
            break;
        }
        case Resource::dark: {
            // The same drop as elixir, but with a pale outline that stands out against the dark
            // fill.
            const std::vector<cv::Point> drop{{centre.x, centre.y - rad}, {centre.x + rad * 3 / 4, centre.y + rad / 4},
                                              {centre.x, centre.y + rad}, {centre.x - rad * 3 / 4, centre.y + rad / 4}};
            cv::fillPoly(img, std::vector<std::vector<cv::Point>>{drop}, {70, 30, 50}, cv::LINE_AA);
            cv::polylines(img, std::vector<std::vector<cv::Point>>{drop}, true, {180, 160, 170}, std::max(1, size / 12), cv::LINE_AA);
            break;
        }
    }
}

void gem_icon(cv::Mat& img, cv::Point centre, int size) {
    const int rad = size / 2;
    const std::vector<cv::Point> gem{{centre.x, centre.y - rad}, {centre.x + rad, centre.y},
                                     {centre.x, centre.y + rad}, {centre.x - rad, centre.y}};
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{gem}, {90, 200, 40}, cv::LINE_AA);
    cv::polylines(img, std::vector<std::vector<cv::Point>>{gem}, true, c::OUTLINE, std::max(1, size / 12), cv::LINE_AA);
}

// A resource bar of the village, top right: icon, amount, a fill gauge.
void resource_bar(cv::Mat& img, const Element& e, long long amount, long long capacity, int kind) {
    const cv::Size size = img.size();
    const cv::Rect r = layout::rect(e, size);
    draw::rounded_rect(img, r, r.height / 2, {40, 36, 34});
    // A capacity of 0 means no gauge, and also keeps the division below from dividing by zero. The
    // gem bar relies on this.
    if (capacity > 0) {
        // The cast comes before the division, which would otherwise be done in integers and give 0
        // for any partly filled store. Amounts over capacity show as full.
        const double f = std::clamp(static_cast<double>(amount) / capacity, 0.0, 1.0);
        const cv::Scalar fills[] = {{30, 190, 240}, {190, 60, 190}, {80, 50, 70}, {80, 190, 40}};
        // The gauge is never narrower than the bar is high, so its round ends keep their shape. In
        // a bar 204 x 30, 25% gives 50 pixels, while 5% would give 10 and is raised to 30.
        draw::rounded_rect(img, {r.x + 2, r.y + 2, std::max(r.height, static_cast<int>((r.width - 4) * f)), r.height - 4},
                           (r.height - 4) / 2, fills[kind] * 0.55);
    }
    draw::text_left(img, draw::grouped(amount), {r.x + r.height / 2, r.y + r.height / 2}, r.height * 0.5, c::WHITE);
    const cv::Point icon{r.x + r.width, r.y + r.height / 2};
    // Kinds 0 to 2 are cast straight to Resource, so the numbers passed by village_hud() must
    // match that enum's values; 3 stands for gems. The icon is centred on the bar's right end and
    // hangs half over it.
    if (kind < 3) resource_icon(img, static_cast<Resource>(kind), icon, r.height + draw::len(size, 6));
    else gem_icon(img, icon, r.height + draw::len(size, 6));
}

// ---- The village and the screens over it -----------------------------------

void village_hud(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const cv::Size size = img.size();
    const auto& v = layout::get().village;
    // Still frames get no glow whatever the pulse holds; otherwise the clamped pulse gives at most
    // 0.9.
    const double glow = o.animation ? 0.9 * std::clamp(st.pulse, 0.0, 1.0) : 0.0;
    // Attack!: a crossed-swords badge over the label, on an orange body.
    const cv::Rect ar = layout::rect(v.attack_button, size);
    draw::button(img, ar, c::ORANGE_BUTTON, "", glow);
    const cv::Point sw = {ar.x + ar.width / 2, ar.y + ar.height * 36 / 100};
    const int arm = ar.height / 5;
    const int thick = std::max(2, ar.height / 14);
    // Both dark strokes come before both light ones. Finishing one sword first would let the
    // other's outline cut across it at the crossing.
    cv::line(img, sw + cv::Point(-arm, -arm), sw + cv::Point(arm, arm), c::OUTLINE, thick + 2, cv::LINE_AA);
    cv::line(img, sw + cv::Point(-arm, arm), sw + cv::Point(arm, -arm), c::OUTLINE, thick + 2, cv::LINE_AA);
    cv::line(img, sw + cv::Point(-arm, -arm), sw + cv::Point(arm, arm), {220, 220, 225}, thick, cv::LINE_AA);
    cv::line(img, sw + cv::Point(-arm, arm), sw + cv::Point(arm, -arm), {220, 220, 225}, thick, cv::LINE_AA);
    draw::text_centred(img, "Attack!", {ar.x + ar.width / 2, ar.y + ar.height * 72 / 100}, ar.height * 0.22, c::WHITE);

    // Clan: a shield with a banner.
    const cv::Rect cr = layout::rect(v.clan_button, size);
    draw::rounded_rect(img, cr, cr.width / 4, c::OUTLINE);
    // Taken from the clan button's width, and used again below for the Gold Pass and shop frames,
    // so changing it alters all three.
    const int rim = std::max(2, cr.width / 14);
    draw::rounded_rect(img, {cr.x + rim, cr.y + rim, cr.width - 2 * rim, cr.height - 2 * rim}, cr.width / 5, {170, 110, 50});
    const cv::Point cc = {cr.x + cr.width / 2, cr.y + cr.height / 2};
    const std::vector<cv::Point> shield{{cc.x - cr.width / 4, cc.y - cr.height / 4}, {cc.x + cr.width / 4, cc.y - cr.height / 4},
                                        {cc.x + cr.width / 4, cc.y + cr.height / 12}, {cc.x, cc.y + cr.height * 3 / 10},
                                        {cc.x - cr.width / 4, cc.y + cr.height / 12}};
    cv::fillPoly(img, std::vector<std::vector<cv::Point>>{shield}, {60, 200, 240}, cv::LINE_AA);
    cv::polylines(img, std::vector<std::vector<cv::Point>>{shield}, true, c::OUTLINE, std::max(1, rim / 2 + 1), cv::LINE_AA);

    // Builders: a hammer badge and the free builders.
    const cv::Rect br = layout::rect(v.builder_icon, size);
    draw::rounded_rect(img, br, br.height / 3, {50, 45, 40});
    const cv::Point hb = {br.x + br.height / 2 + draw::len(size, 4), br.y + br.height / 2};
    cv::rectangle(img, cv::Rect(hb.x - br.height / 4, hb.y - br.height / 4, br.height / 2, br.height / 5), {60, 160, 220}, cv::FILLED);
    cv::line(img, hb, hb + cv::Point(0, br.height / 3), {70, 110, 150}, std::max(2, br.height / 10));
    draw::text_left(img, "Builders 2/5", {br.x + br.height + draw::len(size, 2), br.y + br.height / 2}, br.height * 0.32, c::WHITE);

    // Gold Pass and shop icons.
    const cv::Rect gp = layout::rect(v.gold_pass_icon, size);
    draw::rounded_rect(img, gp, gp.width / 4, c::OUTLINE);
    draw::rounded_rect(img, {gp.x + rim, gp.y + rim, gp.width - 2 * rim, gp.height - 2 * rim}, gp.width / 5, {40, 170, 220});
    draw::text_centred(img, "PASS", {gp.x + gp.width / 2, gp.y + gp.height / 2}, gp.height * 0.22, c::WHITE);
    const cv::Rect sh = layout::rect(v.shop_icon, size);
    draw::rounded_rect(img, sh, sh.width / 4, c::OUTLINE);
    draw::rounded_rect(img, {sh.x + rim, sh.y + rim, sh.width - 2 * rim, sh.height - 2 * rim}, sh.width / 5, {60, 150, 60});
    draw::text_centred(img, "Shop", {sh.x + sh.width / 2, sh.y + sh.height * 2 / 3}, sh.height * 0.2, c::WHITE);
    cv::rectangle(img, cv::Rect(sh.x + sh.width / 3, sh.y + sh.height / 5, sh.width / 3, sh.height / 4), {60, 120, 170}, cv::FILLED);

    const Village& vil = st.village;
    resource_bar(img, v.gold_bar, vil.resources.gold, vil.capacity.gold, 0);
    resource_bar(img, v.elixir_bar, vil.resources.elixir, vil.capacity.elixir, 1);
    resource_bar(img, v.dark_bar, vil.resources.dark, vil.capacity.dark, 2);
    resource_bar(img, v.gem_bar, vil.gems, 0, 3);
}

void draw_village(cv::Mat& img, const GameState& st, const RenderOptions& o) {
    const cv::Size size = img.size();
    // Holding the shared pointer keeps the layer alive while it is copied, even if another
    // thread's call drops it from the cache meanwhile.
    const std::shared_ptr<const cv::Mat> kept_layer = village_layer(size);
    const cv::Mat& layer = *kept_layer;
    // Recovers the margins from the layer's own size, so they agree with draw_village_layer()
    // without repeating its rounding.
    const int mx = (layer.cols - size.width) / 2, my = (layer.rows - size.height) / 2;
    const double px = o.animation ? st.village.pan_x : 0.0, py = o.animation ? st.village.pan_y : 0.0;
    // At width 1299 a pan of 0.02 is 26 pixels and gives 51 + 26 = 77, while 0.05 would give 116
    // and stops at 102. Without the clamp the window could leave the layer, which OpenCV rejects
    // with an exception.
    const int dx = std::clamp(mx + static_cast<int>(std::lround(px * size.width)), 0, 2 * mx);
    const int dy = std::clamp(my + static_cast<int>(std::lround(py * size.height)), 0, 2 * my);
    const double zoom = st.village.zoom;
    // At normal zoom the window is copied pixel for pixel, with no blur from resampling. Zoom
    // applies to still frames too, unlike the pan.
    if (std::abs(zoom - 1.0) < 1e-6) {
        layer(cv::Rect(dx, dy, size.width, size.height)).copyTo(img);
    } else {
        // Zoomed about the screen's centre, as the game hit-tests the village.
        const int w = std::min(layer.cols, static_cast<int>(std::lround(size.width / zoom)));
        const int h = std::min(layer.rows, static_cast<int>(std::lround(size.height / zoom)));
        // Shifts the corner by half the difference in width, which keeps the window's centre in
        // place. At zoom 2 and no pan, 650 of 1299 columns start at 51 + 324 = 375. Near the
        // layer's edge the clamp wins over the centring.
        const int x = std::clamp(dx + (size.width - w) / 2, 0, layer.cols - w);
        const int y = std::clamp(dy + (size.height - h) / 2, 0, layer.rows - h);
        cv::resize(layer(cv::Rect(x, y, w, h)), img, size, 0, 0, cv::INTER_LINEAR);
    }
    if (o.animation) {
        // A few villagers walking their rounds.
        for (int i = 0; i < 4; ++i) {
            // The position depends on st.now alone, so the same state gives the same picture. The
            // offset of 1.7 per villager spreads them along a path between 0.33 and 0.58 of the
            // width and 0.35 and 0.55 of the height.
            const double t = st.now * 0.15 + i * 1.7;
            const cv::Point p = draw::px(size, 0.33 + 0.25 * (0.5 + 0.5 * std::sin(t)), 0.45 + 0.1 * std::cos(t * 0.7 + i));
            cv::circle(img, p, draw::len(size, 6), {60, 110, 200}, cv::FILLED, cv::LINE_AA);
            cv::circle(img, p - cv::Point(0, draw::len(size, 7)), draw::len(size, 4), {150, 190, 230}, cv::FILLED, cv::LINE_AA);
        }
    }
    // Comes last and in plain screen coordinates, so buttons and bars neither drift nor zoom with
    // the village.
    village_hud(img, st, o);
}

}  // namespace

namespace screens {

// The helpers above are local to this source file; these functions make them callable from outside
// it. This one paints the whole frame, HUD included, so it has to run before any dimming or panel.
void village(cv::Mat& img, const GameState& st, const RenderOptions& o) { draw_village(img, st, o); }

void dim_background(cv::Mat& img, double amount) { dim(img, amount); }

void framed_panel(cv::Mat& img, cv::Rect r, const std::string& title, const cv::Scalar& title_fill) {
    panel(img, r);
    // The bar goes on after the panel, whose fill would cover it. An empty title leaves a plain
    // panel.
    if (!title.empty()) title_bar(img, r, title, title_fill);
}

double text_height(cv::Size size, double calibration_px) { return text_h(size, calibration_px); }

void icon(cv::Mat& img, Resource r, cv::Point centre, int size) { resource_icon(img, r, centre, size); }

void gem(cv::Mat& img, cv::Point centre, int size) { gem_icon(img, centre, size); }

}  // namespace screens

RenderOptions options_of(const GameState& state) {
    // Filled in by position, so the order must follow that of the fields in RenderOptions.
    return {state.noise, state.animate, state.frame_seed};
}

cv::Mat render(const GameState& st, cv::Size size, const RenderOptions& o) {
    // Gives an empty image for a size without area, so a caller that may pass one has to check
    // before using the result.
    if (size.width <= 0 || size.height <= 0) return {};
    cv::Mat img(size, CV_8UC3, cv::Scalar(0, 0, 0));
    // A game that is not running shows plain black, without overlays or noise.
    if (!st.running) return img;
    switch (st.screen) {
        case Screen::loading: screens::loading(img, st, o); break;
        case Screen::village: draw_village(img, st, o); break;
        case Screen::attack_menu: screens::attack_menu(img, st, o); break;
        case Screen::army: screens::army(img, st, o); break;
        case Screen::clouds: screens::clouds(img, st, o); break;
        case Screen::scouting:
        case Screen::battle: screens::battle(img, st, o); break;
        case Screen::result: screens::result(img, st, o); break;
        case Screen::clan: screens::clan(img, st, o); break;
        case Screen::builder_menu: screens::builder_menu(img, st, o); break;
        case Screen::wall_menu:
        case Screen::building_menu: screens::object_menu(img, st, o); break;
        case Screen::upgrade_dialog: screens::upgrade_dialog(img, st, o); break;
        case Screen::gold_pass: screens::gold_pass(img, st, o); break;
        case Screen::shop_offers: screens::shop_offers(img, st, o); break;
        case Screen::gem_offer: screens::gem_offer(img, st, o); break;
    }
    // Drawn in the order of the list, so a later overlay covers an earlier one.
    for (const Overlay overlay : st.overlays) screens::overlay(img, st, overlay, o);
    // Must stay last, so that the noise lies over the overlays as well as the screen.
    if (o.noise) draw::add_noise(img, o.seed);
    return img;
}

}  // namespace sim
