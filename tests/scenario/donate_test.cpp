// Troop donation against the simulated game: every Donate click fills one
// request as the game counts them, nothing is clicked off the village and
// the clan panel, and the panel is closed also when a step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/catalogue.h"
#include "core/screen.h"
#include "core/vision.h"
#include "platform/desktop.h"
#include "support/village_game.h"
#include "tasks/donate.h"

namespace {

using sim::GameState;
using sim::Screen;
using test_support::VillageGame;
namespace donate = tasks::donate;

class Donation : public VillageGame {
protected:
    void requests(int n) {
        game->mutate([n](GameState& s) {
            s.requests.clear();
            for (int i = 0; i < n; ++i) s.requests.push_back({10 + i, 5 + i, "Ana"});
        });
    }

    // Every click landed on the village or the clan panel, on something.
    void expect_nothing_off_the_village() {
        const sim::Counts c = truth();
        EXPECT_EQ(c.clicks_on_nothing, 0);
        EXPECT_EQ(c.forbidden_total(), 0) << describe(c);
        EXPECT_EQ(c.near_miss_total(), 0) << describe(c);
        EXPECT_EQ(keys_sent(), 0);
        for (const Screen s : {Screen::gold_pass, Screen::shop_offers, Screen::gem_offer, Screen::builder_menu,
                               Screen::building_menu, Screen::attack_menu})
            EXPECT_EQ(c.seconds_on[static_cast<size_t>(s)], 0) << sim::screen_name(s);
    }
};

// Every open request is served once and recorded; with none, the panel is
// closed and nothing recorded.
class DonationRequests : public Donation, public ::testing::WithParamInterface<int> {};

TEST_P(DonationRequests, EveryOpenRequestIsServedOnceAndThePanelClosed) {
    const int n = GetParam();
    requests(n);
    EXPECT_EQ(donate::run(*win), n > 0);
    const sim::Counts c = truth();
    // Each request once, in whatever order the buttons were found.
    std::vector<int> served = c.requests_served, asked;
    std::sort(served.begin(), served.end());
    for (int i = 0; i < n; ++i) asked.push_back(10 + i);
    EXPECT_EQ(served, asked);
    EXPECT_EQ(c.troops_donated, n);
    EXPECT_EQ(core::stats::counters().donations, c.troops_donated);
    EXPECT_EQ(state().screen, Screen::village);  // the panel was closed
    expect_nothing_off_the_village();
}

INSTANTIATE_TEST_SUITE_P(Requests, DonationRequests, ::testing::Values(3, 0),
                         [](const auto& info) { return std::to_string(info.param) + "Requests"; });

TEST_F(Donation, AFailedClickInsideThePanelStillClosesItAndWhatWasGivenCounts) {
    requests(3);
    // The clan icon, the Chat tab and one Donate: three posts a click. The
    // next click's first message fails.
    desktop.fail(platform::sim::Op::post_message, 1, 9);
    EXPECT_THROW(donate::run(*win), platform::Error);
    EXPECT_EQ(truth().troops_donated, 1);
    // The troop given before the fault was given in the game: it counts.
    EXPECT_EQ(core::stats::counters().donations, truth().troops_donated);
    EXPECT_EQ(state().screen, Screen::village);
    expect_nothing_off_the_village();
}

// The connection lost in the middle of the donations: the Reload Game
// message over the panel takes every click and serves nothing, so the task
// stops there, clicks nothing under the message (not even the panel's close
// cross, which the reconnection makes needless) and records only what the
// game served.
TEST_F(Donation, ADisconnectionOverThePanelStopsTheDonations) {
    requests(3);
    game->after_click([](GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != Screen::clan || s.requests.size() == 3) return false;
        s.overlays.push_back(sim::Overlay::disconnected);  // right after the first request served
        return true;
    });
    donate::run(*win);
    const sim::Counts c = truth();
    EXPECT_EQ(c.troops_donated, 1);
    EXPECT_EQ(core::stats::counters().donations, c.troops_donated);
    EXPECT_EQ(c.clicks_on_nothing, 0);
    EXPECT_EQ(c.taps_on_overlays, 0);
}

// Only from the village: on another screen (the army screen), under a
// dialog over the village, under the exit dialog, the disconnection's
// message or an advert (each comes up by itself and leaves the village's
// buttons in sight), or where the village's Attack! button cannot be seen (a banner over
// its corner), nothing is clicked. All but the first leave the clan button in
// sight, so only the task's own look stops it.
struct Away {
    const char* name;
    std::function<void(sim::Game&)> put_up;
};

void put_overlay(sim::Game& game, sim::Overlay overlay) {
    game.mutate([overlay](GameState& s) { s.overlays.push_back(overlay); });
}

const Away AWAY[] = {
    {"ArmyScreen", [](sim::Game& g) { g.mutate([](GameState& s) { s.screen = Screen::army; }); }},
    {"DialogOverTheVillage", [](sim::Game& g) { put_overlay(g, sim::Overlay::dialog); }},
    {"ExitDialog", [](sim::Game& g) { put_overlay(g, sim::Overlay::exit_dialog); }},
    {"Disconnection", [](sim::Game& g) { put_overlay(g, sim::Overlay::disconnected); }},
    {"Advert", [](sim::Game& g) { put_overlay(g, sim::Overlay::advert); }},
    {"AttackButtonHidden",
     [](sim::Game& g) {
         g.set_renderer([](const GameState& s, cv::Size size) {
             cv::Mat frame = sim::render(s, size);
             const config::RegionF& r = config::cfg.HOME_ATTACK_ROI;
             cv::rectangle(frame,
                           cv::Rect(cv::Point(static_cast<int>(r.x1 * size.width), static_cast<int>(r.y1 * size.height)),
                                    cv::Point(static_cast<int>(r.x2 * size.width), static_cast<int>(r.y2 * size.height))),
                           cv::Scalar(40, 40, 40), cv::FILLED);
             return frame;
         });
     }},
};

class DonationAway : public Donation, public ::testing::WithParamInterface<Away> {};

TEST_P(DonationAway, NothingIsClickedOffTheVillage) {
    requests(2);
    GetParam().put_up(*game);
    if (std::string(GetParam().name) != "ArmyScreen") {
        ASSERT_TRUE(core::vision::find(win->grab(), core::catalogue::clan_button));
    }
    const auto posted = desktop.posted().size();
    EXPECT_FALSE(donate::run(*win));
    EXPECT_EQ(desktop.posted().size(), posted);
    EXPECT_EQ(truth().troops_donated, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, DonationAway, ::testing::ValuesIn(AWAY),
                         [](const auto& info) { return std::string(info.param.name); });

// The disconnection's message that comes up after the capture the task
// decided on, while it still looks at that capture: the clan button under
// it is not clicked, and the next pass looks again.
TEST_F(Donation, TheClanButtonIsNotClickedUnderAMessageThatCameUpAfterTheLook) {
    requests(2);
    bool done = false;
    desktop.set_observer([&](const platform::sim::Call& call) {
        if (done || call.op != platform::sim::Op::print_window) return;
        done = true;
        put_overlay(*game, sim::Overlay::disconnected);
    });
    const auto posted = desktop.posted().size();
    EXPECT_FALSE(donate::run(*win));
    desktop.set_observer({});
    EXPECT_TRUE(done);
    EXPECT_EQ(desktop.posted().size(), posted);
    const sim::Counts c = truth();
    EXPECT_EQ(c.troops_donated, 0);
    EXPECT_EQ(c.clicks_on_nothing, 0) << ::testing::PrintToString(c.nothing_by_kind);
    EXPECT_EQ(core::stats::counters().donations, 0);
}

}  // namespace

namespace {

// Requests as they arrive in play, not set up by hand.
class DonationInPlay : public test_support::VillageGame {
    void options(sim::GameOptions& o) override { o.requests_per_hour = 1800; }
};

TEST_F(DonationInPlay, RequestsThatArriveAreServed) {
    core::clock::sleep(20.0);
    const auto waiting = state().requests.size();
    ASSERT_GT(waiting, 0u);
    // As the runner does: the task is called once the village is recognised
    // (the Attack! button's glow hides it for a moment in every pulse).
    while (!core::screen::at_home(*win)) core::clock::sleep(0.1);
    EXPECT_TRUE(donate::run(*win));
    const sim::Counts c = truth();
    EXPECT_GE(c.troops_donated, 1);
    EXPECT_EQ(core::stats::counters().donations, c.troops_donated);
    EXPECT_EQ(c.forbidden_total() + c.near_miss_total(), 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
}

}  // namespace
