// Calibration: template sets cut from the player's own game at the player's
// own window size.
//
// The shipped templates are cut at the calibration size and scaled for every
// other width, which costs score (a scaled template never equals the game's
// own drawing at that size). Calibration finds each template on a frame of
// the game at the player's size, cuts it again there at its native size and
// writes it into that size's set, `{W}x{H}/` under USER_TEMPLATES_DIR, with
// the very file names of the shipped set and the digit masks in `digits/`.
// The vision module uses a set from the bot's next start.
//
// A template is looked for only where its screen shows it (its expected
// region), at a lowered threshold, and must pass a second test (its colours,
// or its white text) before it is cut, so that a look-alike elsewhere is
// never written. A cut with too little contrast is refused: it cannot be
// told from flat ground reliably.
//
// Calibration runs only while the bot is stopped. Nothing here touches the
// game: the front ends capture the frames and hand them in. Texts in `why`
// are shown to the player (Brazilian Portuguese).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/catalogue.h"

namespace calibrate {

// The screens a template shows on, in the order the player is asked for them.
using core::catalogue::Screen;
using core::catalogue::SCREEN_COUNT;

struct ScreenInfo {
    Screen screen;
    std::string_view key;    // a short word for command lines: "village", "army" …
    std::string_view label;  // as the player reads it: "vila", "menu de ataque" …
};
// Every screen, in the order of `Screen`.
const std::vector<ScreenInfo>& screens();
const ScreenInfo& info(Screen screen);

// The inventory is the catalogue's: every template with its screen, its
// expected region and its second test, used by the cutting, the status and
// every front end.
using core::catalogue::SecondTest;
using TemplateInfo = core::catalogue::Template;
const std::vector<TemplateInfo>& templates();
// The entry of a file name, or nullptr.
const TemplateInfo* template_info(std::string_view name);

// The score a candidate must reach on the player's frame: the shipped
// template, scaled, does not equal the game's drawing at another size.
inline constexpr double CUT_THRESHOLD = 0.6;
// The same for a template of white text, matched as the shape of its text.
// Not lower than for colours: another label of the same list scores about
// 0.5 against the shape of "Wall", and a wrong row cut is worse than none
// (the shipped one, scaled, still serves).
inline constexpr double TEXT_CUT_THRESHOLD = 0.6;

// A cut below this standard deviation of its grey levels is refused. The
// shipped templates all lie above 50; a flat patch of the game (sky, grass,
// a panel) with its capture noise lies below 10. At 12 a button whose label
// was left out of the box is still refused, while the smallest shipped cross
// (about 35) passes with room to spare; and the normalised score of a
// near-flat window is ruled by its noise, not by its drawing.
inline constexpr double MIN_CONTRAST = 12.0;

// The folder of the set for a client size: USER_TEMPLATES_DIR/{W}x{H}.
std::filesystem::path set_dir(cv::Size client);

// What became of one template or of the digits.
struct Cut {
    std::string name;   // file name ("attack_button.png", or "digits" for the masks)
    cv::Rect box;       // where it was cut, frame pixels (empty when not found)
    double score = 0;   // the shipped template's best score there (manual cuts: 0)
    bool saved = false;
    std::string why;    // when not saved, why (for the player)
};

// The standard deviation of a cut's grey levels, and the contrast test:
// true, or false with the reason in `why`.
double contrast(const cv::Mat& image);
bool enough_contrast(const cv::Mat& image, std::string& why);

// Every template whose screen `frame` shows: found in its expected region at
// CUT_THRESHOLD, passing its second test and the contrast test, cut at the
// frame's native size and written into `dir`. A template of another screen,
// or one that is not there, is left out of the answer.
std::vector<Cut> cut_templates(const cv::Mat& frame, const std::filesystem::path& dir);

// The same from several frames of one screen at one size (the game moving
// between them, as the pulsing Attack! button does): each template found in
// every frame is the mean of its cuts, so that no single phase of an
// animation is what it remembers.
std::vector<Cut> cut_templates(const std::vector<cv::Mat>& frames, const std::filesystem::path& dir);

// The same for the templates of `screen` alone, when the caller knows which
// screen its frames show (the unattended calibration put it up): what other
// screens' templates the frames may show is neither cut nor answered.
std::vector<Cut> cut_templates(const std::vector<cv::Mat>& frames, const std::filesystem::path& dir,
                               Screen screen);

// The manual cut: `box` of `frame` written as template `name` (a name of the
// inventory) after the contrast test. A box outside the frame is clipped; an
// empty one is refused.
Cut save_box(const cv::Mat& frame, const std::string& name, const cv::Rect& box,
             const std::filesystem::path& dir);

// The digit masks from a number whose value is known: the bright shapes of
// `region` of `frame` (as the reader cuts them), one per digit of `value`
// left to right, written as `digits/{d}.png`. Fails (false, with `why`) when
// the shapes do not match the digits of the value in number. Digits a value
// lacks keep their files; a later number may give them.
bool cut_digits(const cv::Mat& frame, config::RegionF region, long long value,
                const std::filesystem::path& dir, std::string& why);

// What a set holds.
struct SetStatus {
    std::vector<std::string> present;        // template file names present
    std::vector<std::string> missing;        // template file names still missing
    std::vector<int> digits;                 // digit masks present
    std::vector<Screen> screens_needed;      // screens whose templates are not all there
    // For every screen, the templates it gives (present or not).
    std::vector<std::pair<Screen, std::vector<std::string>>> by_screen;
    bool complete() const { return missing.empty() && digits.size() == 10; }
};
SetStatus status(const std::filesystem::path& dir);

// The status as the player reads it (Portuguese lines).
std::string status_text(const SetStatus& status);

// The module's own steps, open to tests.
// The cutting of `cut_templates`, for every screen or `only` one.
std::vector<Cut> _cut(const std::vector<cv::Mat>& frames, const std::filesystem::path& dir,
                      std::optional<Screen> only);
// The pixel mean of cuts of equal size (CV_8UC3).
cv::Mat _mean_of(const std::vector<cv::Mat>& cuts);
// The part of `mean` (a box in its pixels) that agrees best, in the worst of
// `cuts`, with the cut it is the mean of: the whole when every cut agrees
// with it; otherwise the box, at least two fifths wide and three tenths
// high, with contrast to spare, whose worst score is the highest.
cv::Rect _steady_box(const std::vector<cv::Mat>& cuts, const cv::Mat& mean);

}  // namespace calibrate
