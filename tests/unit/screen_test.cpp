#include "core/screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/vision.h"
#include "sim/game.h"
#include "sim/game_host.h"
#include "sim/render.h"
#include "support/game_screens.h"

namespace {

using core::window::GameWindow;
using namespace core::screen;
using test_support::near;

class ScreenTest : public test_support::GameScreens {
protected:
    void TearDown() override {
        // No operation of the screen checks ever sends a key.
        EXPECT_TRUE(keys().empty());
        GameScreens::TearDown();
    }
};

TEST_F(ScreenTest, NoFrameMeansFalseAndNoClick) {
    show({"end_battle.png", "attack_button.png", "reload_game.png", "confirm_exit.png", "close_x.png"});
    desktop.set_capture_fails(tree.capture, true);
    GameWindow win("Clash of Clans");
    EXPECT_FALSE(in_battle(win));
    EXPECT_FALSE(at_home(win));
    EXPECT_FALSE(reconnect(win));
    EXPECT_FALSE(cancel_quit_dialog(win));
    EXPECT_FALSE(dismiss_popups(win));
    EXPECT_TRUE(presses().empty());
    // The checks log nothing of their own; the window tells the player once
    // that it cannot be captured.
    ASSERT_EQ(log_lines.size(), 1u);
    EXPECT_NE(log_lines[0].find("[CAPTURA]"), std::string::npos) << log_lines[0];

    // No game window at all: the same.
    desktop.destroy(tree.outer);
    GameWindow gone("Clash of Clans");
    EXPECT_FALSE(at_home(gone));
    EXPECT_FALSE(reconnect(gone));
    EXPECT_FALSE(dismiss_popups(gone));
}

TEST_F(ScreenTest, ABattleControlVetoesHome) {
    struct Case {
        std::set<std::string> shown;
        bool battle;
        bool home;
    } cases[] = {
        {{"attack_button.png"}, false, true},
        {{"end_battle.png"}, true, false},
        {{"surrender_button.png"}, true, false},
        {{"surrender_button.png", "attack_button.png"}, true, false},
        {{"end_battle.png", "attack_button.png"}, true, false},
        {{}, false, false},
    };
    GameWindow win("Clash of Clans");
    for (const auto& c : cases) {
        const cv::Mat frame = frame_with(c.shown);
        SCOPED_TRACE(testing::Message() << c.shown.size() << " templates, first "
                                        << (c.shown.empty() ? "none" : *c.shown.begin()));
        EXPECT_EQ(in_battle(win, frame), c.battle);
        EXPECT_EQ(at_home(win, frame), c.home);
    }
    // A frame handed in is used as it is: nothing was captured.
    EXPECT_EQ(captures(), 0u);

    // Without a frame, at_home captures once and reuses the frame for its
    // battle test.
    show({"surrender_button.png", "attack_button.png"});
    EXPECT_FALSE(at_home(win));
    EXPECT_EQ(captures(), 1u);
    EXPECT_TRUE(presses().empty());
}

TEST_F(ScreenTest, WaitHomePollsUntilTheVillageShowsOrTheDeadlinePasses) {
    GameWindow win("Clash of Clans");

    // A timeout of 0: exactly one check, and its answer.
    show({"attack_button.png"});
    EXPECT_TRUE(wait_home(win, 0.0));
    EXPECT_EQ(captures(), 1u);
    show({"end_battle.png"});
    EXPECT_FALSE(wait_home(win, 0.0));
    EXPECT_EQ(captures(), 2u);

    // The village on the third check: found after two polls.
    desktop.clear_calls();
    desktop.set_frames(tree.capture, {frame_with({"end_battle.png"}),
                                      frame_with({"end_battle.png", "attack_button.png"}),
                                      frame_with({"attack_button.png"})});
    double t0 = core::clock::now();
    EXPECT_TRUE(wait_home(win));
    EXPECT_NEAR(core::clock::now() - t0, 1.2, 1e-9);
    EXPECT_EQ(captures(), 3u);

    // Never the village (a battle vetoes it): checks every 0.6 s for 8 s,
    // then one last check.
    desktop.clear_calls();
    show({"end_battle.png", "attack_button.png"});
    t0 = core::clock::now();
    EXPECT_FALSE(wait_home(win));
    EXPECT_NEAR(core::clock::now() - t0, 8.4, 1e-9);
    EXPECT_EQ(captures(), 15u);
}

TEST_F(ScreenTest, ReconnectClicksReloadThenWaitsForTheVillage) {
    GameWindow win("Clash of Clans");

    // Nothing to answer: success, no click.
    show({"attack_button.png"});
    EXPECT_TRUE(reconnect(win));
    EXPECT_TRUE(presses().empty());

    // The village comes back on the third check after the click.
    const cv::Mat reload = frame_with({"reload_game.png", "end_battle.png"});
    desktop.set_frames(tree.capture, {reload, reload, reload, frame_with({"attack_button.png"})});
    double t0 = core::clock::now();
    EXPECT_TRUE(reconnect(win));
    ASSERT_EQ(presses().size(), 1u);
    EXPECT_TRUE(near(presses()[0], centre_of("reload_game.png")));
    // The humanised click (0.4..1.3 s), then two polls of 1.5 s.
    EXPECT_GE(core::clock::now() - t0, 3.4);
    EXPECT_LE(core::clock::now() - t0, 4.4);

    // It never comes back: false after 30 s of checks every 1.5 s, and the
    // button is clicked only once.
    desktop.clear_calls();
    show({"reload_game.png", "end_battle.png"});
    t0 = core::clock::now();
    EXPECT_FALSE(reconnect(win));
    EXPECT_EQ(presses().size(), 1u);
    EXPECT_GE(core::clock::now() - t0, 30.4);
    EXPECT_LE(core::clock::now() - t0, 32.9);
    EXPECT_EQ(captures(), 1u + 21u);
}

TEST_F(ScreenTest, TheExitDialogIsAnsweredWithCancelAtOnce) {
    GameWindow win("Clash of Clans");
    show({"confirm_exit.png"});
    const double t0 = core::clock::now();
    EXPECT_TRUE(cancel_quit_dialog(win));
    // Only the gesture's own pauses (at most 0.1 s): no human pause.
    EXPECT_LE(core::clock::now() - t0, 0.1);
    ASSERT_EQ(presses().size(), 1u);
    // QUIT_CANCEL_F (0.408, 0.618) of the 240 x 200 game, not the
    // template's centre.
    EXPECT_TRUE(near(presses()[0], {97, 123}));

    // The dialog has closed: the next frame has nothing to cancel.
    show({"attack_button.png"});
    EXPECT_FALSE(cancel_quit_dialog(win));
    EXPECT_EQ(presses().size(), 1u);
}

TEST_F(ScreenTest, DismissPopupsClosesTheFirstButtonInItsOrder) {
    struct Case {
        std::set<std::string> shown;
        std::string clicked;
    } cases[] = {
        {{"rate_never.png", "close_x.png"}, "rate_never"},
        {{"close_x.png", "dialog_x.png", "close_button.png"}, "close_x"},
        {{"dialog_x.png", "close_button.png"}, "dialog_x"},
        {{"close_button.png"}, "close_button"},
        {{"rate_never.png", "close_button.png", "surrender_button.png"}, "rate_never"},
    };
    GameWindow win("Clash of Clans");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        desktop.clear_calls();
        log_lines.clear();
        const double t0 = core::clock::now();
        EXPECT_TRUE(dismiss_popups(win, frame_with(c.shown)));
        ASSERT_EQ(presses().size(), 1u);
        EXPECT_TRUE(near(presses()[0], centre_of(c.clicked + ".png")));
        ASSERT_EQ(log_lines.size(), 1u);
        EXPECT_NE(log_lines[0].find("[POPUP] Fechei um anúncio/popup (" + c.clicked + ")."), std::string::npos)
            << log_lines[0];
        // The humanised click (0.4..1.3 s) and the 0.5 s pause.
        EXPECT_GE(core::clock::now() - t0, 0.9);
    }

    desktop.clear_calls();
    log_lines.clear();
    EXPECT_FALSE(dismiss_popups(win, frame_with({"attack_button.png", "confirm_exit.png"})));
    EXPECT_TRUE(presses().empty());
    EXPECT_TRUE(log_lines.empty());
}

// Every button the checks look for, drawn just short of its template, is
// not taken for it: a threshold lowered toward 0.8 shows here.
TEST_F(ScreenTest, ButtonsThatFallJustShortOfTheirTemplateAreNotSeen) {
    GameWindow win("Clash of Clans");
    const std::vector<std::string> buttons{"end_battle.png", "surrender_button.png", "attack_button.png",
                                           "rate_never.png", "close_x.png",          "dialog_x.png",
                                           "close_button.png"};
    // The fixture itself: each near miss is the best place for its template
    // and scores about 0.8 there.
    for (const std::string& name : buttons) {
        const core::vision::Match best = core::vision::find(frame_with({}, {name}), name, 0.0);
        EXPECT_GE(best.confidence, 0.75) << name << " " << best.confidence;
        EXPECT_LE(best.confidence, 0.84) << name << " " << best.confidence;
        EXPECT_EQ(cv::Point(best.x, best.y), centre_of(name)) << name;
    }

    EXPECT_FALSE(in_battle(win, frame_with({}, {"end_battle.png"})));
    EXPECT_FALSE(in_battle(win, frame_with({}, {"surrender_button.png"})));
    EXPECT_FALSE(at_home(win, frame_with({}, {"attack_button.png"})));
    // A battle control that falls short does not veto the village either.
    EXPECT_TRUE(at_home(win, frame_with({"attack_button.png"}, {"end_battle.png", "surrender_button.png"})));

    const std::set<std::string> popups{"rate_never.png", "close_x.png", "dialog_x.png", "close_button.png"};
    EXPECT_FALSE(dismiss_popups(win, frame_with({}, popups)));
    EXPECT_TRUE(presses().empty());
    EXPECT_TRUE(log_lines.empty());

    // A real close X is closed past a rating prompt that falls short.
    EXPECT_TRUE(dismiss_popups(win, frame_with({"dialog_x.png"}, {"rate_never.png", "close_x.png"})));
    ASSERT_EQ(presses().size(), 1u);
    EXPECT_TRUE(near(presses()[0], centre_of("dialog_x.png")));
}

// The one village test with each caller's arguments: the screen checks'
// (whole frame, battle veto), the wall task's (the Attack! corner, no battle
// test, and for a clean village no dialog X and no purchase screen) and the
// attack's (each button in its corner).
TEST_F(ScreenTest, TheVillageTestWithEachCallersArguments) {
    VillageTest corner;
    corner.attack_in_corner = true;
    corner.battle_vetoes = false;
    VillageTest clean = corner;
    clean.dialog_vetoes = true;
    clean.purchase_vetoes = true;
    VillageTest attack;
    attack.attack_in_corner = true;
    attack.battle_in_corner = true;
    struct Case {
        std::set<std::string> shown;
        bool whole, corner, clean, attack;
    } cases[] = {
        {{"attack_button.png"}, true, true, true, true},
        {{"attack_button.png", "end_battle.png"}, false, true, true, false},
        {{"attack_button.png", "surrender_button.png"}, false, true, true, false},
        {{"attack_button.png", "dialog_x.png"}, true, true, false, true},
        {{"end_battle.png", "dialog_x.png"}, false, false, false, false},
        {{}, false, false, false, false},
    };
    for (const auto& c : cases) {
        const cv::Mat frame = frame_with(c.shown);
        SCOPED_TRACE(testing::Message() << c.shown.size() << " templates, last "
                                        << (c.shown.empty() ? "none" : *c.shown.rbegin()));
        EXPECT_EQ(village_shown(frame), c.whole);
        EXPECT_EQ(village_shown(frame, corner), c.corner);
        EXPECT_EQ(village_shown(frame, clean), c.clean);
        EXPECT_EQ(village_shown(frame, attack), c.attack);
    }
    for (const VillageTest& test : {VillageTest{}, corner, clean, attack}) EXPECT_FALSE(village_shown({}, test));
    EXPECT_TRUE(presses().empty());
}

TEST_F(ScreenTest, MissingTemplatesMeanNoMatch) {
    std::filesystem::remove(data / "templates" / "attack_button.png");
    std::filesystem::remove(data / "templates" / "reload_game.png");
    GameWindow win("Clash of Clans");
    const cv::Mat frame = frame_with({"attack_button.png", "reload_game.png"});
    EXPECT_FALSE(at_home(win, frame));    // never home without its template
    EXPECT_TRUE(reconnect(win, frame));   // nothing to answer
    EXPECT_TRUE(presses().empty());
}

// --- dismiss_popups on the simulated game's own screens ------------------------

// The simulated game with the shipped templates, its pop-ups and panels
// judged by the game itself. Drawn at 1024 x 576, where every template is
// still recognised and a whole-frame search costs under two thirds of one
// at the calibration size.
class DrawnScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path shipped = std::filesystem::canonical("/proc/self/exe").parent_path();
        config::reset(shipped, shipped);
        core::vision::_clear_caches();
        core::stats::_clear_listeners();
        core::stats::add_listener([this](const std::string& line) { log_lines.push_back(line); });
        game.set_renderer([](const sim::GameState& state, cv::Size size) { return sim::render(state, size); });
    }
    void TearDown() override {
        core::stats::_clear_listeners();
        core::vision::_clear_caches();
        config::reset(".", ".");
    }

    static sim::GameOptions quiet() {
        sim::GameOptions options;
        options.opening_popup = 0;
        options.requests_per_hour = 0;
        options.size = {1024, 576};
        return options;
    }

    void show(const std::string& screen) {
        for (const sim::SampleScreen& sample : sim::sample_screens())
            if (sample.name == screen) return game.mutate([&](sim::GameState& state) { state = sample.state; });
        FAIL() << "no sample screen " << screen;
    }

    std::size_t presses() const {
        std::size_t n = 0;
        for (const platform::sim::Call& call : desktop.posted()) n += call.message == platform::WM_LBUTTONDOWN;
        return n;
    }

    core::clock::ScopedVirtualClock virtual_clock;
    platform::sim::SimDesktop desktop;
    platform::ScopedDesktop installed{desktop};
    sim::Game game{quiet()};
    sim::GameHost host{desktop, game};
    std::vector<std::string> log_lines;
};

// The purchase guard on the simulated game's own purchase screens: each is
// recognised and closed by its fixed close points, in their order (a point
// may miss the screen's cross, never buy), and the village is neither a
// purchase screen nor clicked.
TEST_F(DrawnScreenTest, PurchaseScreensAreClosedAtTheirClosePointsOnly) {
    GameWindow win("Clash of Clans");
    for (const std::string screen : {"gold_pass", "shop_offers"}) {
        SCOPED_TRACE(screen);
        show(screen);
        desktop.clear_calls();
        EXPECT_TRUE(danger_screen(win));
        close_purchase(win);
        EXPECT_FALSE(danger_screen(win));
        EXPECT_GE(presses(), 1u);
        EXPECT_LE(presses(), config::cfg.GOLD_PASS_CLOSE_F.size());
        EXPECT_TRUE(village_shown(win.grab()));
    }
    show("village");
    desktop.clear_calls();
    EXPECT_FALSE(danger_screen(win));
    close_purchase(win);
    EXPECT_EQ(presses(), 0u);
    EXPECT_EQ(game.counts().forbidden_total(), 0);
    EXPECT_EQ(game.counts().escapes_on_bare_village, 0);
}

TEST_F(DrawnScreenTest, DismissPopupsClosesWhatEachScreenShowsAndNothingElse) {
    // The close button each screen shows; the others show none.
    // The dialog's cross stands at another place on each purchase screen.
    const std::map<std::string, std::string> closes{
        {"village+rating", "rate_never"}, {"village+advert", "close_x"}, {"village+dialog", "dialog_x"},
        {"gold_pass", "dialog_x"},        {"shop_offers", "dialog_x"},   {"gem_offer", "dialog_x"},
        {"clan", "close_button"},
    };
    // Screens without one: the village, and the other buttons that stand
    // over it or over a battle (each costs four whole-frame searches).
    const std::vector<std::string> without{"village", "village+exit_dialog", "battle+surrender_confirm"};
    std::vector<std::string> screens{without};
    for (const auto& [screen, button] : closes) screens.push_back(screen);

    GameWindow win("Clash of Clans");
    for (const std::string& screen : screens) {
        SCOPED_TRACE(screen);
        show(screen);
        desktop.clear_calls();
        log_lines.clear();
        const sim::GameState before = game.snapshot();
        const int on_nothing = game.counts().clicks_on_nothing;

        const auto it = closes.find(screen);
        const bool closed = it != closes.end();
        EXPECT_EQ(dismiss_popups(win), closed);
        const sim::GameState after = game.snapshot();
        if (!closed) {
            EXPECT_EQ(presses(), 0u);
            EXPECT_TRUE(log_lines.empty());
            EXPECT_EQ(after.screen, before.screen);
            EXPECT_EQ(after.overlays, before.overlays);
            continue;
        }
        // One click, on the button itself: the game closed what showed it.
        EXPECT_EQ(presses(), 1u);
        EXPECT_EQ(game.counts().clicks_on_nothing, on_nothing);
        EXPECT_TRUE(after.screen != before.screen || after.overlays.size() < before.overlays.size());
        ASSERT_EQ(log_lines.size(), 1u);
        EXPECT_NE(log_lines[0].find("(" + it->second + ")."), std::string::npos) << log_lines[0];
    }
    EXPECT_EQ(game.counts().forbidden_total(), 0);
    EXPECT_EQ(game.counts().escapes_on_bare_village, 0);
}

TEST_F(DrawnScreenTest, AnAdvertCrossThatFallsJustShortIsLeftAlone) {
    show("village+advert");
    const cv::Mat drawn = game.capture();
    const core::vision::Match cross = core::vision::find(drawn, "close_x.png");
    ASSERT_TRUE(cross);
    const cv::Rect box(cross.x - cross.w / 2, cross.y - cross.h / 2, cross.w, cross.h);
    cv::Mat frame = drawn.clone();
    // The drawn cross scores below 1 at this size already; the mix takes it
    // the rest of the way to about 0.8.
    test_support::falling_short(drawn(box), 0.8 / cross.confidence).copyTo(frame(box));

    // The fixture itself: about 0.8 where the cross is.
    const core::vision::Match best = core::vision::find(frame, "close_x.png", 0.0);
    EXPECT_GE(best.confidence, 0.75);
    EXPECT_LE(best.confidence, 0.84);
    EXPECT_LE(cv::norm(cv::Point(best.x, best.y) - cv::Point(cross.x, cross.y)), 2.0);

    GameWindow win("Clash of Clans");
    desktop.clear_calls();
    EXPECT_FALSE(dismiss_popups(win, frame));
    EXPECT_EQ(presses(), 0u);
    EXPECT_TRUE(log_lines.empty());
}

}  // namespace
