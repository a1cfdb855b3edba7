#include "tasks/attack.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "config/fractions.h"
#include "core/catalogue.h"
#include "core/clock.h"
#include "core/image_files.h"
#include "core/input.h"
#include "core/random.h"
#include "core/screen.h"
#include "core/stats.h"
#include "core/vision.h"

namespace tasks::attack {
namespace {

namespace clock = core::clock;
namespace input = core::input;
namespace screen = core::screen;
namespace stats = core::stats;
namespace vision = core::vision;
namespace catalogue = core::catalogue;
using config::cfg;

constexpr int HOME_ATTEMPTS = 8;
constexpr int SEARCH_ATTEMPTS = 3;
constexpr int RETURN_HOME_ATTEMPTS = 10;
constexpr size_t REINFORCE_TAPS = 8;
// The scouting screen comes after clouds that may outlast the wait after
// Next; the loot is read only once it shows, looked for this many times.
constexpr int SCOUTING_LOOKS = 6;
constexpr double SCOUTING_LOOK_PAUSE = 0.4;
// After Next the base gives way to the clouds at once, and they last longer
// than these looks: a base still in sight through all of them did not take
// the click (a message that came up with it took it instead).
constexpr int NEXT_TAKEN_LOOKS = 3;
constexpr double NEXT_TAKEN_PAUSE = 0.4;
constexpr double AFTER_NEXT_WAIT = 2.5;
// Times a deployment that lost its battle screen goes on once the screen is
// seen again.
constexpr int DEPLOY_RESUMES = 3;
// Times the end of a battle is tried again while its screen stays up.
constexpr int END_BATTLE_TRIES = 2;

bool shows(const cv::Mat& frame, const catalogue::Template& t) {
    return vision::seen_anywhere(frame, t);
}

vision::Match end_battle_button(const cv::Mat& frame) {
    return vision::find(frame, catalogue::end_battle);
}
vision::Match surrender_button(const cv::Mat& frame) {
    return vision::find(frame, catalogue::surrender_button);
}
// The battle test (End Battle, else Surrender), held to the corner.
bool battle_shown(const cv::Mat& frame) { return end_battle_button(frame) || surrender_button(frame); }
// The village's Attack! button, in its corner.
vision::Match home_button(const cv::Mat& frame) {
    return vision::find(frame, catalogue::attack_button);
}
// The Attack! button on `frame`, or, while it fades, on fresh captures
// over one glow.
vision::Match home_button_over_a_glow(GameWindow& win, const cv::Mat& frame) {
    return screen::over_a_glow(win, frame, home_button);
}
// The village test, each button held to its corner: no battle button, and
// the Attack! button.
screen::VillageTest corner_village() {
    screen::VillageTest test;
    test.attack_in_corner = true;
    test.battle_in_corner = true;
    return test;
}
bool village_shown(const cv::Mat& frame) { return screen::village_shown(frame, corner_village()); }

void click_found(GameWindow& win, const vision::Match& m) { input::click_match(win, m); }

void click_at(GameWindow& win, const config::PointF& p) {
    const cv::Point at = win.px(p.x, p.y);
    input::click(win, at.x, at.y, /*humanize=*/false);
}

// A value raised to at least 0, in the short number format.
std::string short_loot(long long v) { return stats::short_number(static_cast<double>(std::max(0LL, v))); }

std::vector<std::pair<std::string, config::RegionF>> scout_regions() {
    return {{"ouro", cfg.LOOT_REGION_GOLD}, {"elixir", cfg.LOOT_REGION_ELIXIR}, {"negro", cfg.LOOT_REGION_DARK}};
}

std::vector<std::pair<std::string, config::RegionF>> result_regions() {
    return {{"ouro", cfg.RESULT_LOOT_GOLD}, {"elixir", cfg.RESULT_LOOT_ELIXIR}, {"negro", cfg.RESULT_LOOT_DARK}};
}

long long read_region(const cv::Mat& frame, const config::RegionF& r) {
    return _loot_value(vision::read_digits(frame, _px_region(frame, r)));
}

// A frame of the scouting screen, looked for a few times while the clouds
// between two bases pass; the last capture as it is otherwise.
cv::Mat scouting_frame(GameWindow& win) {
    cv::Mat frame;
    for (int i = 0; i < SCOUTING_LOOKS; ++i) {
        if (i > 0) clock::sleep(SCOUTING_LOOK_PAUSE);
        frame = _capture(win);
        if (frame.empty() || _is_scouting(frame)) return frame;
    }
    return frame;
}

// The screen after a battle or a lost battle check: the disconnection
// message (it lies over a battle frozen behind it), the result screen, or the
// battle or scouting screen (still, or again: its button missed for a
// moment), looked for while the result comes; the last capture otherwise (the
// game closed, a disconnection answered).
cv::Mat after_battle_frame(GameWindow& win) {
    cv::Mat frame;
    for (int i = 0; i < 2 * SCOUTING_LOOKS; ++i) {
        if (i > 0) clock::sleep(SCOUTING_LOOK_PAUSE);
        frame = _capture(win);
        if (shows(frame, catalogue::reload_game) || vision::seen(frame, catalogue::return_home) || battle_shown(frame))
            return frame;
    }
    return frame;
}

bool disconnected(const cv::Mat& frame) { return shows(frame, catalogue::reload_game); }

// No unit landed: the scouting screen (of this base, or of another one that
// a tap on Next brought) is left with End Battle, and nothing is recorded.
double no_troops_released(GameWindow& win) {
    stats::log("[ATAQUE] Não consegui soltar as tropas.");
    _end_battle(win);
    _return_home(win);
    return 0.0;
}

void record(double duration, const Loot& won) {
    const bool victory = won.gold > 0 || won.elixir > 0 || won.dark > 0;
    stats::record_attack(duration, std::max(0LL, won.gold), std::max(0LL, won.elixir), std::max(0LL, won.dark),
                         victory);
}

// The attack's record, from the screen after its battle. The result screen
// (Return Home) gives the loot won, read off the very capture that showed it
// clear: a message that comes up a moment later would lie over the numbers.
// A battle still up is ended again. The disconnection message is answered,
// and the battle it cut short counts as the game counts it (lost, nothing
// won), as does a battle whose screen is gone without a result (the game
// closed); numbers on any other screen are no loot. When the message lies
// over the result screen itself, the battle was won but its numbers are out
// of sight: it counts without loot, and the log says why.
double finish(GameWindow& win, double start, bool during_deploy) {
    cv::Mat frame = after_battle_frame(win);
    for (int i = 0; i < END_BATTLE_TRIES && !disconnected(frame) && !vision::seen(frame, catalogue::return_home) &&
                    battle_shown(frame);
         ++i) {
        _end_battle(win);
        frame = after_battle_frame(win);
    }
    const double duration = clock::now() - start;
    const bool result = vision::seen(frame, catalogue::return_home);
    if (!disconnected(frame) && result) {
        if (during_deploy) stats::log("[ATAQUE] Batalha encerrou no deploy (3 estrelas?) — voltando.");
        record(duration, _read_result_loot(frame));
        _return_home(win);
        return duration;
    }
    if (result)
        stats::log("[ATAQUE] A desconexão cobriu o resultado da batalha — o loot dela não pôde ser lido.");
    else
        stats::log("[ATAQUE] A batalha foi interrompida (desconexão ou jogo fechado) — conta sem loot.");
    record(duration, Loot{0, 0, 0});
    if (disconnected(frame)) screen::reconnect(win, frame);
    return duration;
}

}  // namespace

// ---- captures ----------------------------------------------------------------

cv::Mat _capture(GameWindow& win, int attempts, double pause) {
    cv::Mat frame;
    for (int i = 0; i < std::max(1, attempts); ++i) {
        if (i > 0) clock::sleep(pause);
        frame.release();  // not held through the next capture: a large window's frame is tens of megabytes
        frame = win.grab();
        if (core::window::_has_content(frame)) return frame;
    }
    return frame;
}

bool _is_scouting(const cv::Mat& frame) {
    if (frame.empty() || surrender_button(frame)) return false;
    return end_battle_button(frame) || vision::find(frame, catalogue::next_button);
}

bool _next_takes_click(const cv::Mat& frame) {
    return _is_scouting(frame) && !shows(frame, catalogue::reload_game);
}

long long _loot_value(int digits) {
    if (digits < 0) return -1;
    if (std::to_string(digits).size() > static_cast<size_t>(LOOT_DIGITS_MAX)) return -1;
    return digits;
}

// ---- entering battle ----------------------------------------------------------

void _dismiss_popups(GameWindow& win, int times) {
    for (int i = 0; i < times; ++i) {
        input::press_esc(win);
        clock::sleep(0.3);
    }
    screen::cancel_quit_dialog(win);
}

bool _ensure_home(GameWindow& win) {
    for (int attempt = 0; attempt < HOME_ATTEMPTS; ++attempt) {
        const cv::Mat frame = win.grab();
        if (home_button(frame)) return true;
        if (shows(frame, catalogue::reload_game)) {
            screen::reconnect(win, frame);
            continue;
        }
        if (const vision::Match m = vision::find_anywhere(frame, catalogue::return_home)) {
            click_found(win, m);
            clock::sleep(1.5);
            continue;
        }
        input::press_esc(win);
        clock::sleep(0.5);
        screen::cancel_quit_dialog(win);
        clock::sleep(0.2);
    }
    return static_cast<bool>(home_button(win.grab()));
}

bool _start_search(GameWindow& win) {
    _ensure_home(win);
    stats::log("[BUSCA] Procurando uma base pra atacar…");

    vision::Match find_match;
    int messages_answered = 0;
    for (int attempt = 0; attempt < SEARCH_ATTEMPTS; ++attempt) {
        const cv::Mat frame = win.grab();
        find_match = vision::find(frame, catalogue::find_match_button);
        if (find_match) break;
        // The exit dialog, the disconnection's message and the pop-ups can
        // come up by themselves and leave the Attack! button in sight below
        // them: a click there would land on the message. Answering one does
        // not use up an attempt, within a bound.
        if (disconnected(frame)) {
            if (++messages_answered >= SEARCH_ATTEMPTS || !screen::reconnect(win, frame)) return false;
            --attempt;
            continue;
        }
        if (screen::cancel_quit_dialog(win, frame)) {
            if (++messages_answered >= SEARCH_ATTEMPTS) return false;
            --attempt;
            clock::sleep(0.5);
            continue;
        }
        // So can an advert or the rating request: closed first, alike.
        if (screen::dismiss_popups(win, frame)) {
            if (++messages_answered >= SEARCH_ATTEMPTS) return false;
            --attempt;
            continue;
        }
        const vision::Match attack = home_button_over_a_glow(win, frame);
        if (!attack) return false;
        click_found(win, attack);
        clock::sleep(1.2);
    }
    if (!find_match) return false;
    click_found(win, find_match);
    clock::sleep(1.5);

    vision::Match army_attack;
    for (int attempt = 0; attempt < SEARCH_ATTEMPTS; ++attempt) {
        army_attack = vision::find(win.grab(), catalogue::army_attack_button);
        if (army_attack) break;
        _dismiss_popups(win, 1);
        clock::sleep(0.6);
    }
    if (!army_attack) return false;
    click_found(win, army_attack);
    clock::sleep(5.0);
    return battle_shown(_capture(win));
}

// ---- the loot on offer ----------------------------------------------------------

core::vision::PixelRegion _px_region(const cv::Mat& frame, const config::RegionF& frac) {
    const config::PixelCorners p = config::to_pixels(frac, frame.cols, frame.rows);
    return {static_cast<double>(p.x1), static_cast<double>(p.y1), static_cast<double>(p.x2), static_cast<double>(p.y2)};
}

Loot _read_loot(GameWindow& win) {
    const cv::Mat frame = scouting_frame(win);
    if (frame.empty()) return {};
    Loot loot;
    if (cfg.LOOT_FILTER_GOLD) loot.gold = read_region(frame, cfg.LOOT_REGION_GOLD);
    if (cfg.LOOT_FILTER_ELIXIR) loot.elixir = read_region(frame, cfg.LOOT_REGION_ELIXIR);
    if (cfg.LOOT_FILTER_DARK) loot.dark = read_region(frame, cfg.LOOT_REGION_DARK);
    _loot_debug(frame, "scout", scout_regions(), loot);
    return loot;
}

void _loot_debug(const cv::Mat& frame, const std::string& label,
                 const std::vector<std::pair<std::string, config::RegionF>>& pairs, const Loot& vals) {
    if (!cfg.LOOT_DEBUG) return;
    try {
        const std::filesystem::path dir = config::as_path(cfg.SESSION_LOG_DIR);
        std::filesystem::create_directories(dir);
        const std::string time = stats::local_time_text("%H%M%S", clock::wall_now());
        const long long values[] = {vals.gold, vals.elixir, vals.dark};
        for (size_t i = 0; i < pairs.size() && i < 3; ++i) {
            const vision::PixelRegion r = _px_region(frame, pairs[i].second);
            const cv::Rect box = cv::Rect(cv::Point(static_cast<int>(r.x1), static_cast<int>(r.y1)),
                                          cv::Point(static_cast<int>(r.x2), static_cast<int>(r.y2))) &
                                 cv::Rect(0, 0, frame.cols, frame.rows);
            if (box.empty()) continue;
            const std::filesystem::path file =
                dir / fmt::format("loot-{}-{}-{}-{}.png", label, pairs[i].first, values[i], time);
            if (!core::files::write_image(file, frame(box)))
                throw std::runtime_error("não gravei " + config::path_text(file));
        }
        stats::log(fmt::format("[LOOT-DEBUG] {}: recortes salvos em logs/ (o número no nome = o que leu).", label));
    } catch (const std::exception& e) {
        stats::log(fmt::format("[LOOT-DEBUG] erro ao salvar: {}", e.what()));
    }
}

bool _base_ok(long long gold, long long elixir, long long dark) {
    const auto fails = [](bool on, long long value, long long minimum) { return on && value >= 0 && value < minimum; };
    return !(fails(cfg.LOOT_FILTER_GOLD, gold, cfg.LOOT_MIN_GOLD) ||
             fails(cfg.LOOT_FILTER_ELIXIR, elixir, cfg.LOOT_MIN_ELIXIR) ||
             fails(cfg.LOOT_FILTER_DARK, dark, cfg.LOOT_MIN_DARK));
}

double _wait_for_next_base(GameWindow& win) {
    bool base_seen = false;
    for (int i = 1; i <= NEXT_TAKEN_LOOKS; ++i) {
        clock::sleep(NEXT_TAKEN_PAUSE);
        const cv::Mat frame = _capture(win);
        if (!core::window::_has_content(frame)) continue;
        if (!_is_scouting(frame)) return i * NEXT_TAKEN_PAUSE;
        base_seen = true;
    }
    // Only black frames: nothing says the click failed on the screen it was
    // made on, so it stands.
    return base_seen ? -1.0 : NEXT_TAKEN_LOOKS * NEXT_TAKEN_PAUSE;
}

Loot _find_good_base(GameWindow& win) {
    if (!cfg.LOOT_FILTER_ENABLED) return {};
    const long long skips = cfg.MAX_NEXT_SKIPS;
    for (long long n = 0; n < skips; ++n) {
        const Loot l = _read_loot(win);
        stats::log(fmt::format("[FILTRO] loot desta base -> ouro {} | elixir {} | negro {}   (-1 = não consegui ler os "
                               "dígitos)",
                               l.gold, l.elixir, l.dark));
        if (l.gold < 0 && l.elixir < 0 && l.dark < 0) {
            stats::log("[FILTRO] não li nenhum número — atacando esta base. Se isso se repetir, as regiões de loot "
                       "precisam calibrar (me avise).");
            return l;
        }
        if (_base_ok(l.gold, l.elixir, l.dark)) {
            stats::log(fmt::format("[FILTRO] base BOA (atende o mínimo) — atacando. ouro {} | elixir {} | negro {}",
                                   short_loot(l.gold), short_loot(l.elixir), short_loot(l.dark)));
            return l;
        }
        stats::log("[FILTRO] base fraca (abaixo do mínimo) — pulando (Próximo).");
        // Next only on a recognised scouting screen: on any other screen a
        // press at its fixed point lands on whatever is there, and no base
        // was skipped.
        // The button is found before the fresh look, so that nothing but the
        // click itself follows that look.
        const cv::Mat frame = _capture(win);
        if (!_next_takes_click(frame)) return l;
        const vision::Match next = vision::find(frame, catalogue::next_button);
        if (!screen::still_shows(win, frame)) return l;
        if (next)
            click_found(win, next);
        else
            click_at(win, cfg.NEXT_BUTTON_F);
        // The skip is counted once the base has gone, not on the click.
        const double waited = _wait_for_next_base(win);
        if (waited < 0) {
            stats::log("[FILTRO] O jogo não aceitou o Próximo (a mesma base continua na tela) — pulo não contado.");
            continue;
        }
        stats::record_skip(fmt::format("loot baixo (ouro {} elixir {} negro {})", short_loot(l.gold),
                                       short_loot(l.elixir), short_loot(l.dark)));
        clock::sleep(std::max(0.0, AFTER_NEXT_WAIT - waited));
    }
    stats::log("[FILTRO] atingiu o máximo de pulos — atacando a base atual.");
    return _read_loot(win);
}

// ---- reinforcements and heroes ---------------------------------------------------

void _deploy_reinforcements(GameWindow& win, const std::vector<cv::Point>& points) {
    if (!cfg.USE_REINFORCEMENTS || !battle_shown(_capture(win))) return;
    std::vector<cv::Point> shuffled = points;
    core::random::shuffle(shuffled);
    input::press_key(win, cfg.REINFORCE_KEY);
    clock::sleep(0.12);
    for (size_t i = 0; i < shuffled.size() && i < REINFORCE_TAPS; ++i) {
        input::tap(win, shuffled[i].x, shuffled[i].y);
        clock::sleep(0.05);
    }
    stats::log("[REFORÇOS] Soltei as tropas do Castelo de Clã (tecla Z).");
}

void _hero_tap_two(GameWindow& win, const std::vector<cv::Point>& pts, int i) {
    const int n = static_cast<int>(pts.size());
    if (n == 0) return;
    const int first = ((i % n) + n) % n;
    const int second = ((i + std::max(1, n / 2)) % n + n) % n;
    for (const int k : {first, second}) {
        input::click(win, pts[static_cast<size_t>(k)].x, pts[static_cast<size_t>(k)].y, /*humanize=*/false);
        clock::sleep(0.18);
    }
}

void _deploy_heroes(GameWindow& win, const std::vector<cv::Point>& points) {
    if (!cfg.USE_HEROES) return;
    std::vector<cv::Point> shuffled = points;
    core::random::shuffle(shuffled);
    const std::vector<std::string> keys = cfg.HERO_KEYS;

    // By key.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!battle_shown(_capture(win))) return;
        input::press_key(win, keys[i]);
        clock::sleep(0.12);
        _hero_tap_two(win, shuffled, static_cast<int>(i));
    }
    // By position, for heroes the keys left on the bar.
    const cv::Mat bar = _capture(win);
    const std::vector<double> slots = cfg.HERO_SLOTS_XF;
    bool left_early = false;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!battle_shown(_capture(win))) {
            left_early = true;
            break;
        }
        const double sat = _slot_saturation_at(win, slots[i], bar).value_or(0.0);
        if (sat < cfg.SLOT_EMPTY_SAT) continue;
        _deploy_bar_slot(win, slots[i]);
        clock::sleep(0.12);
        _hero_tap_two(win, shuffled, static_cast<int>(i));
    }
    // Abilities: a hero on the field turns its key into its ability.
    if (!left_early) {
        clock::sleep(0.4);
        for (const std::string& key : keys) {
            if (!battle_shown(_capture(win))) break;
            input::press_key(win, key);
            clock::sleep(0.15);
        }
    }
    stats::log("[HERÓIS] Soltei pelas teclas Q/W/E/R (+ fallback posição) e ativei os poderes.");
}

// ---- the end of the battle ----------------------------------------------------------

void _end_battle(GameWindow& win) {
    // The battle test is the search for the two buttons: when it holds, one
    // of them was found, so the fixed SURRENDER_BTN_F is never needed here.
    vision::Match button;
    {
        const cv::Mat frame = _capture(win);  // let go before the next capture
        button = end_battle_button(frame);
        if (!button) button = surrender_button(frame);
    }
    if (!button) return;
    click_found(win, button);
    clock::sleep(1.2);

    const cv::Mat after = _capture(win);
    if (const vision::Match okay = vision::find(after, catalogue::surrender_okay))
        click_found(win, okay);
    else if (battle_shown(after))
        click_at(win, cfg.SURRENDER_OKAY_F);
    clock::sleep(1.5);
}

Loot _read_result_loot(const cv::Mat& frame) {
    if (!core::window::_has_content(frame)) return {};
    const Loot loot{read_region(frame, cfg.RESULT_LOOT_GOLD), read_region(frame, cfg.RESULT_LOOT_ELIXIR),
                    read_region(frame, cfg.RESULT_LOOT_DARK)};
    _loot_debug(frame, "result", result_regions(), loot);
    return loot;
}

void _return_home(GameWindow& win) {
    for (int attempt = 0; attempt < RETURN_HOME_ATTEMPTS; ++attempt) {
        const cv::Mat frame = _capture(win);
        if (village_shown(frame)) return;
        // The disconnection's message lies over the result screen: its
        // Reload Game brings the village back.
        if (disconnected(frame)) {
            screen::reconnect(win, frame);
            continue;
        }
        // A purchase screen opened by a stray click is closed at its close
        // points only: any other point of it may be a purchase.
        if (screen::danger_screen(win, frame)) {
            screen::close_purchase(win);
        } else if (const vision::Match home = vision::find(frame, catalogue::return_home)) {
            click_found(win, home);
        } else if (core::window::_has_content(frame) && !battle_shown(frame)) {
            // The fixed point is the result screen's button; on the village
            // it is a click on whatever stands there.
            if (screen::village_over_a_glow(win, frame, corner_village())) return;
            click_at(win, cfg.RETURN_HOME_BTN_F);
            input::press_esc(win);
        }
        clock::sleep(1.2);
    }
}

// ---- the attack run --------------------------------------------------------------------

double run(GameWindow& win) {
    if (!_start_search(win)) {
        _dismiss_popups(win, 2);
        _end_battle(win);  // a scouting screen the search did not recognise in time
        return 0.0;
    }
    _find_good_base(win);
    if (!battle_shown(_capture(win))) {
        stats::log("[ATAQUE] Não estou na tela de batalha — abortando sem deploy.");
        _dismiss_popups(win, 2);
        _end_battle(win);
        return 0.0;
    }
    _prepare_battle(win);
    const std::vector<cv::Point> points = _deploy_points(win);
    const auto deploy = [&] { return cfg.DEPLOY_ALL_SLOTS ? _deploy_all_slots(win, points) : _dump_troops(win, points); };
    DeployResult deployed = deploy();
    // A battle check that saw no battle is one frame's word: the battle
    // screen seen again (its button missed for a moment) resumes the
    // deployment where it stopped; only the result screen or the battle gone
    // for good ends it.
    for (int resumed = 0; deployed.ended_early; ++resumed) {
        const cv::Mat after = after_battle_frame(win);
        if (disconnected(after) || !battle_shown(after)) break;
        if (resumed == DEPLOY_RESUMES) {
            deployed.ended_early = false;
            break;
        }
        stats::log("[DEPLOY] A tela da batalha voltou — continuando a soltar tropas.");
        const DeployResult more = deploy();
        deployed = {deployed.start ? deployed.start : more.start, more.ended_early};
    }
    const std::optional<double> start = deployed.start;
    // Nothing but End Battle leaves a scouting screen before its own long timer.
    if (!start) return no_troops_released(win);
    if (deployed.ended_early) return finish(win, *start, /*during_deploy=*/true);
    _deploy_reinforcements(win, points);
    if (cfg.USE_HEROES && battle_shown(_capture(win))) _deploy_heroes(win, points);
    // Taps were made, but while End Battle still shows no unit has landed
    // (every tap refused): no battle began, so there is no attack to record,
    // and only End Battle leaves the scouting screen.
    if (_is_scouting(_capture(win))) return no_troops_released(win);

    const double wait = core::random::uniform(std::min<double>(cfg.ATTACK_WAIT_MIN, cfg.ATTACK_WAIT_MAX),
                                              std::max<double>(cfg.ATTACK_WAIT_MIN, cfg.ATTACK_WAIT_MAX));
    stats::log(fmt::format("[ATAQUE] Tropas e poderes soltos. Encerrando em {:.0f}s.", wait));
    clock::sleep(wait);

    _end_battle(win);
    clock::sleep(1.0);
    return finish(win, *start, /*during_deploy=*/false);
}

}  // namespace tasks::attack
