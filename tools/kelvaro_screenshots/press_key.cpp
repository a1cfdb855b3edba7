#include "press_key.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace screenshots {

bool press_key(const char* name) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const KeySym sym = XStringToKeysym(name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    const bool ok = code && XTestFakeKeyEvent(d, code, True, 0) && XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
    return ok;
}

}  // namespace screenshots
