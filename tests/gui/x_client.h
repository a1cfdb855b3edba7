// Another X client for the hotkey tests: presses keys with the XTest
// extension, holds key grabs of its own and turns CapsLock on and off. Kept
// apart from Qt's headers, which Xlib's macros would break.
#pragma once

namespace gui_test {

enum class Key { F1, F8, F9, F10 };

class XClient {
public:
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return display_ != nullptr; }
    void press(Key key);
    void grab(Key key);
    void caps_lock(bool on);

private:
    void* display_;
};

}  // namespace gui_test
