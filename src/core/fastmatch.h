// Fast, exact template scoring: the TM_CCOEFF_NORMED map of OpenCV's
// matchTemplate over all three colour channels, computed through the
// frequency domain, with the work that depends only on the searched area of
// the frame done once and shared by every template and every scale searched
// there (the four pop-up buttons on one frame, the five scales of a search).
//
// The numerator is one cross-correlation per template: the three channel
// spectra of the area (computed once) are multiplied by those of the
// zero-mean template and summed before a single inverse transform. The
// denominators come from integral images (window sums per channel and the
// window sum of squares over all channels), with OpenCV's own rule for
// windows without variation, so a flat or black window scores 0.
//
// Searches where cv::matchTemplate itself is quicker go straight to it.
// Templates of too little contrast for float transforms (a standard
// deviation of a few grey levels) are correlated in double precision, and
// windows so flat that the rounding of the area's transforms would show in
// their scores have their correlations summed directly (or, where they are
// so many that the sums would cost more, the whole area is correlated in
// double precision); there the scores are those of exact arithmetic, which
// matchTemplate's own float pipeline misses by up to a few hundredths.
//
// The shared work is cached for a few areas, together about one whole frame
// at most. An entry keeps its own copy of the pixels it was made from and
// serves only an area whose pixels are equal to them, so a stale answer is
// impossible: a new capture that lands in a freed frame's memory, or a buffer
// rewritten in place, is a different image. Safe to call from several threads.
#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

namespace core::fastmatch {

// The TM_CCOEFF_NORMED score of `templ` at every placement whose top-left
// corner lies in `area` of `frame` such that the template fits inside `area`:
// CV_32F, (area.height - templ.rows + 1) x (area.width - templ.cols + 1);
// score (r, c) belongs to the placement with top-left corner
// (area.x + c, area.y + r). Equal to cv::matchTemplate(frame(area), templ, ...,
// TM_CCOEFF_NORMED) up to float rounding, with one deliberate difference: a
// template of one flat colour scores 0 everywhere (OpenCV scores it 1
// everywhere, a perfect match on any frame, black ones included).
// Both images CV_8UC3. An empty frame or template, an area not inside the
// frame or smaller than the template gives an empty map.
cv::Mat score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ);

// Areas of at least this many pixels are scored through the transforms, with
// the scores of exact arithmetic where float rounding would show; smaller
// ones go to cv::matchTemplate, which can miss by a few hundredths on
// near-flat windows.
inline constexpr int EXACT_FROM_PIXELS = 2000;

// The same map from the float transforms alone, for a quick look that only
// decides whether an exact search is worth making: no double precision for
// low-contrast templates and no direct sums for near-flat windows, so a
// score may be off by several hundredths there (where the template is in
// sight its window has contrast, and its score is close). Same contract
// otherwise; an area shares its cached work with score_map.
cv::Mat rough_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ);

// The spectra of a template at one transform size are kept for the searches
// of a region that come back with every capture (the battle's checks look
// at the same two places many times a minute): their three forward
// transforms are then made once, leaving one inverse transform a scale.
// Only the spectra of areas up to the largest size below are kept, within
// the budget. The largest takes in every region a search scores at full
// size (up to a quarter of a calibration-size frame, about 3.1 MB of
// spectra): the battle's look at 2560 x 1440 scores its region through
// transforms of 720 x 320 (2.8 MB a template and scale), and at 1920 x 1080
// of 540 x 240 (1.6 MB), which a limit of 1 MB never kept, so that every
// look made them again: a headless tenth of an hour at 1920 x 1080 took
// 58.4 s of the program's CPU with that limit and 48.4 s with these (97.3
// and 74.0 s at 2560 x 1440). The budget is what the pop-up check's
// regions take for a new frame: with 8 MB a headless game peaked at about
// 15 MB less of the program's memory, but the check on a new frame took
// 23.7 ms instead of 14.8 (the village check 18.4 instead of 11.7, up to
// 12 MB), its spectra made again each time.
inline constexpr std::size_t TEMPLATE_SPECTRA_BUDGET_BYTES = 16u << 20;
inline constexpr std::size_t TEMPLATE_SPECTRA_LARGEST_BYTES = 4u << 20;

// --- The module's own parts, declared for tests and benchmarks ---

// True when cv::matchTemplate on the area itself is the quicker route.
bool _use_direct(cv::Size area, cv::Size templ);

// The size of the transforms of an area: at least the area, of lengths
// cv::dft takes, the quickest by a model of its timings.
cv::Size _transform_size(cv::Size area);

// True when the template varies too little for the frequency route.
bool _low_contrast(const cv::Mat& templ);

// The routes, whatever the sizes and template (same contract as score_map).
cv::Mat _frequency_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ);
cv::Mat _precise_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ);
cv::Mat _direct_score_map(const cv::Mat& frame, const cv::Rect& area, const cv::Mat& templ);

// Drops the cached per-frame work, the kept template spectra and the reusable
// scratch buffers.
void _clear_cache();

// Bytes held by the per-frame cache, the kept template spectra and the
// scratch buffers right now.
std::size_t _cache_bytes();

// How many times the per-frame work was computed since start (cache misses).
std::size_t _builds();

// How many times a template's spectra were made since start (none when kept
// ones served).
std::size_t _template_spectra_made();

// How many searches since start were correlated in double precision.
std::size_t _double_precision_searches();

}  // namespace core::fastmatch
