// A scripted game for the screen checks: a temporary data folder whose
// templates are patches of noise, frames of noise with chosen templates
// pasted in at fixed places, and a simulated desktop holding the game's
// window tree, under a virtual clock.
//
// The game area is 240 x 200 and the calibration size is set to match, so the
// templates are matched at their stored size exactly as they would be at
// 1299 x 731, while each search costs a small fraction of a full-size one.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/image_files.h"
#include "config/config.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/stats.h"
#include "core/vision.h"
#include "core/window.h"
#include "platform/desktop.h"
#include "platform/sim/desktop.h"
#include "temp_dir.h"

namespace test_support {

// Every template the screen checks and the guarded Escape look for, each with
// the place (top-left corner) where frames show it.
// The templates are the catalogue's; the places are this small game's own.
inline const std::map<std::string, cv::Point>& screen_templates() {
    namespace cat = core::catalogue;
    static const std::map<std::string, cv::Point> places{
        {std::string(cat::attack_button.name), {5, 180}},
        {std::string(cat::end_battle.name), {5, 160}},
        {std::string(cat::surrender_button.name), {30, 160}},
        {std::string(cat::army_attack_button.name), {210, 180}},
        {std::string(cat::reload_game.name), {110, 110}},
        {std::string(cat::confirm_exit.name), {100, 70}},
        {std::string(cat::rate_never.name), {70, 140}},
        {std::string(cat::close_x.name), {180, 20}},
        {std::string(cat::dialog_x.name), {205, 8}},
        {std::string(cat::close_button.name), {222, 2}},
    };
    return places;
}

inline const cv::Size kGameSize{240, 200};
inline const cv::Size kTemplateSize{16, 12};

// `drawn` mixed with fresh noise of the same contrast, `likeness` of one to
// sqrt(1 - likeness²) of the other, so that it correlates about `likeness`
// with what it was. At 0.8, a button drawn from its template falls just
// short of it: under the 0.85 of MATCH_THRESHOLD and over any lower
// threshold near it. Scaled by 0.7 about mid-grey, which the score does not
// see, so nothing is cut at 0 or 255.
inline cv::Mat falling_short(const cv::Mat& drawn, double likeness = 0.8, std::uint64_t seed = 1234) {
    const auto centred = [](const cv::Mat& image) {
        cv::Mat out;
        image.convertTo(out, CV_32FC3);
        out -= cv::mean(out);
        return out;
    };
    const auto contrast = [](const cv::Mat& image) {
        return cv::norm(image) / std::sqrt(static_cast<double>(image.total() * image.channels()));
    };
    cv::Mat noise(drawn.size(), CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat image = centred(drawn);
    cv::Mat fresh = centred(noise);
    fresh *= contrast(image) / contrast(fresh);
    const double rest = std::sqrt(1.0 - likeness * likeness);
    cv::Mat mixed = 0.7 * (likeness * image + rest * fresh) + cv::Scalar::all(128);
    cv::Mat out;
    mixed.convertTo(out, CV_8UC3);
    return out;
}

class GameScreens : public ::testing::Test {
protected:
    void SetUp() override {
        config::cfg.CALIBRATION_SIZE = {kGameSize.width, kGameSize.height};
        core::vision::_clear_caches();
        core::stats::_clear_listeners();
        core::stats::add_listener([this](const std::string& line) { log_lines.push_back(line); });
        std::filesystem::create_directories(data / "templates");
        int seed = 1;
        for (const auto& [name, place] : screen_templates()) {
            cv::Mat patch(kTemplateSize, CV_8UC3);
            cv::RNG rng(seed++);
            rng.fill(patch, cv::RNG::UNIFORM, 0, 256);
            patches[name] = patch;
            core::files::write_image(data / "templates" / name, patch);
        }
        tree = desktop.add_game_tree("Clash of Clans", kGameSize);
    }

    void TearDown() override {
        core::stats::_clear_listeners();
        core::vision::_clear_caches();
    }

    // A frame of noise showing the named templates at their places, and a
    // near miss (below) of each of `near_misses` at its place.
    cv::Mat frame_with(const std::set<std::string>& shown, const std::set<std::string>& near_misses = {}) const {
        cv::Mat frame(kGameSize, CV_8UC3);
        cv::RNG rng(99);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        for (const auto& name : near_misses) {
            near_miss(name).copyTo(frame(cv::Rect(screen_templates().at(name), kTemplateSize)));
        }
        for (const auto& name : shown) {
            const cv::Point place = screen_templates().at(name);
            patches.at(name).copyTo(frame(cv::Rect(place, kTemplateSize)));
        }
        return frame;
    }

    // The template drawn as a button that falls just short of it (below).
    cv::Mat near_miss(const std::string& name) const { return falling_short(patches.at(name)); }

    // The centre `find` reports for a template shown at its place.
    static cv::Point centre_of(const std::string& name) {
        return screen_templates().at(name) + cv::Point(kTemplateSize.width / 2, kTemplateSize.height / 2);
    }

    void show(const std::set<std::string>& shown) { desktop.set_frame(tree.capture, frame_with(shown)); }

    // The positions of the left-button presses posted to the input child.
    std::vector<cv::Point> presses() const {
        std::vector<cv::Point> out;
        for (const auto& call : desktop.posted(tree.input)) {
            if (call.message == platform::WM_LBUTTONDOWN) {
                out.emplace_back(static_cast<int>(call.lparam & 0xFFFF),
                                 static_cast<int>((call.lparam >> 16) & 0xFFFF));
            }
        }
        return out;
    }

    std::vector<platform::sim::Call> keys() const {
        std::vector<platform::sim::Call> out;
        for (const auto& call : desktop.posted()) {
            if (call.message == platform::WM_KEYDOWN || call.message == platform::WM_KEYUP) out.push_back(call);
        }
        return out;
    }

    std::size_t captures() const { return desktop.calls(platform::sim::Op::print_window).size(); }

    double elapsed() const { return core::clock::now() - start; }

    TempDataDir data;
    core::clock::ScopedVirtualClock virtual_clock;
    platform::sim::SimDesktop desktop;
    platform::ScopedDesktop installed{desktop};
    platform::sim::GameTree tree;
    std::map<std::string, cv::Mat> patches;
    std::vector<std::string> log_lines;
    const double start = core::clock::now();
};

// A click landed on `target`, within the jitter of CLICK_JITTER_PX.
inline ::testing::AssertionResult near(cv::Point click, cv::Point target) {
    const int jitter = static_cast<int>(config::cfg.CLICK_JITTER_PX.load());
    if (std::abs(click.x - target.x) <= jitter && std::abs(click.y - target.y) <= jitter) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "click at " << click << ", target " << target;
}

}  // namespace test_support
