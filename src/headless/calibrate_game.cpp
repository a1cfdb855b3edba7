/*
 * Cuts a calibration set from the simulated game. Sample states of the simulator are swapped into
 * the running game one after another, captured through the game's window, and handed to the
 * calibrate functions together with the folder to fill. The game's own state is saved first and
 * put back at the end, so a return added between the two would leave a sample on screen. The
 * report text is assembled last, from the cuts, the digit errors and the folder's status.
 */
#include "headless/calibrate_game.h"

#include <fmt/format.h>

#include <map>

#include "config/config.h"
#include "core/clock.h"
#include "core/window.h"
#include "sim/render.h"

namespace headless {

namespace {

// The sample screen of the game that shows each calibration screen.
const std::map<calibrate::Screen, std::string>& sample_of() {
    using S = calibrate::Screen;
    // calibrate_game looks rows up with at(), so a screen listed by calibrate::screens() must have
    // a row here, and the row's text must be a name from sim::sample_screens(); otherwise the run
    // ends in std::out_of_range.
    static const std::map<S, std::string> m{
        {S::village, "village"},
        {S::attack_menu, "attack_menu"},
        {S::army, "army"},
        {S::scouting, "scouting"},
        {S::battle, "battle"},
        {S::surrender_confirm, "battle+surrender_confirm"},
        {S::result, "result"},
        {S::clan_chat, "clan"},
        {S::builder_menu, "builder_menu"},
        {S::wall_menu, "wall_menu"},
        {S::advert, "village+advert"},
        {S::rating, "village+rating"},
        {S::dialog, "village+dialog"},
        {S::disconnected, "village+disconnected"},
        {S::exit_dialog, "village+exit_dialog"},
        {S::gold_pass, "gold_pass"},
        {S::shop_offers, "shop_offers"},
    };
    return m;
}

// Frames of each screen: the village's Attack! pulses over 1.6 s, so its
// frames are spread over a whole pulse; elsewhere a few frames average the
// capture noise away.
constexpr int VILLAGE_FRAMES = 8;
// Eight frames fall at 0, 0.2 and so on up to 1.4 s; a ninth at 1.6 s would repeat the first
// phase.
constexpr double VILLAGE_STEP = 0.2;
constexpr int OTHER_FRAMES = 3;
constexpr double OTHER_STEP = 0.05;

// A sample state brought to the present: its timers start now, the noise
// and the animation are on as in play.
sim::GameState in_play(sim::GameState st, double now) {
    st.running = true;
    st.noise = true;
    st.animate = true;
    st.now = now;
    st.screen_since = now;
    st.loading_until = 0;
    st.clouds_until = 0;
    st.battle.opened_at = now;
    st.battle.red_line_at = now;
    // A negative start is left alone, so a sample whose battle has not begun does not turn into
    // one that has.
    if (st.battle.started_at >= 0) st.battle.started_at = now;
    st.battle.ends_at = now + 180;
    return st;
}

}  // namespace

CalibrationRun calibrate_game(sim::Game& game) {
    CalibrationRun run;
    const cv::Size size = game.window().size;
    run.dir = calibrate::set_dir(size);
    sim::GameState saved;
    game.mutate([&](sim::GameState& s) { saved = s; });

    std::map<std::string, sim::GameState> samples;
    for (const sim::SampleScreen& s : sim::sample_screens()) samples[s.name] = s.state;

    core::window::GameWindow win(config::cfg.WINDOW_TITLE);
    auto frames_of = [&](const sim::GameState& sample, int count, double step) {
        game.mutate([&](sim::GameState& s) {
            // The game's own frame seed survives the swap; the sample's would otherwise replace it
            // each time a screen is put up.
            const std::uint64_t seed = s.frame_seed;
            s = in_play(sample, core::clock::now());
            s.frame_seed = seed;
        });
        std::vector<cv::Mat> frames;
        for (int i = 0; i < count; ++i) {
            if (i) core::clock::sleep(step);
            cv::Mat f = win.grab();
            // Blank captures and those of another size are dropped, so the list may be shorter
            // than count, or empty.
            if (!f.empty() && f.size() == size) frames.push_back(f);
        }
        return frames;
    };

    for (const calibrate::ScreenInfo& screen : calibrate::screens()) {
        const bool village = screen.screen == calibrate::Screen::village;
        const auto frames = frames_of(samples.at(sample_of().at(screen.screen)), village ? VILLAGE_FRAMES : OTHER_FRAMES,
                                      village ? VILLAGE_STEP : OTHER_STEP);
        for (calibrate::Cut& c : calibrate::cut_templates(frames, run.dir, screen.screen)) run.cuts.push_back(std::move(c));
    }

    // The digits: scouting loot whose values hold every digit.
    sim::GameState scouting = samples.at("scouting");
    // 1234567 gives the digits 1 to 7 and 890 gives 8, 9 and 0. The order is gold, elixir, dark,
    // the same as in regions and values below.
    scouting.battle.base.offered = {1234567, 890, 5432};
    const auto frames = frames_of(scouting, 1, 0);
    const config::RegionF regions[3] = {config::cfg.LOOT_REGION_GOLD, config::cfg.LOOT_REGION_ELIXIR,
                                        config::cfg.LOOT_REGION_DARK};
    const long long values[3] = {1234567, 890, 5432};
    for (int i = 0; i < 3; ++i) {
        std::string why;
        if (frames.empty()) why = "sem captura da tela de busca";
        else if (calibrate::cut_digits(frames.front(), regions[i], values[i], run.dir, why)) continue;
        run.digit_errors.push_back(fmt::format("{}: {}", values[i], why));
    }

    game.mutate([&](sim::GameState& s) {
        // The saved time lies before the captures; keeping the present one stops the game's clock
        // from jumping back.
        const double now = s.now;
        s = saved;
        s.now = now;
    });

    run.status = calibrate::status(run.dir);
    run.text = fmt::format("[CALIBRAR] Conjunto {}x{} em {}\n", size.width, size.height, run.dir.string());
    for (const calibrate::Cut& c : run.cuts)
        run.text += c.saved ? fmt::format("  {} recortado (nota {:.2f}, {}x{} em {},{})\n", c.name, c.score, c.box.width,
                                                  c.box.height, c.box.x, c.box.y)
                            : fmt::format("  {} não recortado: {}\n", c.name, c.why);
    for (const std::string& e : run.digit_errors) run.text += "  algarismos de " + e + "\n";
    run.text += calibrate::status_text(run.status);
    return run;
}

}  // namespace headless
