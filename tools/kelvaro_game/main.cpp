// kelvaro-game: the simulated game as a Windows program, for playing the
// real program against it through real Win32 windows. Its window tree is
// shaped like Google Play Games': a top-level window with the game's title,
// a side bar, an input child of class CROSVM_1 that takes the posted mouse,
// wheel and key messages, and inside it a capture child of class subWin that
// shows the game's frames. As a real game's renderer does, the game draws
// its frames on a thread of its own, many times a second for its animations
// and at once after every input message, and the capture child shows the
// latest finished frame: a capture of the window (WM_PRINTCLIENT) copies a
// frame rather than drawing one, so it costs what copying the real game's
// finished surface costs. The input child's messages are read by the same decoder as the
// simulated desktop's; the close message is obeyed or ignored as the game's
// faults say, and the game's own window faults (a crash, a minimised or
// resized window) happen to the real windows.
//
//   kelvaro-game [--size WxH] [--seed N] [--faults off|default|heavy]
//                [--fault NAME=VALUE ...] [--requests-per-hour N]
//                [--title TEXT] [--at X,Y]
//                [--record FILE] [URI]
//
// --fault sets one fault's rate over the profile's (popups_per_hour,
// disconnects_per_hour, exit_dialogs_per_hour, stray_purchase, black_capture,
// minimise_per_hour, resize_per_hour, crashes_per_hour, ignore_close).
//
// Arguments are read first from kelvaro-game.args beside the program, one a
// line, when that file exists (so that a starter which passes the launch URI
// alone, as Google Play Games' own does, starts the same game), then from
// the command line. --at places the outer window's top-left corner.
//
// The game's record (sim/game_record.h) is written to FILE as JSON every
// second while it changes, at every close message and when the game ends.
// A game started while FILE holds a record (the launch request after a
// close or a crash) carries on from it, one launch more. The record also
// names the program file of every launch ("started_as"), which tells a start
// through the launch URI's shell command from one through another starter.
// A trailing URI
// argument (the launch request's own, as the shell's open command passes
// it) is accepted and ignored. A second start while the game runs ends at
// once.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/clock.h"
#include "core/files.h"
#include "sim/game.h"
#include "sim/game_host.h"
#include "sim/game_record.h"
#include "sim/render.h"

// After the game's headers: the platform seam names Win32's message numbers
// as constants, which <windows.h>'s macros of the same names would rewrite.
#include <windows.h>
#include <shellapi.h>

namespace {

constexpr UINT FRAME_MS = 66;      // about 15 frames a second: the Attack! pulse and moving units
constexpr double RECORD_EVERY = 1.0;

// The faults --fault may set, each once.
constexpr std::pair<const char*, double sim::Faults::*> FAULT_FIELDS[] = {
    {"popups_per_hour", &sim::Faults::popups_per_hour},
    {"disconnects_per_hour", &sim::Faults::disconnects_per_hour},
    {"exit_dialogs_per_hour", &sim::Faults::exit_dialogs_per_hour},
    {"stray_purchase", &sim::Faults::stray_purchase},
    {"black_capture", &sim::Faults::black_capture},
    {"minimise_per_hour", &sim::Faults::minimise_per_hour},
    {"resize_per_hour", &sim::Faults::resize_per_hour},
    {"crashes_per_hour", &sim::Faults::crashes_per_hour},
    {"ignore_close", &sim::Faults::ignore_close},
};

struct Args {
    cv::Size size{config::CALIBRATION.width, config::CALIBRATION.height};
    std::uint64_t seed = 1;
    std::string faults = "default";
    std::vector<std::pair<double sim::Faults::*, double>> fault_rates;
    std::optional<double> requests_per_hour;
    std::wstring title = L"Clash of Clans";
    std::filesystem::path record;
    POINT at{100, 100};
};

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "kelvaro-game: %s\n", why.c_str());
    std::exit(2);
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// The arguments of kelvaro-game.args beside the program (UTF-8, one a line),
// then the command line's.
std::vector<std::wstring> arguments() {
    std::vector<std::wstring> out;
    if (const auto text = core::files::read_all(core::files::executable_dir() / "kelvaro-game.args")) {
        std::size_t from = 0;
        while (from < text->size()) {
            std::size_t to = text->find('\n', from);
            if (to == std::string::npos) to = text->size();
            std::string line = text->substr(from, to - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) out.push_back(wide(line));
            from = to + 1;
        }
    }
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

Args parse(const std::vector<std::wstring>& args) {
    Args a;
    const std::size_t argc = args.size();
    for (std::size_t i = 0; i < argc; ++i) {
        const std::wstring& arg = args[i];
        const auto value = [&]() -> std::wstring {
            if (i + 1 >= argc) refuse(utf8(arg) + " precisa de um valor");
            return args[++i];
        };
        if (arg == L"--size") {
            const std::string v = utf8(value());
            int w = 0, h = 0;
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || !sim::accepts_size({w, h}))
                refuse("--size " + v + ": LxA de " + std::to_string(sim::MIN_SIZE.width) + "x" +
                       std::to_string(sim::MIN_SIZE.height) + " a " + std::to_string(sim::MAX_SIZE.width) + "x" +
                       std::to_string(sim::MAX_SIZE.height));
            a.size = {w, h};
        } else if (arg == L"--seed") {
            const std::string v = utf8(value());
            char* end = nullptr;
            a.seed = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0') refuse("--seed " + v + ": um número inteiro");
        } else if (arg == L"--faults") {
            a.faults = utf8(value());
            if (!sim::fault_profile(a.faults)) refuse("--faults " + a.faults + ": off, default ou heavy");
        } else if (arg == L"--fault") {
            const std::string v = utf8(value());
            const std::size_t eq = v.find('=');
            double sim::Faults::*field = nullptr;
            for (const auto& [name, f] : FAULT_FIELDS)
                if (eq != std::string::npos && v.compare(0, eq, name) == 0 && std::string_view(name).size() == eq) field = f;
            char* end = nullptr;
            const double rate = eq == std::string::npos ? -1 : std::strtod(v.c_str() + eq + 1, &end);
            if (!field || !end || *end != '\0' || rate < 0) refuse("--fault " + v + ": NOME=VALOR, VALOR >= 0");
            a.fault_rates.emplace_back(field, rate);
        } else if (arg == L"--requests-per-hour") {
            const std::string v = utf8(value());
            char* end = nullptr;
            const double rate = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || rate < 0) refuse("--requests-per-hour " + v + ": um número >= 0");
            a.requests_per_hour = rate;
        } else if (arg == L"--at") {
            const std::string v = utf8(value());
            long x = 0, y = 0;
            if (std::sscanf(v.c_str(), "%ld,%ld", &x, &y) != 2) refuse("--at " + v + ": X,Y em pixels da tela");
            a.at = {x, y};
        } else if (arg == L"--title") {
            a.title = value();
        } else if (arg == L"--record") {
            a.record = std::filesystem::path(value());
        } else if (arg.rfind(L"googleplaygames:", 0) == 0) {
            // The launch request's URI, as the shell's open command passes it.
        } else {
            refuse("argumento desconhecido: " + utf8(arg));
        }
    }
    return a;
}

// The game and its windows; one of each a process.
struct Window {
    sim::Game* game = nullptr;
    Args args;
    HWND outer = nullptr, input = nullptr, capture = nullptr;
    cv::Size size;
    bool minimised = false;
    sim::Counts written;       // the record as last written
    std::vector<std::string> started_as;  // the program file of each launch, first to this one
    bool wrote_once = false;
    double last_write = 0;
};
Window g;

// The renderer's thread and the latest frame it finished, as the 32-bit
// bitmap the capture child shows. An input message wakes it early, so the
// frame after a tap is drawn as soon as the tap is handled.
struct Renderer {
    std::mutex mutex;
    std::condition_variable wake;
    bool woken = false;
    bool stop = false;
    cv::Mat latest;  // BGRA; empty while the game draws nothing
    std::thread thread;
};
Renderer r;

void render_loop() {
    std::unique_lock lock(r.mutex);
    while (!r.stop) {
        lock.unlock();
        const cv::Mat frame = g.game->capture();
        cv::Mat bgra;
        if (!frame.empty()) cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
        lock.lock();
        r.latest = bgra;
        const HWND shown = g.capture;
        lock.unlock();
        if (shown) InvalidateRect(shown, nullptr, FALSE);
        lock.lock();
        r.wake.wait_for(lock, std::chrono::milliseconds(FRAME_MS), [] { return r.woken || r.stop; });
        r.woken = false;
    }
}

void wake_renderer() {
    {
        std::lock_guard lock(r.mutex);
        r.woken = true;
    }
    r.wake.notify_one();
}

void stop_renderer() {
    {
        std::lock_guard lock(r.mutex);
        r.stop = true;
    }
    r.wake.notify_one();
    if (r.thread.joinable()) r.thread.join();
}

void write_record(bool force) {
    if (g.args.record.empty()) return;
    const double now = core::clock::now();
    if (!force && now - g.last_write < RECORD_EVERY) return;
    const sim::Counts counts = g.game->counts();
    nlohmann::json j = sim::record_json(counts);
    if (!force && g.wrote_once && j == sim::record_json(g.written)) return;
    j["started_as"] = g.started_as;
    if (core::files::write_atomic(g.args.record, j.dump(1))) {
        g.written = counts;
        g.wrote_once = true;
        g.last_write = now;
    }
}

void place_children(cv::Size size) {
    RECT frame{0, 0, sim::SIDE_BAR + size.width, size.height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(g.outer, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(g.input, nullptr, sim::SIDE_BAR, 0, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(g.capture, nullptr, 0, 0, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE);
    g.size = size;
}

// The windows brought in line with the game after every touch, as the
// simulated desktop's host does.
void sync() {
    if (!g.outer) return;
    sim::WindowState w = g.game->window();
    if (!w.exists) {  // a crash: the process ends with its windows
        write_record(true);
        DestroyWindow(g.outer);
        return;
    }
    if (g.minimised && !IsIconic(g.outer)) {
        g.minimised = false;
        g.game->restore();
        w = g.game->window();
    }
    if (w.minimised && !g.minimised) {
        ShowWindow(g.outer, SW_MINIMIZE);
        g.minimised = true;
    }
    if (w.size != g.size) place_children(w.size);
}

void paint(HDC dc) {
    cv::Mat bgra;
    {
        std::lock_guard lock(r.mutex);
        bgra = r.latest;  // the renderer replaces it, never writes into it
    }
    if (bgra.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = bgra.cols;
    info.bmiHeader.biHeight = -bgra.rows;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(bgra.cols), static_cast<DWORD>(bgra.rows), 0, 0, 0,
                      static_cast<UINT>(bgra.rows), bgra.data, &info, DIB_RGB_COLORS);
}

LRESULT CALLBACK outer_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_TIMER:
        sync();
        write_record(false);
        return 0;
    case WM_SETFOCUS:
        if (g.input) SetFocus(g.input);
        return 0;
    case WM_CLOSE:
        if (g.game->close_message()) {
            write_record(true);
            DestroyWindow(hwnd);
        } else {
            write_record(true);
        }
        return 0;
    case WM_SIZE:
        if (wparam == SIZE_RESTORED && g.minimised) sync();
        return 0;
    case WM_DESTROY:
        g.outer = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT CALLBACK input_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP: {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        g.game->post(static_cast<platform::Uint>(message), static_cast<platform::WParam>(wparam),
                     static_cast<platform::LParam>(lparam), {origin.x, origin.y});
        sync();
        wake_renderer();
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT CALLBACK capture_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_NCHITTEST:
        return HTTRANSPARENT;  // the pointer's messages belong to the input child beneath
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        paint(reinterpret_cast<HDC>(wparam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

void register_class(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSW c{};
    c.lpfnWndProc = procedure;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.hbrBackground = background;
    c.lpszClassName = name;
    RegisterClassW(&c);
}

// The record a launch before this one left, with the program files of the
// launches it counts.
struct Earlier {
    sim::Counts counts;
    std::vector<std::string> started_as;
};

std::optional<Earlier> earlier_record(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    const std::optional<std::string> text = core::files::read_all(path);
    if (!text) return std::nullopt;
    try {
        const nlohmann::json j = nlohmann::json::parse(*text);
        Earlier e{sim::record_from_json(j), {}};
        if (j.contains("started_as")) e.started_as = j.at("started_as").get<std::vector<std::string>>();
        return e;
    } catch (const nlohmann::json::exception& e) {
        refuse("registro ilegível em " + utf8(path.wstring()) + ": " + e.what());
    }
}

// This program's own file name, as the launch that started it ran it.
std::string program_name() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "?";
        if (n < path.size()) return utf8(std::filesystem::path(std::wstring(path.data(), n)).filename().wstring());
        path.resize(path.size() * 2);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    g.args = parse(arguments());
    // A launch request while the game runs starts nothing new, as the
    // launcher of the real game brings up the running one.
    HANDLE running = CreateMutexW(nullptr, FALSE, L"Local\\kelvaro-game");
    if (running && GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    std::optional<Earlier> earlier = earlier_record(g.args.record);
    sim::GameOptions options;
    options.faults = *sim::fault_profile(g.args.faults);
    for (const auto& [field, rate] : g.args.fault_rates) options.faults.*field = rate;
    if (g.args.requests_per_hour) options.requests_per_hour = *g.args.requests_per_hour;
    options.size = g.args.size;
    // A game started again is not the same game again.
    options.seed = g.args.seed + static_cast<std::uint64_t>(earlier ? earlier->counts.launches + 1 : 0);
    sim::Game game(options);
    game.set_renderer([](const sim::GameState& state, cv::Size size) { return sim::render(state, size); });
    if (earlier) {
        ++earlier->counts.launches;
        game.carry(earlier->counts);
        g.started_as = std::move(earlier->started_as);
    }
    g.started_as.push_back(program_name());
    g.game = &game;

    register_class(L"KelvaroGameOuter", outer_proc, reinterpret_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
    register_class(L"CROSVM_1", input_proc, nullptr);
    register_class(L"subWin", capture_proc, nullptr);

    g.outer = CreateWindowExW(0, L"KelvaroGameOuter", g.args.title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              g.args.at.x, g.args.at.y, 100, 100, nullptr, nullptr, instance, nullptr);
    g.input = CreateWindowExW(0, L"CROSVM_1", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1, 1, g.outer,
                              nullptr, instance, nullptr);
    g.capture = CreateWindowExW(0, L"subWin", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, g.input, nullptr, instance,
                                nullptr);
    place_children(g.args.size);
    ShowWindow(g.outer, SW_SHOW);
    UpdateWindow(g.outer);
    r.thread = std::thread(render_loop);
    SetTimer(g.outer, 1, FRAME_MS, nullptr);
    write_record(true);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    stop_renderer();
    write_record(true);
    return static_cast<int>(msg.wParam);
}
