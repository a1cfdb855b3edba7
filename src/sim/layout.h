// Where everything sits on the simulated game's screens. The game's rules
// hit-test clicks against these positions and the renderer draws from them,
// so both always agree; the fixed points and regions that the program itself
// clicks or searches are taken from the configuration's defaults, and the
// elements its templates show from the template catalogue, so the buttons lie
// exactly where the program expects the real game to have them.
//
// An element is a centre in fractions of the client area and a size in
// pixels at the calibration width (1299). At another size the centre scales
// with the width and height and the size with width / 1299, as the game's
// interface does: templates cut at 1299 x 731 then match other sizes only
// approximately, through the matcher's fan of scales.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/catalogue.h"

namespace sim::layout {

using config::PointF;
using config::RegionF;

// The calibration size (config::CALIBRATION) in the drawing's terms, and its
// width as a real number for scaling.
inline const cv::Size CALIBRATION{config::CALIBRATION.width, config::CALIBRATION.height};
inline constexpr double CALIBRATION_WIDTH = config::CALIBRATION.width;

// A centre in fractions of the client area and a size in pixels at the
// calibration width: the catalogue's place of an element.
using Element = core::catalogue::Place;

// The element's rectangle in pixels of a client area of `size`.
cv::Rect rect(const Element& e, cv::Size size);
// Whether pixel (x, y) of a client area of `size` lies on the element.
bool hit(const Element& e, cv::Size size, int x, int y);
// A region given in fractions, as pixels (integer parts, as the program
// converts its regions), and whether a pixel lies inside it.
cv::Rect rect(const RegionF& r, cv::Size size);
bool hit(const RegionF& r, cv::Size size, int x, int y);

// The bar slot centres of the battle's troop bar (fractions of the width):
// from DEPLOY_BAR_X0 by DEPLOY_BAR_STEP up to DEPLOY_BAR_X1.
inline constexpr int BAR_SLOTS = 18;

struct Village {
    Element attack_button;   // inside HOME_ATTACK_ROI, pulses
    Element clan_button;     // left edge
    Element builder_icon;    // at WALL_BUILDER_ICON_F
    Element gold_pass_icon;  // top left of the builder icon
    Element shop_icon;       // bottom right
    Element gold_bar, elixir_bar, dark_bar, gem_bar;  // resource display, top right
    std::vector<Element> buildings;  // a click opens the building's menu
    PointF empty_grass;              // WALL_CLOSE_GRASS_F: nothing there
};

struct ExitDialog {
    Element panel;
    Element title;   // "Confirm Exit"
    Element cancel;  // at QUIT_CANCEL_F
    Element okay;    // green, mirrored right of Cancel
};

struct AttackMenu {
    Element panel;
    Element find_match;
};

struct ArmyScreen {
    Element panel;
    Element attack;  // green Attack!
};

struct Battle {
    Element end_battle;  // End Battle before the first unit lands, Surrender after; at SURRENDER_BTN_F
    Element next;        // scouting only; at NEXT_BUTTON_F
    std::array<RegionF, 3> loot;         // LOOT_REGION_GOLD/ELIXIR/DARK: the loot on offer
    std::array<Element, 3> loot_icons;   // left of the loot regions
    Element timer;                       // top centre
    Element destruction;                 // top right: percentage and stars
    RegionF bar;                         // the troop bar along the bottom
    std::array<double, BAR_SLOTS> slot_x;  // slot centres, fractions of the width
    double slot_y = 0;                   // DEPLOY_BAR_YF: where a slot is clicked
    double slot_y1 = 0, slot_y2 = 0;     // SLOT_ICON_Y1F..Y2F: the icon band
    double slot_half_w = 0;              // half the slot card's width, pixels at calibration
    double map_bottom = 0;  // below this fraction of the height only the bar takes taps
};

struct SurrenderConfirm {
    Element panel;
    Element okay;    // at SURRENDER_OKAY_F
    Element cancel;
};

struct Result {
    Element title;                   // stars
    std::array<RegionF, 3> loot;     // RESULT_LOOT_GOLD/ELIXIR/DARK: the loot won
    std::array<Element, 3> loot_icons;
    Element return_home;             // at RETURN_HOME_BTN_F
};

struct ClanPanel {
    Element panel;     // the left part of the screen; the village stays visible right of it
    Element chat_tab;
    Element close;     // close_button.png
    std::vector<Element> donate;  // one green Donate per visible request, top to bottom
};

struct BuilderMenu {
    Element pointer;     // inside WALL_BUILDER_MENU_ROI, below the builder icon
    Element panel;       // partly transparent, covers WALL_ROW_ROI
    RegionF list;        // WALL_ROW_ROI: the rows show and scroll here
    double row_h = 0;    // row height, pixels at calibration
    double text_x = 0;   // left edge of the row labels, fraction of the width
};

// The menu of a selected building or wall, a row of round buttons along the
// bottom. A wall shows Info, Select Row (not for a lone wall) and the two
// Upgrade buttons, gold left and elixir right; any other building shows Info
// and one Upgrade. A cost sits in the top part of each Upgrade button, inside
// the box (cy-52..cy-14, cx-46..cx+46 frame pixels) that the wall task reads
// for red, at every size from 1024 x 576 to 1920 x 1080.
struct ObjectMenu {
    Element name;             // the building's name above the buttons
    Element info;             // walls
    Element select_row;       // walls, inside WALL_MENU_ROI
    Element upgrade_gold;     // walls, inside WALL_BUTTON_ROI
    Element upgrade_elixir;   // walls, inside WALL_BUTTON_ROI
    Element building_info;    // other buildings
    Element building_upgrade; // other buildings
    double cost_y = 0;        // centre of the cost text, fraction of the height
    double cost_h = 0;        // cost text height, pixels at calibration
};

struct UpgradeDialog {
    Element panel;
    Element close;        // dialog_x.png, top right (inside the wall task's corner region)
    Element confirm;      // at WALL_CONFIRM_F, green; grey when the wall is at its highest level
    RegionF confirm_region;  // WALL_CONFIRM_REGION_F
    RegionF th_note;      // red Town Hall note over the wall task's note region
    Element cost;         // cost beside the Confirm
};

// Full-screen purchase screens. Each close cross sits under one of
// GOLD_PASS_CLOSE_F; its purchase button lies clear of every point the
// program clicks blindly.
struct Purchase {
    Element gold_pass_mark;   // inside GOLD_PASS_ROI
    Element gold_pass_buy;
    Element gold_pass_close;  // GOLD_PASS_CLOSE_F[0]
    Element shop_mark;        // inside SHOP_OFFERS_ROI; the gem offer shows it too
    std::array<Element, 3> shop_buy;
    Element shop_close;       // GOLD_PASS_CLOSE_F[1]
    Element gem_buy;
    Element gem_close;        // GOLD_PASS_CLOSE_F[2]
};

struct Popups {
    Element advert_panel;
    Element advert_close;   // close_x.png
    Element rating_panel;
    Element rating_never;   // rate_never.png
    Element rating_rate;    // "Rate": closes it as well
    Element dialog_panel;
    Element dialog_close;   // dialog_x.png, top right
    Element disconnect_panel;
    Element reload;         // reload_game.png
};

struct Loading {
    Element logo;
    Element progress;
};

struct Layout {
    Village village;
    ExitDialog exit;
    AttackMenu attack_menu;
    ArmyScreen army;
    Battle battle;
    SurrenderConfirm surrender;
    Result result;
    ClanPanel clan;
    BuilderMenu builder;
    ObjectMenu menu;
    UpgradeDialog upgrade;
    Purchase purchase;
    Popups popups;
    Loading loading;
};

// The one layout, built from the configuration's defaults on first use.
const Layout& get();

}  // namespace sim::layout
