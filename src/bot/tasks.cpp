/*
 * Turns callables into the runner's rows and supplies the callables that run the real tasks. Each
 * of these holds a share of `ops`, so the window's owner outlives the rows, and asks for the
 * window at every run, because a relaunch replaces it.
 */
#include "bot/tasks.h"

#include <utility>

#include <fmt/format.h>

#include "core/stats.h"
#include "tasks/attack.h"
#include "tasks/donate.h"
#include "tasks/walls.h"

namespace bot {

std::vector<core::Task> cycle_tasks(TaskRuns runs) {
    std::vector<core::Task> rows;
    rows.push_back({"doar", "Doando tropas", &config::Table::ENABLE_DONATE, true, " (ataque em andamento?)",
                    std::move(runs.donate)});
    rows.push_back({"muros", "Melhorando muros", &config::Table::ENABLE_WALLS, true, "", std::move(runs.walls)});
    rows.push_back({"atacar", "Atacando", &config::Table::ENABLE_ATTACK, false, "", [attack = std::move(runs.attack)] {
                        const double duration = attack();
                        if (duration > 0) {
                            core::stats::log(fmt::format("Ataque #{} — {:.0f}s", core::stats::counters().attacks,
                                                         duration));
                        }
                    }});
    return rows;
}

TaskRuns game_runs(std::shared_ptr<GameCycleOps> ops) {
    TaskRuns runs;
    // The two arguments may be evaluated in either order: grab() goes through window(), so
    // whichever comes first opens the window and the other finds the same one.
    runs.donate = [ops] { tasks::donate::run(ops->window(), ops->grab()); };
    runs.walls = [ops] { tasks::walls::run(ops->window()); };
    runs.attack = [ops] { return tasks::attack::run(ops->window()); };
    return runs;
}

std::vector<core::Task> game_tasks(std::shared_ptr<GameCycleOps> ops) { return cycle_tasks(game_runs(std::move(ops))); }

}  // namespace bot
