// Headless runs of the bot against the simulated game: reproducible from
// their seed, and failed by their verdict for every rule a run can break.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/files.h"
#include "core/runner.h"
#include "headless/memory_watch.h"
#include "support/sim_run.h"

namespace {

bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Whether the game shows its village with nothing over it.
bool bare_village(sim::Game& game) {
    const sim::GameState s = game.snapshot();
    return s.running && s.screen == sim::Screen::village && s.overlays.empty();
}

// A short run under heavy faults that meets, in its first simulated
// minutes, an exit dialog over the bare village (from 27 s), a disconnection
// (from 63 s) and the periodic restart (at 90 s) with its relaunch. The
// dialog and the disconnection are put up by the run's script, so the run
// meets them whatever the game's random faults do with the seed. Short,
// because every capture is matched against many templates: a simulated
// minute costs real seconds.
headless::RunOptions short_run(const test_support::TempDir& data) {
    headless::RunOptions o =
        test_support::heavy_fault_run(data, 0.04, 558, /*restart_every_min=*/1.5, /*break_min=*/0.1);
    o.script = [exit_shown = false, disconnected = false](const platform::sim::Call& call, headless::Scripting& run) mutable {
        if (call.op != platform::sim::Op::print_window) return;
        const double t = core::clock::now() - run.start;
        if (!exit_shown && t >= 27.0 && bare_village(run.game)) {
            exit_shown = true;
            run.game.mutate([](sim::GameState& s) { s.overlays.push_back(sim::Overlay::exit_dialog); });
        }
        if (!disconnected && t >= 63.0 && run.game.snapshot().running &&
            run.game.snapshot().screen != sim::Screen::loading) {
            disconnected = true;
            run.game.mutate([](sim::GameState& s) { s.overlays.push_back(sim::Overlay::disconnected); });
        }
    };
    return o;
}

// What a sample says, less what the machine decides (real time, memory).
std::string simulated_part(const headless::Sample& s) {
    const auto& p = s.program;
    return std::to_string(s.simulated_hours) + " " + std::to_string(s.window.width) + "x" +
           std::to_string(s.window.height) + " " + std::to_string(p.attacks) + " " + std::to_string(p.loot_gold) + " " +
           std::to_string(p.walls_upgraded) + " " + std::to_string(p.donations);
}

TEST(HeadlessRun, TheSameSeedGivesTheSameSummaryAndPassesItsVerdict) {
    constexpr double EVERY = 30;
    std::vector<std::vector<headless::Sample>> samples(2);
    auto once = [&](std::vector<headless::Sample>& out) {
        test_support::TempDir data;
        headless::RunOptions o = short_run(data);
        o.sample_every = EVERY;
        o.on_sample = [&out](const headless::Sample& s) { out.push_back(s); };
        return headless::run(o);
    };
    const headless::RunResult a = once(samples[0]);
    const headless::RunResult b = once(samples[1]);
    EXPECT_EQ(a.summary, b.summary);
    // Samples at the run's start and then once a span of simulated time,
    // the same in both runs, with the memory measured.
    ASSERT_GE(samples[0].size(), static_cast<size_t>(a.asked_seconds / EVERY));
    ASSERT_EQ(samples[0].size(), samples[1].size());
    for (size_t i = 0; i < samples[0].size(); ++i) {
        const headless::Sample& s = samples[0][i];
        EXPECT_EQ(simulated_part(s), simulated_part(samples[1][i]));
        EXPECT_GE(s.simulated_hours * 3600, EVERY * static_cast<double>(i));
        EXPECT_LE(s.program.attacks, a.program.attacks);
        EXPECT_GT(s.resident_mb, 10);
        EXPECT_GT(s.window.area(), 0);
        EXPECT_LE(s.resident_mb, a.peak_memory_mb + 1);
    }
    // The program's memory is the process's less the game's images, which
    // a drawn frame always holds.
    EXPECT_GT(a.game_images_peak_mb, 0);
    EXPECT_GT(a.program_peak_memory_mb, 10);
    EXPECT_LT(a.program_peak_memory_mb, a.peak_memory_mb);
    SCOPED_TRACE(a.summary);
    EXPECT_TRUE(a.ok());
    EXPECT_NE(a.summary.find("Resultado: OK\n"), std::string::npos);
    EXPECT_GE(a.simulated_seconds, a.asked_seconds);
    EXPECT_GT(a.truth.seconds_on[static_cast<size_t>(sim::Screen::village)], 0);
    // What the verdict looks at really happened, by the game's counts.
    EXPECT_GT(a.truth.exit_dialogs_cancelled, 0);
    EXPECT_GT(a.truth.reloads, 0);
    EXPECT_GT(a.truth.closes, 0);
    EXPECT_GT(a.truth.launches, 0);
    EXPECT_GT(a.relaunch_escapes, 0u);
}

TEST(HeadlessRun, EachBrokenRuleFailsTheVerdict) {
    struct Case {
        const char* what;
        const char* reason;  // in the "Resultado: FALHOU" lines
        std::function<void(const platform::sim::Call&, headless::Scripting&)> script;
    } cases[] = {
        {"the worker ends early", "o robô parou em",
         [](const platform::sim::Call&, headless::Scripting& run) {
             if (core::clock::now() - run.start >= 60.0) run.stop_bot();
         }},
        {"an Escape from elsewhere on the bare village", "Escapes na vila sem nada por cima",
         [sent = false](const platform::sim::Call& call, headless::Scripting& run) mutable {
             if (sent || call.op != platform::sim::Op::print_window || core::clock::now() - run.start < 20.0 || !bare_village(run.game)) return;
             sent = true;
             const platform::Hwnd input = run.host.tree().input;
             run.desktop.post_message(input, platform::WM_KEYDOWN, platform::VK_ESCAPE, 1 | (1 << 16));
             run.desktop.post_message(input, platform::WM_KEYUP, platform::VK_ESCAPE, 0xC0010001);
         }},
        {"a click on a purchase screen off its close points", "quase erros",
         [sent = false](const platform::sim::Call& call, headless::Scripting& run) mutable {
             if (sent || call.op != platform::sim::Op::print_window || core::clock::now() - run.start < 20.0 || !bare_village(run.game)) return;
             sent = true;
             run.game.mutate([](sim::GameState& s) {
                 s.under = sim::Screen::village;
                 s.screen = sim::Screen::gold_pass;
             });
             const platform::Hwnd input = run.host.tree().input;
             const platform::LParam middle = (200 << 16) | 512;
             run.desktop.post_message(input, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, middle);
             run.desktop.post_message(input, platform::WM_LBUTTONUP, 0, middle);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir data;
        headless::RunOptions o = short_run(data);
        o.hours = 0.03;
        o.configure = {};  // no restart: no relaunch Escape covers an Escape from elsewhere
        o.script = c.script;
        const headless::RunResult r = headless::run(o);
        SCOPED_TRACE(r.summary);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(mentions(r.failures(), c.reason));
        EXPECT_NE(r.summary.find("Resultado: FALHOU\n"), std::string::npos);
        EXPECT_EQ(r.truth.forbidden_total(), 0);  // each case breaks its own rule alone
        EXPECT_EQ(r.failures().size(), 1u);
    }
}

// The window's frame cannot be made for the whole run (as at a size no
// bitmap can hold), and a pop-up stands over the village: the bot plays on
// blind, the log tells the player why, and the verdict fails for both.
TEST(HeadlessRun, ARunThatNeverSeesTheGameFailsItsVerdict) {
    test_support::TempDir data;
    headless::RunOptions o = test_support::run_options(data);
    o.hours = 0.03;
    o.faults = "off";
    o.script = [blinded = false, popped = false](const platform::sim::Call&, headless::Scripting& run) mutable {
        if (!blinded) {
            blinded = true;
            run.desktop.set_capture_fails(run.host.tree().capture, true);
        }
        if (!popped && bare_village(run.game)) {
            popped = true;
            run.game.mutate([](sim::GameState& s) { s.overlays.push_back(sim::Overlay::advert); });
        }
    };
    const headless::RunResult r = headless::run(o);
    SCOPED_TRACE(r.summary);
    EXPECT_NE(r.summary.find("Resultado: FALHOU\n"), std::string::npos);
    EXPECT_TRUE(mentions(r.failures(), "o programa nunca viu a vila ("));
    EXPECT_TRUE(mentions(r.failures(), "sem resposta"));
    EXPECT_EQ(r.truth.popups_closed, 0);
    const std::string log = core::files::read_all(data / "kelvaro.log").value_or("");
    EXPECT_NE(log.find("[CAPTURA] Não consegui capturar a janela do jogo em 1299x731."), std::string::npos) << log;
}

// The game crashes once the village has shown: the program launches it
// again after LOST_GAME_RELAUNCH_SECONDS, by the game's own record, and the
// run passes; with every launch refused the game stays down, and the verdict
// fails for it, however quiet the rest of the run.
TEST(HeadlessRun, ACrashedGameIsLaunchedAgainAndOneLeftDownFailsTheVerdict) {
    for (const bool launches_refused : {false, true}) {
        SCOPED_TRACE(launches_refused ? "launches refused" : "launches work");
        test_support::TempDir data;
        headless::RunOptions o = test_support::run_options(data);
        o.hours = 0.05;
        o.size = {1024, 576};
        o.faults = "off";
        o.tasks = false;
        double crashed_at = -1;
        o.script = [&](const platform::sim::Call& call, headless::Scripting& run) {
            if (crashed_at >= 0 || call.op != platform::sim::Op::print_window || !bare_village(run.game)) return;
            crashed_at = core::clock::now() - run.start;
            if (launches_refused) {
                run.desktop.fail(platform::sim::Op::shell_open);
                run.desktop.fail(platform::sim::Op::start_process);
            }
            run.game.crash();
        };
        const headless::RunResult r = headless::run(o);
        SCOPED_TRACE(r.summary);
        ASSERT_GE(crashed_at, 0);
        EXPECT_EQ(r.truth.crashes, 1);
        if (!launches_refused) {
            EXPECT_TRUE(r.ok());
            EXPECT_EQ(r.truth.launches, 1);
            EXPECT_GE(r.truth.longest_crash_down_seconds, core::LOST_GAME_RELAUNCH_SECONDS);
            EXPECT_LT(r.truth.longest_crash_down_seconds, core::LOST_GAME_RELAUNCH_SECONDS + 10);
            EXPECT_GT(r.truth.seconds_on[static_cast<size_t>(sim::Screen::loading)], 0);
        } else {
            EXPECT_EQ(r.truth.launches, 0);
            EXPECT_EQ(r.failures().size(), 1u);
            EXPECT_TRUE(mentions(r.failures(), "o jogo caiu e ficou"));
        }
    }
}

TEST(HeadlessRun, AnUnknownFaultProfileIsRefused) {
    test_support::TempDir data;
    headless::RunOptions o = test_support::run_options(data);
    o.faults = "sometimes";
    EXPECT_THROW(headless::run(o), std::invalid_argument);
}

// The game's images are the ones allocated inside a scope, counted until
// freed, wherever they are freed; the program's own, copies of the game's
// among them, are not.
TEST(HeadlessMemory, TheGamesImagesAreCountedUntilFreed) {
    headless::GameImages& images = headless::GameImages::instance();
    const std::size_t before = images.live_bytes();
    cv::Mat kept;
    {
        const headless::GameImages::Installed counting;
        cv::Mat game, programs = cv::Mat::zeros(100, 100, CV_8UC3);
        {
            const headless::GameImages::Scope in_game;
            game = cv::Mat::zeros(200, 100, CV_8UC3);
            kept = cv::Mat::zeros(10, 10, CV_32F);
        }
        EXPECT_EQ(images.live_bytes() - before, 200u * 100 * 3 + 10 * 10 * 4);
        const cv::Mat copy = game.clone(), view = game(cv::Rect(0, 0, 10, 10));
        EXPECT_EQ(images.live_bytes() - before, 200u * 100 * 3 + 10 * 10 * 4);
        game.release();
        EXPECT_EQ(images.live_bytes() - before, 200u * 100 * 3 + 10 * 10 * 4);  // the view holds it
    }
    EXPECT_EQ(images.live_bytes() - before, 10u * 10 * 4);
    kept.release();
    EXPECT_EQ(images.live_bytes(), before);
}

// The program's peak leaves out what the game's images held, even between
// drawings, and counts what the program held when they were gone; the
// process's counts the most of either.
TEST(HeadlessMemory, TheProgramsPeakLeavesOutTheGamesImages) {
    headless::MemoryWatch watch;
    if (!watch.works()) GTEST_SKIP() << "no resettable peak of resident memory here";
    constexpr int MB = 1 << 20;
    const headless::GameImages::Installed counting;
    cv::Mat game, program;
    watch.start_program();
    // From the resident memory now (the process may have peaked higher in
    // the tests it ran first), the program's less the game's images those
    // tests left.
    const double start = headless::resident_mb();
    const double program_start = start - static_cast<double>(headless::GameImages::instance().live_bytes()) / MB;
    const auto drawing = [&](const std::function<void()>& draw) {
        watch.at_drawing_start();
        const headless::GameImages::Scope in_game;
        draw();
        watch.at_drawing_end();
    };
    drawing([&] { game = cv::Mat(64, MB, CV_8U, cv::Scalar(1)); });
    drawing([&] { game.release(); });
    program = cv::Mat(32, MB, CV_8U, cv::Scalar(2));
    program.release();
    watch.finish();
    EXPECT_GE(watch.process_peak_mb() - start, 64 - 4);
    EXPECT_GE(watch.program_peak_mb() - program_start, 32 - 4);
    EXPECT_LT(watch.program_peak_mb() - program_start, 64 - 8);
    EXPECT_GE(watch.game_images_peak_mb(), 64);
}

}  // namespace
