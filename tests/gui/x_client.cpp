/*
 * Acts as a second program on the default display, over its own connection; ok() must hold before
 * the other calls.
 */
#include "x_client.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace gui_test {

namespace {

Display* d(void* p) { return static_cast<Display*>(p); }

KeyCode code(void* p, Key key) {
    // Indexed by Key's value, so the order must match the enum: Key::F9 is 2 and picks XK_F9.
    const KeySym syms[] = {XK_F1, XK_F8, XK_F9, XK_F10};
    return XKeysymToKeycode(d(p), syms[static_cast<int>(key)]);
}

}  // namespace

XClient::XClient() : display_(XOpenDisplay(nullptr)) {}

XClient::~XClient() {
    if (display_) XCloseDisplay(d(display_));
}

void XClient::press(Key key) {
    XTestFakeKeyEvent(d(display_), code(display_, key), True, 0);
    XTestFakeKeyEvent(d(display_), code(display_, key), False, 0);
    XFlush(d(display_));
}

void XClient::grab(Key key) {
    XGrabKey(d(display_), code(display_, key), 0, DefaultRootWindow(d(display_)), True, GrabModeAsync,
             GrabModeAsync);
    // Waits until the server has handled the grab, so it is in place before another client asks
    // for the key.
    XSync(d(display_), False);
}

void XClient::caps_lock(bool on) {
    XkbLockModifiers(d(display_), XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(d(display_), False);
}

}  // namespace gui_test
