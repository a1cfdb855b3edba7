// The game's window tree inside Google Play Games: an outer top-level window
// whose title names the game, a descendant of class CROSVM_1 that takes the
// input, and a descendant of class subWin whose image is the game alone.
// GameWindow finds the tree by a title fragment, reports the game's size,
// turns fractions into frame pixels and captures frames in the background.
//
// Frames are CV_8UC3 blue-green-red images of the capture child's client
// area, pixel (0, 0) at its top-left corner; an empty cv::Mat is no frame.
// Only the worker thread uses a GameWindow.
#pragma once

#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "core/memory.h"
#include "platform/desktop.h"

namespace core::window {

inline constexpr platform::Uint PW_RENDERFULLCONTENT = platform::PW_RENDERFULLCONTENT;
inline constexpr std::string_view INPUT_CHILD_CLASS = "CROSVM_1";
inline constexpr std::string_view CAPTURE_CHILD_CLASS = "subWin";

// Below this width or height the capture child looks minimised or stale.
inline constexpr int MIN_CAPTURE_SIDE = 200;

class GameWindow {
public:
    // Stores the fragment and runs discovery at once; never fails: when the
    // game is not open the handles stay empty and is_valid() is false.
    explicit GameWindow(std::string title_substring);

    std::string title_substring;
    platform::Hwnd hwnd = 0;          // the outer top-level window
    platform::Hwnd input_hwnd = 0;    // first CROSVM_1 descendant, else hwnd
    platform::Hwnd capture_hwnd = 0;  // first subWin descendant, else hwnd

    // Discovery: among visible top-level windows whose title (without regard
    // to case) begins with the fragment, or failing any, merely contains it,
    // the one with the largest client area, the first met on a tie. False,
    // with every handle emptied, when there is none.
    bool find();
    // Finds the two children again under the current outer window.
    void _resolve_children();

    // Whether the outer window still exists; the children are not looked at.
    bool is_valid() const;

    // The capture child's client area in screen coordinates (the outer
    // window's when there is no capture handle). Platform failures reach the
    // caller.
    platform::Rect rect() const;
    // The capture child's client size, read afresh; (0, 0) when unreadable.
    cv::Size size() const;
    // A fractional point as a frame pixel, truncated toward zero.
    cv::Point px(double fx, double fy) const;

    // One capture attempt of one window; no frame when it fails.
    cv::Mat _printwindow(platform::Hwnd target) const;
    // A capture with its fall-backs: discovery again when the outer window is
    // gone, a restore when the game looks minimised, and two more attempts
    // when a frame comes back black. The last resort is the first attempt's
    // result as it was (no frame, or the black frame). When no frame can be
    // made at all at a size the window reports (the system cannot draw a
    // bitmap that large, or refuses the capture), the log tells the player
    // once for that size, with what to do.
    cv::Mat grab();
    // Whether the last frame's pixels are kept for the next capture (the
    // allocator's way decides; tests set it).
    void _keep_last_frame(bool keep) {
        keeps_last_frame_ = keep;
        if (!keep) last_frame_.release();
    }
    // Restores the window and brings it to the front; every input attachment
    // made on the way is undone before it returns.
    void focus() const;

private:
    platform::Hwnd _capture_target() const { return capture_hwnd ? capture_hwnd : hwnd; }
    void _note_capture(const cv::Mat& frame, cv::Size size);

    cv::Size unreported_size_;  // the size whose failed capture was last told; none after a frame
    // The last frame made, where the allocator hands every large block back
    // to the system (the Windows heap): its pixels take the next capture
    // once the program has let it go. A 3840 x 2160 frame is 25 MB, fresh
    // pages at every capture otherwise: with glibc set to hand back every
    // block from 1 MB on, three headless games of a twentieth of an hour took
    // 38 to 53 s of the program's CPU without it and 28 to 35 s with it, for
    // the same memory. The Linux build hands back only blocks from 8 MB on
    // (core/memory.cpp); with 16 the kept frame saved no CPU that showed and
    // added up to 22 MB to the program's peak.
    bool keeps_last_frame_ = memory::large_blocks_go_back_to_system();
    mutable cv::Mat last_frame_;
};

// The frame a 32-bit render holds: its blue, green and red bytes. No frame
// for rows of another depth, or rows too short for their size.
cv::Mat frame_from_pixels(const platform::PixelRows& bits);
// The same into `frame`, in its own pixels when it has the size already;
// `frame` is emptied for rows that are not read.
void frame_from_pixels(const platform::PixelRows& bits, cv::Mat& frame);

// Whether a frame has at least one non-zero byte (an empty frame has none).
bool _has_content(const cv::Mat& frame);

}  // namespace core::window
