// The drawing of the simulated game: one frame of the current screen at any
// client size, and the template images cut from it.
//
// Frames are drawn natively at the client size: geometry comes from the
// layout's fractions, sizes (text included) scale with width / 1299. What
// keeps recognition honest rather than trivial: a little noise on every
// frame, the pulsing Attack! button, the partly transparent builder panel
// over a drifting village, white outlined loot digits in spaced groups over
// a translucent band, bases that vary, zoomed-in battle openings and a red
// line that shows only a moment after the battle screen.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/game_state.h"

namespace sim {

struct RenderOptions {
    bool noise = true;       // a little noise, different for every seed
    bool animation = true;   // the Attack! pulse and moving units; off for template cutting
    std::uint64_t seed = 0;  // picks the noise of this frame
};

// The look the state itself asks for (its noise, animation and frame seed).
RenderOptions options_of(const GameState& state);

// One frame (CV_8UC3, blue-green-red) of `state` on a client area of `client`.
cv::Mat render(const GameState& state, cv::Size client, const RenderOptions& options);
inline cv::Mat render(const GameState& state, cv::Size client) {
    return render(state, client, options_of(state));
}

// Every template image of the program and the ten digit masks, cut from
// screens drawn at 1299 x 731 without noise or animation, written as PNG
// files into `dir` and `dir`/digits. Returns the relative paths written.
// Throws std::runtime_error when a file cannot be written.
std::vector<std::string> cut_templates(const std::filesystem::path& dir);

// One state of every screen and overlay, named ("village", "army",
// "village+exit_dialog" …), as `cut_templates` draws them: a plain village
// with resources, a wall that can be upgraded, a clan request, a scouting
// base with its loot and so on.
struct SampleScreen {
    std::string name;
    GameState state;
};
std::vector<SampleScreen> sample_screens();

// The plain enemy base the samples show (`seed` varies its look).
EnemyBase sample_base(std::uint64_t seed = 7);

// Where `cut_templates` cuts each template, by file name: the sample screen
// it comes from and the box in pixels at the calibration size.
struct TemplateCut {
    std::string name;    // e.g. "attack_button.png"
    std::string screen;  // name of the sample screen it is cut from
    cv::Rect box;        // pixels at the calibration size
};
std::vector<TemplateCut> template_cuts();

}  // namespace sim
