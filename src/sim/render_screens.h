// The drawing of each screen of the simulated game, for `sim::render`.
#pragma once

#include <opencv2/core.hpp>

#include <string>

#include "sim/game_state.h"
#include "sim/render.h"
#include "sim/render_draw.h"

namespace sim::screens {

// Screens: each draws the whole client area of `img`.
void loading(cv::Mat& img, const GameState& st, const RenderOptions& o);
void village(cv::Mat& img, const GameState& st, const RenderOptions& o);
void attack_menu(cv::Mat& img, const GameState& st, const RenderOptions& o);
void army(cv::Mat& img, const GameState& st, const RenderOptions& o);
void clouds(cv::Mat& img, const GameState& st, const RenderOptions& o);
void battle(cv::Mat& img, const GameState& st, const RenderOptions& o);  // scouting and battle
void result(cv::Mat& img, const GameState& st, const RenderOptions& o);
void clan(cv::Mat& img, const GameState& st, const RenderOptions& o);
void builder_menu(cv::Mat& img, const GameState& st, const RenderOptions& o);
void object_menu(cv::Mat& img, const GameState& st, const RenderOptions& o);  // wall or building menu
void upgrade_dialog(cv::Mat& img, const GameState& st, const RenderOptions& o);
void gold_pass(cv::Mat& img, const GameState& st, const RenderOptions& o);
void shop_offers(cv::Mat& img, const GameState& st, const RenderOptions& o);
void gem_offer(cv::Mat& img, const GameState& st, const RenderOptions& o);

// An overlay drawn over whatever the screen shows.
void overlay(cv::Mat& img, const GameState& st, Overlay which, const RenderOptions& o);

// Shared pieces.
void dim_background(cv::Mat& img, double amount);
void framed_panel(cv::Mat& img, cv::Rect r, const std::string& title = "",
                  const cv::Scalar& title_fill = draw::colour::BLUE_BUTTON);
double text_height(cv::Size size, double calibration_px);
void icon(cv::Mat& img, Resource r, cv::Point centre, int size);
void gem(cv::Mat& img, cv::Point centre, int size);

// The loot on offer or won, as the program reads it: a translucent dark band
// over the region and the number in white outlined digits inside it.
void loot_row(cv::Mat& img, const config::RegionF& region, long long value, double digit_h);

// The digit height of the scouting screen's and the result screen's loot.
double scouting_digit_h(cv::Size size);
double result_digit_h(cv::Size size);

}  // namespace sim::screens
