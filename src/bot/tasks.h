// The product's tasks as the runner's rows, in the order of the cycle:
// donating, upgrading walls, attacking. Each row's name, label, switch and
// village rule are written here once; what a row runs is passed in, so the
// product runs the real tasks on its game window and a test its script.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "bot/cycle.h"
#include "core/runner.h"

namespace bot {

// What each of the product's tasks runs, after the runner's village check
// where its row asks for one. Unset, a task does nothing.
struct TaskRuns {
    std::function<void()> donate = [] {};
    std::function<void()> walls = [] {};
    // The attack's duration in seconds, 0 when none took place.
    std::function<double()> attack = [] { return 0.0; };
};

// The cycle's rows over `runs`. The attack's row logs
// "Ataque #{attacks} — {seconds}s" after an attack that took place.
std::vector<core::Task> cycle_tasks(TaskRuns runs);

// The real tasks on the window `ops` holds.
TaskRuns game_runs(std::shared_ptr<GameCycleOps> ops);

// The product's rows: `cycle_tasks(game_runs(ops))`.
std::vector<core::Task> game_tasks(std::shared_ptr<GameCycleOps> ops);

}  // namespace bot
