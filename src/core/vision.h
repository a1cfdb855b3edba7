// Vision: finds templates in a frame and reads white numbers with digit masks.
//
// A template is a small colour PNG cut from a frame at the calibration width;
// every search scales it by the frame's width against that width and tries a
// small fan of scales around it. Beside the calibration set, a set cut at
// another client size W x H may live in a folder "{W}x{H}" (same file names,
// digit masks in its own "digits/"), in USER_TEMPLATES_DIR (the player's,
// where calibration writes) or TEMPLATES_DIR (shipped), the first found
// winning. A frame of width W uses that set, with W as the base of the scale
// fan; what the set lacks comes from the calibration set, scaled as ever. Nothing here fails towards the caller: a
// missing frame, template or digit mask ends in "no match", an empty list or
// -1, and the caller goes on with its own fall-back.
//
// A frame more than a quarter wider than a template's base width is not
// searched at its own size by `find` where the searched area is large (a
// quarter of a calibration-size frame or more): the area is reduced to the
// base width (by area averaging, kept for the further searches of the same pixels)
// and the template searched there at its own cut scale, so a large window
// costs what the calibration size does. The match is given back in
// whole-frame pixels. Full size stays where exact pixels matter: `find_all`
// (the wall menu's buttons are told apart by the colours under them and by
// neighbours half a template apart, with a threshold set against full-size
// scores), `_score_map`, the digit reading, and a set cut at the frame's own
// size (its width is the frame's, so nothing is reduced).
//
// A whole-frame search by `find` (no region) of a frame of at least that
// quarter of a calibration-size frame looks first two levels down a
// Gaussian pyramid (where the template keeps enough pixels), then one level
// down, the template taken down alike: a template that scores far below its
// threshold there at every scale is absent, and the search ends with that
// look's best place and score. Otherwise the search runs as ever, with the
// same answer. The checks at the head of every pass look over the whole
// frame for templates that are mostly not on screen, so most of them end
// there, at a sixteenth or a quarter of the pixels.
//
// Only the worker thread searches; the caches are not locked. A search may
// score its scales on a helper thread as well, which touches no cache here.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "config/config.h"
#include "core/catalogue.h"

namespace core::vision {

// The result of a search. `x`, `y` is the centre of the matched area in
// whole-frame pixels, `w`, `h` the template's size as matched (after
// scaling). A record that was not found may still carry the best place seen.
struct Match {
    bool found = false;
    int x = 0;
    int y = 0;
    double confidence = 0.0;
    int w = 0;
    int h = 0;

    explicit operator bool() const { return found; }
    friend bool operator==(const Match&, const Match&) = default;
};

// Best match of template `name` in `frame` (empty = no frame). `threshold`
// defaults to MATCH_THRESHOLD, read at every call; `region` is in fractions
// of the frame and limits the search to that rectangle. The confidence is
// the score where it was taken: on the reduced area for a large frame, on
// the coarse level for a template the coarse look found absent.
Match find(const cv::Mat& frame, const std::string& name,
           std::optional<double> threshold = std::nullopt,
           std::optional<config::RegionF> region = std::nullopt);

// Whether `find` with the same arguments finds the template, for a caller
// that needs no place: where the coarse look cannot rule the template out,
// the place it saw best is scored first at full size, and a clear match
// there answers without scoring the whole frame; the full search then ends
// at the first scale that finds the template, however it scores there.
bool seen(const cv::Mat& frame, const std::string& name, std::optional<double> threshold = std::nullopt,
          std::optional<config::RegionF> region = std::nullopt);

// Every match at or above the threshold, best first, at the frame's own scale,
// with neighbours closer than half a template to a better one dropped.
std::vector<Match> find_all(const cv::Mat& frame, const std::string& name,
                            std::optional<double> threshold = std::nullopt,
                            std::optional<config::RegionF> region = std::nullopt);

// Template `t` of the catalogue where the tasks search it: in its search
// region, at its threshold; `find_anywhere` searches the whole frame.
Match find(const cv::Mat& frame, const catalogue::Template& t);
Match find_anywhere(const cv::Mat& frame, const catalogue::Template& t);
std::vector<Match> find_all(const cv::Mat& frame, const catalogue::Template& t);
bool seen(const cv::Mat& frame, const catalogue::Template& t);
bool seen_anywhere(const cv::Mat& frame, const catalogue::Template& t);

// The template image, or an empty Mat when it is absent. Cached by name for
// the whole run (absence too); a missing file is reported once on stdout.
cv::Mat _load_template(const std::string& name);

// The five scales tried for `frame`, in the order they are tried, for a
// template cut at `base_width` (by default the calibration width). On a
// frame that `find` searches reduced, it tries the same fan around 1 on the
// reduced area instead: the template at its own size first.
std::array<double, 5> _scales_for(const cv::Mat& frame);
std::array<double, 5> _scales_for(const cv::Mat& frame, int base_width);

// Forgets every cached template, template set, digit mask and reduced
// area, so that the
// next search reads what is on disk now (what calibration wrote). Called at
// every start of the bot, never while it runs.
void reload_templates();

// A template set cut at one client size.
struct TemplateSet {
    std::filesystem::path dir;
    cv::Size size;
};

// The set for frames of `frame` size: one whose width equals the frame's
// and, of several, the one whose height is nearest (the user's folder
// before the shipped one on a tie). Looked up once per size and run.
std::optional<TemplateSet> _set_for(cv::Size frame);

// A template as a search uses it: the image and the client width it was cut
// at, which is the base of the scale fan. Empty image when absent.
struct Template {
    cv::Mat image;
    int base_width = 0;
    bool from_set = false;  // the frame size's own set, not the calibration set
};

// Template `name` for a search in `frame`: the set's own image when the
// frame's size has a set holding it, otherwise the calibration set's. An
// absolute path is read as it is, at the calibration width.
Template _template_for(const cv::Mat& frame, const std::string& name);

// A rectangle in frame pixels; each corner is truncated to an integer.
struct PixelRegion {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
};

// The whole number written in white inside `region` of `frame`, or -1 when
// nothing could be read.
int read_digits(const cv::Mat& frame, const PixelRegion& region, double min_match = 0.62);

// The digit masks 0..9 (white on black, 0 or 255), loaded on the first call
// and never again; digits whose file is missing are left out.
const std::map<int, cv::Mat>& _load_digits();

// The digit masks for frames of `frame` size: the set's own where it has
// them, each missing one taken from the calibration set.
const std::map<int, cv::Mat>& _load_digits(cv::Size frame);

// The digits read from one cut at one brightness threshold, left to right;
// shapes that match no mask well enough are skipped.
std::string _digits_from_crop(const cv::Mat& crop, const std::map<int, cv::Mat>& digits,
                              double min_match, int threshold);

// Where `find` and `find_all` score a template against part of a frame, the
// scoring engine they share across the searches of one frame: the
// TM_CCOEFF_NORMED score of `templ` at every placement whose top-left corner
// lies in `area` of `frame` such that the template fits inside `area`.
// The result is CV_32F, (area.height - templ.rows + 1) x
// (area.width - templ.cols + 1); score (r, c) belongs to the placement with
// top-left corner (area.x + c, area.y + r). The whole frame is passed, not a
// crop, so an engine may share work across the searches of one frame.
// Preconditions: `area` lies inside the frame and is at least as large as
// `templ`, and both images have the same type. The wall row's white-text
// mask and calibration's one-off scores of a single area are not searches of
// this kind and call cv::matchTemplate themselves: its own float results are
// what their thresholds were set against.
cv::Mat _score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ);

// Forgets every cached template, set, warning and digit mask (as
// reload_templates; kept for tests).
void _clear_caches();

// Turns the coarse look of large areas on (as it always is in play) or off,
// so that tests and benchmarks can hold its answers and its cost against the
// full search's.
void _set_coarse_look(bool on);

// How many `seen` answers since start were given at the coarse look's place,
// without the full search.
std::size_t _seen_at_the_look();

// How many of those were given at the place the look two levels down saw,
// without the look one level down.
std::size_t _seen_two_levels_down();

// How many `seen` answers since start were "not there" from a coarse look
// alone.
std::size_t _ruled_out_at_the_look();

// How many `seen` answers since start were given by scoring at full size
// only the places the look one level down left open.
std::size_t _seen_at_the_looks_places();

}  // namespace core::vision
