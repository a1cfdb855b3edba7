// The Wine test's view of the X display: the top-level windows Wine maps for
// a Windows program, found by their title as the X server holds it.
//
//   x_window wait TITLE SECONDS    waits until a mapped window has TITLE;
//                                  prints its size
//   x_window absent TITLE          fails when a mapped window has TITLE
//   x_window shot TITLE FILE.png   its image, as the X server shows it;
//                                  prints its size and how many colours it has
//   x_window close TITLE           asks it to close, as a window manager's
//                                  close box does (WM_DELETE_WINDOW)
//   x_window focus TITLE           gives it the keyboard focus, as a window
//                                  manager does when the user clicks it
//   x_window press KEY             presses and releases a key (F8, F9, F10)
//                                  through the XTEST extension, as a keyboard
//                                  does, wherever the focus is
//
// Exits 1 when the window is not there, 2 on a usage error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

// After OpenCV's headers, which Xlib's macros would rewrite.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

std::string title_of(Display* display, Window window) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

std::optional<Window> find(Display* display, Window parent, const std::string& title) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            title_of(display, children[i]) == title)
            found = children[i];
        else
            found = find(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

int shot(Display* display, Window window, const char* file) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return 1;
    cv::Mat bgr(attributes.height, attributes.width, CV_8UC3);
    std::set<unsigned long> colours;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
            colours.insert(pixel);
            bgr.at<cv::Vec3b>(y, x) = {static_cast<uchar>(pixel & 0xff), static_cast<uchar>((pixel >> 8) & 0xff),
                                       static_cast<uchar>((pixel >> 16) & 0xff)};
        }
    XDestroyImage(image);
    std::printf("%dx%d colours=%zu\n", attributes.width, attributes.height, colours.size());
    return cv::imwrite(file, bgr) ? 0 : 1;
}

void close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Wine makes and destroys short-lived windows of its own while a program
// starts: one may go between the tree's listing and the question about it.
// Xlib's default handler ends the program at that error; here the call just
// fails, and the window is skipped. Other errors end the program as before.
int skip_vanished_windows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
    char text[256];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "x_window: X error: %s\n", text);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1], title = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_window: no X display\n");
        return 2;
    }
    XSetErrorHandler(skip_vanished_windows);
    const Window root = DefaultRootWindow(display);
    if (command == "wait" && argc == 4) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[3]));
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto window = find(display, root, title)) {
                XWindowAttributes attributes{};
                XGetWindowAttributes(display, *window, &attributes);
                std::printf("%dx%d\n", attributes.width, attributes.height);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return 1;
    }
    if (command == "absent" && argc == 3) return find(display, root, title) ? 1 : 0;
    if (command == "press" && argc == 3) {
        const KeySym sym = XStringToKeysym(title.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code) return 2;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        return 0;
    }
    const auto window = find(display, root, title);
    if (!window) return 1;
    if (command == "shot" && argc == 4) return shot(display, *window, argv[3]);
    if (command == "close" && argc == 3) return close(display, *window), 0;
    if (command == "focus" && argc == 3) {
        XSetInputFocus(display, *window, RevertToParent, CurrentTime);
        XFlush(display);
        return 0;
    }
    return 2;
}
