// The test window program: the game's window tree (window_tree.h) in a
// process of its own, so that it can be closed, and killed, from outside.
// Arguments (or, when absent, the environment variables named in brackets):
//   --title <text>   [KELVARO_TEST_WINDOW_TITLE]  the outer window's title
//   --log <path>     [KELVARO_TEST_WINDOW_LOG]    where the message lines go
//   --ignore-close                               WM_CLOSE is logged, not obeyed
// A copy under any other file name ends at once with exit code 42: the tests
// plant one where a system command must not be taken from.
#include "window_tree.h"

#include <shellapi.h>

namespace {

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t path[MAX_PATH];
    const std::wstring self(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    const std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
    if (CompareStringOrdinal(name.c_str(), -1, L"kelvaro_test_window.exe", -1, TRUE) != CSTR_EQUAL) return 42;
    test_window::Options options;
    if (auto title = environment(L"KELVARO_TEST_WINDOW_TITLE"); !title.empty()) options.title = title;
    options.log_path = environment(L"KELVARO_TEST_WINDOW_LOG");
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const std::wstring argument = arguments[i];
        if (argument == L"--title" && i + 1 < count) options.title = arguments[++i];
        else if (argument == L"--log" && i + 1 < count) options.log_path = arguments[++i];
        else if (argument == L"--ignore-close") options.ignore_close = true;
    }
    LocalFree(arguments);
    return test_window::run(options);
}
