#include "gui/simulated_game.h"

#include <random>

#include <opencv2/imgproc.hpp>

#include "core/clock.h"
#include "sim/render.h"

namespace gui {

namespace {

constexpr double CLICK_SHOWN_S = 1.5;

sim::GameOptions _options() {
    sim::GameOptions o;
    o.seed = std::random_device{}();
    o.faults = *sim::fault_profile("default");
    o.size = {1299, 731};
    return o;
}

}  // namespace

SimulatedGame::SimulatedGame() : game_(_options()), host_(sim_, game_), desktop_(sim_) {
    game_.set_renderer([](const sim::GameState& state, cv::Size size) { return sim::render(state, size); });
    host_.sync();
}

cv::Mat SimulatedGame::view() {
    // The desktop's record of calls is read here for the clicks and then
    // emptied, so it does not grow for as long as the program runs.
    const double now = core::clock::now();
    for (const platform::sim::Call& c : sim_.posted())
        if (c.message == platform::WM_LBUTTONDOWN)
            clicks_.push_back({{static_cast<int>(c.lparam & 0xffff), static_cast<int>((c.lparam >> 16) & 0xffff)}, c.time});
    sim_.clear_calls();
    std::erase_if(clicks_, [now](const Click& c) { return now - c.time > CLICK_SHOWN_S; });

    const sim::WindowState w = game_.window();
    if (!w.exists || w.minimised) return {};
    cv::Mat frame = sim::render(game_.snapshot(), w.size);
    for (const Click& c : clicks_) {
        cv::circle(frame, c.at, 16, cv::Scalar(0, 0, 0), 5, cv::LINE_AA);
        cv::circle(frame, c.at, 16, cv::Scalar(255, 255, 255), 2, cv::LINE_AA);
    }
    return frame;
}

}  // namespace gui
