#include "sim/game_host.h"

#include "config/config.h"

namespace sim {

// The simulated desktop's default game window is the size the game is drawn
// and its templates cut at.
static_assert(platform::sim::DEFAULT_GAME_WIDTH == config::CALIBRATION.width &&
              platform::sim::DEFAULT_GAME_HEIGHT == config::CALIBRATION.height);

GameHost::GameHost(platform::sim::HostDesktop& desktop, Game& game, cv::Point origin)
    : desktop_(desktop), game_(game), origin_(origin) {
    desktop_.set_shell_handler([this](const std::string& target) {
        sync();
        if (target != LAUNCH_URI) return false;
        game_.launch();  // starts the game unless it already runs
        sync();
        return true;
    });
    sync();
}

platform::sim::GameTree GameHost::tree() {
    std::lock_guard lock(mutex_);
    return tree_;
}

void GameHost::_build(const WindowState& w) {
    tree_ = desktop_.add_game_tree("Clash of Clans", w.size, origin_, SIDE_BAR);
    generation_ = w.generation;
    minimised_ = false;
    size_ = w.size;
    // The game decides itself whether it obeys a close message.
    desktop_.set_close_behaviour(tree_.outer, {.obey = false});
    const platform::Hwnd outer = tree_.outer;
    desktop_.set_message_sink(outer, [this, outer](const platform::sim::PostedMessage& m) {
        if (m.message != platform::WM_CLOSE) return;
        if (game_.close_message()) {
            std::lock_guard lock(mutex_);
            if (tree_.outer == outer) {
                desktop_.destroy(outer);
                tree_ = {};
            }
        }
    });
    desktop_.set_message_sink(tree_.input, [this](const platform::sim::PostedMessage& m) {
        game_.post(m.message, m.wparam, m.lparam, origin_);
        sync();
    });
    desktop_.set_frame_source(tree_.capture, [this](double) {
        cv::Mat frame = game_.capture();
        sync();
        return frame;
    });
}

void GameHost::sync() {
    std::lock_guard lock(mutex_);
    WindowState w = game_.window();
    // Windows ended from outside (taskkill): the game's process is gone.
    if (tree_.outer && w.exists && !desktop_.is_window(tree_.outer)) {
        game_.kill();
        tree_ = {};
        w = game_.window();
    }
    if (!w.exists) {
        if (tree_.outer && desktop_.is_window(tree_.outer)) desktop_.destroy(tree_.outer);
        tree_ = {};
        return;
    }
    if (!tree_.outer || w.generation != generation_) {
        if (tree_.outer && desktop_.is_window(tree_.outer)) desktop_.destroy(tree_.outer);
        _build(w);
    }
    // Minimised by the game's fault; restored by the program (ShowWindow).
    if (minimised_ && !desktop_.minimized(tree_.outer)) {
        minimised_ = false;
        game_.restore();
        w = game_.window();
    }
    if (w.minimised && !minimised_) {
        desktop_.minimize(tree_.outer);
        minimised_ = true;
    }
    if (w.size != size_) {
        size_ = w.size;
        desktop_.set_client_size(tree_.outer, {w.size.width + SIDE_BAR, w.size.height});
        desktop_.set_client_size(tree_.input, w.size);
        desktop_.set_client_size(tree_.capture, w.size);
    }
}

}  // namespace sim
