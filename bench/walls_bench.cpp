// Cost of one wall run against the simulated game at the calibration size
// (1299 x 731): three walls upgraded from a clean village. Reported per wall
// upgraded: the real time the program spends looking (vision and its own
// work, the game's drawing taken out), the drawing alone, and the simulated
// time the run takes in the game. Their ratio says how much faster than the
// game's own pace the program's looking runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "config/config.h"
#include "core/clock.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/stats.h"
#include "core/vision.h"
#include "core/window.h"
#include "platform/sim/desktop.h"
#include "sim/game.h"
#include "sim/game_host.h"
#include "sim/render.h"
#include "tasks/walls.h"

namespace {

using Seconds = std::chrono::duration<double>;

void BM_WallRun(benchmark::State& state) {
    const auto exe_dir = std::filesystem::canonical("/proc/self/exe").parent_path();
    const auto data = std::filesystem::temp_directory_path() / "kelvaro-walls-bench";
    std::filesystem::create_directories(data);
    config::reset(data, exe_dir);
    core::vision::_clear_caches();
    core::stats::start_session();
    double looking = 0, drawing = 0, simulated = 0;
    long long walls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        core::clock::ScopedVirtualClock clock;
        core::random::seed(3);
        tasks::walls::_set_cooldown_until(0.0);
        platform::sim::SimDesktop desktop;
        platform::ScopedDesktop installed(desktop);
        sim::GameOptions o;
        o.seed = 5;
        o.opening_popup = 0;
        o.requests_per_hour = 0;
        o.row_picks_any_wall = 0;
        sim::Game game(o);
        game.set_renderer([](const sim::GameState& s, cv::Size size) { return sim::render(s, size); });
        sim::GameHost host(desktop, game);
        double draw_s = 0;
        desktop.set_frame_source(host.tree().capture, [&](double) {
            const auto t = std::chrono::steady_clock::now();
            cv::Mat f = game.capture();
            draw_s += Seconds(std::chrono::steady_clock::now() - t).count();
            host.sync();
            return f;
        });
        clock.clock().advance(10);
        game.mutate([](sim::GameState& s) {
            s.village.resources = {3'000'000, 3'000'000, 50'000};
            for (auto& w : s.village.walls) w.level = 7;
        });
        core::window::GameWindow win(config::cfg.WINDOW_TITLE);
        while (!core::screen::at_home(win)) clock.clock().advance(0.1);
        draw_s = 0;
        const double sim0 = core::clock::now();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        const int n = tasks::walls::run(win, {}, 3);
        const double total = Seconds(std::chrono::steady_clock::now() - t0).count();

        state.PauseTiming();
        walls += n;
        drawing += draw_s;
        looking += total - draw_s;
        simulated += core::clock::now() - sim0;
        state.ResumeTiming();
    }
    core::stats::end_session();
    const double per = walls > 0 ? 1.0 / static_cast<double>(walls) : 0.0;
    state.counters["walls"] = static_cast<double>(walls);
    state.counters["looking_s_per_wall"] = looking * per;
    state.counters["drawing_s_per_wall"] = drawing * per;
    state.counters["simulated_s_per_wall"] = simulated * per;
    state.counters["looking_per_simulated_s"] = simulated > 0 ? looking / simulated : 0.0;
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_WallRun)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
