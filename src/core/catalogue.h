// The catalogue of templates: for every template image of the game, its file
// name, the screen that shows it, where on that screen it shows, where the
// tasks search it and at what score, and the second test calibration puts a
// candidate to. The tasks' searches, calibration's inventory, the simulated
// game's drawing and the tests' fixtures all read it from here.
//
// Where a search region or threshold is a key of the configuration table,
// the entry names the key and a search reads its value at that moment.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string_view>

#include "config/config.h"

namespace core::catalogue {

// The screens a template shows on, in the order calibration asks the player
// for them.
enum class Screen {
    village,
    attack_menu,
    army,
    scouting,
    battle,
    surrender_confirm,
    result,
    clan_chat,
    builder_menu,
    wall_menu,
    advert,
    rating,
    dialog,
    disconnected,
    exit_dialog,
    gold_pass,
    shop_offers,
};
inline constexpr int SCREEN_COUNT = static_cast<int>(Screen::shop_offers) + 1;

// The test a calibration candidate passes besides its score.
enum class SecondTest {
    colour,      // its mean colour is close to the shipped template's
    white_text,  // its share of white text is close to the shipped template's
};

// An element of a screen: its centre in fractions of the client area and its
// size in pixels at the calibration size.
struct Place {
    config::PointF centre;
    double w = 0;
    double h = 0;
};

// Where the tasks search a template and the score a match must reach. No
// region: the whole frame; no threshold: MATCH_THRESHOLD.
struct Search {
    std::optional<config::RegionF> region;
    config::RegionF config::Table::* region_key = nullptr;  // read at every search
    std::optional<double> threshold;
    std::atomic<double> config::Table::* threshold_key = nullptr;  // read at every search
};

struct Template {
    std::string_view name;   // file name, as the shipped set has it: "attack_button.png"
    Screen screen;           // the screen it is cut from
    Place place;             // the element it shows (size 0 for the ones shown anywhere in `region`)
    config::RegionF region;  // where calibration looks for it on that screen, fractions of the frame
    SecondTest test;
    std::string_view label;  // what it shows, for the player: "botão Atacar! da vila"
    Search search;
};

// The region around an element: its place widened on every side, so that
// the layout of another size or ratio still falls inside.
constexpr config::RegionF around(const Place& p, double mx = 0.05, double my = 0.07) {
    const double hw = p.w / config::CALIBRATION.width / 2 + mx;
    const double hh = p.h / config::CALIBRATION.height / 2 + my;
    return {std::max(0.0, p.centre.x - hw), std::max(0.0, p.centre.y - hh), std::min(1.0, p.centre.x + hw),
            std::min(1.0, p.centre.y + hh)};
}

namespace entry {

// A template of one element, looked for around it.
constexpr Template element(std::string_view name, Screen screen, Place place, std::string_view label,
                           Search search = {}) {
    return {name, screen, place, around(place), SecondTest::colour, label, search};
}

// A template that shows anywhere in `region` (a list's rows, a row of buttons).
constexpr Template in_region(std::string_view name, Screen screen, config::RegionF region, SecondTest test,
                             std::string_view label, Search search = {}) {
    return {name, screen, {}, region, test, label, search};
}

constexpr Search in(config::RegionF region) { return {region, nullptr, std::nullopt, nullptr}; }
constexpr Search in(config::RegionF config::Table::* key) { return {std::nullopt, key, std::nullopt, nullptr}; }
constexpr Search in(config::RegionF config::Table::* key, double threshold) {
    return {std::nullopt, key, threshold, nullptr};
}
constexpr Search in(config::RegionF config::Table::* key, std::atomic<double> config::Table::* threshold_key) {
    return {std::nullopt, key, std::nullopt, threshold_key};
}

// The battle's End Battle and Surrender share the bottom left corner
// (SURRENDER_BTN_F), Next stands above the bar on the right (NEXT_BUTTON_F),
// Return Home at the result's bottom middle (RETURN_HOME_BTN_F). A search
// held to its corner costs a small part of a whole-frame one, and an attack
// looks for these buttons many times.
inline constexpr config::RegionF BATTLE_BUTTON_CORNER{0.0, 0.70, 0.20, 0.88};
inline constexpr config::RegionF NEXT_BUTTON_CORNER{0.82, 0.66, 1.0, 0.88};
inline constexpr config::RegionF RETURN_HOME_AREA{0.34, 0.76, 0.66, 0.96};
// The top right corner, where an open dialog shows its X.
inline constexpr config::RegionF TOPRIGHT_X_CORNER{0.83, 0.0, 1.0, 0.16};

}  // namespace entry

inline constexpr Template attack_button = entry::element(
    "attack_button.png", Screen::village, {{0.0656, 0.9184}, 118, 92}, "botão Atacar! da vila",
    entry::in(&config::Table::HOME_ATTACK_ROI));
inline constexpr Template clan_button =
    entry::element("clan_button.png", Screen::village, {{0.030, 0.45}, 54, 54}, "ícone do clã na vila");
inline constexpr Template find_match_button =
    entry::element("find_match_button.png", Screen::attack_menu, {{0.17, 0.62}, 220, 80}, "botão Procurar partida");
inline constexpr Template army_attack_button =
    entry::element("army_attack_button.png", Screen::army, {{0.87, 0.86}, 180, 70}, "botão Atacar! do exército");
inline constexpr Template next_button = entry::element("next_button.png", Screen::scouting, {{0.928, 0.77}, 150, 60},
                                                       "botão Próximo", entry::in(entry::NEXT_BUTTON_CORNER));
inline constexpr Template end_battle =
    entry::element("end_battle.png", Screen::scouting, {{0.059, 0.786}, 120, 44}, "botão Encerrar batalha",
                   entry::in(entry::BATTLE_BUTTON_CORNER));
inline constexpr Template surrender_button =
    entry::element("surrender_button.png", Screen::battle, {{0.059, 0.786}, 120, 44}, "botão Render-se",
                   entry::in(entry::BATTLE_BUTTON_CORNER));
inline constexpr Template surrender_okay = entry::element("surrender_okay.png", Screen::surrender_confirm,
                                                          {{0.59, 0.621}, 150, 56}, "botão Okay da rendição");
inline constexpr Template return_home =
    entry::element("return_home.png", Screen::result, {{0.499, 0.857}, 190, 60}, "botão Voltar para casa",
                   entry::in(entry::RETURN_HOME_AREA));
inline constexpr Template close_button =
    entry::element("close_button.png", Screen::clan_chat, {{0.395, 0.06}, 44, 44}, "X de fechar do clã");
inline constexpr Template chat_tab =
    entry::element("chat_tab.png", Screen::clan_chat, {{0.10, 0.06}, 120, 44}, "aba Chat do clã");
inline constexpr Template donate_button = entry::in_region(
    "donate_button.png", Screen::clan_chat, {0.24, 0.14, 0.42, 0.92}, SecondTest::colour, "botão Doar de um pedido");
inline constexpr Template builder_menu =
    entry::element("builder_menu.png", Screen::builder_menu, {{0.499, 0.105}, 40, 24},
                   "ponteiro do menu do construtor",
                   entry::in(&config::Table::WALL_BUILDER_MENU_ROI, &config::Table::WALL_BUILDER_MENU_THRESHOLD));
// Matched by the wall task as the shape of its white text, not through `find`.
inline constexpr Template wall_row =
    entry::in_region("wall_row.png", Screen::builder_menu, {0.38, 0.12, 0.6, 0.62}, SecondTest::white_text,
                     "linha Muro da lista",
                     entry::in(&config::Table::WALL_ROW_ROI, &config::Table::WALL_ROW_THRESHOLD));
inline constexpr Template wall_upgrade =
    entry::in_region("wall_upgrade.png", Screen::wall_menu, {0.47, 0.72, 0.72, 0.92}, SecondTest::colour,
                     "botões Melhorar do muro", entry::in(&config::Table::WALL_BUTTON_ROI, 0.8));
inline constexpr Template select_row =
    entry::element("select_row.png", Screen::wall_menu, {{0.45, 0.815}, 100, 72}, "botão Selecionar fileira",
                   entry::in(&config::Table::WALL_MENU_ROI));
inline constexpr Template close_x =
    entry::element("close_x.png", Screen::advert, {{0.7494, 0.2073}, 44, 44}, "X de fechar do anúncio");
inline constexpr Template rate_never =
    entry::element("rate_never.png", Screen::rating, {{0.41, 0.63}, 150, 54}, "botão Nunca da avaliação");
inline constexpr Template dialog_x =
    entry::element("dialog_x.png", Screen::dialog, {{0.90, 0.10}, 48, 48}, "X de fechar do diálogo",
                   entry::in(entry::TOPRIGHT_X_CORNER));
inline constexpr Template reload_game =
    entry::element("reload_game.png", Screen::disconnected, {{0.5, 0.62}, 220, 60}, "botão Recarregar jogo");
inline constexpr Template confirm_exit =
    entry::element("confirm_exit.png", Screen::exit_dialog, {{0.5, 0.37}, 260, 50}, "título Confirmar saída");
inline constexpr Template gold_pass =
    entry::element("gold_pass.png", Screen::gold_pass, {{0.48, 0.64}, 280, 60}, "marca do Passe de Ouro",
                   entry::in(&config::Table::GOLD_PASS_ROI));
inline constexpr Template shop_offers =
    entry::element("shop_offers.png", Screen::shop_offers, {{0.5, 0.18}, 200, 56}, "marca das ofertas da loja",
                   entry::in(&config::Table::SHOP_OFFERS_ROI));

// Every template. Calibration takes the first template of each screen as
// that screen's mark, so the order matters.
inline constexpr std::array TEMPLATES{
    &attack_button, &clan_button,  &find_match_button, &army_attack_button, &next_button, &end_battle,
    &surrender_button, &surrender_okay, &return_home,   &close_button,       &chat_tab,    &donate_button,
    &builder_menu,  &wall_row,     &wall_upgrade,      &select_row,         &close_x,     &rate_never,
    &dialog_x,      &reload_game,  &confirm_exit,      &gold_pass,          &shop_offers,
};

// The entry of a file name, or nullptr.
constexpr const Template* by_name(std::string_view name) {
    for (const Template* t : TEMPLATES)
        if (t->name == name) return t;
    return nullptr;
}

// Each file name once, and every screen with a template.
constexpr bool names_unique_and_screens_covered() {
    for (std::size_t i = 0; i < TEMPLATES.size(); ++i)
        for (std::size_t j = i + 1; j < TEMPLATES.size(); ++j)
            if (TEMPLATES[i]->name == TEMPLATES[j]->name) return false;
    for (int s = 0; s < SCREEN_COUNT; ++s)
        if (std::none_of(TEMPLATES.begin(), TEMPLATES.end(),
                         [s](const Template* t) { return t->screen == static_cast<Screen>(s); }))
            return false;
    return true;
}
static_assert(names_unique_and_screens_covered());

// Where the tasks search `t` now: its fixed region, its configuration key's
// current value, or nothing (the whole frame).
std::optional<config::RegionF> search_region(const Template& t);
// The score a match of `t` must reach now, or nothing (MATCH_THRESHOLD).
std::optional<double> threshold(const Template& t);

}  // namespace core::catalogue
