// The product's cycle operations: the runner's worker drives the real game
// window and the screen checks through them, and the donation and wall tasks
// through tasks/donate, tasks/walls and tasks/attack. Game control closes,
// relaunches and waits for the game through core/gamectl.
//
// Only the runner's worker thread calls these operations.
#pragma once

#include <functional>
#include <optional>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/runner.h"
#include "core/window.h"

namespace core {

class GameCycleOps final : public CycleOps {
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

    void donate(const cv::Mat& frame) override;
    void walls() override;
    double attack() override;

    void close_game() override;
    void launch_game() override;
    bool wait_for_home(const std::function<bool()>& should_stop) override;

    // The current game window; looked up by WINDOW_TITLE on first use when
    // `open_window` has not run yet.
    window::GameWindow& window();

private:
    std::optional<window::GameWindow> window_;
};

}  // namespace core
