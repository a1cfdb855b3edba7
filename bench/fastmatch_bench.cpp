// The fast scoring engine inside `find`, against the bare OpenCV work it
// replaces, on frames at the calibration size (1299 x 731) where nothing is
// found, so every scale is tried:
//   find on a new frame       vs  five resize + matchTemplate + minMaxLoc
//   (with and without the coarse look of whole frames)
//   screen::dismiss_popups    vs  four times the reference (its four buttons)
//   screen::at_home           vs  three times the reference (End Battle,
//                                 Surrender, Attack!)
// Every "new frame" benchmark searches a different capture at each iteration
// (eight frames in turn, more than the caches keep), so the per-frame work is
// paid every time; the "same frame" one shows the cached case. Compare the
// ratios within one run: the machine is shared.
// BM_ScoreMapCachedArea is the per-template work alone: one whole-frame map
// on an area whose transforms are cached, for a button and a tall check.
// BM_ScoreMapPlainPatch is one whole-frame map where a share of the frame is
// near-flat colour (a dimmed screen, a loading screen's plain field) and the
// template a large one, as scaled for a big window: the near-flat windows'
// second look against the double-precision route of the whole area.
// BM_PeakMemory runs first and reports what the engine's per-frame work adds
// to the process's peak memory, and what its cache holds between searches.
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "config/config.h"
#include "core/fastmatch.h"
#include "core/screen.h"
#include "core/vision.h"
#include "core/window.h"

namespace {

constexpr int kWidth = 1299;
constexpr int kHeight = 731;

// The templates the screen checks ask for, at plausible calibration sizes.
struct Named {
    const char* name;
    cv::Size size;
};
const std::array<Named, 4> kPopupButtons{{{"rate_never.png", {118, 44}},
                                          {"close_x.png", {52, 52}},
                                          {"dialog_x.png", {46, 46}},
                                          {"close_button.png", {40, 40}}}};
const std::array<Named, 3> kHomeChecks{{{"end_battle.png", {132, 42}},
                                        {"surrender_button.png", {132, 42}},
                                        {"attack_button.png", {92, 92}}}};

// A resource root with every template above, and noisy frames that show none
// of them: more than the caches keep (the engine's work for four areas, the
// vision's six reductions, each frame taking one or two of each), so that a
// "new frame" is new to both.
constexpr int NEW_FRAMES = 8;

struct Scene {
    std::filesystem::path root;
    std::vector<cv::Mat> frames;
    std::vector<std::pair<std::string, cv::Mat>> templates;

    Scene() {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("kelvaro-fastmatch-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(root / "templates");
        config::reset(root, root);

        cv::RNG rng(21);
        for (int i = 0; i < NEW_FRAMES; ++i) {
            cv::Mat frame(kHeight, kWidth, CV_8UC3);
            rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
            frames.push_back(frame);
        }
        auto add = [&](const Named& n) {
            // Smooth structure, as real buttons have.
            cv::Mat coarse(5, 7, CV_8UC3), templ;
            rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
            cv::resize(coarse, templ, n.size, 0, 0, cv::INTER_CUBIC);
            core::files::write_image(root / "templates" / n.name, templ);
            templates.emplace_back(n.name, core::vision::_load_template(n.name));
        };
        for (const Named& n : kPopupButtons) add(n);
        for (const Named& n : kHomeChecks) add(n);
    }
    ~Scene() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    const cv::Mat& templ(const std::string& name) const {
        for (const auto& [n, t] : templates)
            if (n == name) return t;
        return templates.front().second;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// What find itself costs on OpenCV alone: five resizes, score maps and maxima.
void reference_find(const cv::Mat& frame, const cv::Mat& templ) {
    for (const double scale : core::vision::_scales_for(frame)) {
        cv::Mat scaled = templ;
        if (std::abs(scale - 1.0) >= 0.001)
            cv::resize(templ, scaled,
                       cv::Size(static_cast<int>(templ.cols * scale), static_cast<int>(templ.rows * scale)));
        cv::Mat scores;
        cv::matchTemplate(frame, scaled, scores, cv::TM_CCOEFF_NORMED);
        double best = 0.0;
        cv::Point at;
        cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(at);
    }
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_PeakMemory(benchmark::State& state) {
    Scene& s = scene();
    core::fastmatch::_clear_cache();
    const double before = peak_rss_mb();
    for (auto _ : state) {
        for (const cv::Mat& frame : s.frames)
            for (const Named& n : kPopupButtons) benchmark::DoNotOptimize(core::vision::find(frame, n.name));
    }
    state.counters["peak_added_MB"] = peak_rss_mb() - before;
    state.counters["cache_held_MB"] = static_cast<double>(core::fastmatch::_cache_bytes()) / (1 << 20);
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReferenceFind(benchmark::State& state) {
    Scene& s = scene();
    const cv::Mat& templ = s.templ("rate_never.png");
    std::size_t i = 0;
    for (auto _ : state) reference_find(s.frames[i++ % s.frames.size()], templ);
}
BENCHMARK(BM_ReferenceFind)->Unit(benchmark::kMillisecond);

void BM_FindNewFrame(benchmark::State& state) {
    Scene& s = scene();
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::vision::find(s.frames[i++ % s.frames.size()], "rate_never.png"));
}
BENCHMARK(BM_FindNewFrame)->Unit(benchmark::kMillisecond);

// The same without the coarse look: every scale scored at full size, the
// engine's own cost against the reference.
void BM_FindNewFrameFullSearch(benchmark::State& state) {
    Scene& s = scene();
    core::vision::_set_coarse_look(false);
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::vision::find(s.frames[i++ % s.frames.size()], "rate_never.png"));
    core::vision::_set_coarse_look(true);
}
BENCHMARK(BM_FindNewFrameFullSearch)->Unit(benchmark::kMillisecond);

void BM_FindSameFrame(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) benchmark::DoNotOptimize(core::vision::find(s.frames[0], "rate_never.png"));
}
BENCHMARK(BM_FindSameFrame)->Unit(benchmark::kMillisecond);

void BM_ReferenceDismissPopups(benchmark::State& state) {
    Scene& s = scene();
    std::size_t i = 0;
    for (auto _ : state) {
        const cv::Mat& frame = s.frames[i++ % s.frames.size()];
        for (const Named& n : kPopupButtons) reference_find(frame, s.templ(n.name));
    }
}
BENCHMARK(BM_ReferenceDismissPopups)->Unit(benchmark::kMillisecond);

// dismiss_popups on a frame without pop-ups: its four searches, whole frame.
// The frame is passed, so no window is needed and nothing is clicked.
void BM_DismissPopupsNewFrame(benchmark::State& state) {
    Scene& s = scene();
    core::window::GameWindow win("");
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::screen::dismiss_popups(win, s.frames[i++ % s.frames.size()]));
}
BENCHMARK(BM_DismissPopupsNewFrame)->Unit(benchmark::kMillisecond);

void BM_ReferenceAtHome(benchmark::State& state) {
    Scene& s = scene();
    std::size_t i = 0;
    for (auto _ : state) {
        const cv::Mat& frame = s.frames[i++ % s.frames.size()];
        for (const Named& n : kHomeChecks) reference_find(frame, s.templ(n.name));
    }
}
BENCHMARK(BM_ReferenceAtHome)->Unit(benchmark::kMillisecond);

// at_home on a frame that is neither battle nor village: End Battle, then
// Surrender, then Attack!, all on the one frame.
void BM_AtHomeNewFrame(benchmark::State& state) {
    Scene& s = scene();
    core::window::GameWindow win("");
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(core::screen::at_home(win, s.frames[i++ % s.frames.size()]));
}
BENCHMARK(BM_AtHomeNewFrame)->Unit(benchmark::kMillisecond);

// One map on a cached whole frame: the template's transforms, the spectrum
// products, the inverse transform and the normalisation, nothing per frame.
void BM_ScoreMapCachedArea(benchmark::State& state) {
    Scene& s = scene();
    const cv::Mat& templ = s.templ(state.range(0) == 0 ? "rate_never.png" : "attack_button.png");
    const cv::Mat& frame = s.frames[0];
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    benchmark::DoNotOptimize(core::fastmatch::_frequency_score_map(frame, whole, templ));
    for (auto _ : state) benchmark::DoNotOptimize(core::fastmatch::_frequency_score_map(frame, whole, templ));
}
BENCHMARK(BM_ScoreMapCachedArea)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: the percentage of the frame's height that is near-flat; arg 1: the
// engine's own choice of route (0) or the double-precision route (1).
void BM_ScoreMapPlainPatch(benchmark::State& state) {
    Scene& s = scene();
    cv::Mat frame = s.frames[0].clone();
    const int rows = static_cast<int>(frame.rows * state.range(0) / 100);
    if (rows > 0) {
        cv::Mat plain(rows, frame.cols, CV_8UC3);
        cv::RNG rng(7);
        rng.fill(plain, cv::RNG::NORMAL, cv::Scalar(90, 110, 130), cv::Scalar::all(0.6));
        plain.copyTo(frame(cv::Rect(0, 0, frame.cols, rows)));
    }
    cv::Mat templ;
    cv::resize(s.templ("rate_never.png"), templ, {158, 57});
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    auto search = [&] {
        return state.range(1) == 0 ? core::fastmatch::_frequency_score_map(frame, whole, templ)
                                   : core::fastmatch::_precise_score_map(frame, whole, templ);
    };
    benchmark::DoNotOptimize(search());
    for (auto _ : state) benchmark::DoNotOptimize(search());
}
BENCHMARK(BM_ScoreMapPlainPatch)
    ->ArgsProduct({{0, 2, 5, 10, 30, 60}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
