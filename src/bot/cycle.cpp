#include "bot/cycle.h"

#include "core/gamectl.h"
#include "core/screen.h"

namespace bot {

namespace gamectl = core::gamectl;
namespace screen = core::screen;

core::window::GameWindow& GameCycleOps::window() {
    if (!window_) window_.emplace(config::cfg.WINDOW_TITLE);
    return *window_;
}

bool GameCycleOps::open_window() {
    window_.emplace(config::cfg.WINDOW_TITLE);
    return window_->is_valid();
}

config::SizeI GameCycleOps::window_size() {
    const cv::Size size = window().size();
    return {size.width, size.height};
}

cv::Mat GameCycleOps::grab() { return window().grab(); }

bool GameCycleOps::cancel_quit_dialog() { return screen::cancel_quit_dialog(window()); }
bool GameCycleOps::reconnect() { return screen::reconnect(window()); }
bool GameCycleOps::in_battle() { return screen::in_battle(window()); }
bool GameCycleOps::dismiss_popups() { return screen::dismiss_popups(window()); }
// The tasks that need the village ask this first; the Attack! button's glow
// must not make them skip a village that shows.
bool GameCycleOps::at_home() { return screen::village_over_a_glow(window()); }

void GameCycleOps::close_game() { gamectl::close_game(window()); }
void GameCycleOps::launch_game() { gamectl::launch_game(); }

bool GameCycleOps::wait_for_home(const std::function<bool()>& should_stop) {
    // Assigned only once the wait returns, so a failure keeps the old window.
    window_ = gamectl::wait_for_home(150.0, should_stop);
    return window_->is_valid();
}

}  // namespace bot
