#include "gui/simulated_game.h"

#include <random>

#include "sim/render.h"

namespace gui {

namespace {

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
    const sim::WindowState w = game_.window();
    if (!w.exists || w.minimised) return {};
    return sim::render(game_.snapshot(), w.size);
}

}  // namespace gui
