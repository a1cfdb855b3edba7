// The game's input read from the window messages posted to its input child,
// with the Win32 numbers and packings of `platform/desktop.h`: mouse buttons
// in client coordinates, the wheel in screen coordinates (the caller gives
// the client's screen origin), keys with their scan codes. Whatever hosts
// the game hands each message it receives to decode_input and the result to
// Game::input.
#pragma once

#include <opencv2/core.hpp>

#include "platform/desktop.h"

namespace sim {

struct Input {
    enum class Kind {
        none,     // a message the game does not read
        press,    // the left button down
        release,  // the left button up
        wheel,
        key,      // a key down
    };
    Kind kind = Kind::none;
    cv::Point at{};       // press, release, wheel: in client coordinates
    int notches = 0;      // wheel: whole notches, positive away from the user
    int virtual_key = 0;  // key
    int scan_code = 0;    // key: 0 when the message carries none
};

// `screen_origin` is the client's top-left corner in screen coordinates.
Input decode_input(platform::Uint message, platform::WParam wparam, platform::LParam lparam,
                   cv::Point screen_origin = {0, 0});

}  // namespace sim
