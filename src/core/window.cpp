#include "core/window.h"

#include <algorithm>
#include <string>
#include <cctype>
#include <exception>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "config/fractions.h"
#include "core/clock.h"
#include "core/log.h"

namespace core::window {

namespace {

// Titles and the fragment are compared in lower case (ASCII letters).
std::string _lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

long long _client_area(platform::Hwnd hwnd) {
    try {
        const platform::Rect r = platform::desktop().get_client_rect(hwnd);
        return static_cast<long long>(r.width()) * r.height();
    } catch (const std::exception&) {
        return 0;  // an unreadable rectangle counts as no area
    }
}

}  // namespace

GameWindow::GameWindow(std::string title_substring_) : title_substring(std::move(title_substring_)) { find(); }

bool GameWindow::find() {
    const std::string needle = _lower(title_substring);
    std::vector<platform::Hwnd> title_begins;
    std::vector<platform::Hwnd> title_contains;
    auto& desktop = platform::desktop();
    try {
        desktop.enum_windows([&](platform::Hwnd candidate) {
            if (!desktop.is_window_visible(candidate)) return true;
            const std::string title = _lower(desktop.get_window_text(candidate));
            if (title.starts_with(needle)) {
                title_begins.push_back(candidate);
            } else if (title.find(needle) != std::string::npos) {
                title_contains.push_back(candidate);
            }
            return true;  // every window is visited
        });
    } catch (const std::exception&) {
        // Discovery never fails towards its callers (construction, grab):
        // a visit that broke off keeps what it met until then.
    }

    // A title that begins with the fragment beats any that only contains it.
    const auto& pool = title_begins.empty() ? title_contains : title_begins;
    if (pool.empty()) {
        hwnd = input_hwnd = capture_hwnd = 0;
        return false;
    }
    platform::Hwnd best = pool.front();
    long long best_area = _client_area(best);
    for (auto it = pool.begin() + 1; it != pool.end(); ++it) {
        const long long area = _client_area(*it);
        if (area > best_area) {  // strictly larger: the first met wins a tie
            best = *it;
            best_area = area;
        }
    }
    hwnd = best;
    _resolve_children();
    return true;
}

void GameWindow::_resolve_children() {
    platform::Hwnd input = 0;
    platform::Hwnd capture = 0;
    if (hwnd != 0) {
        auto& desktop = platform::desktop();
        try {
            desktop.enum_child_windows(hwnd, [&](platform::Hwnd child) {
                const std::string cls = desktop.get_class_name(child);
                if (input == 0 && cls == INPUT_CHILD_CLASS) input = child;
                if (capture == 0 && cls == CAPTURE_CHILD_CLASS) capture = child;
                return true;
            });
        } catch (const std::exception&) {
            // A visit that broke off keeps what it found until then.
        }
    }
    input_hwnd = input ? input : hwnd;
    capture_hwnd = capture ? capture : hwnd;
}

bool GameWindow::is_valid() const { return hwnd != 0 && platform::desktop().is_window(hwnd); }

platform::Rect GameWindow::rect() const {
    auto& desktop = platform::desktop();
    const platform::Hwnd target = _capture_target();
    const platform::Rect client = desktop.get_client_rect(target);
    const platform::Point top_left = desktop.client_to_screen(target, {client.left, client.top});
    const platform::Point bottom_right = desktop.client_to_screen(target, {client.right, client.bottom});
    return {top_left.x, top_left.y, bottom_right.x, bottom_right.y};
}

cv::Size GameWindow::size() const {
    try {
        const platform::Rect client = platform::desktop().get_client_rect(_capture_target());
        return {client.width(), client.height()};
    } catch (const std::exception&) {
        return {0, 0};
    }
}

cv::Point GameWindow::px(double fx, double fy) const {
    const cv::Size s = size();
    return {config::to_pixel(fx, s.width), config::to_pixel(fy, s.height)};
}

cv::Mat GameWindow::_printwindow(platform::Hwnd target) const {
    auto& desktop = platform::desktop();
    try {
        const platform::Rect client = desktop.get_client_rect(target);
        const int width = client.width();
        const int height = client.height();
        if (width <= 0 || height <= 0) return {};
        // The full-content flag alone: hardware-composed content (the game's
        // surface) renders only with it; the bitmap is the client's size and
        // the render starts at the window's top-left corner.
        platform::PixelRows rows = desktop.print_window(target, width, height, PW_RENDERFULLCONTENT);
        // The last frame's pixels take this one when nothing holds them any
        // more; a frame still held is never written.
        cv::Mat frame;
        if (last_frame_.u && last_frame_.u->refcount == 1) frame = last_frame_;
        frame_from_pixels(rows, frame);
        if (keeps_last_frame_) last_frame_ = frame;
        desktop.recycle(std::move(rows));  // the frame is a copy; the next capture reuses the rows
        return frame;
    } catch (const std::exception&) {
        return {};
    }
}

void frame_from_pixels(const platform::PixelRows& bits, cv::Mat& frame) {
    // Only 32-bit bitmaps are read.
    if (bits.empty() || bits.bytes_per_pixel != 4 || bits.width <= 0 || bits.height <= 0 ||
        bits.stride < bits.width * 4 ||
        bits.bytes.size() < static_cast<std::size_t>(bits.stride) * static_cast<std::size_t>(bits.height)) {
        frame.release();
        return;
    }
    const cv::Mat bitmap(bits.height, bits.width, CV_8UC4, const_cast<std::uint8_t*>(bits.bytes.data()),
                         static_cast<std::size_t>(bits.stride));
    cv::cvtColor(bitmap, frame, cv::COLOR_BGRA2BGR);
}

cv::Mat frame_from_pixels(const platform::PixelRows& bits) {
    cv::Mat frame;
    frame_from_pixels(bits, frame);
    return frame;
}

bool _has_content(const cv::Mat& frame) {
    if (frame.empty()) return false;
    for (int row = 0; row < frame.rows; ++row) {
        const uchar* begin = frame.ptr<uchar>(row);
        const uchar* end = begin + frame.cols * frame.elemSize();
        if (std::any_of(begin, end, [](uchar byte) { return byte != 0; })) return true;
    }
    return false;
}

cv::Mat GameWindow::grab() {
    if (!is_valid() && !find()) return {};

    cv::Size s = size();
    if (s.width < MIN_CAPTURE_SIDE || s.height < MIN_CAPTURE_SIDE) {
        // Minimised, or a child handle that went stale and reads as 0 x 0.
        focus();
        core::clock::sleep(0.4);
        _resolve_children();
        s = size();
    }
    if (s.width <= 0 || s.height <= 0) return {};

    cv::Mat first = _printwindow(_capture_target());
    _note_capture(first, s);
    if (_has_content(first)) return first;

    core::clock::sleep(0.12);
    cv::Mat second = _printwindow(_capture_target());
    if (_has_content(second)) return second;

    try {
        // Showing the window without activating it wakes a renderer that went
        // idle; the children are looked up again in case one was replaced.
        platform::desktop().show_window(hwnd, platform::SW_SHOWNOACTIVATE);
        core::clock::sleep(0.5);
        _resolve_children();
        cv::Mat third = _printwindow(_capture_target());
        if (_has_content(third)) return third;
    } catch (const std::exception&) {
        // The last resort below stands.
    }
    return first;
}

void GameWindow::_note_capture(const cv::Mat& frame, cv::Size size) {
    if (!frame.empty()) {
        unreported_size_ = {};
        return;
    }
    // Every step captures, so once for a size is enough; a new size (the
    // player resized the window) is told again.
    if (size == unreported_size_) return;
    unreported_size_ = size;
    core::stats::log("[CAPTURA] Não consegui capturar a janela do jogo em " + std::to_string(size.width) + "x" +
                     std::to_string(size.height) +
                     ". Deixe a janela do jogo menor (por exemplo " + std::to_string(config::CALIBRATION.width) + "x" +
                     std::to_string(config::CALIBRATION.height) +
                     ", o tamanho dos modelos) e visível; o robô tenta de novo a cada passo.");
}

void GameWindow::focus() const {
    if (!is_valid()) return;
    auto& desktop = platform::desktop();
    try {
        desktop.show_window(hwnd, platform::SW_RESTORE);
    } catch (const std::exception&) {
    }

    // Windows lets a thread take the foreground only while its input is
    // attached to the thread that owns it; every attachment made here is
    // undone, in the order made, whatever fails on the way.
    std::vector<std::pair<platform::Dword, platform::Dword>> attached;
    try {
        const platform::Hwnd foreground = desktop.get_foreground_window();
        const platform::Dword own_thread = desktop.get_current_thread_id();
        const platform::Dword foreground_thread = desktop.get_window_thread_process_id(foreground).thread_id;
        const platform::Dword game_thread = desktop.get_window_thread_process_id(hwnd).thread_id;
        desktop.attach_thread_input(own_thread, game_thread, true);
        attached.emplace_back(own_thread, game_thread);
        desktop.attach_thread_input(foreground_thread, game_thread, true);
        attached.emplace_back(foreground_thread, game_thread);
        desktop.bring_window_to_top(hwnd);
        desktop.set_foreground_window(hwnd);
    } catch (const std::exception&) {
    }
    for (const auto& [from, to] : attached) {
        try {
            desktop.attach_thread_input(from, to, false);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace core::window
