// What the dashboard tests share: scripted cycle operations for the runner
// and a look into the window's widgets by their object names.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "bot/tasks.h"
#include "core/runner.h"

namespace gui_test {

// A game that is always in the village and whose tasks do nothing, unless
// told otherwise.
class ScriptedOps final : public core::CycleOps {
public:
    std::atomic<bool> window{true};          // the game window is found at start
    std::atomic<bool> size_fails{false};     // reading the window's size raises (the worker dies)
    std::function<void()> on_attack;         // called on the worker in every attack step

    bool open_window() override { return window; }
    config::SizeI window_size() override {
        if (size_fails) throw std::runtime_error("falha fora das tarefas");
        return {1299, 731};
    }
    cv::Mat grab() override { return {}; }
    bool cancel_quit_dialog() override { return false; }
    bool reconnect() override { return true; }
    bool in_battle() override { return false; }
    bool dismiss_popups() override { return false; }
    bool at_home() override { return true; }
    void close_game() override {}
    void launch_game() override {}
    bool wait_for_home(const std::function<bool()>&) override { return true; }
};

// The product's rows over `ops`: a donation that takes a moment, walls that
// do nothing, an attack that calls `on_attack` and takes no battle.
inline std::vector<core::Task> scripted_tasks(const std::shared_ptr<ScriptedOps>& ops) {
    bot::TaskRuns runs;
    runs.donate = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    runs.attack = [ops] {
        if (ops->on_attack) ops->on_attack();
        return 0.0;
    };
    return bot::cycle_tasks(std::move(runs));
}

template <class W>
W* find(QWidget* root, const char* name) {
    W* w = root->findChild<W*>(name);
    if (!w) throw std::runtime_error(std::string("no widget ") + name);
    return w;
}
inline QString text(QWidget* root, const char* name) { return find<QLabel>(root, name)->text(); }
inline QPushButton* button(QWidget* root, const char* name) { return find<QPushButton>(root, name); }

}  // namespace gui_test
