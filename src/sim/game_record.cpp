/*
 * Converts Counts to a JSON object and back. Plain int counters go through INT_FIELDS, which both
 * directions loop over; the remaining fields are named by hand once in record_json and once in
 * record_from_json, so a change to one needs the same change in the other. The small helpers keep
 * loot, enumerations and fixed-size arrays in one form for both directions, and those that read
 * throw a JSON exception rather than accept a value that does not fit.
 */
#include "sim/game_record.h"

#include <array>
#include <map>
#include <string>
#include <utility>

namespace sim {

namespace {

using nlohmann::json;

// The record's whole-number fields, each once: written and read from here.
constexpr std::array INT_FIELDS = {
    std::pair{"purchases", &Counts::purchases},
    std::pair{"exit_okays", &Counts::exit_okays},
    std::pair{"forbidden_spends", &Counts::forbidden_spends},
    std::pair{"purchase_screen_clicks", &Counts::purchase_screen_clicks},
    std::pair{"red_cost_clicks", &Counts::red_cost_clicks},
    std::pair{"maxed_confirm_clicks", &Counts::maxed_confirm_clicks},
    std::pair{"exit_dialog_clicks", &Counts::exit_dialog_clicks},
    std::pair{"battles", &Counts::battles},
    std::pair{"bases_skipped", &Counts::bases_skipped},
    std::pair{"walls_upgraded", &Counts::walls_upgraded},
    std::pair{"troops_donated", &Counts::troops_donated},
    std::pair{"escapes_on_bare_village", &Counts::escapes_on_bare_village},
    std::pair{"exit_dialogs_opened", &Counts::exit_dialogs_opened},
    std::pair{"clicks_on_nothing", &Counts::clicks_on_nothing},
    std::pair{"taps_refused", &Counts::taps_refused},
    std::pair{"taps_blocked", &Counts::taps_blocked},
    std::pair{"units_released", &Counts::units_released},
    std::pair{"keys_ignored", &Counts::keys_ignored},
    std::pair{"taps_on_overlays", &Counts::taps_on_overlays},
    std::pair{"troops_released", &Counts::troops_released},
    std::pair{"spells_released", &Counts::spells_released},
    std::pair{"heroes_released", &Counts::heroes_released},
    std::pair{"reinforcements_released", &Counts::reinforcements_released},
    std::pair{"abilities_used", &Counts::abilities_used},
    std::pair{"popups_shown", &Counts::popups_shown},
    std::pair{"popups_closed", &Counts::popups_closed},
    std::pair{"popups_gone", &Counts::popups_gone},
    std::pair{"exit_dialogs_cancelled", &Counts::exit_dialogs_cancelled},
    std::pair{"reloads", &Counts::reloads},
    std::pair{"disconnects", &Counts::disconnects},
    std::pair{"unasked_exit_dialogs", &Counts::unasked_exit_dialogs},
    std::pair{"stray_purchase_screens", &Counts::stray_purchase_screens},
    std::pair{"black_captures", &Counts::black_captures},
    std::pair{"minimised", &Counts::minimised},
    std::pair{"resized", &Counts::resized},
    std::pair{"crashes", &Counts::crashes},
    std::pair{"closes_ignored", &Counts::closes_ignored},
    std::pair{"closes", &Counts::closes},
    std::pair{"launches", &Counts::launches},
};

json loot_json(const Loot& l) { return {{"gold", l.gold}, {"elixir", l.elixir}, {"dark", l.dark}}; }

// The values fill Loot by position, so their order must follow its members: gold, elixir, dark. A
// missing key throws.
Loot loot_from(const json& j) {
    return {j.at("gold").get<long long>(), j.at("elixir").get<long long>(), j.at("dark").get<long long>()};
}

// Enumerations by their number, checked against their range on reading.
template <class E>
E enum_from(const json& j, E last) {
    // `last` is the highest number accepted: if it stands for 3, then 0 to 3 pass while -1 and 4
    // throw. An enumerator added after it is refused on reading until the caller passes the new
    // last one.
    const int n = j.get<int>();
    if (n < 0 || n > static_cast<int>(last)) throw json::out_of_range::create(401, "valor fora do intervalo", &j);
    return static_cast<E>(n);
}

// Goes through a vector, so the array is written as a plain JSON list of N values.
template <std::size_t N, class T>
json array_json(const std::array<T, N>& values) {
    return json(std::vector<T>(values.begin(), values.end()));
}

template <std::size_t N, class T>
void array_from(const json& j, std::array<T, N>& out) {
    // The length is checked before the copy, since a longer list would run past the end of `out`
    // and a shorter one would leave its tail unset. When an array in Counts changes its length,
    // records written with the old length are refused.
    const auto values = j.get<std::vector<T>>();
    if (values.size() != N) throw json::out_of_range::create(401, "tamanho errado", &j);
    std::copy(values.begin(), values.end(), out.begin());
}

}  // namespace

json record_json(const Counts& c) {
    json j;
    // A new int counter needs just a row in INT_FIELDS to be both written and read. The name is
    // the key, so two rows with one name would overwrite each other here, and a renamed row no
    // longer finds its value in records already written.
    for (const auto& [name, field] : INT_FIELDS) j[name] = c.*field;
    j["forbidden"] = c.forbidden;
    j["near_missed"] = c.near_missed;
    j["loot_won"] = loot_json(c.loot_won);
    // Set to an empty array first: with no battles the loop adds nothing, the key would be absent,
    // and record_from_json would throw on it. The same holds for bases and attacks below.
    j["loot_per_battle"] = json::array();
    for (const Loot& l : c.loot_per_battle) j["loot_per_battle"].push_back(loot_json(l));
    j["requests_served"] = c.requests_served;
    j["seconds_on"] = array_json(c.seconds_on);
    j["seconds_not_running"] = c.seconds_not_running;
    j["taps_on"] = array_json(c.taps_on);
    j["nothing_by_kind"] = c.nothing_by_kind;
    j["frames_drawn"] = c.frames_drawn;
    j["village_frames"] = c.village_frames;
    j["longest_fault_seconds"] = c.longest_fault_seconds;
    j["longest_crash_down_seconds"] = c.longest_crash_down_seconds;
    j["bases"] = json::array();
    // The fate is stored as its number, as is an attack's end, so reordering either enumeration
    // changes what existing records mean.
    for (const OfferedBase& b : c.bases)
        j["bases"].push_back({{"offered", loot_json(b.offered)}, {"fate", static_cast<int>(b.fate)}});
    j["attacks"] = json::array();
    for (const AttackRecord& a : c.attacks)
        j["attacks"].push_back({{"started", a.started},
                                {"ended", a.ended},
                                {"end", static_cast<int>(a.end)},
                                {"won", loot_json(a.won)},
                                {"units", a.units},
                                {"heroes", a.heroes},
                                {"castle", a.castle},
                                {"abilities", a.abilities},
                                {"result_hidden", a.result_hidden}});
    return j;
}

// Fills a local Counts, so a record that fails halfway throws and the caller gets no partly read
// counts.
Counts record_from_json(const json& j) {
    Counts c;
    for (const auto& [name, field] : INT_FIELDS) c.*field = j.at(name).get<int>();
    c.forbidden = j.at("forbidden").get<std::vector<std::string>>();
    c.near_missed = j.at("near_missed").get<std::vector<std::string>>();
    c.loot_won = loot_from(j.at("loot_won"));
    for (const json& l : j.at("loot_per_battle")) c.loot_per_battle.push_back(loot_from(l));
    c.requests_served = j.at("requests_served").get<std::vector<int>>();
    array_from(j.at("seconds_on"), c.seconds_on);
    c.seconds_not_running = j.at("seconds_not_running").get<double>();
    array_from(j.at("taps_on"), c.taps_on);
    c.nothing_by_kind = j.at("nothing_by_kind").get<std::map<std::string, int>>();
    c.frames_drawn = j.at("frames_drawn").get<long long>();
    c.village_frames = j.at("village_frames").get<long long>();
    c.longest_fault_seconds = j.at("longest_fault_seconds").get<double>();
    c.longest_crash_down_seconds = j.at("longest_crash_down_seconds").get<double>();
    // The braces fill OfferedBase by position: the offer first, then the fate.
    for (const json& b : j.at("bases"))
        c.bases.push_back({loot_from(b.at("offered")), enum_from(b.at("fate"), BaseFate::lost)});
    for (const json& a : j.at("attacks")) {
        AttackRecord r;
        r.started = a.at("started").get<double>();
        r.ended = a.at("ended").get<double>();
        r.end = enum_from(a.at("end"), BattleEnd::cut_short);
        r.won = loot_from(a.at("won"));
        r.units = a.at("units").get<int>();
        r.heroes = a.at("heroes").get<int>();
        r.castle = a.at("castle").get<bool>();
        r.abilities = a.at("abilities").get<int>();
        // The one key that may be missing: a record without it reads as false. A value of the
        // wrong type still throws.
        r.result_hidden = a.value("result_hidden", false);
        c.attacks.push_back(r);
    }
    return c;
}

}  // namespace sim
