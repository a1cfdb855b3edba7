// The product's cycle operations: the runner's worker drives the real game
// window and the screen checks through them, and game control closes,
// relaunches and waits for the game through core/gamectl. The tasks run on
// the window they hold (bot/tasks.h).
//
// Only the runner's worker thread calls these operations.
#pragma once

#include <functional>
#include <optional>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/runner.h"
#include "core/window.h"

namespace bot {

class GameCycleOps final : public core::CycleOps {
public:
    GameCycleOps() = default;

    bool open_window() override;
    config::SizeI window_size() override;
    cv::Mat grab() override;

    bool cancel_quit_dialog() override;
    bool reconnect() override;
    bool in_battle() override;
    bool dismiss_popups() override;
    bool at_home() override;

    void close_game() override;
    void launch_game() override;
    bool wait_for_home(const std::function<bool()>& should_stop) override;

    // The current game window; looked up by WINDOW_TITLE on first use when
    // `open_window` has not run yet.
    core::window::GameWindow& window();

private:
    std::optional<core::window::GameWindow> window_;
};

}  // namespace bot
