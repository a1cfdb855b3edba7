// The sample screens and the template images cut from them.
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>

#include "core/catalogue.h"
#include "core/image_files.h"
#include "sim/layout.h"
#include "sim/render.h"
#include "sim/render_draw.h"
#include "sim/render_screens.h"

namespace sim {

namespace {

// The common starting state of the samples in sample_screens, which copy it and change a few
// fields each. Noise and animation are off, so that a template shows the drawing itself and not
// one moment of it.
GameState plain_village() {
    GameState st;
    st.running = true;
    st.screen = Screen::village;
    st.noise = false;
    st.animate = false;
    st.village.resources = {1250000, 980000, 12000};
    st.village.capacity = {6000000, 6000000, 200000};
    st.village.gems = 250;
    st.village.town_hall = 10;
    st.village.wall_cap = 11;
    // The samples select walls by index: 0 for the usual wall menu and 2, the one entry with its
    // flag set, for the lone one. Adding or moving entries changes which wall those menus show.
    st.village.walls = {{7, false}, {7, false}, {8, true}};
    st.village.upgrade_cost = 400000;
    // "Wall" has to stay at index 2: template_cuts works out where its row is from that position,
    // not by searching the list.
    st.builder.items = {"Archer Tower", "Cannon", "Wall", "Gold Mine", "Elixir Collector", "Barracks",
                        "Clan Castle", "Town Hall", "Army Camp", "Laboratory"};
    st.requests = {{1, 5, "Ana"}, {2, 10, "Bruno"}};
    st.battle.base = sample_base();
    st.battle.zoom = 1.0;
    st.battle.red_line_at = 0;
    // The bar is sized before slots are assigned by index. Slots 1, 2 and 4 to 7 are filled below,
    // so BAR_SLOTS must be at least 8; the others keep their default value.
    st.battle.bar.resize(layout::BAR_SLOTS);
    st.battle.bar[1] = {BarSlot::Kind::troop, 0, 30, false};
    st.battle.bar[2] = {BarSlot::Kind::castle, 0, 1, false};
    for (int i = 0; i < 4; ++i) st.battle.bar[static_cast<std::size_t>(4 + i)] = {BarSlot::Kind::hero, i, 1, false};
    st.battle.ends_at = 180;
    st.result.won = {345678, 298765, 2345};
    st.result.stars = 1;
    st.result.destruction = 52;
    return st;
}

// The state is taken by value, so the caller's copy stays as it was and one base state can serve
// many samples.
GameState with_screen(GameState st, Screen s) {
    st.screen = s;
    return st;
}

GameState with_overlay(GameState st, Overlay o) {
    st.overlays.push_back(o);
    return st;
}

// Takes `by` pixels off every side: 100x40 at (10, 20) with 4 becomes 92x32 at (14, 24). `by` must
// be less than half of each dimension, or the result has no area.
cv::Rect inset(cv::Rect r, int by) { return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

cv::Rect at_cal(const layout::Element& e) { return layout::rect(e, layout::CALIBRATION); }

}  // namespace

// All the variation comes from one generator, so a seed gives the same base again under the same
// standard library. The draws are taken in sequence: adding, removing or reordering a call to `u`
// changes every value drawn after it.
EnemyBase sample_base(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    EnemyBase b;
    b.look_seed = seed;
    b.centre = {u(-0.1, 0.1), u(-0.06, 0.0)};
    const double half_h = u(0.20, 0.25), aspect = u(1.25, 1.45);
    const int n = 24;
    std::vector<double> bulge(6);
    for (double& v : bulge) v = u(0.92, 1.05);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const double a = half_h * aspect, c = half_h;
        // Spreads the 6 bulge factors over the 24 points and blends neighbours linearly. For i =
        // 5, k is 1.25, so the weight is 0.75 of bulge[1] plus 0.25 of bulge[2]. For i = 23, k is
        // 5.75 and the modulo pairs bulge[5] with bulge[0], which closes the outline without a
        // jump.
        const double k = static_cast<double>(i) * bulge.size() / n;
        const auto j = static_cast<std::size_t>(k);
        const double w = bulge[j] * (1 - (k - j)) + bulge[(j + 1) % bulge.size()] * (k - j);
        // The polar form of the diamond |x|/a + |y|/c = 1, scaled by the bulge. With w = 1 the
        // radius is a at t = 0 and c at a quarter turn; the denominator cannot reach zero, as sine
        // and cosine never vanish together.
        const double r = w / (std::abs(std::cos(t)) / a + std::abs(std::sin(t)) / c);
        b.red_line.push_back(b.centre + cv::Point2d(std::cos(t), std::sin(t)) * r);
    }
    // At most two sides get forest or water. Once two are covered, the remaining sides still draw
    // a roll but keep their default terrain.
    int covered = 0;
    for (std::size_t side = 0; side < 4; ++side) {
        const double roll = u(0, 1);
        if (covered < 2 && roll < 0.3) b.side[side] = Terrain::forest, ++covered;
        else if (covered < 2 && roll < 0.45) b.side[side] = Terrain::water, ++covered;
        // About half of the sides get no gap. The second draw happens only for the others, so the
        // outcome here also shifts the values drawn later.
        b.side_gap[side] = u(0, 1) < 0.5 ? 0.0 : u(0.04, 0.08);
    }
    b.offered = {static_cast<long long>(u(2000, 1800000)), static_cast<long long>(u(2000, 1800000)),
                 static_cast<long long>(u(0, 25000))};
    return b;
}

// The names are keys: cut_templates stores each rendered frame under its name, and sample_of in
// template_cuts returns the same strings. Rename a sample in both places, and keep the names
// unique, since a repeated one would replace the earlier frame.
std::vector<SampleScreen> sample_screens() {
    const GameState v = plain_village();
    GameState scouting = with_screen(v, Screen::scouting);
    GameState battle = with_screen(v, Screen::battle);
    battle.battle.started_at = 1;
    battle.battle.bar[1].count = 12;
    GameState wall_menu = with_screen(v, Screen::wall_menu);
    wall_menu.village.selected_wall = 0;
    // Copied after the menu's screen is set, so that only the selected wall differs.
    GameState lone_wall = wall_menu;
    lone_wall.village.selected_wall = 2;
    GameState building_menu = with_screen(v, Screen::building_menu);
    building_menu.village.selected_building = 2;
    GameState upgrade = with_screen(v, Screen::upgrade_dialog);
    upgrade.village.selected_wall = 0;
    GameState maxed = upgrade;
    // Level 11 equals the wall_cap of plain_village; the two have to move together for this sample
    // to stay at the cap.
    maxed.village.walls[0].level = 11;
    GameState gem = with_screen(v, Screen::gem_offer);
    gem.under = Screen::wall_menu;
    return {
        {"loading", with_screen(v, Screen::loading)},
        {"village", v},
        {"village+exit_dialog", with_overlay(v, Overlay::exit_dialog)},
        {"village+advert", with_overlay(v, Overlay::advert)},
        {"village+rating", with_overlay(v, Overlay::rating)},
        {"village+dialog", with_overlay(v, Overlay::dialog)},
        {"village+disconnected", with_overlay(v, Overlay::disconnected)},
        {"attack_menu", with_screen(v, Screen::attack_menu)},
        {"army", with_screen(v, Screen::army)},
        {"clouds", with_screen(v, Screen::clouds)},
        {"scouting", scouting},
        {"battle", battle},
        {"battle+surrender_confirm", with_overlay(battle, Overlay::surrender_confirm)},
        {"battle+exit_dialog", with_overlay(battle, Overlay::exit_dialog)},
        {"result", with_screen(v, Screen::result)},
        {"clan", with_screen(v, Screen::clan)},
        {"builder_menu", with_screen(v, Screen::builder_menu)},
        {"wall_menu", wall_menu},
        {"wall_menu_lone", lone_wall},
        {"building_menu", building_menu},
        {"upgrade_dialog", upgrade},
        {"upgrade_dialog_maxed", maxed},
        {"gold_pass", with_screen(v, Screen::gold_pass)},
        {"shop_offers", with_screen(v, Screen::shop_offers)},
        {"gem_offer", gem},
    };
}

// Pairs each catalogue template with a sample screen and a box in calibration pixels. Most boxes
// come straight from the layout, so they follow a layout change; the wall row has to be computed
// from its text.
std::vector<TemplateCut> template_cuts() {
    const auto& L = layout::get();
    const cv::Size cal = layout::CALIBRATION;
    // Buttons are cut a few pixels inside their rim, so nothing behind them
    // (a drifting village, a base) is part of the image.
    const int in = 4;
    const cv::Rect up = at_cal(L.menu.upgrade_gold);
    const cv::Rect ptr = at_cal(L.builder.pointer);

    // The wall row: the label "Wall" as the list shows it at the top.
    const auto& B = L.builder;
    const double row_h = B.row_h;
    const int wall_index = 2;  // its place in the sample list
    const cv::Rect list = layout::rect(B.list, cal);
    int baseline = 0;
    // The font scale and thickness must match those the builder list is drawn with, or the box
    // will not fit the label. A label_h of 19 gives a scale of about 0.905 and a thickness of 2.
    const double label_h = screens::text_height(cal, 19);
    const cv::Size label = cv::getTextSize("Wall", cv::FONT_HERSHEY_SIMPLEX, label_h / 21.0,
                                           std::max(2, static_cast<int>(std::lround(label_h / 9.0))), &baseline);
    // The vertical centre of the row. With a row height of 40, index 2 gives 2 * 40 + 6 + 20 = 106
    // pixels below the top of the list.
    const int row_y = list.y + static_cast<int>(std::lround(wall_index * row_h + 6 + row_h / 2));
    const int text_x = static_cast<int>(B.text_x * cal.width);
    // Leaves 5 pixels at the sides and 6 above and below the letters. The baseline is not added,
    // since "Wall" has no descenders.
    const cv::Rect wall_row{text_x - 5, row_y - label.height / 2 - 6, label.width + 10, label.height + 12};

    // The box each template is cut from, and the sample screen of each
    // screen a template shows on.
    namespace cat = core::catalogue;
    // end_battle and surrender_button share one box, so any difference between their images comes
    // from the sample frame they are cut from. The keys are views, which need the catalogue's
    // names to outlive this map.
    const std::map<std::string_view, cv::Rect> boxes{
        {cat::attack_button.name, inset(at_cal(L.village.attack_button), in)},
        {cat::army_attack_button.name, inset(at_cal(L.army.attack), in)},
        {cat::find_match_button.name, inset(at_cal(L.attack_menu.find_match), in)},
        {cat::next_button.name, inset(at_cal(L.battle.next), in)},
        {cat::end_battle.name, inset(at_cal(L.battle.end_battle), in)},
        {cat::surrender_button.name, inset(at_cal(L.battle.end_battle), in)},
        {cat::surrender_okay.name, inset(at_cal(L.surrender.okay), in)},
        {cat::return_home.name, inset(at_cal(L.result.return_home), in)},
        {cat::reload_game.name, inset(at_cal(L.popups.reload), in)},
        {cat::confirm_exit.name, at_cal(L.exit.title)},
        {cat::rate_never.name, inset(at_cal(L.popups.rating_never), in)},
        {cat::close_x.name, inset(at_cal(L.popups.advert_close), 1)},
        {cat::dialog_x.name, inset(at_cal(L.popups.dialog_close), 1)},
        {cat::close_button.name, inset(at_cal(L.clan.close), 1)},
        {cat::clan_button.name, inset(at_cal(L.village.clan_button), 1)},
        {cat::chat_tab.name, inset(at_cal(L.clan.chat_tab), 1)},
        {cat::donate_button.name, inset(at_cal(L.clan.donate[0]), in)},
        {cat::gold_pass.name, inset(at_cal(L.purchase.gold_pass_mark), 2)},
        {cat::shop_offers.name, inset(at_cal(L.purchase.shop_mark), 2)},
        {cat::select_row.name, inset(at_cal(L.menu.select_row), in)},
        // The lower part of an Upgrade button: the same for gold and elixir,
        // whatever the cost above it says.
        {cat::wall_upgrade.name, {up.x + in, up.y + up.height / 2, up.width - 2 * in, up.height / 2 - in}},
        {cat::builder_menu.name, inset(ptr, 1)},
        {cat::wall_row.name, wall_row},
    };
    // The switch has no default, so a compiler can warn about an unhandled screen; at run time
    // such a value reaches the throw below.
    const auto sample_of = [](cat::Screen screen) -> std::string {
        switch (screen) {
            case cat::Screen::village: return "village";
            case cat::Screen::attack_menu: return "attack_menu";
            case cat::Screen::army: return "army";
            case cat::Screen::scouting: return "scouting";
            case cat::Screen::battle: return "battle";
            case cat::Screen::surrender_confirm: return "battle+surrender_confirm";
            case cat::Screen::result: return "result";
            case cat::Screen::clan_chat: return "clan";
            case cat::Screen::builder_menu: return "builder_menu";
            case cat::Screen::wall_menu: return "wall_menu";
            case cat::Screen::advert: return "village+advert";
            case cat::Screen::rating: return "village+rating";
            case cat::Screen::dialog: return "village+dialog";
            case cat::Screen::disconnected: return "village+disconnected";
            case cat::Screen::exit_dialog: return "village+exit_dialog";
            case cat::Screen::gold_pass: return "gold_pass";
            case cat::Screen::shop_offers: return "shop_offers";
        }
        throw std::logic_error("screen without a sample");
    };
    std::vector<TemplateCut> cuts;
    // The cuts follow the catalogue's order. A template without an entry in `boxes` makes at()
    // throw, which in cut_templates happens before any image is written.
    for (const cat::Template* t : cat::TEMPLATES)
        cuts.push_back({std::string(t->name), sample_of(t->screen), boxes.at(t->name)});
    return cuts;
}

// Returns the paths written, relative to `dir`: the templates first, then the ten digits. An
// exception part way leaves the files already written in place.
std::vector<std::string> cut_templates(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "digits");
    std::map<std::string, cv::Mat> frames;
    const RenderOptions still{false, false, 0};
    // Each sample is rendered once and kept, as several templates can be cut from the same frame.
    // The size must be the calibration size, in which the boxes are expressed.
    for (const SampleScreen& s : sample_screens()) frames[s.name] = render(s.state, layout::CALIBRATION, still);

    std::vector<std::string> written;
    auto write = [&](const std::string& rel, const cv::Mat& img) {
        const std::filesystem::path path = dir / rel;
        if (!core::files::write_image(path, img)) throw std::runtime_error("cannot write " + path.string());
        written.push_back(rel);
    };
    for (const TemplateCut& cut : template_cuts()) {
        const cv::Mat& frame = frames.at(cut.screen);
        // The intersection keeps the box inside the frame, as OpenCV throws on a region that
        // reaches outside it.
        write(cut.name, frame(cut.box & cv::Rect(0, 0, frame.cols, frame.rows)).clone());
    }

    // The digit masks: the ten digits as the scouting screen draws them,
    // turned to grey, every level above 170 set to white, each cut closely.
    cv::Mat strip(layout::CALIBRATION, CV_8UC3, cv::Scalar(40, 60, 50));
    const config::RegionF band{0.1, 0.4, 0.9, 0.45};
    const cv::Rect r = layout::rect(band, layout::CALIBRATION);
    draw::blend_rect(strip, r, {20, 18, 16}, 0.62);
    int x = r.x + 10;
    std::vector<int> lefts;
    // Digits are placed three advances apart and cut from cells two advances wide. With an advance
    // of 12, starts are 36 apart and cells 24 wide, beginning 2 pixels early, so neighbouring
    // cells leave 12 pixels between them.
    for (int d = 0; d <= 9; ++d) {
        lefts.push_back(x);
        draw::loot_number(strip, d, {x, r.y + r.height / 2}, screens::scouting_digit_h(layout::CALIBRATION));
        x += 3 * draw::digit_advance(screens::scouting_digit_h(layout::CALIBRATION));
    }
    cv::Mat grey, mask;
    cv::cvtColor(strip, grey, cv::COLOR_BGR2GRAY);
    // The comparison is strict: grey 170 turns black and 171 white. The background and band
    // colours have no channel above 60, so they stay well below the threshold.
    cv::threshold(grey, mask, 170, 255, cv::THRESH_BINARY);
    for (int d = 0; d <= 9; ++d) {
        const int x0 = lefts[static_cast<std::size_t>(d)] - 2;
        const cv::Rect cell{x0, r.y, 2 * draw::digit_advance(screens::scouting_digit_h(layout::CALIBRATION)), r.height};
        cv::Mat part = mask(cell);
        std::vector<cv::Point> on;
        cv::findNonZero(part, on);
        // Without a lit pixel there is no box to cut, so this stops with the digit's name instead
        // of going on to write an empty image.
        if (on.empty()) throw std::runtime_error("digit " + std::to_string(d) + " drew nothing");
        write("digits/" + std::to_string(d) + ".png", part(cv::boundingRect(on)).clone());
    }
    return written;
}

}  // namespace sim
