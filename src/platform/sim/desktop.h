// The scripted desktop of the tests: the in-memory desktop that hosts the
// simulated game (platform/sim/host_desktop.h), plus what a test scripts
// (titles, visibility, positions, static and per-attempt frames, failing
// captures, the display depth, the foreground, files, held and pressed
// hotkeys, failures of any primitive) and reads (process and thread ids, the
// cursor, input attachments and the trace of every call).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/sim/host_desktop.h"

namespace platform::sim {

class SimDesktop final : public HostDesktop {
public:
    // --- building the desktop ------------------------------------------------

    void set_title(Hwnd hwnd, const std::string& title);
    void set_visible(Hwnd hwnd, bool visible);
    void set_origin(Hwnd hwnd, cv::Point origin);
    Dword process_id(Hwnd hwnd) const;
    Dword thread_id(Hwnd hwnd) const;

    // --- what a window shows ---------------------------------------------------

    // Always this image.
    void set_frame(Hwnd hwnd, const cv::Mat& frame);
    // One image per capture attempt, the last one repeated; an empty image in
    // the list is a black capture.
    void set_frames(Hwnd hwnd, std::vector<cv::Mat> frames);
    // Every render fails: black captures (the default of a window without a
    // source).
    void set_black(Hwnd hwnd);
    // Every capture attempt fails outright (no device context): no frame.
    void set_capture_fails(Hwnd hwnd, bool fails);
    // The display depth in bits a pixel of every capture (default 32).
    void set_bitmap_depth(int bits);

    // --- input and the foreground ---------------------------------------------

    void set_foreground(Hwnd hwnd);
    Hwnd foreground() const;
    platform::Point cursor() const;
    // Input attachments currently in force, as (from, to) thread pairs.
    std::multiset<std::pair<Dword, Dword>> attachments() const;
    // The thread id get_current_thread_id answers for every caller.
    Dword program_thread_id() const { return program_thread_; }

    // --- files ---------------------------------------------------------------

    void add_file(const std::string& path);

    // --- global hotkeys --------------------------------------------------------

    // The user presses a key: a hotkey registered for it posts WM_HOTKEY
    // (wParam its id, lParam the modifiers and the key in the high word) to
    // the registering thread's queue. False when no hotkey holds the key.
    bool press_hot_key(platform::Uint virtual_key);
    // Another program holds the key: registering it is refused.
    void hold_hot_key(platform::Uint virtual_key);
    // Every message wait, present and future, ends (get_message answers false).
    void quit_message_loops();

    // --- faults --------------------------------------------------------------

    // After `after` more calls that succeed, the next `times` calls of `op`
    // fail (a negative count: every call from then on). Replaces an earlier
    // script for the same operation.
    void fail(Op op, int times = -1, int after = 0);

    // --- the record ------------------------------------------------------------

    // The recorded calls, one short line each in the same order, so a test
    // compares a whole sequence at once (the times stay in calls()):
    //   "post CROSVM_1 WM_LBUTTONDOWN 0x1 (120,45)"  "key ESC down"
    //   "attach program>'Clash of Clans'"            "show 'Clash of Clans' SW_RESTORE"
    // A top-level window reads as its title in quotes, a child as its class
    // name, a thread as "program" or the top-level window it runs, each as it
    // was when the call was made (a window gone by then reads as its handle).
    std::vector<std::string> trace() const;

private:
    void recorded(const Call& call) override;
    void cleared() override;
    // The call as one line of trace(), with the windows as they are now.
    std::string _describe(const Call& call) const;
    std::string _window_name(Hwnd hwnd) const;
    std::string _thread_name(Dword thread) const;

    std::vector<std::string> trace_;  // the record, described as it was made
};

}  // namespace platform::sim
