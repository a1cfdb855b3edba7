#include "tasks/donate.h"

#include <string>
#include <utility>

#include "core/catalogue.h"
#include "core/clock.h"
#include "core/input.h"
#include "core/screen.h"
#include "core/stats.h"
#include "core/vision.h"

namespace tasks::donate {
namespace {

namespace clock = core::clock;
namespace input = core::input;
namespace vision = core::vision;
namespace catalogue = core::catalogue;

// The Reload Game message over the panel: it takes every click and serves
// nothing; the runner's reconnection answers it on its next pass.
bool disconnected(const cv::Mat& frame) { return vision::seen(frame, catalogue::reload_game); }

// The exit dialog, the disconnection's message or a pop-up over the screen.
bool covered(const cv::Mat& frame) {
    if (disconnected(frame) || vision::seen(frame, catalogue::confirm_exit)) return true;
    for (const std::string_view name : core::screen::POPUP_BUTTONS)
        if (vision::seen(frame, std::string(name))) return true;
    return false;
}

// Closes the panel on leaving the scope, a failure included: a clan panel
// left open would take the next task's clicks. Not under the Reload Game
// message, where the click would land on the message.
class ClosePanel {
public:
    explicit ClosePanel(GameWindow& win) : win_(win) {}
    ~ClosePanel() {
        try {
            const cv::Mat frame = win_.grab();
            if (disconnected(frame)) return;
            if (const vision::Match x = vision::find(frame, catalogue::close_button)) input::click_match(win_, x);
        } catch (...) {
            // The failure that brought us here (or this one) is not hidden by
            // a second one: the runner logs the first.
        }
    }
    ClosePanel(const ClosePanel&) = delete;
    ClosePanel& operator=(const ClosePanel&) = delete;

private:
    GameWindow& win_;
};

// Opens the clan panel from the village in `frame` (a new capture when
// empty), if it is there to be opened.
bool open_panel(GameWindow& win, cv::Mat frame) {
    const cv::Mat shot = core::screen::frame_or_grab(win, frame);
    if (shot.empty()) return false;
    if (!core::screen::at_home(win, shot)) return false;
    // The exit dialog, the disconnection's message and the pop-ups come up
    // by themselves over the village and leave its buttons in sight: the
    // clan button is never clicked through them. The head of the next pass
    // answers them.
    if (covered(shot)) return false;
    const vision::Match clan = vision::find(shot, catalogue::clan_button);
    if (!clan) return false;
    // The looks above take a while; a message that came up meanwhile would
    // take the click. The next pass looks again.
    if (!core::screen::still_shows(win, shot)) return false;
    input::click_match(win, clan);
    return true;
}

}  // namespace

bool run(GameWindow& win, cv::Mat frame) {
    if (!open_panel(win, std::move(frame))) return false;
    clock::sleep(1.2);

    int count = 0;
    try {
        ClosePanel closing(win);
        if (const vision::Match chat = vision::find(win.grab(), catalogue::chat_tab)) {
            input::click_match(win, chat);
            clock::sleep(1.0);
        }
        for (int i = 0; i < MAX_DONATIONS; ++i) {
            const cv::Mat frame = win.grab();
            if (disconnected(frame)) break;
            const vision::Match donate = vision::find(frame, catalogue::donate_button);
            if (!donate) break;
            if (!core::screen::still_shows(win, frame)) continue;  // looked at again, within the bound
            input::click_match(win, donate);
            ++count;
            clock::sleep(0.6);
        }
    } catch (...) {
        // A fault that ends the run midway (the game's window gone under a
        // click) leaves the troops given so far given in the game.
        if (count > 0) core::stats::record_donation(count);
        throw;
    }
    if (count > 0) core::stats::record_donation(count);
    return count > 0;
}

}  // namespace tasks::donate
