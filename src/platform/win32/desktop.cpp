// The seam's header comes first: its constants carry the names of the
// <windows.h> macros, which would otherwise rewrite them.
#include "platform/win32/desktop.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace platform::win32 {

namespace {

HWND _hwnd(Hwnd hwnd) { return reinterpret_cast<HWND>(hwnd); }
Hwnd _handle(HWND hwnd) { return reinterpret_cast<Hwnd>(hwnd); }

[[noreturn]] void _fail(const char* operation) {
    throw Error(std::string(operation) + ": Win32 error " + std::to_string(GetLastError()));
}

// A handle closed or released at the end of its scope, on every path.
template <typename Handle, typename Release>
class Owned {
public:
    Owned(Handle handle, Release release) : handle_(handle), release_(std::move(release)) {}
    ~Owned() {
        if (handle_) release_(handle_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_;
    Release release_;
};

// Wine's PrintWindow sends WM_PRINT with a device context of the calling
// process, which a window of another process cannot draw into: the bitmap
// stays black. On Windows the same call renders any process's window (with
// PW_RENDERFULLCONTENT, from the compositor's copy of it).
bool _under_wine() {
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

bool _other_process(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    return process_id != 0 && process_id != GetCurrentProcessId();
}

auto _owned_handle(HANDLE handle) {
    return Owned(handle, [](HANDLE h) { CloseHandle(h); });
}

// An enumeration whose visitor may throw: the exception cannot cross the
// system's callback frames, so it is kept, the visit stopped, and thrown again
// once the enumeration has returned.
struct Visit {
    const WindowVisitor& visitor;
    std::exception_ptr failure{};
};

BOOL CALLBACK _visit_one(HWND hwnd, LPARAM context) {
    auto& visit = *reinterpret_cast<Visit*>(context);
    try {
        return visit.visitor(_handle(hwnd)) ? TRUE : FALSE;
    } catch (...) {
        visit.failure = std::current_exception();
        return FALSE;
    }
}

// Appends one argument quoted by the rules CommandLineToArgvW reads: inside
// quotes, backslashes are literal unless they precede a quote, where each
// one is doubled and the quote escaped.
void _append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A system command named without a folder ("taskkill") as the file of that
// name in the system folder when it is there: CreateProcess would look in the
// program's own folder and the current folder first, where any file of that
// name would run in its place.
std::string _system_command(const std::string& program) {
    if (program.find_first_of("\\/:") != std::string::npos) return program;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return program;
    std::wstring path = std::wstring(folder, length) + L"\\" + widen(program);
    if (program.find('.') == std::string::npos) path += L".exe";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return program;
    return narrow(path);
}

}  // namespace

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) _fail("MultiByteToWideChar");
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, text.data(), length);
    return text;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line;
    _append_quoted(line, widen(program));
    for (const auto& argument : arguments) {
        line += L' ';
        _append_quoted(line, widen(argument));
    }
    return line;
}

// --- windows -----------------------------------------------------------------

void Win32Desktop::enum_windows(const WindowVisitor& visitor) {
    Visit visit{visitor};
    EnumWindows(_visit_one, reinterpret_cast<LPARAM>(&visit));
    if (visit.failure) std::rethrow_exception(visit.failure);
}

void Win32Desktop::enum_child_windows(Hwnd parent, const WindowVisitor& visitor) {
    // EnumChildWindows answers nothing useful for a stale parent (it visits
    // none), so the handle is checked first.
    if (!IsWindow(_hwnd(parent))) throw Error("EnumChildWindows: no such window");
    Visit visit{visitor};
    EnumChildWindows(_hwnd(parent), _visit_one, reinterpret_cast<LPARAM>(&visit));
    if (visit.failure) std::rethrow_exception(visit.failure);
}

bool Win32Desktop::is_window(Hwnd hwnd) { return hwnd != 0 && IsWindow(_hwnd(hwnd)) != FALSE; }

bool Win32Desktop::is_window_visible(Hwnd hwnd) { return is_window(hwnd) && IsWindowVisible(_hwnd(hwnd)) != FALSE; }

std::string Win32Desktop::get_window_text(Hwnd hwnd) {
    try {
        if (!is_window(hwnd)) return {};
        // The title may change between the two calls; the second call's
        // count is the one that holds.
        const int length = GetWindowTextLengthW(_hwnd(hwnd));
        if (length <= 0) return {};
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const int copied = GetWindowTextW(_hwnd(hwnd), text.data(), length + 1);
        text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
        return narrow(text);
    } catch (...) {
        return {};
    }
}

std::string Win32Desktop::get_class_name(Hwnd hwnd) {
    wchar_t name[257] = {};  // class names have at most 256 characters
    const int length = GetClassNameW(_hwnd(hwnd), name, 257);
    if (length <= 0) _fail("GetClassName");
    return narrow(std::wstring(name, static_cast<std::size_t>(length)));
}

Rect Win32Desktop::get_client_rect(Hwnd hwnd) {
    RECT rect{};
    if (!GetClientRect(_hwnd(hwnd), &rect)) _fail("GetClientRect");
    return {rect.left, rect.top, rect.right, rect.bottom};
}

Point Win32Desktop::client_to_screen(Hwnd hwnd, Point client) {
    POINT point{client.x, client.y};
    if (!ClientToScreen(_hwnd(hwnd), &point)) _fail("ClientToScreen");
    return {point.x, point.y};
}

// --- capture -----------------------------------------------------------------

PixelRows Win32Desktop::print_window(Hwnd hwnd, int width, int height, Uint flags) {
    try {
        if (width <= 0 || height <= 0) return {};
        const HWND window = _hwnd(hwnd);
        // Declared in the order they are made, so they are let go in the
        // reverse order: the bitmap is put back out of the memory DC before
        // either is deleted, and the window DC released last.
        Owned window_dc(GetWindowDC(window), [window](HDC dc) { ReleaseDC(window, dc); });
        if (!window_dc) return {};
        Owned memory_dc(CreateCompatibleDC(window_dc.get()), [](HDC dc) { DeleteDC(dc); });
        if (!memory_dc) return {};
        Owned bitmap(CreateCompatibleBitmap(window_dc.get(), width, height), [](HBITMAP b) { DeleteObject(b); });
        if (!bitmap) return {};
        const HGDIOBJ previous = SelectObject(memory_dc.get(), bitmap.get());
        if (!previous || previous == HGDI_ERROR) return {};
        Owned selection(previous, [&memory_dc](HGDIOBJ p) { SelectObject(memory_dc.get(), p); });

        if (_under_wine() && _other_process(window)) {
            // Under Wine the screen's pixels where the window lies, from its
            // top-left corner, stand in for the render: the same image while
            // the window shows uncovered. (Another process's window DC reads
            // black there too: its pixels live in that process.)
            RECT at{};
            GetWindowRect(window, &at);
            Owned screen_dc(GetDC(nullptr), [](HDC dc) { ReleaseDC(nullptr, dc); });
            if (screen_dc) BitBlt(memory_dc.get(), 0, 0, width, height, screen_dc.get(), at.left, at.top, SRCCOPY);
        } else {
            PrintWindow(window, memory_dc.get(), flags);  // a failed render leaves the bitmap black
        }

        BITMAP info{};
        if (GetObjectW(bitmap.get(), sizeof info, &info) != sizeof info) return {};
        if (info.bmWidth <= 0 || info.bmHeight <= 0 || info.bmBitsPixel % 8 != 0) return {};
        PixelRows rows;
        rows.width = info.bmWidth;
        rows.height = info.bmHeight;
        rows.bytes_per_pixel = info.bmBitsPixel / 8;
        rows.stride = info.bmWidthBytes;
        const LONG size = info.bmWidthBytes * info.bmHeight;
        {
            // The rows handed back last, if any: GetBitmapBits writes every
            // byte, so their memory serves without clearing.
            std::lock_guard lock(spare_mutex_);
            rows.bytes = std::move(spare_rows_);
            spare_rows_ = {};
        }
        rows.bytes.resize(static_cast<std::size_t>(size));
        if (GetBitmapBits(bitmap.get(), size, rows.bytes.data()) != size) return {};
        return rows;
    } catch (...) {
        return {};
    }
}

void Win32Desktop::recycle(PixelRows&& rows) {
    std::lock_guard lock(spare_mutex_);
    spare_rows_ = std::move(rows.bytes);
}

// --- showing and the foreground ------------------------------------------------

void Win32Desktop::show_window(Hwnd hwnd, int command) {
    // ShowWindow answers the previous visibility, not success: a window that
    // is gone is the failure there is to report.
    if (!IsWindow(_hwnd(hwnd))) throw Error("ShowWindow: no such window");
    ShowWindow(_hwnd(hwnd), command);
}

Hwnd Win32Desktop::get_foreground_window() { return _handle(GetForegroundWindow()); }

Dword Win32Desktop::get_current_thread_id() { return GetCurrentThreadId(); }

ThreadProcess Win32Desktop::get_window_thread_process_id(Hwnd hwnd) {
    DWORD process_id = 0;
    const DWORD thread_id = GetWindowThreadProcessId(_hwnd(hwnd), &process_id);
    if (thread_id == 0) _fail("GetWindowThreadProcessId");
    return {thread_id, process_id};
}

void Win32Desktop::attach_thread_input(Dword from, Dword to, bool attach) {
    if (!AttachThreadInput(from, to, attach ? TRUE : FALSE)) _fail("AttachThreadInput");
}

void Win32Desktop::bring_window_to_top(Hwnd hwnd) {
    if (!BringWindowToTop(_hwnd(hwnd))) _fail("BringWindowToTop");
}

void Win32Desktop::set_foreground_window(Hwnd hwnd) {
    // SetForegroundWindow answers false when the system refuses the switch,
    // without an error code.
    if (!SetForegroundWindow(_hwnd(hwnd))) throw Error("SetForegroundWindow: refused");
}

// --- input -------------------------------------------------------------------

void Win32Desktop::post_message(Hwnd hwnd, Uint message, WParam wparam, LParam lparam) {
    if (!PostMessageW(_hwnd(hwnd), message, wparam, lparam)) _fail("PostMessage");
}

void Win32Desktop::set_cursor_pos(int x, int y) {
    if (!SetCursorPos(x, y)) _fail("SetCursorPos");
}

void Win32Desktop::mouse_event(Dword flags, int dx, int dy, std::int32_t data) {
    // The wheel delta travels as a DWORD holding the signed value.
    ::mouse_event(flags, static_cast<DWORD>(dx), static_cast<DWORD>(dy), static_cast<DWORD>(data), 0);
}

void Win32Desktop::keybd_event(std::uint8_t virtual_key, std::uint8_t scan_code, Dword flags) {
    ::keybd_event(virtual_key, scan_code, flags, 0);
}

// --- shell and processes -------------------------------------------------------

bool Win32Desktop::shell_open(const std::string& target) {
    try {
        const std::wstring wide = widen(target);
        // Shell handlers may be COM objects: the thread takes part in COM for
        // the call, and leaves again only if this call was what joined it.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        if (SUCCEEDED(com)) CoUninitialize();
        return result > 32;  // ShellExecute's convention: 32 or less is an error
    } catch (...) {
        return false;
    }
}

void Win32Desktop::start_process(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        _fail("CreateProcess");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int Win32Desktop::run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = command_line(_system_command(program), arguments);
    // The command's input and output go to the null device, which is the only
    // handle it inherits; CREATE_NO_WINDOW keeps a console program from
    // opening a console window.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null_handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_handle == INVALID_HANDLE_VALUE) _fail("CreateFile NUL");
    auto null_device = _owned_handle(null_handle);

    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) _fail("InitializeProcThreadAttributeList");
    Owned attributes(list, [](LPPROC_THREAD_ATTRIBUTE_LIST l) { DeleteProcThreadAttributeList(l); });
    HANDLE inherited = null_device.get();
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited, sizeof inherited, nullptr,
                                   nullptr))
        _fail("UpdateProcThreadAttribute");

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = null_device.get();
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &process))
        _fail("CreateProcess");
    CloseHandle(process.hThread);
    auto child = _owned_handle(process.hProcess);
    if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0) _fail("WaitForSingleObject");
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(child.get(), &exit_code)) _fail("GetExitCodeProcess");
    return static_cast<int>(exit_code);
}

bool Win32Desktop::file_exists(const std::string& path) {
    try {
        const DWORD attributes = GetFileAttributesW(widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    } catch (...) {
        return false;
    }
}

// --- global hotkeys ------------------------------------------------------------

bool Win32Desktop::register_hot_key(int id, Uint modifiers, Uint virtual_key) {
    // The key's WM_HOTKEY goes to the calling thread's message queue, which
    // must exist first: PeekMessage makes it, the documented way. (Wine
    // registers a key for a thread without a queue and never delivers it.)
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    return RegisterHotKey(nullptr, id, modifiers, virtual_key) != FALSE;
}

bool Win32Desktop::get_message(Message& message) {
    MSG msg{};
    // GetMessageW answers 0 for WM_QUIT and -1 for a failure.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    message = {_handle(msg.hwnd), msg.message, msg.wParam, msg.lParam};
    return true;
}

}  // namespace platform::win32
