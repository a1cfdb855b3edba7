#include "platform/x11/desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <vector>

extern char** environ;

namespace platform::x11 {

namespace {

// RegisterHotKey's modifier flags.
constexpr platform::Uint MOD_ALT = 0x0001;
constexpr platform::Uint MOD_CONTROL = 0x0002;
constexpr platform::Uint MOD_SHIFT = 0x0004;
constexpr platform::Uint MOD_WIN = 0x0008;

unsigned _x_modifiers(platform::Uint mods) {
    unsigned x = 0;
    if (mods & MOD_ALT) x |= Mod1Mask;
    if (mods & MOD_CONTROL) x |= ControlMask;
    if (mods & MOD_SHIFT) x |= ShiftMask;
    if (mods & MOD_WIN) x |= Mod4Mask;
    return x;
}
constexpr unsigned MODIFIERS_THAT_COUNT = Mod1Mask | ControlMask | ShiftMask | Mod4Mask;

// The X key symbol of a virtual key: F1 to F24, letters and digits.
KeySym _keysym(platform::Uint vk) {
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    return NoSymbol;
}

// Xlib reports errors asynchronously to one process-wide handler whose
// default ends the program. Around a grab this handler only takes note.
std::mutex g_trap_mutex;
std::atomic<int> g_trapped{0};
int _note_error(Display*, XErrorEvent* error) {
    g_trapped = error->error_code;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : lock_(g_trap_mutex), display_(d) {
        XSync(display_, False);  // errors of earlier requests are not ours
        g_trapped = 0;
        previous_ = XSetErrorHandler(&_note_error);
    }
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    // Whether any request made so far inside the trap failed.
    bool failed() {
        XSync(display_, False);
        return g_trapped != 0;
    }

private:
    std::lock_guard<std::mutex> lock_;
    Display* display_;
    XErrorHandler previous_ = nullptr;
};

unsigned _num_lock_mask(Display* d) {
    unsigned mask = Mod2Mask;
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return mask;
    const KeyCode num_lock = XKeysymToKeycode(d, XK_Num_Lock);
    for (int m = 0; m < 8; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (num_lock && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

struct X11Desktop::Connection {
    struct Grab {
        int id = 0;
        unsigned modifiers = 0;
        platform::Uint virtual_key = 0;
        platform::Uint win_modifiers = 0;  // as registered, for lParam
        bool no_repeat = false;
    };
    Display* display = nullptr;
    unsigned num_lock = Mod2Mask;
    std::multimap<KeyCode, Grab> grabs;
    std::set<KeyCode> down;  // for keys without repeat

    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

X11Desktop::X11Desktop(platform::Desktop& windows) : windows_(windows) {
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
}

X11Desktop::~X11Desktop() {
    connections_.clear();
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

void X11Desktop::quit_message_loops() {
    quit_ = true;
    if (wake_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = write(wake_[1], &byte, 1);
    }
}

X11Desktop::Connection* X11Desktop::_connection(bool open) {
    std::lock_guard lock(mutex_);
    auto& c = connections_[std::this_thread::get_id()];
    if (!c && open) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return nullptr;
        c = std::make_unique<Connection>();
        c->display = d;
        c->num_lock = _num_lock_mask(d);
        // A held key repeats presses without releases in between.
        XkbSetDetectableAutoRepeat(d, True, nullptr);
    }
    return c.get();
}

bool X11Desktop::register_hot_key(int id, platform::Uint modifiers, platform::Uint virtual_key) {
    const KeySym sym = _keysym(virtual_key);
    if (sym == NoSymbol) return false;
    Connection* c = _connection(true);
    if (!c) return false;
    Display* d = c->display;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return false;
    const unsigned mods = _x_modifiers(modifiers);
    for (const auto& [k, g] : c->grabs)
        if (k == code && g.modifiers == mods) return false;  // registered already

    const Window root = DefaultRootWindow(d);
    const unsigned locks[] = {0, LockMask, c->num_lock, LockMask | c->num_lock};
    ErrorTrap trap(d);
    for (unsigned lock : locks) XGrabKey(d, code, mods | lock, root, True, GrabModeAsync, GrabModeAsync);
    if (trap.failed()) {
        // Another program holds the key (with one lock state or all):
        // release whatever part was ours and leave the key alone.
        for (unsigned lock : locks) XUngrabKey(d, code, mods | lock, root);
        return false;
    }
    c->grabs.insert({code, {id, mods, virtual_key, modifiers & ~platform::MOD_NOREPEAT,
                                (modifiers & platform::MOD_NOREPEAT) != 0}});
    return true;
}

bool X11Desktop::get_message(platform::Message& message) {
    Connection* c = _connection(false);
    if (!c) return false;
    Display* d = c->display;
    while (!quit_) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
            if (event.type == KeyRelease) {
                c->down.erase(code);
                continue;
            }
            const unsigned mods = event.xkey.state & MODIFIERS_THAT_COUNT;
            const auto [first, last] = c->grabs.equal_range(code);
            for (auto it = first; it != last; ++it) {
                const auto& g = it->second;
                if (g.modifiers != mods) continue;
                const bool repeated = !c->down.insert(code).second;
                if (g.no_repeat && repeated) break;
                message = {0, platform::WM_HOTKEY, static_cast<platform::WParam>(g.id),
                           static_cast<platform::LParam>((g.virtual_key << 16) | g.win_modifiers)};
                return true;
            }
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return false;
        if (fds[0].revents & (POLLERR | POLLHUP)) return false;  // the X server is gone
    }
    return false;
}

bool X11Desktop::shell_open(const std::string& target) {
    const std::string_view t(target);
    if (t.rfind("http://", 0) != 0 && t.rfind("https://", 0) != 0) return windows_.shell_open(target);
    // The address is one argument of xdg-open, never read by a shell.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // xdg-open hands the address to the browser and ends; reap it without
    // waiting on the window's thread.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace platform::x11
