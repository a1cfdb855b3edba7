// Costs of the vision operations on a frame at the calibration size
// (1299 x 731), with the five bare OpenCV resize + matchTemplate + minMaxLoc
// calls of one search as the reference (BM_OpenCvFiveScales): the ratio of a
// whole-frame `find` to it is what the wrapper and its scoring engine cost or
// save. The scoring engine keeps per-frame work for later searches of the
// same frame; BM_FindWholeFrameNewCapture drops it before every search, as a
// fresh capture would, BM_FindWholeFrameNothingFound keeps it, as the further
// searches of one capture do.
//
// BM_ScreenCheckPass is the pass of screen checks the bot makes between
// tasks (the exit dialog, the disconnection, the battle and the village),
// each on a capture of its own as in play, on village frames drawn by the
// simulated game at four window sizes; the ratio of a large size to
// 1299 x 731 is what a large window costs more; each size is run with the
// coarse look of large areas off (coarse:0) and on (coarse:1, as in play).
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "config/config.h"
#include "core/fastmatch.h"
#include "core/redline.h"
#include "core/screen.h"
#include "core/vision.h"
#include "core/window.h"
#include "sim/render.h"

namespace {

constexpr int kWidth = 1299;
constexpr int kHeight = 731;

// A temporary resource root holding one button template and the ten digit
// masks, with a frame in which the button does not appear.
struct Scene {
    std::filesystem::path root;
    cv::Mat frame;
    cv::Mat templ;
    cv::Mat loot_frame;
    core::vision::PixelRegion loot_region;

    Scene() {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("kelvaro-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(root / "templates" / "digits");
        config::reset(root, root);

        cv::RNG rng(11);
        frame.create(kHeight, kWidth, CV_8UC3);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);

        // A button-sized template with smooth structure, as real ones have.
        cv::Mat coarse(6, 8, CV_8UC3);
        rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
        cv::resize(coarse, templ, cv::Size(90, 40), 0, 0, cv::INTER_CUBIC);
        core::files::write_image(root / "templates" / "button.png", templ);

        // Digits: blocky glyphs, white on black, one file each, cut closely.
        for (int d = 0; d <= 9; ++d) {
            const cv::Mat g = glyph(d);
            core::files::write_image(root / "templates" / "digits" / (std::to_string(d) + ".png"),
                        g(cv::boundingRect(g)));
        }
        // The loot on offer, top left, as the game draws it while scouting.
        loot_frame = frame.clone();
        const config::RegionF gold = config::cfg.LOOT_REGION_GOLD;
        loot_region = {gold.x1 * kWidth, gold.y1 * kHeight, gold.x2 * kWidth, gold.y2 * kHeight};
        const cv::Rect area(static_cast<int>(loot_region.x1), static_cast<int>(loot_region.y1),
                            static_cast<int>(loot_region.x2 - loot_region.x1),
                            static_cast<int>(loot_region.y2 - loot_region.y1));
        loot_frame(area).setTo(cv::Scalar(40, 60, 50));
        const std::string loot = "482913";
        for (size_t i = 0; i < loot.size(); ++i) {
            const cv::Mat g = glyph(loot[i] - '0');
            const cv::Rect at(area.x + 10 + static_cast<int>(i) * (g.cols + 3), area.y + 8, g.cols, g.rows);
            loot_frame(at).setTo(cv::Scalar::all(255), g);
        }
    }
    ~Scene() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Digit d as a 12 x 18 mask: a seven-segment shape, all different.
    static cv::Mat glyph(int d) {
        static const int segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const cv::Rect bars[7] = {{0, 0, 12, 3},  {9, 0, 3, 9},  {9, 9, 3, 9}, {0, 15, 12, 3},
                                  {0, 9, 3, 9},   {0, 0, 3, 9},  {0, 8, 12, 3}};
        cv::Mat mask = cv::Mat::zeros(18, 12, CV_8U);
        for (int s = 0; s < 7; ++s) {
            if (segments[d] & (1 << s)) mask(bars[s]).setTo(255);
        }
        return mask;
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_FindWholeFrameNothingFound(benchmark::State& state) {
    Scene& s = scene();
    core::vision::_load_template("button.png");
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::vision::find(s.frame, "button.png"));
    }
}
BENCHMARK(BM_FindWholeFrameNothingFound)->Unit(benchmark::kMillisecond);

void BM_FindWholeFrameNewCapture(benchmark::State& state) {
    Scene& s = scene();
    core::vision::_load_template("button.png");
    for (auto _ : state) {
        state.PauseTiming();
        core::fastmatch::_clear_cache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(core::vision::find(s.frame, "button.png"));
    }
}
BENCHMARK(BM_FindWholeFrameNewCapture)->Unit(benchmark::kMillisecond);

// The same five score maps and maxima, with none of find's own work.
void BM_OpenCvFiveScales(benchmark::State& state) {
    Scene& s = scene();
    const auto scales = core::vision::_scales_for(s.frame);
    for (auto _ : state) {
        for (const double scale : scales) {
            cv::Mat scaled = s.templ;
            if (std::abs(scale - 1.0) >= 0.001) {
                cv::resize(s.templ, scaled,
                           cv::Size(static_cast<int>(s.templ.cols * scale), static_cast<int>(s.templ.rows * scale)));
            }
            cv::Mat scores;
            cv::matchTemplate(s.frame, scaled, scores, cv::TM_CCOEFF_NORMED);
            double best = 0.0;
            cv::Point at;
            cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
            benchmark::DoNotOptimize(best);
            benchmark::DoNotOptimize(at);
        }
    }
}
BENCHMARK(BM_OpenCvFiveScales)->Unit(benchmark::kMillisecond);

void BM_FindSmallRegion(benchmark::State& state) {
    Scene& s = scene();
    const config::RegionF region = config::cfg.HOME_ATTACK_ROI;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::vision::find(s.frame, "button.png", std::nullopt, region));
    }
}
BENCHMARK(BM_FindSmallRegion)->Unit(benchmark::kMillisecond);

void BM_FindAllWholeFrame(benchmark::State& state) {
    Scene& s = scene();
    cv::Mat frame = s.frame.clone();
    s.templ.copyTo(frame(cv::Rect(cv::Point(300, 400), s.templ.size())));
    s.templ.copyTo(frame(cv::Rect(cv::Point(900, 200), s.templ.size())));
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::vision::find_all(frame, "button.png"));
    }
}
BENCHMARK(BM_FindAllWholeFrame)->Unit(benchmark::kMillisecond);

void BM_ReadDigitsLootRegion(benchmark::State& state) {
    Scene& s = scene();
    if (const int v = core::vision::read_digits(s.loot_frame, s.loot_region); v != 482913) {
        state.SkipWithError(("the loot fixture reads back as " + std::to_string(v)).c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::vision::read_digits(s.loot_frame, s.loot_region));
    }
}
BENCHMARK(BM_ReadDigitsLootRegion)->Unit(benchmark::kMicrosecond);

// The shipped templates, cut by the simulated game into a temporary
// resource root, and village frames at `size` with noise of their own: one
// per check of a pass and as many again, so that no capture is met twice
// while the matcher still keeps its work.
struct VillageFrames {
    std::filesystem::path root;
    std::vector<cv::Mat> frames;

    explicit VillageFrames(cv::Size size) {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("kelvaro-bench-pass-" + std::to_string(rd()));
        sim::cut_templates(root / "templates");
        sim::GameState village;
        for (const sim::SampleScreen& s : sim::sample_screens())
            if (s.name == "village") village = s.state;
        for (std::uint64_t seed = 1; seed <= 8; ++seed) frames.push_back(sim::render(village, size, {true, true, seed}));
    }
    ~VillageFrames() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_ScreenCheckPass(benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const VillageFrames village(size);
    config::reset(village.root, village.root);
    core::vision::reload_templates();
    core::fastmatch::_clear_cache();
    core::vision::_set_coarse_look(state.range(2) != 0);
    core::window::GameWindow win(config::cfg.WINDOW_TITLE);
    std::size_t next = 0;
    auto capture = [&]() -> const cv::Mat& { return village.frames[next++ % village.frames.size()]; };
    if (!core::screen::village_shown(capture()) || core::screen::in_battle(win, capture())) {
        state.SkipWithError("the village frames do not read as the village");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::screen::cancel_quit_dialog(win, capture()));
        benchmark::DoNotOptimize(core::screen::reconnect(win, capture()));
        benchmark::DoNotOptimize(core::screen::in_battle(win, capture()));
        benchmark::DoNotOptimize(core::screen::village_shown(capture()));
    }
    core::vision::_set_coarse_look(true);
    core::vision::reload_templates();
    config::reset(scene().root, scene().root);
}
BENCHMARK(BM_ScreenCheckPass)
    ->ArgNames({"width", "height", "coarse"})
    ->Args({1299, 731, 0})
    ->Args({1299, 731, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({2560, 1440, 0})
    ->Args({2560, 1440, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond);

// A battle at 1299 x 731: grass, a red-brown line of 3 pixels around a base
// in the middle, buildings (grey) inside it and the troop bar (dark) below.
const cv::Mat& battlefield() {
    static const cv::Mat frame = [] {
        cv::Mat f(kHeight, kWidth, CV_8UC3, cv::Scalar(40, 170, 60));
        const std::vector<cv::Point> line{{650, 120}, {1000, 330}, {650, 560}, {300, 330}};
        cv::fillPoly(f, std::vector<std::vector<cv::Point>>{line}, cv::Scalar(90, 110, 120));
        cv::polylines(f, line, true, cv::Scalar(30, 40, 160), 3);
        f.rowRange(static_cast<int>(0.88 * kHeight), kHeight).setTo(cv::Scalar(30, 30, 30));
        return f;
    }();
    return frame;
}

void BM_IsReady(benchmark::State& state) {
    const cv::Mat& frame = battlefield();
    if (!core::redline::is_ready(frame)) {
        state.SkipWithError("the battlefield fixture is not ready");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::redline::is_ready(frame));
    }
}
BENCHMARK(BM_IsReady)->Unit(benchmark::kMicrosecond);

void BM_DeployPerimeter(benchmark::State& state) {
    const cv::Mat& frame = battlefield();
    if (!core::redline::deploy_perimeter(frame)) {
        state.SkipWithError("the battlefield fixture gives no perimeter");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::redline::deploy_perimeter(frame));
    }
}
BENCHMARK(BM_DeployPerimeter)->Unit(benchmark::kMicrosecond);

// The reference for both: one whole-frame conversion to hue, saturation and
// value and the two range masks of the line's red.
void BM_OpenCvHsvRedMask(benchmark::State& state) {
    const cv::Mat& frame = battlefield();
    for (auto _ : state) {
        cv::Mat hsv, low, high;
        cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
        cv::inRange(hsv, cv::Scalar(0, 70, 60), cv::Scalar(12, 255, 255), low);
        cv::inRange(hsv, cv::Scalar(165, 70, 60), cv::Scalar(180, 255, 255), high);
        benchmark::DoNotOptimize(cv::countNonZero(low | high));
    }
}
BENCHMARK(BM_OpenCvHsvRedMask)->Unit(benchmark::kMicrosecond);

}  // namespace
