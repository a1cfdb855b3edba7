// Cost of one whole attack against the simulated game at the calibration
// size (1299 x 731), village to village, with the default settings (loot
// filter off, one troop type, no heroes or castle troops) and the fight's
// wait at the middle of its range.
//
// Two ratios, each from the same run:
// - vision_cpu_per_simulated: the CPU time the program spends looking (the
//   process's CPU time during the attack, the game's drawing of the frames
//   taken out) against the attack's simulated duration; the goal is at most
//   0.05, so the program's looking never holds the game back.
// - simulated_per_timeline: the attack's simulated duration against the
//   timeline of the task's own pauses: its fixed waits and the middle of its
//   random ones, for the taps and sweeps this attack made; the goal is at
//   most 1.1, so no step waits longer than the task means it to.
// The argument is what one capture costs on the clock, in milliseconds: 0
// (captures free), and CAPTURE_MS_UNDER_WINE, the program's whole capture
// of the game's window (GameWindow::grab) measured under Wine at this size
// (tests/windows/capture_timing.sh: 38 ms a frame, its first rung 26 ms, on
// a loaded 2-core machine, the game drawing its frames on its own thread as
// a real game does).
// With a cost, look_share_of_limit is the time the captures of the attack
// took against the deployment's 40-second limit.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <string>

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
#include "tasks/attack.h"

namespace {

double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The task's own pauses, middles of the random ones (a click's own 0.01..0.03
// and 0.03..0.07 s, the human pause of 0.4..1.2 s after a found button).
constexpr double CLICK = 0.02 + 0.05;
constexpr double HUMAN = 0.8;
constexpr double FOUND = CLICK + HUMAN;
constexpr double TAP = 0.006;

// The attack's timeline for `taps` taps over `points` points per sweep.
double timeline(double fight_wait, long long taps, long long points) {
    const double search = 3 * FOUND + 1.2 + 1.5 + 5.0;  // Attack!, Find a Match, the army's Attack!
    const long long notches = 2 * config::cfg.ZOOM_OUT_STEPS;
    const double prepare = static_cast<double>(notches) * 0.05 + 2 * 0.35 + 3 * 0.15;  // zoom, three perimeters
    const long long sweeps = points > 0 ? (taps + points - 1) / points : 0;
    const double deploy = static_cast<double>(sweeps) * (CLICK + 0.08) +
                          static_cast<double>(taps) * (TAP + config::cfg.DEPLOY_CLICK_DELAY);
    const double end = FOUND + 1.2 + FOUND + 1.5 + 1.0;  // Surrender, Okay, before the result is read
    const double home = FOUND + 1.2;                     // Return Home
    return search + prepare + deploy + fight_wait + end + home;
}

constexpr int CAPTURE_MS_UNDER_WINE = 38;
constexpr double DEPLOY_LIMIT_S = 40.0;

void BM_AttackRun(benchmark::State& state) {
    const double capture_cost = static_cast<double>(state.range(0)) / 1000.0;
    const auto exe_dir = std::filesystem::canonical("/proc/self/exe").parent_path();
    const auto data = std::filesystem::temp_directory_path() / "kelvaro-attack-bench";
    std::filesystem::create_directories(data);
    config::reset(data, exe_dir);
    core::vision::_clear_caches();
    const double fight_wait = (config::cfg.ATTACK_WAIT_MIN + config::cfg.ATTACK_WAIT_MAX) / 2;
    config::cfg.ATTACK_WAIT_MIN = fight_wait;
    config::cfg.ATTACK_WAIT_MAX = fight_wait;
    core::stats::start_session();
    double looking = 0, drawing = 0, simulated = 0, planned = 0;
    long long attacks = 0, captures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        core::clock::ScopedVirtualClock clock;
        core::random::seed(3 + static_cast<std::uint64_t>(attacks));
        platform::sim::SimDesktop desktop;
        platform::ScopedDesktop installed(desktop);
        sim::GameOptions o;
        o.seed = 5 + static_cast<std::uint64_t>(attacks);
        o.opening_popup = 0;
        o.requests_per_hour = 0;
        sim::Game game(o);
        game.set_renderer([](const sim::GameState& s, cv::Size size) { return sim::render(s, size); });
        sim::GameHost host(desktop, game);
        desktop.set_capture_cost(capture_cost);
        double draw_cpu = 0;
        desktop.set_frame_source(host.tree().capture, [&](double) {
            const double t = process_cpu();
            cv::Mat f = game.capture();
            draw_cpu += process_cpu() - t;
            host.sync();
            return f;
        });
        clock.clock().advance(10);
        core::window::GameWindow win(config::cfg.WINDOW_TITLE);
        while (!core::screen::at_home(win)) clock.clock().advance(0.1);
        long long points = 0;
        core::stats::_clear_listeners();
        core::stats::add_listener([&points](const std::string& line) {
            const auto at = line.find("[DEPLOY] ");
            if (at != std::string::npos && line.find(" pontos na grama, ") != std::string::npos)
                points = std::stoll(line.substr(at + 9));
        });
        draw_cpu = 0;
        const double sim0 = core::clock::now();
        const std::size_t posted0 = desktop.posted().size();
        const std::size_t captures0 = desktop.calls(platform::sim::Op::print_window).size();
        state.ResumeTiming();

        const double cpu0 = process_cpu();
        const double duration = tasks::attack::run(win);
        const double cpu = process_cpu() - cpu0;

        state.PauseTiming();
        long long taps = 0;
        const auto posted = desktop.posted();
        for (std::size_t i = posted0; i < posted.size(); ++i) {
            // A tap is a button press without the mouse move a click opens with.
            if (posted[i].message != platform::WM_LBUTTONDOWN) continue;
            if (i == 0 || posted[i - 1].message != platform::WM_MOUSEMOVE) ++taps;
        }
        if (duration > 0) ++attacks;
        captures += static_cast<long long>(desktop.calls(platform::sim::Op::print_window).size() - captures0);
        drawing += draw_cpu;
        looking += cpu - draw_cpu;
        simulated += core::clock::now() - sim0;
        planned += timeline(fight_wait, taps, points);
        core::stats::_clear_listeners();
        state.ResumeTiming();
    }
    core::stats::end_session();
    const double n = static_cast<double>(state.iterations());
    state.counters["attacks"] = static_cast<double>(attacks);
    state.counters["vision_cpu_s"] = looking / n;
    state.counters["drawing_cpu_s"] = drawing / n;
    state.counters["simulated_s"] = simulated / n;
    state.counters["timeline_s"] = planned / n;
    state.counters["vision_cpu_per_simulated"] = simulated > 0 ? looking / simulated : 0.0;
    state.counters["simulated_per_timeline"] = planned > 0 ? simulated / planned : 0.0;
    state.counters["captures"] = static_cast<double>(captures) / n;
    state.counters["look_share_of_limit"] = static_cast<double>(captures) / n * capture_cost / DEPLOY_LIMIT_S;
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_AttackRun)->Unit(benchmark::kSecond)->Iterations(3)->Arg(0)->Arg(CAPTURE_MS_UNDER_WINE);

}  // namespace
