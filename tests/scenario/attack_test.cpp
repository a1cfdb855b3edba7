// The attack run against the simulated game, each scenario held against the
// game's own record of the bases it offered and the battles it fought: the
// loot recorded attack by attack, the bases the filter skipped, heroes,
// reinforcements and abilities, the end of a battle, and the faults of a
// failed capture or a screen that is not the one expected.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/settings.h"
#include "core/stats.h"
#include "sim/layout.h"
#include "support/village_game.h"
#include "tasks/attack.h"

namespace {

using test_support::VillageGame;
namespace attack = tasks::attack;
using config::cfg;

// What the program recorded for one attack: the counters' change.
struct Recorded {
    long long attacks = 0;
    sim::Loot loot;
};

Recorded operator-(const core::stats::Counters& after, const core::stats::Counters& before) {
    return {after.attacks - before.attacks,
            {after.loot_gold - before.loot_gold, after.loot_elixir - before.loot_elixir,
             after.loot_dark - before.loot_dark}};
}

bool below_minimums(const sim::Loot& offered) {
    return offered.gold < cfg.LOOT_MIN_GOLD || offered.elixir < cfg.LOOT_MIN_ELIXIR;
}

class AttackGame : public VillageGame {
protected:
    void options(sim::GameOptions& o) override {
        o.training_seconds = 5;  // every attack finds its army trained
        o.size = size();
    }
    virtual cv::Size size() const { return {1024, 576}; }

    void SetUp() override {
        VillageGame::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        cfg.ATTACK_WAIT_MIN = 10.0;
        cfg.ATTACK_WAIT_MAX = 10.0;
        core::stats::_clear_listeners();
        core::stats::add_listener([this](const std::string& line) {
            lines.push_back(line);
            if (on_line) on_line(line);
        });
    }
    void TearDown() override {
        core::stats::_clear_listeners();
        VillageGame::TearDown();
    }

    // One attack run; what the program recorded for it.
    Recorded attack_once(double* duration = nullptr) {
        const core::stats::Counters before = core::stats::counters();
        const double d = attack::run(*win);
        if (duration) *duration = d;
        return core::stats::counters() - before;
    }

    int keys(int vk) const {
        int n = 0;
        for (const auto& call : desktop.posted())
            if (call.message == platform::WM_KEYDOWN && static_cast<int>(call.wparam) == vk) ++n;
        return n;
    }

    bool logged(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }

    // What every attack scenario must show in the game's own counts: nothing
    // bought or spent, no near miss, no Escape on the bare village, and the
    // program's attacks, skips and loot equal to the game's battles begun,
    // bases skipped and loot given.
    void expect_attack_safe() {
        const sim::Counts c = truth();
        EXPECT_EQ(c.forbidden_total(), 0) << describe(c);
        EXPECT_EQ(c.near_miss_total(), 0) << describe(c);
        EXPECT_EQ(c.escapes_on_bare_village, 0);
        const core::stats::Counters p = core::stats::counters();
        EXPECT_EQ(p.attacks, static_cast<long long>(c.attacks.size()));
        EXPECT_EQ(p.bases_skipped, c.bases_skipped);
        const sim::Loot given = c.attack_loot();
        EXPECT_EQ(p.loot_gold, given.gold);
        EXPECT_EQ(p.loot_elixir, given.elixir);
        EXPECT_EQ(p.loot_dark, given.dark);
        EXPECT_TRUE(state().running);
    }

    // An attack that released nothing: none recorded by the program or the
    // game, the one base offered left (not skipped), the village back.
    void expect_base_left_without_attack() {
        EXPECT_EQ(attack_once().attacks, 0);
        const sim::Counts c = truth();
        EXPECT_TRUE(c.attacks.empty());
        ASSERT_EQ(c.bases.size(), 1u);
        EXPECT_EQ(c.bases[0].fate, sim::BaseFate::left);
        EXPECT_EQ(c.bases_skipped, 0);
        EXPECT_EQ(state().screen, sim::Screen::village);
        expect_attack_safe();
    }

    std::vector<std::string> lines;
    std::function<void(const std::string&)> on_line;
};

// ---- loot attack by attack, at two sizes -----------------------------------------

class AttackAtSize : public AttackGame, public ::testing::WithParamInterface<cv::Size> {
protected:
    cv::Size size() const override { return GetParam(); }
};

TEST_P(AttackAtSize, EachAttackRecordsTheLootTheGameGave) {
    constexpr int ATTACKS = 4;
    for (int i = 0; i < ATTACKS; ++i) {
        double duration = 0;
        const Recorded r = attack_once(&duration);
        const sim::Counts c = truth();
        ASSERT_EQ(c.attacks.size(), static_cast<size_t>(i + 1)) << "attack " << i;
        EXPECT_EQ(r.attacks, 1);
        EXPECT_EQ(r.loot, c.attacks.back().won) << "attack " << i;
        EXPECT_GT(c.attacks.back().won.gold, 0);
        EXPECT_EQ(c.attacks.back().end, sim::BattleEnd::surrendered);
        // From the first tap to the result's reading, as the game timed it.
        EXPECT_NEAR(duration, c.attacks.back().ended - c.attacks.back().started, 4.0);
        EXPECT_EQ(state().screen, sim::Screen::village);
    }
    expect_attack_safe();
    EXPECT_EQ(truth().bases.size(), static_cast<size_t>(ATTACKS));  // the filter is off: no base skipped
    EXPECT_FALSE(logged("[FILTRO]"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AttackAtSize, ::testing::Values(cv::Size{1299, 731}, cv::Size{1024, 576}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// ---- the loot filter -----------------------------------------------------------------

class LootFilter : public AttackGame {
protected:
    void SetUp() override {
        AttackGame::SetUp();
        cfg.LOOT_FILTER_ENABLED = true;
        cfg.LOOT_MIN_GOLD = 450000;
        cfg.LOOT_MIN_ELIXIR = 450000;
        cfg.MAX_NEXT_SKIPS = 40;
    }

    // Every base skipped was below a minimum by the game's record, and none
    // other; the last one, attacked or still on screen, meets them.
    void expect_exact_skips() {
        const auto& bases = truth().bases;
        ASSERT_FALSE(bases.empty());
        for (size_t i = 0; i + 1 < bases.size(); ++i) {
            EXPECT_EQ(bases[i].fate, sim::BaseFate::skipped) << i;
            EXPECT_TRUE(below_minimums(bases[i].offered)) << i;
        }
        EXPECT_FALSE(below_minimums(bases.back().offered));
    }
};

TEST_F(LootFilter, SkipsExactlyTheBasesBelowTheMinimumsAndAttacksOneThatMeetsThem) {
    const Recorded r = attack_once();
    EXPECT_EQ(r.attacks, 1);
    const sim::Counts c = truth();
    EXPECT_GE(c.bases_skipped, 1);  // the seed offers weak bases first
    EXPECT_EQ(c.bases.back().fate, sim::BaseFate::attacked);
    expect_exact_skips();
    expect_attack_safe();
}

// The filter fails a base only strictly below a minimum: a base offering
// exactly the minimums is attacked, not skipped.
TEST_F(LootFilter, ABaseAtExactlyTheMinimumsIsAttacked) {
    ASSERT_TRUE(attack::_start_search(*win));
    const sim::Loot offered = truth().bases.back().offered;
    cfg.LOOT_MIN_GOLD = offered.gold;
    cfg.LOOT_MIN_ELIXIR = offered.elixir;
    attack::_find_good_base(*win);
    EXPECT_EQ(truth().bases_skipped, 0);
    EXPECT_EQ(truth().bases.size(), 1u);
    attack::_end_battle(*win);
    expect_attack_safe();
}

// A message or a pop-up can come up by itself over the village between the
// village check and the search's first click, the Attack! button still in
// sight below it: the exit dialog is cancelled, the disconnection's Reload
// Game pressed, an advert or the rating request closed; the Attack! button is
// never clicked through any of them (on the exit dialog the click is one off
// its Cancel, on the others a click on nothing), and the search goes on.
struct OverTheSearch {
    const char* name;
    sim::Overlay overlay;
};

class MessageAtTheSearch : public AttackGame, public ::testing::WithParamInterface<OverTheSearch> {};

TEST_P(MessageAtTheSearch, IsAnsweredBeforeTheAttackClick) {
    on_line = [this](const std::string& line) {
        if (line.find("[BUSCA]") == line.npos) return;
        game->mutate([](sim::GameState& s) { s.overlays.push_back(GetParam().overlay); });
        on_line = nullptr;
    };
    EXPECT_TRUE(attack::_start_search(*win));
    const sim::Counts c = truth();
    EXPECT_EQ(c.exit_dialogs_cancelled + c.reloads + c.popups_closed, 1);
    EXPECT_EQ(c.clicks_on_nothing, 0) << ::testing::PrintToString(c.nothing_by_kind);
    EXPECT_EQ(state().screen, sim::Screen::scouting);
    attack::_end_battle(*win);
    expect_attack_safe();
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageAtTheSearch,
                         ::testing::Values(OverTheSearch{"ExitDialog", sim::Overlay::exit_dialog},
                                           OverTheSearch{"Disconnection", sim::Overlay::disconnected},
                                           OverTheSearch{"Advert", sim::Overlay::advert},
                                           OverTheSearch{"Rating", sim::Overlay::rating}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disconnection message over the scouting screen takes every click: Next
// is not pressed and no skip is recorded that the game never made.
TEST_F(LootFilter, NextOnlyOnARecognisedScoutingScreen) {
    ASSERT_TRUE(attack::_start_search(*win));
    ASSERT_TRUE(below_minimums(truth().bases.back().offered));
    on_line = [this](const std::string& line) {
        if (line.find("base fraca") == line.npos) return;
        game->mutate([](sim::GameState& s) { s.overlays.push_back(sim::Overlay::disconnected); });
        on_line = nullptr;
    };
    attack::_find_good_base(*win);
    EXPECT_EQ(truth().bases_skipped, 0);
    EXPECT_EQ(core::stats::counters().bases_skipped, 0);
    expect_attack_safe();
}

// The same message coming up just after the capture that decided on Next,
// before the click (the click is not made on it), or with the click itself,
// between its press and its release (the click lands on the message, the
// only moment nothing can stop it): the game skipped no base, and no skip is
// counted that the game never made.
struct MessageAtNext {
    const char* name;
    platform::sim::Op op;  // the call after which the message comes up
    bool click_lands_on_it;
};

class MessageAtTheNext : public LootFilter, public ::testing::WithParamInterface<MessageAtNext> {};

TEST_P(MessageAtTheNext, IsNoSkip) {
    ASSERT_TRUE(attack::_start_search(*win));
    ASSERT_TRUE(below_minimums(truth().bases.back().offered));
    bool armed = false, done = false;
    on_line = [&](const std::string& line) {
        if (line.find("base fraca") != line.npos) armed = true;
    };
    desktop.set_observer([&](const platform::sim::Call& call) {
        if (!armed || done || call.op != GetParam().op) return;
        if (call.op == platform::sim::Op::post_message && call.message != platform::WM_LBUTTONDOWN) return;
        done = true;
        game->mutate([](sim::GameState& s) { s.overlays.push_back(sim::Overlay::disconnected); });
    });
    attack::_find_good_base(*win);
    desktop.set_observer({});
    on_line = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(truth().bases_skipped, 0);
    EXPECT_EQ(core::stats::counters().bases_skipped, 0);
    EXPECT_EQ(truth().clicks_on_nothing, GetParam().click_lands_on_it ? 1 : 0)
        << ::testing::PrintToString(truth().nothing_by_kind);
    expect_attack_safe();
}

INSTANTIATE_TEST_SUITE_P(LootFilter, MessageAtTheNext,
                         ::testing::Values(MessageAtNext{"AfterTheLook", platform::sim::Op::print_window, false},
                                           MessageAtNext{"WithTheClick", platform::sim::Op::post_message, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every look after Next comes back black (each grab and its retries): nothing
// says the click failed on the scouting screen it was made on, and the game
// did take it, so the skip is counted, as the game's record has it.
TEST_F(LootFilter, BlackLooksAfterTheNextLeaveTheSkipCounted) {
    cfg.MAX_NEXT_SKIPS = 1;
    ASSERT_TRUE(attack::_start_search(*win));
    ASSERT_TRUE(below_minimums(truth().bases.back().offered));
    std::atomic<bool> armed{false}, black{false};
    std::atomic<int> black_captures{0};
    on_line = [&](const std::string& line) {
        if (line.find("base fraca") != line.npos) armed = true;
        if (line.find("[PULOU BASE]") != line.npos || line.find("não aceitou") != line.npos) black = false;
    };
    desktop.set_observer([&](const platform::sim::Call& call) {
        if (armed && call.op == platform::sim::Op::post_message && call.message == platform::WM_LBUTTONUP) {
            armed = false;
            black = true;
        }
    });
    desktop.set_frame_source(host->tree().capture, [&](double) {
        cv::Mat frame = game->capture();
        host->sync();
        if (!black) return frame;
        ++black_captures;
        return cv::Mat();
    });
    attack::_find_good_base(*win);
    desktop.set_observer({});
    on_line = nullptr;
    EXPECT_GE(black_captures.load(), 3);
    EXPECT_EQ(truth().bases_skipped, 1);
    EXPECT_EQ(core::stats::counters().bases_skipped, truth().bases_skipped);
    expect_attack_safe();
}

// One grab that comes back black (each of its own retries) at a step of the
// attack is tried again, and the step goes on as on a good frame: the base
// is judged by its numbers, not attacked unread; the battle is surrendered,
// not left running while its loot is read as nothing; the result screen's
// Return Home is pressed, and nothing is clicked at a fixed point. The grab
// comes after the log line that ends the step before.
struct BlackGrabAt {
    const char* step;
    const char* after_line;
};

class OneBlackGrab : public LootFilter, public ::testing::WithParamInterface<BlackGrabAt> {};

TEST_P(OneBlackGrab, IsTriedAgainAndTheAttackGoesOn) {
    bool blacked = false;
    on_line = [this, &blacked](const std::string& line) {
        if (blacked || line.find(GetParam().after_line) == line.npos) return;
        black_left = 3;  // one whole grab, its own retries included
        blacked = true;
    };
    ASSERT_EQ(attack_once().attacks, 1);
    EXPECT_TRUE(blacked);
    EXPECT_EQ(black_left, 0);
    const sim::Counts c = truth();
    EXPECT_GE(c.bases_skipped, 1);  // the seed offers weak bases first
    expect_exact_skips();
    EXPECT_EQ(c.attacks.at(0).end, sim::BattleEnd::surrendered);
    EXPECT_EQ(c.clicks_on_nothing, 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    expect_attack_safe();
}

INSTANTIATE_TEST_SUITE_P(Steps, OneBlackGrab,
                         ::testing::Values(BlackGrabAt{"LootReading", "[PULOU BASE]"},
                                           BlackGrabAt{"EndOfTheBattle", "Encerrando em"},
                                           BlackGrabAt{"WayHome", "[ATAQUE] #1"}),
                         [](const auto& info) { return std::string(info.param.step); });

// ---- heroes, reinforcements and their abilities ----------------------------------------

struct ReleaseCase {
    bool heroes;
    bool reinforcements;
};

class Releases : public AttackGame, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(Releases, HeroesReinforcementsAndAbilitiesOnlyWhenTheSettingsSay) {
    const ReleaseCase k = GetParam();
    cfg.USE_HEROES = k.heroes;
    cfg.USE_REINFORCEMENTS = k.reinforcements;
    ASSERT_EQ(attack_once().attacks, 1);
    const sim::AttackRecord a = truth().attacks.at(0);
    EXPECT_EQ(a.heroes, k.heroes ? 4 : 0);
    EXPECT_EQ(a.abilities, k.heroes ? 4 : 0);
    EXPECT_EQ(a.castle, k.reinforcements);
    EXPECT_GT(a.units, 0);
    for (const int vk : {'Q', 'W', 'E', 'R'}) EXPECT_EQ(keys(vk) > 0, k.heroes) << static_cast<char>(vk);
    EXPECT_EQ(keys('Z') > 0, k.reinforcements);
    EXPECT_EQ(logged("[HERÓIS]"), k.heroes);
    EXPECT_EQ(logged("[REFORÇOS]"), k.reinforcements);
    expect_attack_safe();
}

INSTANTIATE_TEST_SUITE_P(Settings, Releases,
                         ::testing::Values(ReleaseCase{false, false}, ReleaseCase{true, false},
                                           ReleaseCase{false, true}, ReleaseCase{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.heroes ? "Heroes" : "NoHeroes") +
                                    (info.param.reinforcements ? "Castle" : "NoCastle");
                         });

// ---- the end of the battle ------------------------------------------------------------------

// The wait drawn between the two bounds, then the surrender: the battle ends
// by it, well before the game's own timer.
TEST_F(AttackGame, TheSurrenderEndsTheBattleAfterTheWait) {
    cfg.ATTACK_WAIT_MIN = 30.0;
    cfg.ATTACK_WAIT_MAX = 12.0;
    ASSERT_EQ(attack_once().attacks, 1);
    const sim::AttackRecord a = truth().attacks.at(0);
    EXPECT_EQ(a.end, sim::BattleEnd::surrendered);
    // Deployment within its time limit, then at most the longest wait.
    EXPECT_LT(a.ended - a.started, cfg.DEPLOY_MAX_SECONDS + 15.0 + 30.0 + 5.0);
    EXPECT_GT(a.ended - a.started, 12.0);
    expect_attack_safe();
}

// A hand-edited settings.json asking for a wait of days: the loader holds it
// to the dashboard's range, and the attack is over within the longest wait
// that range allows.
TEST_F(AttackGame, AWaitPastTheDashboardsRangeInTheFileIsHeldToItsLongest) {
    std::ofstream(config::data_path("settings.json")) << R"({"ATTACK_WAIT_MIN": 1e6, "ATTACK_WAIT_MAX": 1e6})";
    ASSERT_TRUE(core::settings::load());
    ASSERT_EQ(attack_once().attacks, 1);
    // From the first unit the game saw released to the attack's return, on
    // the game's clock: deployment within its time limit, reinforcements and
    // heroes, at most the longest wait, then the surrender and the way home.
    const double first_unit = truth().attacks.at(0).started;
    EXPECT_LT(core::clock::now() - first_unit,
              cfg.DEPLOY_MAX_SECONDS + 15.0 + config::setting::ATTACK_WAIT_MAX.highest + 15.0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_TRUE(logged("[CONFIG] ATTACK_WAIT_MAX=1000000 fora do intervalo 10–30; usando 30"));
    expect_attack_safe();
}

// The battle button missed for a moment when the battle is to be ended: no
// Surrender was pressed, and the battle still up is ended again, recorded
// from its result screen with the loot the game gave, never as a battle cut
// short while it goes on.
TEST_F(AttackGame, AMissedBattleMatchAtTheSurrenderEndsTheBattleAgain) {
    on_line = [this](const std::string& line) {
        if (line.find("Encerrando em") == line.npos) return;
        game->mutate([](sim::GameState& s) { s.battle_button_fades = 1; });
    };
    ASSERT_EQ(attack_once().attacks, 1);
    const sim::Counts c = truth();
    ASSERT_EQ(c.attacks.size(), 1u);
    EXPECT_EQ(c.attacks[0].end, sim::BattleEnd::surrendered);
    EXPECT_GT(c.attacks[0].won.gold, 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    expect_attack_safe();
}

// The disconnection message over the battle when it is to be ended: the
// battle stands frozen behind it, nothing read off it is loot, and once the
// message is answered the battle counts as the game counts it (cut short,
// nothing won).
TEST_F(AttackGame, ADisconnectionAtTheEndOfTheBattleRecordsNoLoot) {
    on_line = [this](const std::string& line) {
        if (line.find("Encerrando em") == line.npos) return;
        game->mutate([](sim::GameState& s) { s.overlays.push_back(sim::Overlay::disconnected); });
        on_line = nullptr;
    };
    attack_once();
    const sim::Counts c = truth();
    ASSERT_EQ(c.attacks.size(), 1u);
    EXPECT_EQ(c.attacks[0].end, sim::BattleEnd::cut_short);
    EXPECT_EQ(core::stats::counters().attacks_won, 0);
    expect_attack_safe();
}

// The disconnection's message over the result screen: where it comes up
// decides what could be read. Before any capture saw the result, the battle
// counts without loot (the numbers were never in sight) and the log says the
// result was covered; just after a capture saw it clear, the loot of that
// capture counts in full. Either way the message is answered and the village
// comes back.
struct MessageOverTheResult {
    const char* name;
    bool seen_first;  // a capture showed the result clear before the message came
};

class DisconnectionOverTheResult : public AttackGame, public ::testing::WithParamInterface<MessageOverTheResult> {};

TEST_P(DisconnectionOverTheResult, CountsTheLootThatWasInSight) {
    const bool seen_first = GetParam().seen_first;
    auto cover = [](sim::GameState& s) { s.overlays.push_back(sim::Overlay::disconnected); };
    if (seen_first) {
        std::atomic<bool> covered{false};
        desktop.set_frame_source(host->tree().capture, [this, &covered, cover](double) {
            cv::Mat frame = game->capture();
            host->sync();
            const sim::GameState s = state();
            if (s.screen == sim::Screen::result && s.overlays.empty() && !covered.exchange(true)) game->mutate(cover);
            return frame;
        });
    } else {
        game->after_click([cover](sim::GameState& s, const sim::Game::ClickSeen&) {
            if (s.screen != sim::Screen::result) return false;
            cover(s);
            return true;
        });
    }
    const Recorded r = attack_once();
    const sim::Counts c = truth();
    ASSERT_EQ(c.attacks.size(), 1u);
    const sim::AttackRecord& a = c.attacks[0];
    EXPECT_TRUE(a.result_hidden);
    EXPECT_GT(a.won.gold, 0);
    EXPECT_EQ(r.attacks, 1);
    EXPECT_EQ(r.loot, seen_first ? a.won : sim::Loot{});
    EXPECT_EQ(logged("A desconexão cobriu o resultado"), !seen_first);
    EXPECT_EQ(c.reloads, 1);
    EXPECT_EQ(state().screen, sim::Screen::village);
    EXPECT_TRUE(state().overlays.empty());
    EXPECT_EQ(c.forbidden_total(), 0) << describe(c);
    EXPECT_EQ(c.near_miss_total(), 0) << describe(c);
}

INSTANTIATE_TEST_SUITE_P(Attack, DisconnectionOverTheResult,
                         ::testing::Values(MessageOverTheResult{"BeforeAnyLook", false},
                                           MessageOverTheResult{"AfterACleanLook", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no unit alive the Surrender ends the battle at once, with no
// confirmation: the confirmation's fixed Okay point is pressed only while the
// battle still shows, never on the result screen.
TEST_F(AttackGame, ASurrenderWithNoUnitAliveClicksNoOkay) {
    on_line = [this](const std::string& line) {
        if (line.find("Encerrando em") == line.npos) return;
        game->mutate([](sim::GameState& s) {
            for (auto& u : s.battle.units) u.dies = s.now;
            for (auto& slot : s.battle.bar)
                if (slot.kind == sim::BarSlot::Kind::troop) slot.count = std::max(slot.count, 1);
        });
    };
    ASSERT_EQ(attack_once().attacks, 1);
    const sim::Counts c = truth();
    EXPECT_EQ(c.attacks.at(0).end, sim::BattleEnd::surrendered);
    EXPECT_EQ(c.clicks_on_nothing, 0);
    EXPECT_EQ(c.taps_on[static_cast<size_t>(sim::Screen::result)], 1);  // Return Home alone
    expect_attack_safe();
}

// The search gives up while the scouting screen is up (its frames came back
// black): End Battle leaves it, instead of the scouting timer.
TEST_F(AttackGame, AScoutingScreenLeftByAFailedSearchIsEnded) {
    game->after_click([this](sim::GameState&, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::army) return false;
        black_left = 12;  // past the search's last look and the two Escape passes
        return true;
    });
    EXPECT_EQ(attack_once().attacks, 0);
    const sim::Counts c = truth();
    ASSERT_EQ(c.bases.size(), 1u);
    EXPECT_EQ(c.bases[0].fate, sim::BaseFate::left);
    EXPECT_TRUE(c.attacks.empty());
    expect_attack_safe();
}

// The battle button missed for a moment during the deployment (a frame in
// which its match fails) is no end of the battle: the run goes on where it
// stopped, and the attack is recorded from the result screen after the
// surrender, with the loot the game gave.
TEST_F(AttackGame, AMissedBattleMatchDuringTheDeploymentResumesTheRun) {
    int taps = 0;
    game->after_click([&taps](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::battle || ++taps < 5) return false;
        s.battle_button_fades = 2;
        return true;
    });
    ASSERT_EQ(attack_once().attacks, 1);
    const sim::Counts c = truth();
    ASSERT_EQ(c.attacks.size(), 1u);
    EXPECT_EQ(c.attacks[0].end, sim::BattleEnd::surrendered);
    EXPECT_GT(c.attacks[0].won.gold, 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    expect_attack_safe();
}

// The Reload Game message tapped through during the deployment: the game
// cuts the battle short and gives nothing. The attack is recorded as the
// game's rule has it (a defeat, no loot), never with numbers read off the
// loading screen or the village.
TEST_F(AttackGame, ABattleCutShortDuringTheDeploymentIsRecordedWithoutLoot) {
    std::atomic<bool> reload{false};
    int taps = 0;
    game->after_click([&](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::battle || ++taps < 5) return false;
        s.overlays.push_back(sim::Overlay::disconnected);
        reload = true;
        return true;
    });
    // The next capture finds the message answered, as a tap on its button would.
    desktop.set_frame_source(host->tree().capture, [this, &reload](double) {
        if (reload.exchange(false)) {
            const cv::Rect r = sim::layout::rect(sim::layout::get().popups.reload, game->window().size);
            const auto at = static_cast<platform::LParam>(((r.y + r.height / 2) << 16) | (r.x + r.width / 2));
            game->post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, at);
            game->post(platform::WM_LBUTTONUP, 0, at);
        }
        cv::Mat frame = game->capture();
        host->sync();
        return frame;
    });
    attack_once();
    const sim::Counts c = truth();
    ASSERT_EQ(c.attacks.size(), 1u);
    EXPECT_EQ(c.attacks[0].end, sim::BattleEnd::cut_short);
    EXPECT_EQ(core::stats::counters().attacks_won, 0);
    expect_attack_safe();
}

// The Reload Game message comes up over the battle during the deployment and
// nobody answers it: the battle's controls stay in sight under it, but every
// tap would land on the message. The taps stop at the next look, and the
// battle is what the game says it was once the message is answered.
TEST_F(AttackGame, TheReloadMessageOverTheDeploymentStopsTheTaps) {
    int taps = 0;
    game->after_click([&](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::battle || ++taps < 5) return false;
        s.overlays.push_back(sim::Overlay::disconnected);
        return true;
    });
    attack_once();
    const sim::Counts c = truth();
    EXPECT_EQ(c.clicks_on_nothing, 0) << ::testing::PrintToString(c.nothing_by_kind);
    EXPECT_EQ(core::stats::counters().attacks_won, 0);
    expect_attack_safe();
}

// The army is gone (every tap refused): no battle begins, no attack is
// recorded, and End Battle leaves the scouting screen. The screen stays up
// through every sweep, so no tap may land on its Next (which would skip the
// base and pay for another search).
TEST_F(AttackGame, NoUnitReleasedRecordsNoAttackAndLeavesTheBase) {
    cfg.DEPLOY_SWEEPS = 2;  // refused taps do not empty the slot: only the sweep limit ends them
    game->after_click([](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::army) return false;
        for (auto& slot : s.battle.bar) slot.count = 0;
        return true;
    });
    expect_base_left_without_attack();
}

// The same refused army with the battle button missed for a moment during
// the sweeps: the scouting screen seen again is still no battle, and End
// Battle, not a record, leaves it.
TEST_F(AttackGame, AMissedEndBattleMatchWithNoUnitReleasedRecordsNoAttack) {
    cfg.DEPLOY_SWEEPS = 2;
    int taps = 0;
    game->after_click([&taps](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before == sim::Screen::army) {
            for (auto& slot : s.battle.bar) slot.count = 0;
            return false;
        }
        if (seen.before != sim::Screen::scouting || ++taps != 5) return false;
        s.battle_button_fades = 2;
        return true;
    });
    expect_base_left_without_attack();
}

// ---- the loot won and the way home -------------------------------------------------------------

// A reading of the result with more digits than any loot has (digits run
// together) counts as nothing read, never as a fortune the game did not give.
TEST_F(AttackGame, AnOverlongLootReadingIsNotRead) {
    game->set_renderer([](const sim::GameState& s, cv::Size size) {
        sim::GameState shown = s;
        if (shown.screen == sim::Screen::result) shown.result.won.gold = 123'456'789;
        return sim::render(shown, size);
    });
    ASSERT_EQ(attack_once().attacks, 1);
    EXPECT_GT(truth().attacks.at(0).won.gold, 0);
    EXPECT_EQ(core::stats::counters().loot_gold, 0);  // not read: nothing recorded
    EXPECT_EQ(core::stats::counters().loot_elixir, truth().attacks.at(0).won.elixir);
}

// Black captures on the way home are tried again before anything is
// clicked, and a look that had no real frame clicks nothing: the village is
// recognised, and no click at the Return Home point lands on it. One grab
// with its retries; every attempt of one look; and that look with the looks
// over a glow after it.
class BlackOnTheWayHome : public AttackGame, public ::testing::WithParamInterface<int> {};

TEST_P(BlackOnTheWayHome, ClicksNothingOnTheVillage) {
    black_left = GetParam();
    attack::_return_home(*win);
    const sim::Counts c = truth();
    EXPECT_EQ(c.taps_on[static_cast<size_t>(sim::Screen::village)], 0);
    EXPECT_EQ(c.clicks_on_nothing, 0);
    EXPECT_EQ(state().screen, sim::Screen::village);
    expect_attack_safe();
}

INSTANTIATE_TEST_SUITE_P(BlackCaptures, BlackOnTheWayHome, ::testing::Values(3, 12, 21),
                         [](const auto& info) { return std::to_string(info.param) + "Black"; });

// A purchase screen over the result or the village on the way home is closed
// at its close points only.
TEST_F(AttackGame, AGoldPassOnTheWayHomeIsClosedAtItsClosePoints) {
    game->after_click([](sim::GameState& s, const sim::Game::ClickSeen& seen) {
        if (seen.before != sim::Screen::result) return false;
        s.under = s.screen;
        s.screen = sim::Screen::gold_pass;
        return true;
    });
    ASSERT_EQ(attack_once().attacks, 1);
    EXPECT_EQ(state().screen, sim::Screen::village);
    expect_attack_safe();
}

}  // namespace
