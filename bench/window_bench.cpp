// Costs of capture, discovery and input on the simulated desktop at the
// calibration size (1299 x 731), under a virtual clock so that the ladder's
// waits cost nothing. The references are the bare pixel work a capture
// needs: BM_BareCapturePixels (the 32-bit bitmap a render yields, then the
// conversion to a BGR frame). BM_GrabGoodFrame / BM_BareCapturePixels is the
// cost of the checks around one attempt; BM_GrabThreeBlack /
// BM_GrabGoodFrame shows the price of the black-frame fall-backs.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "core/clock.h"
#include "core/input.h"
#include "core/window.h"
#include "platform/sim/desktop.h"

namespace {

const cv::Size kGame{1299, 731};

cv::Mat noisy_frame() {
    cv::Mat frame(kGame, CV_8UC3);
    cv::RNG(5).fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

// A desktop with a few unrelated windows and the game's window tree.
struct Scene {
    core::clock::ScopedVirtualClock clock;
    platform::sim::SimDesktop desk;
    platform::ScopedDesktop installed{desk};
    platform::sim::GameTree tree;

    explicit Scene(int other_windows = 8) {
        for (int i = 0; i < other_windows; ++i) {
            desk.add_window({.title = "Window " + std::to_string(i), .client = {800, 600}});
        }
        tree = desk.add_game_tree("Clash of Clans", kGame);
    }
};

void BM_BareCapturePixels(benchmark::State& state) {
    const cv::Mat frame = noisy_frame();
    for (auto _ : state) {
        cv::Mat bitmap(kGame, CV_8UC4, cv::Scalar::all(0));
        cv::Mat bgra;
        cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
        bgra.copyTo(bitmap);
        cv::Mat out;
        cv::cvtColor(bitmap, out, cv::COLOR_BGRA2BGR);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_BareCapturePixels)->Unit(benchmark::kMillisecond);

// Captures of a scene whose capture window `prepare` has set up; the record
// of calls is emptied outside the timing, so it never grows.
template <class Prepare>
void grab_repeatedly(benchmark::State& state, Prepare prepare) {
    Scene scene;
    prepare(scene);
    core::window::GameWindow win("Clash of Clans");
    for (auto _ : state) {
        cv::Mat frame = win.grab();
        benchmark::DoNotOptimize(frame.data);
        state.PauseTiming();
        scene.desk.clear_calls();
        state.ResumeTiming();
    }
}

void BM_GrabGoodFrame(benchmark::State& state) {
    grab_repeatedly(state, [](Scene& scene) { scene.desk.set_frame(scene.tree.capture, noisy_frame()); });
}
BENCHMARK(BM_GrabGoodFrame)->Unit(benchmark::kMillisecond);

void BM_GrabThreeBlack(benchmark::State& state) {
    grab_repeatedly(state, [](Scene& scene) { scene.desk.set_black(scene.tree.capture); });
}
BENCHMARK(BM_GrabThreeBlack)->Unit(benchmark::kMillisecond);

// Discovery over a crowded desktop, as every relaunch attempt makes one.
void BM_Discovery(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        core::window::GameWindow win("Clash of Clans");
        benchmark::DoNotOptimize(win.capture_hwnd);
    }
}
BENCHMARK(BM_Discovery)->Arg(8)->Arg(64);

// The fast deployment path: two posted messages and nothing else.
void BM_Tap(benchmark::State& state) {
    Scene scene;
    core::window::GameWindow win("Clash of Clans");
    int n = 0;
    for (auto _ : state) {
        core::input::tap(win, 400.5, 300.5);
        if (++n % 1024 == 0) {
            state.PauseTiming();
            scene.desk.clear_calls();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Tap);

}  // namespace
