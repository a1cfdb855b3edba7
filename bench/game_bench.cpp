// Costs of the simulated game per capture at the calibration size (1299 x
// 731): the rules and the state copy alone (BM_GameSnapshot) against a whole
// drawn capture of the village and of a battle (BM_GameCapture*). The ratio
// says how much of a headless run's time the game itself takes; the drawing
// dominates, the rules must stay negligible beside it.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "sim/game.h"
#include "sim/layout.h"
#include "sim/render.h"

namespace {

struct Setup {
    core::clock::ScopedVirtualClock clock;
    sim::Game game;
    Setup() : game(options()) {
        game.set_renderer([](const sim::GameState& s, cv::Size size) { return sim::render(s, size); });
        clock.clock().advance(10);  // past the loading screen
    }
    static sim::GameOptions options() {
        sim::GameOptions o;
        o.opening_popup = 0;
        return o;
    }
    void click(const sim::layout::Element& e) {
        const cv::Rect r = sim::layout::rect(e, {1299, 731});
        const auto l = static_cast<platform::LParam>(((r.y + r.height / 2) << 16) | (r.x + r.width / 2));
        game.post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, l);
        game.post(platform::WM_LBUTTONUP, 0, l);
    }
};

void BM_GameSnapshot(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.clock.clock().advance(0.1);
        benchmark::DoNotOptimize(s.game.snapshot());
    }
}
BENCHMARK(BM_GameSnapshot)->Unit(benchmark::kMicrosecond);

void BM_GameCaptureVillage(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        s.clock.clock().advance(0.1);
        benchmark::DoNotOptimize(s.game.capture());
    }
}
BENCHMARK(BM_GameCaptureVillage)->Unit(benchmark::kMillisecond);

void BM_GameCaptureBattle(benchmark::State& state) {
    Setup s;
    const auto& L = sim::layout::get();
    s.click(L.village.attack_button);
    s.click(L.attack_menu.find_match);
    s.click(L.army.attack);
    s.clock.clock().advance(6);
    for (auto _ : state) {
        s.clock.clock().advance(0.01);
        benchmark::DoNotOptimize(s.game.capture());
    }
}
BENCHMARK(BM_GameCaptureBattle)->Unit(benchmark::kMillisecond);

}  // namespace
