// The simulated game's record as JSON: what kelvaro-game writes while it
// plays and carries on from when a launch starts it again.
#include "sim/game_record.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "sim/game.h"

namespace {

using nlohmann::json;

// A record with every whole-number field set to a value of its own and every
// list filled, so that a field lost or swapped on the way shows.
sim::Counts full_counts() {
    // Writing out an empty record yields the field names, so a whole-number field that record_json
    // gains later is numbered here without being listed.
    json j = sim::record_json(sim::Counts{});
    int n = 1;
    // Only top-level values are visited, numbered 1, 2, 3 in key order; lists, nested objects and
    // fractional numbers are passed over, which is why they are set by hand below.
    for (auto& [key, value] : j.items())
        if (value.is_number_integer()) value = n++;
    sim::Counts c = sim::record_from_json(j);
    c.forbidden = {"12.0s compra"};
    c.near_missed = {"3.5s Upgrade com custo vermelho"};
    c.loot_won = {100, 200, 3};
    c.loot_per_battle = {{60, 120, 1}, {40, 80, 2}};
    c.requests_served = {4, 9};
    c.seconds_on[1] = 30.5;
    c.seconds_not_running = 12.25;
    c.taps_on[6] = 17;
    c.nothing_by_kind = {{"village (0.36, 0.61)", 4}};
    c.frames_drawn = 900;
    c.village_frames = 600;
    c.longest_fault_seconds = 42.5;
    c.longest_crash_down_seconds = 130.0;
    c.bases = {{{1000, 2000, 30}, sim::BaseFate::skipped}, {{5, 6, 7}, sim::BaseFate::attacked}};
    c.attacks = {{10.0, 50.5, sim::BattleEnd::surrendered, {60, 120, 1}, 12, 2, true, 1},
                 {60.0, 70.0, sim::BattleEnd::cut_short, {}, 3, 0, false, 0}};
    return c;
}

TEST(GameRecord, EveryFieldSurvivesTheRoundTrip) {
    const sim::Counts c = full_counts();
    const json j = sim::record_json(c);
    // Going through text, not just the json object, also tests that fractions such as 12.25 and
    // the accented or nested values survive being written and parsed.
    const sim::Counts back = sim::record_from_json(json::parse(j.dump()));
    // This compares only what record_json writes: a field it left out would be absent from both
    // sides, so the checks below read the struct itself.
    EXPECT_EQ(sim::record_json(back), j);
    EXPECT_EQ(back.attacks.size(), 2u);
    EXPECT_EQ(back.attacks[0].end, sim::BattleEnd::surrendered);
    EXPECT_EQ(back.attacks[0].won, (sim::Loot{60, 120, 1}));
    EXPECT_TRUE(back.attacks[0].castle);
    EXPECT_EQ(back.bases[1].fate, sim::BaseFate::attacked);
    EXPECT_EQ(back.forbidden_total(), c.forbidden_total());
    EXPECT_EQ(back.near_miss_total(), c.near_miss_total());
    EXPECT_EQ(back.launches, c.launches);
}

TEST(GameRecord, ADamagedRecordIsRefused) {
    const json good = sim::record_json(full_counts());
    // Each call damages a fresh copy of the good record, so a case has exactly one thing wrong
    // with it.
    const auto damaged = [&](const std::function<void(json&)>& damage) {
        json j = good;
        damage(j);
        return j;
    };
    const json cases[] = {
        damaged([](json& j) { j.erase("battles"); }),
        damaged([](json& j) { j["walls_upgraded"] = "três"; }),
        damaged([](json& j) { j["attacks"][0]["end"] = 99; }),
        damaged([](json& j) { j["bases"][0]["fate"] = -1; }),
        damaged([](json& j) { j["seconds_on"].push_back(1.0); }),
        damaged([](json& j) { j["loot_won"].erase("dark"); }),
        json::array(),
    };
    // json::exception is the base of the library's missing-key and wrong-type errors; the refusals
    // of an unknown enum number or an overlong list must belong to that family too.
    for (const json& j : cases) EXPECT_THROW(sim::record_from_json(j), json::exception) << j.dump();
}

TEST(GameRecord, AGameStartedAgainCountsOnFromTheRecord) {
    // Declared before the game so that it outlives it.
    core::clock::ScopedVirtualClock clock;
    sim::GameOptions o;
    o.faults.ignore_close = 0;
    sim::Game game(o);
    sim::Counts earlier = full_counts();
    game.carry(earlier);
    EXPECT_TRUE(game.close_message());
    const sim::Counts now = game.counts();
    // The close must add to the carried number, not restart from zero.
    EXPECT_EQ(now.closes, earlier.closes + 1);
    EXPECT_EQ(now.battles, earlier.battles);
    EXPECT_EQ(now.attacks.size(), earlier.attacks.size());
    EXPECT_EQ(now.loot_won, earlier.loot_won);
}

}  // namespace
