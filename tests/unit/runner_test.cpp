/*
 * Runs core::BotRunner against a scripted game, or the product's own operations on a simulated
 * desktop, and checks what its worker did. The worker's calls go into ScriptedOps with their
 * virtual times, and its statuses and log lines go into Seen; the tests compare those lists and
 * the gaps between the times. A test sets the answers and hooks first, then starts the runner and
 * waits for the worker to end, and only then reads the full record. Since the virtual clock lets
 * hours pass at once, the run must be ended by a hook that calls stop() or by the worker itself.
 * The later fixtures add the hours of play, and the last test reads the webhook messages from a
 * local server.
 */
#include "core/image_files.h"
#include "core/runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bot/cycle.h"
#include "bot/tasks.h"
#include "config/config.h"
#include "core/clock.h"
#include "core/stats.h"
#include "core/vision.h"
#include "core/webhook.h"
#include "support/game_screens.h"
#include "support/http_server.h"
#include "support/resident.h"
#include "support/temp_dir.h"

namespace {

using core::BotRunner;
using core::Status;
using test_support::HttpReply;
using test_support::HttpServer;

// A call the worker made, with the virtual time it was made at.
struct Call {
    std::string name;
    double at;
};

// A scripted game: every operation is recorded, answers come from the
// members, and hooks let a test raise stop or pause at a chosen step.
class ScriptedOps : public core::CycleOps {
public:
    // The worker reads these answers and hooks without the mutex. Set them before start(), after
    // the worker has ended, or inside a hook, which runs on the worker's own thread.
    bool window_found = true;
    bool home = true;
    bool battle = false;
    std::deque<bool> popups;        // answers of dismiss_popups, then false
    std::deque<bool> connections;   // answers of reconnect, then true
    std::deque<bool> quit_dialogs;  // answers of cancel_quit_dialog, then false
    bool home_after_relaunch = true;

    std::function<void(int cycle)> on_donate, on_walls;
    std::function<double(int cycle)> on_attack;
    std::function<void()> on_close, on_launch, on_reconnect;

    // These count the calls made to each hook, not the runner's cycles, and go up only while the
    // hook is set. A skipped donation therefore leaves cycle_of_donation behind runner->cycle().
    int cycle_of_donation = 0, cycle_of_walls = 0, cycle_of_attack = 0;
    config::SizeI size{1299, 731};  // the game window's client size

    // Returns a copy taken under the lock, so a caller can walk the list while the worker goes on
    // adding to it.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Call& c : calls()) out.push_back(c.name);
        return out;
    }
    // A call of a task the script does not know.
    void note(const std::string& name) { record(name); }
    std::vector<double> times_of(const std::string& name) {
        std::vector<double> out;
        for (const Call& c : calls()) if (c.name == name) out.push_back(c.at);
        return out;
    }

    // In these one-liners the comma operator records the call first and then yields the answer, so
    // a call that answers no is in the list too.
    bool open_window() override { return record("open_window"), window_found; }
    config::SizeI window_size() override { return record("window_size"), size; }
    // The pixels are left unset; donate() below only asks whether the frame is empty, and a 2x2
    // one is not.
    cv::Mat grab() override { return record("grab"), cv::Mat(2, 2, CV_8UC3); }
    bool cancel_quit_dialog() override { return record("cancel_quit_dialog"), next(quit_dialogs, false); }
    bool reconnect() override {
        record("reconnect");
        if (on_reconnect) on_reconnect();
        return next(connections, true);
    }
    bool in_battle() override { return record("in_battle"), battle; }
    bool dismiss_popups() override { return record("dismiss_popups"), next(popups, false); }
    bool at_home() override { return record("at_home"), home; }
    void donate(const cv::Mat& frame) {
        // An empty frame gets another name, so a test that expects "donate" in the list fails if
        // the task ran without its capture.
        record(frame.empty() ? "donate(no frame)" : "donate");
        if (on_donate) on_donate(++cycle_of_donation);
    }
    void walls() {
        record("walls");
        if (on_walls) on_walls(++cycle_of_walls);
    }
    double attack() {
        record("attack");
        // Without a hook the answer is 0.0 seconds, which stands for an attack that saw no battle.
        return on_attack ? on_attack(++cycle_of_attack) : 0.0;
    }
    void close_game() override {
        record("close_game");
        if (on_close) on_close();
    }
    void launch_game() override {
        record("launch_game");
        if (on_launch) on_launch();
    }
    bool wait_for_home(const std::function<bool()>& should_stop) override {
        record("wait_for_home");
        // The 20 virtual seconds pass before should_stop is asked, so a stop raised by then makes
        // the answer false. The restart test adds the same 20 s to find when the relaunch ended.
        core::clock::sleep(20.0);
        return !should_stop() && home_after_relaunch;
    }

private:
    // Each operation passes through here on the worker's thread. The call is stored before the
    // limit is checked, so the 100,001st call and those after it are recorded and then throw out
    // of the operation into the runner.
    void record(const std::string& name) {
        std::lock_guard lock(mutex_);
        calls_.push_back({name, core::clock::now()});
        // A runaway worker would spin for ever under the virtual clock.
        if (calls_.size() > 100000) throw std::runtime_error("runaway worker");
    }
    // Takes the answers from the front, one a call, and gives the fallback once they run out. With
    // {false, true} and false as the fallback, the calls get false, true, false, false and so on.
    static bool next(std::deque<bool>& answers, bool otherwise) {
        if (answers.empty()) return otherwise;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    std::mutex mutex_;
    std::vector<Call> calls_;
};

// The product's rows, each running the script's task: the donation on a
// frame captured after the village check, as the product's does.
std::vector<core::Task> scripted_tasks(const std::shared_ptr<ScriptedOps>& ops) {
    bot::TaskRuns runs;
    // Each row holds its own shared pointer to the script, so the script lives as long as the rows
    // do, even after the fixture's ops is given another one. The grab comes first, which puts
    // "grab" right before "donate" in the list of calls.
    runs.donate = [ops] { ops->donate(ops->grab()); };
    runs.walls = [ops] { ops->walls(); };
    runs.attack = [ops] { return ops->attack(); };
    return bot::cycle_tasks(std::move(runs));
}

// What reached the status callback and the log, shared with callbacks that
// outlive the test (listeners are never removed).
struct Seen {
    struct Emission {
        Status status;
        double at;
    };
    std::mutex mutex;
    std::vector<Emission> statuses;
    std::vector<std::string> lines;

    // Writes each status as state/task, with "-" for a part that is not set: running with no task
    // reads "rodando/-". It takes the mutex, which is not recursive, so a caller must not hold it
    // already; the same goes for messages() and logged().
    std::vector<std::string> status_words() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : statuses) out.push_back(e.status.state.value_or("-") + "/" + e.status.task.value_or("-"));
        return out;
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        // A line shorter than the 11 characters of the time stamp would make substr throw.
        for (const auto& l : lines) out.push_back(l.substr(11));  // drop "[HH:MM:SS] "
        return out;
    }
    // Matches a whole message, not a part of one, once the time stamp is cut off.
    bool logged(const std::string& message) {
        const auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }
};

// Local time in UTC and no listener left by an earlier test; a base, so it is
// set before the fixture's runner registers its own listener.
struct CleanLog {
    CleanLog() {
        // tzset() must follow setenv() for the C library to take up the new zone. The expected log
        // texts, such as 22:13:20, are local times.
        setenv("TZ", "UTC", 1);
        tzset();
        core::stats::_clear_listeners();
    }
};

class RunnerTest : public ::testing::Test, private CleanLog {
protected:
    // The worker is ended before any member is destroyed, since its hooks and callbacks reach ops,
    // seen, the clock and the runner itself. The listeners go last, once no worker is left to
    // write a line.
    ~RunnerTest() override {
        runner->stop();
        wait_for_end();
        core::stats::_clear_listeners();
    }

    // Polls, in real time and for a bounded time, until the worker is gone.
    void wait_for_end() {
        // The deadline uses steady_clock because core::clock is the virtual one here: a worker
        // that sleeps for hours of virtual time must not use up the 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runner->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal failure returns from this method only. The test that called it goes on to its
        // own checks, with the failure already noted.
        ASSERT_FALSE(runner->is_running()) << "the worker did not end";
    }
    void run_to_end() {
        runner->start();
        wait_for_end();
    }
    double now() { return clock.clock().monotonic(); }

    // The order of these members matters. The runner's initialiser needs ops and seen, and
    // destruction runs backwards, so the runner goes first and the virtual clock and the data
    // folder outlast it.
    test_support::TempDataDir dir;
    core::clock::ScopedVirtualClock clock;
    std::shared_ptr<ScriptedOps> ops = std::make_shared<ScriptedOps>();
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::unique_ptr<BotRunner> runner = std::make_unique<BotRunner>(
        ops, scripted_tasks(ops),
        [seen = seen](const Status& s) {
            std::lock_guard lock(seen->mutex);
            seen->statuses.push_back({s, core::clock::now()});
        },
        [seen = seen](const std::string& line) {
            std::lock_guard lock(seen->mutex);
            seen->lines.push_back(line);
        });
};

TEST_F(RunnerTest, CycleRunsHeadChecksThenTasksInOrderAndWaitsIdle) {
    ops->quit_dialogs = {false, true};  // the exit dialog shows at the second pass
    // The stop comes in the attack, the last task of the second cycle, so the list of calls holds
    // two whole cycles and nothing of a third.
    ops->on_attack = [&](int cycle) {
        core::stats::record_attack(41.6);
        if (cycle == 2) runner->stop();
        return 41.6;
    };
    run_to_end();

    const std::vector<std::string> one_cycle = {"cancel_quit_dialog", "reconnect", "in_battle", "dismiss_popups",
                                                "at_home", "grab", "donate", "at_home", "walls", "attack"};
    std::vector<std::string> expected = {"open_window", "window_size"};
    expected.insert(expected.end(), one_cycle.begin(), one_cycle.end());
    expected.insert(expected.end(), one_cycle.begin(), one_cycle.end());
    EXPECT_EQ(ops->names(), expected);
    EXPECT_EQ(runner->cycle(), 2);

    const std::vector<std::string> statuses = {
        "rodando/-", "rodando/doar", "rodando/muros", "rodando/atacar", "rodando/ocioso",
        "rodando/doar", "rodando/muros", "rodando/atacar", "rodando/ocioso", "parado/-"};
    // The checks below index into the statuses, so a list of another length has to end the test
    // here.
    ASSERT_EQ(seen->status_words(), statuses);
    const auto heads = ops->times_of("cancel_quit_dialog");
    ASSERT_EQ(heads.size(), 2u);
    {
        // The block gives the mutex back before seen->messages() below takes it again.
        std::lock_guard lock(seen->mutex);
        // By the list above, 1 and 5 are the donations of cycles 1 and 2, 4 is the first "ocioso"
        // and 8 the second, by which time both attacks are counted.
        EXPECT_EQ(seen->statuses[1].status.cycle, 1);
        EXPECT_EQ(seen->statuses[5].status.cycle, 2);
        EXPECT_EQ(seen->statuses[8].status.stats.counters.attacks, 2);
        // The idle wait between the two cycles lasts IDLE_LOOP_DELAY.
        const double idle = heads[1] - seen->statuses[4].at;
        // The wait may run over by up to 0.2 s, and 1e-9 covers the rounding of the subtraction.
        // The same allowance comes back in the other timing checks.
        EXPECT_GE(idle, 5.0);
        EXPECT_LE(idle, 5.2 + 1e-9);
    }

    const auto messages = seen->messages();
    ASSERT_GE(messages.size(), 7u);
    EXPECT_EQ(messages[0], "===== SESSÃO INICIADA 14/11/2023 22:13:20 =====");
    EXPECT_EQ(messages[1], "[OK] Janela encontrada (1299x731). Rodando em segundo plano — pode usar o PC.");
    // The 41.6 seconds of the attack are shown rounded to 42.
    EXPECT_TRUE(seen->logged("Ataque #1 — 42s"));
    EXPECT_TRUE(seen->logged("Ataque #2 — 42s"));
    // The dialog was cancelled and the same pass went on with its cycle.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[SEGURANCA] Cancelei o 'Confirm Exit' (ESC na vila)."), 1);
    EXPECT_EQ(messages.back(), "=== Parado ===");
    // The end of the session is the line just before "=== Parado ===".
    EXPECT_NE(messages[messages.size() - 2].find("===== SESSÃO ENCERRADA — 2 atk"), std::string::npos);
}

// A row added after the product's three runs last in every pass, only while
// its switch is on, and, as it needs the village, not away from it.
TEST_F(RunnerTest, AnAddedRowRunsInOrderWhenSwitchedOnAndOnlyInTheVillage) {
    std::vector<core::Task> rows = scripted_tasks(ops);
    // The switch is given as a pointer to a member of the configuration table, so the row follows
    // the value the hook sets at the head of a pass. The true after it marks the row as one that
    // needs the village.
    rows.push_back({"coletar", "Coletando recursos", &config::Table::LOOT_DEBUG, true, "",
                    [ops = ops] { ops->note("collect"); }});
    config::cfg.LOOT_DEBUG = true;  // any switch serves the added row
    int passes = 0;
    // The reconnection check runs once in each pass, before any task, so it serves as the pass
    // counter, and what it changes already holds for the tasks of that same pass.
    ops->on_reconnect = [&] {
        ++passes;
        if (passes == 2) config::cfg.LOOT_DEBUG = false;
        if (passes == 3) {
            config::cfg.LOOT_DEBUG = true;
            ops->home = false;
        }
        // The stop comes at the head of pass 4, yet the donation step still sends its status and
        // asks at_home once. The village is still missing, so nothing is captured, and the worker
        // ends before the walls.
        if (passes == 4) runner->stop();
    };
    // The fixture's listener already takes the log lines.
    runner = std::make_unique<BotRunner>(ops, rows, [seen = seen](const Status& s) {
        std::lock_guard lock(seen->mutex);
        seen->statuses.push_back({s, core::clock::now()});
    });
    run_to_end();

    const std::vector<std::string> head = {"cancel_quit_dialog", "reconnect", "in_battle", "dismiss_popups"};
    std::vector<std::string> expected = {"open_window", "window_size"};
    // In pass 3 the donation, the walls and the added row each ask at_home and are skipped, while
    // the attack runs without asking. That gives at_home twice, the attack, then at_home once
    // more.
    for (const auto& pass : std::vector<std::vector<std::string>>{
             {"at_home", "grab", "donate", "at_home", "walls", "attack", "at_home", "collect"},  // switched on
             {"at_home", "grab", "donate", "at_home", "walls", "attack"},                       // switched off
             {"at_home", "at_home", "attack", "at_home"},                                        // off the village
             {"at_home"}}) {                                                                      // stopped
        expected.insert(expected.end(), head.begin(), head.end());
        expected.insert(expected.end(), pass.begin(), pass.end());
    }
    EXPECT_EQ(ops->names(), expected);
    EXPECT_EQ(seen->status_words(),
              (std::vector<std::string>{"rodando/-", "rodando/doar", "rodando/muros", "rodando/atacar",
                                        "rodando/coletar", "rodando/ocioso", "rodando/doar", "rodando/muros",
                                        "rodando/atacar", "rodando/ocioso", "rodando/doar", "rodando/muros",
                                        "rodando/atacar", "rodando/coletar", "rodando/ocioso", "rodando/doar",
                                        "parado/-"}));
    const auto messages = seen->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[PULA] coletar — não estou na vila."), 1);

    // The dashboard's text for each task word: the row's label, the
    // runner's own for its steps, none for a word of neither.
    EXPECT_EQ(runner->task_label("coletar"), "Coletando recursos");
    EXPECT_EQ(runner->task_label("doar"), "Doando tropas");
    EXPECT_EQ(runner->task_label("ocioso"), "Aguardando próximo ciclo");
    EXPECT_EQ(runner->task_label("anti-ban"), "Pausa anti-ban (jogo fechado)");
    EXPECT_EQ(runner->task_label("descansar"), std::nullopt);
}

TEST_F(RunnerTest, StopDuringDonationSkipsTheRestOfTheCycle) {
    ops->on_donate = [&](int) { runner->stop(); };
    run_to_end();

    const auto names = ops->names();
    // If the walls step had begun, an "at_home" would follow the donation in the list.
    EXPECT_EQ(names.back(), "donate");
    EXPECT_EQ(seen->status_words(), (std::vector<std::string>{"rodando/-", "rodando/doar", "parado/-"}));
    EXPECT_EQ(seen->messages().back(), "=== Parado ===");

    // "=== Parado ===" comes after the session's end: general log only.
    std::ifstream general(config::cfg.LOG_FILE);
    std::string all((std::istreambuf_iterator<char>(general)), {});
    EXPECT_NE(all.find("=== Parado ==="), std::string::npos);
    const auto session_files = std::distance(std::filesystem::directory_iterator(config::cfg.SESSION_LOG_DIR), {});
    // Exactly one file, from one session, is what lets the next line open the first entry of the
    // folder, whose order is not defined.
    ASSERT_EQ(session_files, 1);
    std::ifstream session(std::filesystem::directory_iterator(config::cfg.SESSION_LOG_DIR)->path());
    std::string in_session((std::istreambuf_iterator<char>(session)), {});
    EXPECT_NE(in_session.find("SESSÃO ENCERRADA"), std::string::npos);
    EXPECT_EQ(in_session.find("=== Parado ==="), std::string::npos);
}

TEST_F(RunnerTest, StopDuringAttackFinishesTheCycleAndSkipsTheIdleWait) {
    ops->on_attack = [&](int) {
        core::clock::sleep(90.0);  // the attack takes its time
        // The recorded 90.0 and the returned 90.4 both round to the 90 seconds looked for in the
        // log.
        core::stats::record_attack(90.0);
        runner->stop();
        return 90.4;
    };
    run_to_end();

    EXPECT_TRUE(seen->logged("Ataque #1 — 90s"));
    const auto words = seen->status_words();
    ASSERT_GE(words.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(words.end() - 3, words.end()),
              (std::vector<std::string>{"rodando/atacar", "rodando/ocioso", "parado/-"}));
    std::lock_guard lock(seen->mutex);
    const auto n = seen->statuses.size();
    // "ocioso" was still sent, but "parado" carries the same virtual time: the stop was seen
    // before any of the wait had passed.
    EXPECT_DOUBLE_EQ(seen->statuses[n - 1].at, seen->statuses[n - 2].at);  // no idle wait
}

TEST_F(RunnerTest, AttackWithoutBattleLogsNoAttackLine) {
    ops->on_attack = [&](int) {
        runner->stop();
        return 0.0;
    };
    run_to_end();
    // With position 0, rfind looks only at the start of the text, so npos means that the message
    // does not begin with "Ataque #".
    for (const auto& m : seen->messages()) EXPECT_EQ(m.rfind("Ataque #", 0), std::string::npos) << m;
    EXPECT_EQ(seen->status_words().back(), "parado/-");
}

TEST_F(RunnerTest, PauseDuringWallsLetsTheCycleFinishThenPausesEvery400ms) {
    // The hook reaches the runner through the fixture's member, so it pauses the runner made on
    // the next line and not the one it replaces.
    ops->on_walls = [&](int) { runner->toggle_pause(); };
    runner = std::make_unique<BotRunner>(ops, scripted_tasks(ops), [this, seen = seen](const Status& s) {
        int paused = 0;
        {
            std::lock_guard lock(seen->mutex);
            seen->statuses.push_back({s, core::clock::now()});
            // Counts afresh over the whole list at each status. A status without a state compares
            // unequal and adds nothing.
            for (const auto& e : seen->statuses) paused += e.status.state == "pausado";
        }
        // The first "pausado" comes from toggle_pause() itself, in the middle of the walls; the
        // other three come from paused passes. The lock has been given back, so the runner is not
        // called with the mutex held.
        if (paused == 4) runner->stop();
    });
    run_to_end();

    ASSERT_EQ(seen->status_words(),
              (std::vector<std::string>{"rodando/-", "rodando/doar", "rodando/muros", "pausado/-",
                                        "rodando/atacar", "rodando/ocioso", "pausado/-", "pausado/-",
                                        "pausado/-", "parado/-"}));
    // Stopping does not lift the pause.
    EXPECT_TRUE(runner->is_paused());
    // Nothing of the next pass ran; the paused passes came 0.4 s apart.
    EXPECT_EQ(ops->times_of("cancel_quit_dialog").size(), 1u);
    std::lock_guard lock(seen->mutex);
    // Entries 6, 7 and 8 are the three paused passes. Entry 3 is the one sent by the toggle and
    // has no part in the spacing.
    EXPECT_NEAR(seen->statuses[7].at - seen->statuses[6].at, 0.4, 1e-9);
    EXPECT_NEAR(seen->statuses[8].at - seen->statuses[7].at, 0.4, 1e-9);
}

TEST_F(RunnerTest, TogglePauseEmitsOnTheCallersThread) {
    // No worker was started, so both statuses must have been sent by the time toggle_pause()
    // returned; nothing here waits for them.
    runner->toggle_pause();
    EXPECT_TRUE(runner->is_paused());
    runner->toggle_pause();
    EXPECT_FALSE(runner->is_paused());
    EXPECT_EQ(seen->status_words(), (std::vector<std::string>{"pausado/-", "rodando/-"}));
}

TEST_F(RunnerTest, AllTasksOffStillCountCyclesAndWaitIdle) {
    config::cfg.ENABLE_DONATE = false;
    config::cfg.ENABLE_WALLS = false;
    config::cfg.ENABLE_ATTACK = false;
    config::cfg.IDLE_LOOP_DELAY = 2.0;
    int passes = 0;
    // With the three tasks off none of their hooks would run, so the stop has to come from a check
    // at the head of the pass.
    ops->on_reconnect = [&] {
        if (++passes == 3) runner->stop();
    };
    run_to_end();

    // The third cycle is counted; the stop raised in it is seen at the check
    // after the (disabled) donation step, so it sends no "ocioso".
    EXPECT_EQ(runner->cycle(), 3);
    EXPECT_EQ(seen->status_words(),
              (std::vector<std::string>{"rodando/-", "rodando/ocioso", "rodando/ocioso", "parado/-"}));
    const auto heads = ops->times_of("cancel_quit_dialog");
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NEAR(heads[1] - heads[0], 2.0, 0.2 + 1e-9);
    for (const auto& name : ops->names()) {
        EXPECT_TRUE(name != "donate" && name != "walls" && name != "attack") << name;
    }
}

TEST_F(RunnerTest, ClosedPopUpCountsNoCycleAndRetriesAfter600ms) {
    ops->popups = {true};
    ops->on_donate = [&](int) { runner->stop(); };
    run_to_end();

    // Two passes and one cycle: the first closed a pop-up and ended before the count went up,
    // without a status of its own.
    EXPECT_EQ(runner->cycle(), 1);
    const auto heads = ops->times_of("cancel_quit_dialog");
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NEAR(heads[1] - heads[0], 0.6, 0.2 + 1e-9);
    EXPECT_EQ(seen->status_words(), (std::vector<std::string>{"rodando/-", "rodando/doar", "parado/-"}));
}

TEST_F(RunnerTest, InBattleNoPopUpIsDismissedAndTheVillageTasksAreSkipped) {
    ops->battle = true;
    ops->home = false;
    ops->on_attack = [&](int) {
        // The attack does not ask for the village, so it is the one task still called here and the
        // place to end the run from.
        runner->stop();
        return 0.0;
    };
    run_to_end();

    const auto names = ops->names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "dismiss_popups"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "donate"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "walls"), 0);
    EXPECT_TRUE(seen->logged("[PULA] doar — não estou na vila (ataque em andamento?)."));
    EXPECT_TRUE(seen->logged("[PULA] muros — não estou na vila."));
}

// A player who skipped calibration is told once a session, naming the size
// and the dashboard's button: when the window's size has no calibrated set
// and is not the shipped one, or when most village checks of the session
// miss.
struct CalibrationHintCase {
    const char* name;
    config::SizeI size;
    bool home;
    // Whether one hint is expected; without it, no line may begin with [CALIBRAR].
    bool hinted;
};

class CalibrationHint : public RunnerTest, public ::testing::WithParamInterface<CalibrationHintCase> {};

TEST_P(CalibrationHint, IsGivenOnceWhenTheTemplatesDoNotFit) {
    const CalibrationHintCase k = GetParam();
    ops->size = k.size;
    ops->home = k.home;
    // Each cycle checks the village twice, once for the donation and once for the walls, so
    // stopping in the eighth attack gives 2 x 8 = 16 checks.
    ops->on_attack = [&](int cycle) {
        if (cycle == 8) runner->stop();  // 16 village checks
        return 0.0;
    };
    run_to_end();
    int hints = 0;
    for (const std::string& line : seen->messages()) {
        if (line.rfind("[CALIBRAR]", 0) != 0) continue;
        ++hints;
        EXPECT_NE(line.find(std::to_string(k.size.width) + "x" + std::to_string(k.size.height)), std::string::npos);
        EXPECT_NE(line.find("\"Calibrar templates\""), std::string::npos) << line;
    }
    // The last case has both reasons for the hint at once and still expects a single line.
    EXPECT_EQ(hints, k.hinted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationHint,
    ::testing::Values(CalibrationHintCase{"ShippedSizeAtHome", {1299, 731}, true, false},
                      CalibrationHintCase{"SizeWithoutASet", {2560, 1440}, true, true},
                      CalibrationHintCase{"ShippedSizeMissingTheVillage", {1299, 731}, false, true},
                      CalibrationHintCase{"SizeWithoutASetMissingTheVillage", {2560, 1440}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunnerTest, LostConnectionRetriesEveryThreeSecondsWithoutACycle) {
    // The first two passes fail at the reconnection check. The third finds the list empty and gets
    // the fallback, true, which makes three checks and two waits of 3 s.
    ops->connections = {false, false};
    ops->on_donate = [&](int) { runner->stop(); };
    run_to_end();

    EXPECT_EQ(runner->cycle(), 1);
    const auto heads = ops->times_of("reconnect");
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NEAR(heads[1] - heads[0], 3.0, 0.2 + 1e-9);
    const auto messages = seen->messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[RECONECTAR] Tentando voltar ao jogo…"), 2);
}

// The connection check failing for 210 s: with the game's window gone, the
// game is launched again once LOST_GAME_RELAUNCH_SECONDS have passed and
// play goes on; with the window still there (a reload that takes long),
// nothing is launched.
class LostGame : public RunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostGame, IsLaunchedAgainOnlyWhenItsWindowStaysGone) {
    const bool gone = GetParam();
    // Seventy refusals 3 s apart make up the 210 s, unless the relaunch clears them before they
    // run out.
    ops->connections.assign(70, false);
    // The window has to be found when the worker opens it, or the run would end with "erro", so it
    // vanishes only at the first connection check. The lambda is mutable because it keeps its own
    // flag between calls.
    ops->on_reconnect = [&, first = true]() mutable {
        if (first && gone) ops->window_found = false;  // found at the start, then gone
        first = false;
    };
    // The relaunch brings the window back and drops the refusals still waiting, so the next
    // connection check gets the fallback, true.
    ops->on_launch = [&] {
        ops->window_found = true;
        ops->connections.clear();
    };
    ops->on_donate = [&](int) { runner->stop(); };
    run_to_end();

    const auto reconnects = ops->times_of("reconnect");
    const auto launches = ops->times_of("launch_game");
    ASSERT_FALSE(reconnects.empty());
    if (gone) {
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_GE(launches[0] - reconnects[0], core::LOST_GAME_RELAUNCH_SECONDS);
        // The relaunch can only come at a retry, so it may be late by one 3 s wait and its
        // overrun.
        EXPECT_LT(launches[0] - reconnects[0], core::LOST_GAME_RELAUNCH_SECONDS + 3.5);
        EXPECT_TRUE(seen->logged("[RECONECTAR] Reabrindo o Clash of Clans…"));
        EXPECT_TRUE(seen->logged("[RECONECTAR] Jogo reaberto na vila."));
    } else {
        EXPECT_TRUE(launches.empty());
        // The 70 refusals and the check that succeeded after them.
        EXPECT_EQ(reconnects.size(), 71u);
    }
    EXPECT_EQ(runner->cycle(), 1);  // the pass after the reconnection ran the tasks
}

INSTANTIATE_TEST_SUITE_P(Window, LostGame, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Gone" : "StillThere"; });

TEST_F(RunnerTest, TaskFailureIsLoggedWithItsCycleAndTheLoopGoesOn) {
    ops->on_walls = [&](int cycle) {
        if (cycle == 1) throw std::runtime_error("muro sumiu");
    };
    ops->on_donate = [&](int cycle) {
        if (cycle == 2) runner->stop();
    };
    run_to_end();

    EXPECT_TRUE(seen->logged("[ERRO ciclo 1] muro sumiu"));
    const auto names = ops->names();
    // Cycle 2 is stopped in its donation, so neither cycle reaches an attack.
    EXPECT_EQ(std::count(names.begin(), names.end(), "attack"), 0);  // the rest of cycle 1 is skipped
    EXPECT_EQ(runner->cycle(), 2);
    const auto words = seen->status_words();
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
              (std::vector<std::string>{"rodando/-", "rodando/doar", "rodando/muros", "rodando/ocioso"}));
}

// What a cycle's work freed goes back to the system before the next cycle:
// the bot runs for days beside its player's programs, and glibc keeps freed
// pages of the worker's arena resident until told (the allocator's own test
// shows that keeping; here the runner is the one that tells it).
TEST_F(RunnerTest, WhatACycleFreedIsHandedBackToTheSystemBeforeTheNext) {
#if defined(KELVARO_GLIBC_ARENAS)
    // The blocks kept here lie between the freed ones, so the list must outlive both measurements.
    // Letting it go earlier would free that memory too and change what is compared.
    std::vector<std::unique_ptr<char[]>> live;
    long long at_the_end = 0, at_the_next = 0, held = 0;
    ops->on_donate = [&](int cycle) {
        // The second donation comes after the whole of cycle 1 and its wait, so the resident size
        // is read before this cycle does any work of its own.
        if (cycle == 2) {
            at_the_next = test_support::resident_bytes();
            runner->stop();
            return;
        }
        // The blocks are freed before the size is read, so the first figure includes whatever
        // freed pages the allocator still keeps.
        held = test_support::free_between_live_blocks(live);
        at_the_end = test_support::resident_bytes();
    };
    run_to_end();
    ASSERT_EQ(runner->cycle(), 2);
    // Half of what was freed is left as a margin for other changes in the process. Had 64 MB been
    // freed, the resident size would have to fall by more than 32 MB.
    EXPECT_LT(at_the_next, at_the_end - held / 2)
        << "resident " << at_the_end << " bytes after the cycle, " << at_the_next << " at the next";
#else
    GTEST_SKIP() << "glibc's own allocator only";
#endif
}

TEST_F(RunnerTest, WindowNotFoundEndsTheWorkerWithErro) {
    ops->window_found = false;
    run_to_end();

    EXPECT_EQ(seen->status_words(), std::vector<std::string>{"erro/-"});
    const auto messages = seen->messages();
    // The start of the session, the error and the end of the session: after this failure there is
    // no "=== Parado ===".
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "===== SESSÃO INICIADA 14/11/2023 22:13:20 =====");
    EXPECT_EQ(messages[1], "[ERRO] Janela do jogo não encontrada. Abra o Clash of Clans no Google Play Games.");
    EXPECT_EQ(messages[2].rfind("===== SESSÃO ENCERRADA", 0), 0u);

    // A new start is accepted.
    ops->window_found = true;
    ops->on_donate = [&](int) { runner->stop(); };
    run_to_end();
    EXPECT_EQ(ops->times_of("open_window").size(), 2u);
    EXPECT_EQ(seen->status_words().back(), "parado/-");
}

TEST_F(RunnerTest, StartWhileRunningDoesNothing) {
    ops->on_donate = [&](int cycle) {
        if (cycle == 2) {
            // This second start() is called from the worker itself, in the middle of cycle 2. A
            // restart would set the cycle count back or open the window again, and the checks look
            // for both.
            runner->start();
            EXPECT_EQ(runner->cycle(), 2);
            runner->stop();
        }
    };
    run_to_end();
    EXPECT_EQ(ops->times_of("open_window").size(), 1u);
    EXPECT_EQ(runner->cycle(), 2);
}

// The product's own cycle operations, telling when the pop-up check starts.
class PopUpCheckCalls : public core::CycleOps {
public:
    explicit PopUpCheckCalls(std::function<void()> on_check) : on_check_(std::move(on_check)) {}
    bool dismiss_popups() override {
        // The callback runs before the real check, so whatever it arms is in place when that check
        // captures the window.
        on_check_();
        return game_->dismiss_popups();
    }
    bool open_window() override { return game_->open_window(); }
    config::SizeI window_size() override { return game_->window_size(); }
    cv::Mat grab() override { return game_->grab(); }
    bool cancel_quit_dialog() override { return game_->cancel_quit_dialog(); }
    bool reconnect() override { return game_->reconnect(); }
    bool in_battle() override { return game_->in_battle(); }
    bool at_home() override { return game_->at_home(); }
    void close_game() override { game_->close_game(); }
    void launch_game() override { game_->launch_game(); }
    bool wait_for_home(const std::function<bool()>& should_stop) override { return game_->wait_for_home(should_stop); }
    // The product's tasks, on the same window.
    std::vector<core::Task> tasks() const { return bot::game_tasks(game_); }

private:
    std::shared_ptr<bot::GameCycleOps> game_ = std::make_shared<bot::GameCycleOps>();
    std::function<void()> on_check_;
};

// The product's own cycle operations on a simulated desktop: the game shows
// a pop-up, and its window goes away between the capture that found the
// pop-up's close button and the click on it.
class RunnerOnTheDesktopTest : public test_support::GameScreens {
protected:
    void SetUp() override {
        GameScreens::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // The worker calls the simulated desktop, so it must have ended before the base class
        // takes that down. The test must have made the runner by then.
        runner->stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runner->is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        GameScreens::TearDown();
    }

    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    // These are atomic because the frame source and the log listener use them on the worker's
    // thread while the test reads the times on its own. A time of -1.0 means that the event has
    // not come yet.
    std::atomic<bool> vanish{false};
    std::atomic<double> failed_at{-1.0}, next_pass_at{-1.0};
    std::unique_ptr<BotRunner> runner;
};

TEST_F(RunnerOnTheDesktopTest, AFailureAtTheHeadOfAPassIsLoggedAndTheLoopGoesOn) {
    const cv::Mat with_popup = frame_with({"close_x.png"});
    desktop.set_frame_source(tree.capture, [this, with_popup](double) {
        // The capture made by the pop-up check is the game's last one.
        if (vanish.exchange(false)) desktop.destroy(tree.outer);
        // The capture during which the window goes still shows the pop-up, so the check finds the
        // close button and clicks on a window that no longer exists. exchange() makes this happen
        // once for each time the flag is armed.
        return with_popup;
    });
    const auto ops = std::make_shared<PopUpCheckCalls>([this] { vanish = true; });
    runner = std::make_unique<BotRunner>(
        ops, ops->tasks(),
        [seen = seen](const Status& s) {
            std::lock_guard lock(seen->mutex);
            seen->statuses.push_back({s, core::clock::now()});
        },
        [this, seen = seen](const std::string& line) {
            {
                std::lock_guard lock(seen->mutex);
                seen->lines.push_back(line);
            }
            // Both times are taken as the lines are logged, on the worker's thread, so their
            // difference is the virtual time between the failure and the next pass.
            if (line.find("[ERRO ciclo") != std::string::npos) failed_at = core::clock::now();
            if (line.find("[RECONECTAR]") != std::string::npos) {
                next_pass_at = core::clock::now();
                runner->stop();
            }
        });
    runner->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (runner->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(runner->is_running()) << "the worker did not end";

    // The click was tried on the window that was gone.
    const auto clicks = desktop.calls(platform::sim::Op::post_message);
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks.front().hwnd, tree.input);

    const auto messages = seen->messages();
    const auto error = std::find(messages.begin(), messages.end(), "[ERRO ciclo 0] PostMessage: invalid window handle");
    // The cycle in the text is 0 because the failure came at the head of the first pass, before a
    // cycle was counted. The iterator is checked here, and its successor below, before either is
    // read.
    ASSERT_NE(error, messages.end());
    // The loop went on: after IDLE_LOOP_DELAY the next pass finds the game gone.
    ASSERT_NE(error + 1, messages.end());
    EXPECT_EQ(*(error + 1), "[RECONECTAR] Tentando voltar ao jogo…");
    EXPECT_GE(next_pass_at - failed_at, 5.0);
    EXPECT_LE(next_pass_at - failed_at, 5.2 + 1e-9);
    // And the worker ends as any other: the session's summary, "parado", "=== Parado ===".
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("===== SESSÃO ENCERRADA", 0) == 0; }));
    EXPECT_EQ(messages.back(), "=== Parado ===");
    EXPECT_EQ(seen->status_words().back(), "parado/-");
}

TEST_F(RunnerTest, RestartComesEveryPeriodAndAStopInTheBreakLeavesTheGameClosed) {
    config::cfg.RESTART_ENABLED = true;
    config::cfg.RESTART_EVERY_MIN = 1.0;
    config::cfg.BREAK_MIN = 2.0;
    config::cfg.ENABLE_DONATE = false;
    config::cfg.ENABLE_WALLS = false;
    config::cfg.ENABLE_ATTACK = false;
    const double start = now();
    int closes = 0;
    // The second close is the start of the second break. Stopping there shows that a break can be
    // cut short and that the game then stays closed.
    ops->on_close = [&] {
        if (++closes == 2) runner->stop();
    };
    run_to_end();

    const auto closed = ops->times_of("close_game");
    const auto launched = ops->times_of("launch_game");
    const auto home = ops->times_of("wait_for_home");
    ASSERT_EQ(closed.size(), 2u);
    ASSERT_EQ(launched.size(), 1u);  // not relaunched after the stop
    ASSERT_EQ(home.size(), 1u);
    // First restart: one period after the start, at the head of a pass
    // (passes are IDLE_LOOP_DELAY = 5 s apart).
    EXPECT_GE(closed[0] - start, 60.0);
    // The period of 60 s, plus up to one wait of 5 s until the next pass begins, plus the
    // allowance of 0.2 s.
    EXPECT_LE(closed[0] - start, 65.2 + 1e-9);
    EXPECT_NEAR(launched[0] - closed[0], 120.0, 0.2 + 1e-9);
    // The next period counts from the end of the relaunch (20 s of waiting).
    const double relaunch_end = home[0] + 20.0;
    EXPECT_GE(closed[1] - relaunch_end, 60.0);
    EXPECT_LE(closed[1] - relaunch_end, 65.2 + 1e-9);
    // The stop in the break ends the worker within 0.2 s.
    std::lock_guard lock(seen->mutex);
    EXPECT_LE(seen->statuses.back().at - closed[1], 0.2 + 1e-9);
    EXPECT_EQ(seen->statuses.back().status.state, "parado");

    // The lock is still held here, so seen->messages() would block on it. The lines are copied
    // directly and the lambda cuts off the time stamp itself.
    const std::vector<std::string> lines = seen->lines;
    auto count = [&](const std::string& m) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.substr(11) == m; });
    };
    EXPECT_EQ(count("[ANTI-BAN] Reiniciando o jogo — offline por 2 min."), 2);
    EXPECT_EQ(count("[ANTI-BAN] Reabrindo o Clash of Clans…"), 1);
    EXPECT_EQ(count("[ANTI-BAN] Jogo reaberto na vila."), 1);
}

TEST_F(RunnerTest, RestartStatusesAndFailures) {
    struct Case {
        bool close_fails, launch_fails, home;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, true, {"[ANTI-BAN] Reabrindo o Clash of Clans…", "[ANTI-BAN] Jogo reaberto na vila."}},
        {false, false, false,
         {"[ANTI-BAN] Reabrindo o Clash of Clans…", "[ANTI-BAN] Não confirmei a vila; sigo tentando no ciclo."}},
        {true, false, true,
         {"[ANTI-BAN] erro ao fechar: recusado", "[ANTI-BAN] Reabrindo o Clash of Clans…",
          "[ANTI-BAN] Jogo reaberto na vila."}},
        {false, true, true, {"[ANTI-BAN] Reabrindo o Clash of Clans…", "[ANTI-BAN] erro ao reabrir: recusado"}},
    };
    config::cfg.RESTART_ENABLED = true;
    config::cfg.RESTART_EVERY_MIN = 0.0;  // due at the first pass
    // A break of 0.4 min is 24 s, and the log line looked for below shows it rounded to 0 min.
    config::cfg.BREAK_MIN = 0.4;
    for (const Case& c : cases) {
        // Each case gets a new script, a new record and a new runner. The worker of the case
        // before has already ended in run_to_end(), so replacing its runner leaves nothing
        // running.
        ops = std::make_shared<ScriptedOps>();
        seen = std::make_shared<Seen>();
        runner = std::make_unique<BotRunner>(
            ops, scripted_tasks(ops),
            [seen = seen](const Status& s) {
                std::lock_guard lock(seen->mutex);
                // The times are not looked at in this test.
                seen->statuses.push_back({s, 0});
            },
            [seen = seen](const std::string& line) {
                std::lock_guard lock(seen->mutex);
                seen->lines.push_back(line);
            });
        ops->home_after_relaunch = c.home;
        if (c.close_fails) ops->on_close = [] { throw std::runtime_error("recusado"); };
        if (c.launch_fails) ops->on_launch = [] { throw std::runtime_error("recusado"); };
        ops->on_donate = [&](int) { runner->stop(); };
        run_to_end();

        auto messages = seen->messages();
        const auto first = std::find(messages.begin(), messages.end(),
                                     "[ANTI-BAN] Reiniciando o jogo — offline por 0 min.");
        ASSERT_NE(first, messages.end());
        // The announcement and the expected lines must all be there before a range is built from
        // them: two expected lines need at least three messages from first onwards.
        ASSERT_GE(messages.end() - first, 1 + static_cast<long>(c.expected.size()));
        EXPECT_EQ(std::vector<std::string>(first + 1, first + 1 + static_cast<long>(c.expected.size())),
                  c.expected);
        const auto words = seen->status_words();
        ASSERT_GE(words.size(), 4u);
        // The same four words are expected in each case: a close or a relaunch that fails still
        // leads back to the ordinary cycle.
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
                  (std::vector<std::string>{"rodando/-", "reiniciando/anti-ban", "rodando/-", "rodando/doar"}));
    }
}

TEST_F(RunnerTest, RestartSwitchedOnLateStartsAtTheNextPass) {
    config::cfg.RESTART_EVERY_MIN = 0.5;
    config::cfg.BREAK_MIN = 1.0;
    ops->on_donate = [&](int cycle) {
        // Cycles are about 5 s apart, so the tenth begins near 45 s, when the 30 s period has
        // already run out with the switch off.
        if (cycle == 10) config::cfg.RESTART_ENABLED = true;  // long past 30 s
    };
    ops->on_close = [&] { runner->stop(); };
    run_to_end();

    EXPECT_EQ(runner->cycle(), 10);
    const auto names = ops->names();
    const auto close = std::find(names.begin(), names.end(), "close_game");
    ASSERT_NE(close, names.end());
    // The next check reads the entry before the close, so the close must not be the first call.
    ASSERT_NE(close, names.begin());
    EXPECT_EQ(*(close - 1), "attack");  // right after cycle 10, before any head check
}

// Calibration writes while the bot is stopped; a start must see what it wrote,
// though a search in the run before had found the template missing.
TEST_F(RunnerTest, EachStartReadsTheTemplateSetsAgain) {
    // Forgets what earlier tests had loaded, so that the first search below is the one that finds
    // the template missing.
    core::vision::reload_templates();
    cv::Mat frame(768, 1366, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    cv::Mat coarse(6, 8, CV_8UC3), templ;
    rng.fill(coarse, cv::RNG::UNIFORM, 0, 256);
    // Stretching 8x6 random pixels to 46x34 gives a smooth patch that stands out from the frame's
    // pixel noise. It is pasted into the frame, so the search can fail only for want of the
    // template file.
    cv::resize(coarse, templ, {46, 34}, 0, 0, cv::INTER_CUBIC);
    templ.copyTo(frame(cv::Rect(600, 400, 46, 34)));
    EXPECT_FALSE(core::vision::find(frame, "button.png"));

    // The folder is named after the frame's width and height, 1366 by 768.
    const std::filesystem::path set = std::filesystem::path(config::cfg.USER_TEMPLATES_DIR) / "1366x768";
    std::filesystem::create_directories(set);
    ASSERT_TRUE(core::files::write_image(set / "button.png", templ));
    EXPECT_FALSE(core::vision::find(frame, "button.png"));  // loaded once per run
    // Even a run that ends at the window check has read the template sets again, so the search
    // below finds the file written above.
    ops->window_found = false;  // the worker ends at once
    run_to_end();
    EXPECT_TRUE(core::vision::find(frame, "button.png"));
    // Drops this test's template, whose file goes with the test's own folder.
    core::vision::reload_templates();
}

}  // namespace

namespace {

// The virtual clock starts at 22:13:20 UTC: the hours to play in are set
// around that time of day.
constexpr double START_OF_DAY_AT_0800 = 8 * 3600.0;
// Turns a clock reading into seconds since midnight, wrapping at 86400. The start, 22:13:20, is
// second 80000, so 100 s later is 80100, or 22:15, and 35200 s later is 28800, or 08:00 on the
// next day.
double seconds_of_day(double monotonic, double start_monotonic) {
    return std::fmod(22 * 3600.0 + 13 * 60.0 + 20.0 + (monotonic - start_monotonic), 86400.0);
}

class PlayHoursTest : public RunnerTest {
protected:
    PlayHoursTest() {
        config::cfg.PLAY_HOURS_ENABLED = true;
        config::cfg.PLAY_START.store("08:00");
        // With the tasks off, a pass takes little more than its idle wait, so passes come about
        // every 5 s. A test that needs a task turns it on again.
        config::cfg.ENABLE_DONATE = false;
        config::cfg.ENABLE_WALLS = false;
        config::cfg.ENABLE_ATTACK = false;
        // Ends the run at the relaunch, once the worker has waited through the hours outside play.
        ops->on_launch = [this] { runner->stop(); };
    }
    // The off-hours statuses, each with the time it resumes at.
    std::vector<std::string> off_hours_statuses() {
        std::lock_guard lock(seen->mutex);
        std::vector<std::string> out;
        for (const auto& e : seen->statuses)
            if (e.status.state == "fora do horário")
                out.push_back(e.status.task.value_or("-") + "@" + e.status.resumes_at.value_or("-"));
        return out;
    }
};

TEST_F(PlayHoursTest, TheEndClosesTheGameAndTheStartRelaunchesIt) {
    config::cfg.PLAY_END.store("22:15");  // 100 s after the start
    const double start = now();
    run_to_end();

    const auto closed = ops->times_of("close_game");
    const auto launched = ops->times_of("launch_game");
    ASSERT_EQ(closed.size(), 1u);
    ASSERT_EQ(launched.size(), 1u);
    // Closed at the head of the first pass past 22:15 (passes 5 s apart).
    EXPECT_GE(seconds_of_day(closed[0], start), 22 * 3600.0 + 15 * 60.0);
    EXPECT_LE(seconds_of_day(closed[0], start), 22 * 3600.0 + 15 * 60.0 + 5.2);
    // Relaunched through the anti-ban's path as soon as 08:00 comes.
    EXPECT_GE(seconds_of_day(launched[0], start), START_OF_DAY_AT_0800);
    EXPECT_LE(seconds_of_day(launched[0], start), START_OF_DAY_AT_0800 + 0.2 + 1e-6);
    // Passes 5 to 5.2 s apart over 100 s make at least 19 cycles, as 100 / 5.2 is a little over
    // 19.
    EXPECT_GE(runner->cycle(), 19);  // it played until the end: a cycle every 5 s

    const auto statuses = off_hours_statuses();
    ASSERT_FALSE(statuses.empty());
    for (const auto& s : statuses) EXPECT_EQ(s, "horário@08:00");
    EXPECT_TRUE(seen->logged("[HORÁRIO] Fora do horário — fechando o jogo até 08:00."));
    EXPECT_TRUE(seen->logged("[HORÁRIO] Reabrindo o Clash of Clans…"));
    EXPECT_EQ(runner->task_label("horário"), "Fora do horário");
}

TEST_F(PlayHoursTest, StartedOutsideTheHoursClosesTheGameBeforeAnyTask) {
    config::cfg.PLAY_START.store("23:00");  // across midnight, starting later tonight
    config::cfg.PLAY_END.store("07:00");
    config::cfg.ENABLE_DONATE = true;
    const double start = now();
    run_to_end();

    const auto names = ops->names();
    const auto close = std::find(names.begin(), names.end(), "close_game");
    ASSERT_NE(close, names.end());
    // The search ends at the close and returns that end when it finds nothing, so equality means
    // that no donation came before the game was closed.
    EXPECT_EQ(std::find(names.begin(), close, "donate"), close);
    const auto launched = ops->times_of("launch_game");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_NEAR(launched[0] - start, 46 * 60 + 40, 0.2 + 1e-6);  // 22:13:20 to 23:00
    EXPECT_EQ(off_hours_statuses().front(), "horário@23:00");
}

TEST_F(PlayHoursTest, AnAntiBanBreakEndingOutsideTheHoursWaitsForThem) {
    config::cfg.PLAY_END.store("22:15");
    config::cfg.RESTART_ENABLED = true;
    config::cfg.RESTART_EVERY_MIN = 1.0;  // due at 22:14:20, inside the hours
    config::cfg.BREAK_MIN = 2.0;          // ends at 22:16:20, outside them
    const double start = now();
    run_to_end();

    const auto closed = ops->times_of("close_game");
    const auto launched = ops->times_of("launch_game");
    ASSERT_EQ(closed.size(), 1u);  // one close for the break and the night
    ASSERT_EQ(launched.size(), 1u);
    // The close came before 22:15, so it was the break that closed the game and not the end of the
    // hours.
    EXPECT_LT(seconds_of_day(closed[0], start), 22 * 3600.0 + 15 * 60.0);
    EXPECT_GE(seconds_of_day(launched[0], start), START_OF_DAY_AT_0800);
    EXPECT_LE(seconds_of_day(launched[0], start), START_OF_DAY_AT_0800 + 0.2 + 1e-6);
    EXPECT_TRUE(seen->logged("[HORÁRIO] A pausa terminou fora do horário; o jogo volta às 08:00."));
    // The relaunch is logged as the break's own, though it was the hours that held it back until
    // 08:00.
    EXPECT_TRUE(seen->logged("[ANTI-BAN] Reabrindo o Clash of Clans…"));
}

TEST_F(PlayHoursTest, AStopOutsideTheHoursLeavesTheGameClosed) {
    config::cfg.PLAY_END.store("22:15");
    // The relaunch hook set by the fixture would also end the run, so a game wrongly started again
    // shows up as a launch in the list and not as a worker that hangs.
    ops->on_close = [this] { runner->stop(); };
    run_to_end();
    EXPECT_EQ(ops->times_of("close_game").size(), 1u);
    EXPECT_TRUE(ops->times_of("launch_game").empty());
    EXPECT_EQ(seen->status_words().back(), "parado/-");
}

}  // namespace

namespace {

// The messages of the runner's events, as a webhook server receives them.
TEST_F(RunnerTest, MessagesTellOfStopsByItselfAStuckBotAndTheSessionsEnd) {
    const std::string empty_session =
        "KELVARO — sessão encerrada após 0 min: ataques 0 · muros 0 · doações 0 · ouro 0 · elixir 0 · negro 0";
    struct Case {
        const char* what;
        // Sets the answers, the hooks and the configuration for one case. Hooks may keep the
        // reference to the runner, because it outlives the run they are called in.
        std::function<void(ScriptedOps&, BotRunner&)> script;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"the game's window not found",
         [](ScriptedOps& o, BotRunner&) { o.window_found = false; },
         {"KELVARO parou: janela do jogo não encontrada. Abra o Clash of Clans no Google Play Games."}},
        {"the game relaunched away from its village",
         [](ScriptedOps& o, BotRunner& r) {
             config::cfg.RESTART_ENABLED = true;
             config::cfg.RESTART_EVERY_MIN = 0.0;  // due at the first pass
             config::cfg.BREAK_MIN = 0.0;
             o.home_after_relaunch = false;
             o.on_donate = [&r](int) { r.stop(); };
         },
         {"KELVARO: o jogo foi fechado e não voltou à vila ao reabrir; sigo tentando.", empty_session}},
        {"the game failing to relaunch",
         [](ScriptedOps& o, BotRunner& r) {
             config::cfg.RESTART_ENABLED = true;
             config::cfg.RESTART_EVERY_MIN = 0.0;
             config::cfg.BREAK_MIN = 0.0;
             o.on_launch = [] { throw std::runtime_error("sem resposta"); };
             o.on_donate = [&r](int) { r.stop(); };
         },
         {"KELVARO: o jogo foi fechado e não reabriu (sem resposta).", empty_session}},
        {"no village for the set minutes, said once",
         [](ScriptedOps& o, BotRunner& r) {
             config::cfg.STUCK_ALERT_MIN = 1.0;
             o.home = false;
             const double start = core::clock::now();
             o.on_reconnect = [&r, start] {
                 // Stops at the first pass after 150 s, well over a minute beyond the alert, so a
                 // repeated alert would have had time to show. That is just over 2.5 min, which
                 // the summary cuts down to 2.
                 if (core::clock::now() - start > 150.0) r.stop();
             };
         },
         {"KELVARO travado: não vejo a vila há 1 min.",
          "KELVARO — sessão encerrada após 2 min: ataques 0 · muros 0 · doações 0 · ouro 0 · elixir 0 · negro 0"}},
        {"a session the player stopped",
         [](ScriptedOps& o, BotRunner& r) {
             o.on_attack = [](int) {
                 // These amounts show how the summary shortens numbers: 1234567 becomes 1.23M,
                 // 45000 becomes 45k and 1500 becomes 2k.
                 core::stats::record_attack(40.0, 1234567, 45000, 1500, true);
                 return 40.0;
             };
             o.on_walls = [](int) { core::stats::record_wall(); };
             o.on_donate = [&r](int cycle) {
                 // The donation is recorded before the stop, so both cycles count and 5 + 5 gives
                 // 10. The stop then skips the walls and the attack of cycle 2, which leaves one
                 // of each.
                 core::stats::record_donation(5);
                 if (cycle == 2) r.stop();
             };
         },
         {"KELVARO — sessão encerrada após 0 min: ataques 1 · muros 1 · doações 10 · ouro 1.23M · elixir 45k · "
          "negro 2k"}},
    };
    // A single attempt with no pause, so a message that fails to arrive is not sent twice and the
    // wait below stays short.
    core::webhook::_set_timing({/*timeout_s=*/2.0, /*attempts=*/1, /*retry_pause_s=*/0.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the settings of the case before, such as a restart due at once. The webhook
        // address has to be stored after this, or it would be lost with them.
        config::reset(dir.path(), dir.path());
        HttpServer server([](const std::string&) { return HttpReply::ok("ok"); });
        config::cfg.WEBHOOK_URL.store(server.base() + "/hook/segredo");
        ops = std::make_shared<ScriptedOps>();
        runner = std::make_unique<BotRunner>(ops, scripted_tasks(ops));
        // The script needs the new runner for its stop hooks, and it must run before the worker
        // starts reading the answers.
        c.script(*ops, *runner);
        run_to_end();
        // Messages may still be on their way when the worker ends, so the test waits for the
        // sender to be idle before it reads the bodies and lets the server go.
        ASSERT_TRUE(core::webhook::_idle_within(10.0));
        std::vector<std::string> texts;
        for (const auto& body : server.bodies()) texts.push_back(nlohmann::json::parse(body).at("text"));
        // The whole list is compared, in order, so a message sent twice fails as well as one that
        // is missing.
        EXPECT_EQ(texts, c.texts);
    }
}

}  // namespace
