// A stand-in for the game's window tree, for the Win32 desktop's tests: a
// top-level window (the title given, "Clash of Clans" by default) whose client
// area holds a side bar and a child of class CROSVM_1, which holds a child of
// class subWin of the same size that paints the test pattern, also when asked
// by WM_PRINT / WM_PRINTCLIENT. Every input message the windows receive, and
// the close request, are appended to a log file as one line each:
//   <class name> <message> <wParam> <lParam>      (hexadecimal)
// The first line is "pid <process id>".
#pragma once

#include <windows.h>

#include <string>

namespace test_window {

struct Options {
    std::wstring title = L"Clash of Clans";
    std::wstring log_path{};    // no log when empty
    bool ignore_close = false;  // WM_CLOSE is logged, not obeyed
};

// Creates the tree on the calling thread and handles its messages until the
// outer window is destroyed; answers the quit code.
int run(const Options& options);

}  // namespace test_window
