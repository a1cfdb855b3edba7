// Drawing one frame of the simulated game at the calibration size: the
// simulated desktop draws one for every capture the program makes. Copying a
// frame is the reference in the same run: the static layers (village,
// battlefield) are cached per size, so a frame costs a few copies, the
// moving parts and the noise.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <string>

#include "sim/render.h"

namespace {

sim::GameState sample(const std::string& name) {
    for (const auto& s : sim::sample_screens())
        if (s.name == name) return s.state;
    return {};
}

void draw_screen(benchmark::State& state, const std::string& name) {
    sim::GameState st = sample(name);
    const cv::Size size{1299, 731};
    std::uint64_t seed = 1;
    for (auto _ : state) {
        st.now += 0.1;
        st.pulse = 0.5 + 0.5 * (seed % 7) / 7.0;
        cv::Mat frame = sim::render(st, size, {true, true, seed++});
        benchmark::DoNotOptimize(frame.data);
    }
}

void BM_Village(benchmark::State& state) { draw_screen(state, "village"); }
void BM_BuilderMenu(benchmark::State& state) { draw_screen(state, "builder_menu"); }
void BM_Scouting(benchmark::State& state) { draw_screen(state, "scouting"); }
void BM_Result(benchmark::State& state) { draw_screen(state, "result"); }

// A new base at every frame: the battlefield is drawn from nothing each time
// (what the first frame of every base costs).
void BM_ScoutingNewBase(benchmark::State& state) {
    sim::GameState st = sample("scouting");
    std::uint64_t seed = 1;
    for (auto _ : state) {
        st.battle.base = sim::sample_base(seed);
        cv::Mat frame = sim::render(st, {1299, 731}, {true, true, seed++});
        benchmark::DoNotOptimize(frame.data);
    }
}

void BM_CopyFrameReference(benchmark::State& state) {
    const cv::Mat src(731, 1299, CV_8UC3, cv::Scalar(10, 20, 30));
    for (auto _ : state) {
        cv::Mat frame = src.clone();
        benchmark::DoNotOptimize(frame.data);
    }
}

}  // namespace

BENCHMARK(BM_CopyFrameReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Village)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuilderMenu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scouting)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Result)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoutingNewBase)->Unit(benchmark::kMillisecond);
