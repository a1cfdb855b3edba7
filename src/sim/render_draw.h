// Drawing primitives of the simulated game's screens: flat shaded shapes,
// rounded buttons with outlined labels, close crosses, outlined loot numbers
// and frame noise. Every size is given at the calibration width (1299 px) and
// scaled by the frame's width, so a screen drawn at any size keeps its look.
#pragma once

#include <opencv2/core.hpp>

#include <string>

#include "config/config.h"

namespace sim::draw {

// Colours (blue, green, red).
namespace colour {
inline const cv::Scalar WHITE{255, 255, 255};
inline const cv::Scalar BLACK{0, 0, 0};
inline const cv::Scalar OUTLINE{30, 28, 26};
inline const cv::Scalar SHADOW{40, 40, 40};
inline const cv::Scalar GREEN_BUTTON{60, 190, 90};
inline const cv::Scalar YELLOW_BUTTON{40, 190, 240};
inline const cv::Scalar ORANGE_BUTTON{40, 130, 235};
inline const cv::Scalar RED_BUTTON{50, 60, 210};
inline const cv::Scalar BLUE_BUTTON{210, 140, 50};
inline const cv::Scalar GREY_BUTTON{150, 150, 150};
inline const cv::Scalar PANEL{225, 232, 238};
inline const cv::Scalar PANEL_DARK{120, 110, 100};
inline const cv::Scalar COST_RED{40, 40, 235};
}  // namespace colour

// The scale of a frame: its width over the calibration width.
double scale_of(cv::Size size);

// A configured fractional point or region as pixels of a frame of `size`
// (integer parts, as the program converts them).
cv::Point px(cv::Size size, const config::PointF& p);
cv::Point px(cv::Size size, double fx, double fy);
cv::Rect px(cv::Size size, const config::RegionF& r);

// Lengths in calibration pixels scaled to the frame; at least `min`.
int len(cv::Size size, double calibration_px, int min = 1);

// Text drawn with a dark outline, its box centred on `centre`; `height` is
// the cap height in frame pixels.
// `weight` thickens the strokes (1 = the game's usual lettering).
void text_centred(cv::Mat& img, const std::string& text, cv::Point centre, double height,
                  const cv::Scalar& fill, bool outlined = true, double weight = 1.0);
// The same, the box's left edge at `left` and vertically centred on it.
void text_left(cv::Mat& img, const std::string& text, cv::Point left, double height,
               const cv::Scalar& fill, bool outlined = true);

// A filled rounded rectangle.
void rounded_rect(cv::Mat& img, cv::Rect box, int radius, const cv::Scalar& fill);

// A game button: a rounded, two-tone shaded body with a dark rim and a white
// outlined label. `glow` brightens the body alone (the pulsing Attack!).
void button(cv::Mat& img, cv::Rect box, const cv::Scalar& fill, const std::string& label,
            double glow = 0.0);

// Three kinds of close cross, each with its own look so that one is never
// taken for another: an advert's round dark badge, a dialog's red square, a
// panel's white square with a red cross.
void advert_cross(cv::Mat& img, cv::Point centre, int size);
void dialog_cross(cv::Mat& img, cv::Point centre, int size);
void panel_cross(cv::Mat& img, cv::Point centre, int size);

// The text of a loot number as the game shows it: groups of three digits
// separated by spaces ("1 234 567").
std::string grouped(long long value);

// A loot number in white with a dark outline, its left edge at `left` and
// vertically centred on it; `height` is the digit height in frame pixels.
// Returns the drawn width.
int loot_number(cv::Mat& img, long long value, cv::Point left, double height);

// The width in pixels of one digit cell and of a group gap for `height`.
int digit_advance(double height);

// Adds a little noise to every pixel: frames drawn from the same state
// differ capture to capture. Draws its offsets from `seed`.
void add_noise(cv::Mat& img, unsigned long long seed);

// Blends `fill` over `box` with opacity `alpha` (0..1).
void blend_rect(cv::Mat& img, cv::Rect box, const cv::Scalar& fill, double alpha);

}  // namespace sim::draw
