// Presses a key on the X server with the XTest extension, as a user would
// (kept apart from Qt's headers, which Xlib's macros would break).
#pragma once

namespace screenshots {

// The key named as X names it ("F9"); false when there is no X server, no
// XTest or no such key.
bool press_key(const char* name);

}  // namespace screenshots
