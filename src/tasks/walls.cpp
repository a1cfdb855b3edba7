#include "tasks/walls.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "config/fractions.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/screen.h"
#include "core/stats.h"

namespace tasks::walls {
namespace {

namespace clock = core::clock;
namespace input = core::input;
namespace screen = core::screen;
namespace vision = core::vision;
namespace catalogue = core::catalogue;
using config::cfg;

// Calibration width of every template, the row mask included.
constexpr double CALIBRATION_WIDTH = 1299.0;
constexpr int WHITE_LEVEL = 160;
constexpr double SETTLE_PAUSE = 0.12;
constexpr int SCROLL_TOP_NOTCHES = 14;
constexpr double SCROLL_TOP_PAUSE = 0.08;
constexpr int MENU_OPEN_ATTEMPTS = 3;
constexpr int FALLBACK_SEARCHES = 2;
constexpr double BUILDER_CLICK_PAUSE = 0.9;
constexpr int ROW_CLICKS = 3;
constexpr int BUTTON_SEARCHES = 5;
// Captures tried after Confirm before the upgrade is taken as unknown.
constexpr int AFTER_CONFIRM_CAPTURES = 3;
constexpr config::PointF RECOVER_CLOSE_F{0.883, 0.076};
// Mean absolute difference of two captures of the list below which it rests.
constexpr double LIST_STILL_THRESH = 3.0;

// The white mask of the wall row template last used, and that template (held,
// so that its pixels cannot be freed and another image land at its address).
cv::Mat wall_row_source;
cv::Mat wall_row_mask;

double skip_until = 0.0;

using screen::frame_or_grab;

// The village's Attack! button in its corner, with no battle test: the wall
// task runs only after the runner saw the village.
screen::VillageTest corner_village() {
    screen::VillageTest test;
    test.attack_in_corner = true;
    test.battle_vetoes = false;
    return test;
}

bool home_fast(const cv::Mat& frame) { return screen::village_shown(frame, corner_village()); }

// The village with no dialog and no purchase screen over it.
bool clean_home(const cv::Mat& frame) {
    screen::VillageTest test = corner_village();
    test.dialog_vetoes = true;
    test.purchase_vetoes = true;
    return screen::village_shown(frame, test);
}

// A fractional region as pixels, each corner truncated; clipped to the frame.
cv::Rect pixel_region(const cv::Mat& frame, const config::RegionF& r) {
    const config::PixelCorners p = config::to_pixels(r, frame.cols, frame.rows);
    const cv::Rect box(cv::Point(p.x1, p.y1), cv::Point(p.x2, p.y2));
    return box & cv::Rect(0, 0, frame.cols, frame.rows);
}

// The fraction of `box` whose pixels satisfy red > r, red-green > dg and
// red-blue > db, in signed arithmetic; -1 for an empty box.
double red_fraction(const cv::Mat& frame, const cv::Rect& box, int r, int dg, int db) {
    const cv::Rect clipped = box & cv::Rect(0, 0, frame.cols, frame.rows);
    if (clipped.empty()) return -1.0;
    long long red = 0;
    for (int y = clipped.y; y < clipped.y + clipped.height; ++y) {
        const auto* row = frame.ptr<cv::Vec3b>(y);
        for (int x = clipped.x; x < clipped.x + clipped.width; ++x) {
            const int b = row[x][0], g = row[x][1], rr = row[x][2];
            if (rr > r && rr - g > dg && rr - b > db) ++red;
        }
    }
    return static_cast<double>(red) / static_cast<double>(clipped.area());
}

void click_at(GameWindow& win, const config::PointF& p) {
    const cv::Point at = win.px(p.x, p.y);
    input::click(win, at.x, at.y, /*humanize=*/false);
}

bool resource_left(const std::set<Resource>& exhausted) {
    for (const Resource r : _enabled_resources())
        if (!exhausted.count(r)) return true;
    return false;
}

}  // namespace

// ---- the wall's menu --------------------------------------------------------

std::optional<Resource> _button_resource(const cv::Mat& frame, const Match& button) {
    if (frame.empty()) return std::nullopt;
    // The icon sits at the right end of the cost, above the button's label;
    // the box scales with the button as matched.
    const cv::Rect box = cv::Rect(button.x + button.w / 4, button.y - 2 * button.h, button.w / 2, button.h * 5 / 4) &
                         cv::Rect(0, 0, frame.cols, frame.rows);
    if (box.empty()) return std::nullopt;
    cv::Mat hsv;
    cv::cvtColor(frame(box), hsv, cv::COLOR_BGR2HSV);
    cv::Mat gold, elixir;
    // Gold is a saturated yellow, elixir a saturated magenta; the red of a
    // cost, the white text, the green arrow and the button's blue are neither.
    cv::inRange(hsv, cv::Scalar(15, 120, 120), cv::Scalar(35, 255, 255), gold);
    cv::inRange(hsv, cv::Scalar(135, 120, 100), cv::Scalar(170, 255, 255), elixir);
    const int g = cv::countNonZero(gold), e = cv::countNonZero(elixir);
    const int least = std::max(3, box.area() / 200);
    if (g >= least && g > 2 * e) return Resource::gold;
    if (e >= least && e > 2 * g) return Resource::elixir;
    return std::nullopt;
}

std::map<Resource, Match> _upgrade_buttons(const cv::Mat& frame) {
    std::vector<Match> all = vision::find_all(frame, catalogue::wall_upgrade);
    std::stable_sort(all.begin(), all.end(), [](const Match& a, const Match& b) { return a.x < b.x; });
    std::map<Resource, Match> out;
    if (all.size() >= 2) {
        out[Resource::gold] = all.front();
        out[Resource::elixir] = all.back();
    } else if (all.size() == 1) {
        // One button alone may be either: its icon says which, so elixir is
        // never spent under the gold switch.
        if (const auto resource = _button_resource(frame, all.front())) out[*resource] = all.front();
    }
    return out;
}

bool _is_wall_menu(const cv::Mat& frame) {
    if (frame.empty()) return false;
    if (vision::find_all(frame, catalogue::wall_upgrade).size() >= 2)
        return true;
    return vision::seen(frame, catalogue::select_row);
}

bool _builder_menu_open(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    return static_cast<bool>(
        vision::find(shot, catalogue::builder_menu));
}

// ---- the builder list --------------------------------------------------------

cv::Mat _list_settled_frame(GameWindow& win, int tries) {
    cv::Mat reference = win.grab();
    cv::Mat latest = reference;
    for (int i = 0; i < tries; ++i) {
        clock::sleep(SETTLE_PAUSE);
        latest = win.grab();
        if (reference.empty() || latest.empty() || reference.size() != latest.size()) {
            reference = latest;
            continue;
        }
        const cv::Rect box = pixel_region(latest, cfg.WALL_ROW_ROI);
        if (!box.empty()) {
            cv::Mat a, b, diff;
            reference(box).convertTo(a, CV_32S);
            latest(box).convertTo(b, CV_32S);
            cv::absdiff(a, b, diff);
            const cv::Scalar per_channel = cv::mean(diff);
            const double mean = (per_channel[0] + per_channel[1] + per_channel[2]) / 3.0;
            if (mean < LIST_STILL_THRESH) return latest;
        }
        reference = latest;
    }
    return latest.empty() ? win.grab() : latest;
}

cv::Mat _white_mask(const cv::Mat& img) {
    cv::Mat grey, mask;
    cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, WHITE_LEVEL, 255, cv::THRESH_BINARY);
    return mask;
}

void _clear_wall_row_cache() {
    wall_row_source.release();
    wall_row_mask.release();
}

std::optional<Match> _match_wall_row(const cv::Mat& frame) {
    if (frame.empty()) return std::nullopt;
    // The frame's size picks the template (its own set's, or the shipped
    // one) and the width it was cut at.
    const core::vision::Template templ = core::vision::_template_for(frame, std::string(catalogue::wall_row.name));
    if (templ.image.empty()) return std::nullopt;
    if (templ.image.data != wall_row_source.data) {
        wall_row_mask = _white_mask(templ.image);
        wall_row_source = templ.image;
    }

    const double s = frame.cols / (templ.from_set ? templ.base_width : CALIBRATION_WIDTH);
    cv::Mat mask = wall_row_mask;
    if (std::abs(s - 1.0) > 0.001) {
        cv::resize(wall_row_mask, mask,
                   {std::max(6, static_cast<int>(wall_row_mask.cols * s)),
                    std::max(6, static_cast<int>(wall_row_mask.rows * s))},
                   0, 0, cv::INTER_LINEAR);
    }
    const cv::Rect box = pixel_region(frame, *catalogue::search_region(catalogue::wall_row));
    if (box.height < mask.rows || box.width < mask.cols) return std::nullopt;
    cv::Mat scores;
    cv::matchTemplate(_white_mask(frame(box)), mask, scores, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    // A flat mask or cut scores NaN, which fails this test too.
    if (!(best >= *catalogue::threshold(catalogue::wall_row))) return std::nullopt;
    return Match{true, box.x + at.x + mask.cols / 2, box.y + at.y + mask.rows / 2, best, mask.cols, mask.rows};
}

void _scroll_list_top(GameWindow& win) {
    for (int i = 0; i < SCROLL_TOP_NOTCHES; ++i) {
        input::scroll(win, 1);
        clock::sleep(SCROLL_TOP_PAUSE);
    }
    _list_settled_frame(win);
}

std::optional<Match> _find_wall_row(GameWindow& win) {
    _scroll_list_top(win);
    const long long positions = cfg.WALL_BUILDER_SCROLL_TRIES;
    for (long long i = 0; i < positions; ++i) {
        if (auto row = _match_wall_row(_list_settled_frame(win))) return row;
        input::scroll(win, -static_cast<int>(cfg.WALL_BUILDER_SCROLL_CLICKS.load()));
    }
    return std::nullopt;
}

// A pop-up that came up since the last look would take the indicator's click
// (and on the real game might open what it advertises): one that shows is
// closed at its own close point first.
void _click_builder_icon(GameWindow& win) {
    screen::dismiss_popups(win);
    click_at(win, cfg.WALL_BUILDER_ICON_F);
    clock::sleep(BUILDER_CLICK_PAUSE);
}

std::optional<Match> _open_and_find_wall(GameWindow& win) {
    for (int i = 0; i < MENU_OPEN_ATTEMPTS; ++i) {
        if (_builder_menu_open(win)) break;
        _click_builder_icon(win);
    }
    if (_builder_menu_open(win))
        if (auto row = _find_wall_row(win)) return row;
    for (int i = 0; i < FALLBACK_SEARCHES; ++i) {
        if (auto row = _find_wall_row(win)) return row;
        _click_builder_icon(win);
    }
    return std::nullopt;
}

// ---- upgrading -------------------------------------------------------------

std::vector<Resource> _enabled_resources() {
    std::vector<Resource> out;
    if (cfg.WALL_USE_GOLD) out.push_back(Resource::gold);
    if (cfg.WALL_USE_ELIXIR) out.push_back(Resource::elixir);
    return out;
}

bool _can_afford(const cv::Mat& frame, const Match& button) {
    // A black capture has no red in it, and no cost either.
    if (!core::window::_has_content(frame)) return false;
    // The cost sits in a box of 92 x 38 pixels ending 14 above the button's
    // centre at the calibration width; the game draws it at the window's
    // scale, and so the box follows it (a fixed box covers only part of a
    // larger cost, or takes in the background around a smaller one).
    const double s = frame.cols / CALIBRATION_WIDTH;
    const auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
    const cv::Rect box = cv::Rect(cv::Point(button.x - px(46), button.y - px(52)),
                                  cv::Point(button.x + px(46), button.y - px(14))) &
                         cv::Rect(0, 0, frame.cols, frame.rows);
    if (box.empty()) return false;
    const double red = red_fraction(frame, box, 90, 40, 40);
    return red >= 0.0 && red < 0.1;
}

bool _th_maxed(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    const cv::Rect box(cv::Point(static_cast<int>(0.47 * shot.cols), static_cast<int>(0.68 * shot.rows)),
                       cv::Point(static_cast<int>(0.75 * shot.cols), static_cast<int>(0.78 * shot.rows)));
    return red_fraction(shot, box, 120, 50, 50) > 0.35;
}

bool _confirm_is_green(GameWindow& win) {
    const cv::Mat frame = win.grab();
    if (frame.empty()) return false;
    const cv::Rect box = pixel_region(frame, cfg.WALL_CONFIRM_REGION_F);
    if (box.empty()) return false;
    cv::Mat hsv, green;
    cv::cvtColor(frame(box), hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, cv::Scalar(35, 80, 80), cv::Scalar(85, 255, 255), green);
    return static_cast<double>(cv::countNonZero(green)) / box.area() > cfg.WALL_CONFIRM_GREEN_MIN.load();
}

void _close_menu(GameWindow& win) {
    click_at(win, cfg.WALL_CLOSE_GRASS_F);
    clock::sleep(0.2);
}

void _close_dialog(GameWindow& win) {
    const Match x = vision::find_anywhere(win.grab(), catalogue::dialog_x);
    if (!x) return;
    input::click_match(win, x, /*humanize=*/false);
    clock::sleep(0.3);
}

bool _recover(GameWindow& win, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (home_fast(win.grab())) return true;
        const cv::Mat f = win.grab();
        if (screen::danger_screen(win, f)) {
            screen::close_purchase(win);
            continue;
        }
        if (!f.empty() && screen::cancel_quit_dialog(win, f)) {
            clock::sleep(0.4);
            continue;
        }
        if (const Match x = vision::find_anywhere(f, catalogue::dialog_x)) {
            input::click_match(win, x, /*humanize=*/false);
        } else if (!f.empty()) {
            // Nothing recognised on the frame: the corner where full-screen
            // windows keep their X. Without a frame nothing is clicked, and
            // on the village (its Attack! button fading) neither.
            if (screen::village_over_a_glow(win, f, corner_village())) return true;
            click_at(win, RECOVER_CLOSE_F);
            screen::cancel_quit_dialog(win, win.grab());
        }
        clock::sleep(0.6);
    }
    return home_fast(win.grab());
}

namespace {

// What a frame after Confirm says: the dialog is gone and no purchase screen
// shows (done), a purchase screen shows, or nothing sure (no frame, or the
// dialog still up).
enum class AfterConfirm { done, purchase, unknown };

AfterConfirm look_after_confirm(GameWindow& win) {
    for (int i = 0; i < AFTER_CONFIRM_CAPTURES; ++i) {
        // A black frame shows nothing either way: it is no frame here.
        const cv::Mat f = win.grab();
        if (!core::window::_has_content(f)) {
            clock::sleep(0.3);
            continue;
        }
        if (screen::danger_screen(win, f)) return AfterConfirm::purchase;
        const bool dialog_up = vision::seen(f, catalogue::dialog_x);
        return dialog_up ? AfterConfirm::unknown : AfterConfirm::done;
    }
    return AfterConfirm::unknown;
}

}  // namespace

WallEnd _upgrade_current_wall(GameWindow& win, std::set<Resource>& exhausted, int& upgraded) {
    const long long burst = std::max(1LL, cfg.WALL_UPGRADE_BURST.load());
    for (long long rep = 0; rep < burst; ++rep) {
        clock::sleep(0.3);
        bool upgraded_now = false;
        for (const Resource resource : _enabled_resources()) {
            if (exhausted.count(resource)) continue;
            std::optional<Match> button;
            cv::Mat seen;
            for (int i = 0; i < BUTTON_SEARCHES; ++i) {
                seen = win.grab();
                const auto buttons = _upgrade_buttons(seen);
                if (auto it = buttons.find(resource); it != buttons.end()) {
                    button = it->second;
                    break;
                }
                clock::sleep(0.3);
            }
            if (!button) continue;
            // A red cost (or one not seen) is never clicked. The cost is read
            // off the capture the button was found in, and the click made
            // only while a fresh capture still shows that menu: a capture
            // that came back black, or one taken after the window was
            // resized or a message came up, would put the test or the click
            // somewhere else.
            if (!_can_afford(seen, *button)) {
                exhausted.insert(resource);
                continue;
            }
            if (!screen::still_shows(win, seen)) continue;
            input::click_match(win, *button, /*humanize=*/false);
            clock::sleep(0.6);
            const cv::Mat f = win.grab();
            // Four tests, in this order, before Confirm.
            if (screen::cancel_quit_dialog(win, f)) return WallEnd::ok;
            if (screen::danger_screen(win, f)) {
                screen::close_purchase(win);
                exhausted.insert(resource);
                continue;
            }
            if (_th_maxed(win, f)) {
                _close_dialog(win);
                return WallEnd::maxed;
            }
            if (!_confirm_is_green(win)) {
                _close_dialog(win);
                return WallEnd::maxed;
            }
            click_at(win, cfg.WALL_CONFIRM_F);
            clock::sleep(0.6);
            // A purchase screen after Confirm; and an upgrade
            // is counted only on a frame that shows it done.
            const AfterConfirm after = look_after_confirm(win);
            if (after == AfterConfirm::purchase) {
                screen::close_purchase(win);
                exhausted.insert(resource);
                continue;
            }
            if (after == AfterConfirm::unknown) {
                _recover(win);
                return WallEnd::ok;
            }
            ++upgraded;
            clock::sleep(0.9);
            upgraded_now = true;
            break;
        }
        if (!upgraded_now) return resource_left(exhausted) ? WallEnd::ok : WallEnd::exhausted;
    }
    return WallEnd::ok;
}

// ---- the run ------------------------------------------------------------------

double _cooldown_until() { return skip_until; }
void _set_cooldown_until(double t) { skip_until = t; }

namespace {

// The walls of one run, `count` raised as each upgrade is confirmed, and the
// village left as it was found.
void upgrade_walls(GameWindow& win, long long cap, int& count) {
    std::set<Resource> exhausted;
    for (long long attempt = 0; attempt < cap; ++attempt) {
        // Every wall starts on a clean village.
        if (!clean_home(win.grab())) {
            if (screen::danger_screen(win, win.grab())) screen::close_purchase(win);
            if (!_recover(win)) break;
        }
        std::optional<Match> row = _open_and_find_wall(win);
        if (!row) {
            _close_menu(win);
            break;
        }
        bool danger = false, menu = false;
        for (int click = 0; click < ROW_CLICKS && row; ++click) {
            input::click_match(win, *row, /*humanize=*/false);
            clock::sleep(0.7);
            {
                const cv::Mat f = win.grab();  // let go before the list's next capture
                danger = screen::danger_screen(win, f);
                menu = !danger && _is_wall_menu(f);
            }
            if (danger) {
                screen::close_purchase(win);
                break;
            }
            if (menu) break;
            if (click + 1 < ROW_CLICKS) row = _match_wall_row(_list_settled_frame(win));
        }
        // A purchase screen at the row click ends the run.
        if (danger) break;
        if (!menu) {
            _close_menu(win);
            continue;
        }
        const WallEnd status = _upgrade_current_wall(win, exhausted, count);
        _close_menu(win);
        if (status == WallEnd::exhausted) break;
    }
    // The run leaves no purchase screen and a village.
    if (screen::danger_screen(win, win.grab())) {
        screen::close_purchase(win);
    } else if (!home_fast(win.grab())) {
        _recover(win);
    }
}

// Whether a run starts: the village in `frame` (a new capture when empty),
// the exit dialog cancelled on the way. The capture is let go before the
// run's own: a large window's frame is tens of megabytes.
bool starts_at_home(GameWindow& win, const cv::Mat& frame) {
    const cv::Mat shot = frame_or_grab(win, frame);
    if (shot.empty()) return false;
    screen::cancel_quit_dialog(win, shot);
    return screen::at_home(win, shot);
}

}  // namespace

int run(GameWindow& win, const cv::Mat& frame, std::optional<int> max_walls) {
    if (clock::now() < skip_until) return 0;
    if (!starts_at_home(win, frame)) return 0;

    const long long cap = max_walls ? *max_walls : cfg.WALL_MAX_UPGRADES_PER_CYCLE.load();
    int count = 0;
    try {
        upgrade_walls(win, cap, count);
    } catch (...) {
        // A fault that ends the run midway (the game's window gone under a
        // click) leaves the walls upgraded so far upgraded in the game.
        if (count > 0) core::stats::record_wall(count);
        throw;
    }
    if (count > 0) {
        core::stats::record_wall(count);
    } else {
        skip_until = clock::now() + cfg.WALL_COOLDOWN_MIN.load() * 60.0;
    }
    return count;
}

}  // namespace tasks::walls
