// kelvaro on Windows: the player's program. It asks the update server first,
// then opens the dashboard, which plays the game Google Play Games runs
// through the Win32 desktop.
//
// Paths stay std::filesystem::path, wide, from GetModuleFileNameW to every
// file the program opens: the configuration's path keys hold UTF-8 and are
// opened through config::as_path, images are read and written as bytes. The
// manifest's UTF-8 code page is not used: this runtime's narrow file calls
// and path conversions follow the C library's locale, not the code page, so
// only the wide calls reach a folder named outside the ANSI code page.
//
// The manifest (kelvaro.manifest) makes the process per-monitor DPI aware
// (v2): client rectangles, captures and click coordinates are then all in
// the display's own pixels on a scaled display, so a click lands where the
// capture showed the button.
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "bot/cycle.h"
#include "bot/tasks.h"
#include "config/config.h"
#include "core/files.h"
#include "gui/app.h"
#include "gui/update_gate.h"
#include "platform/win32/desktop.h"

int main(int argc, char** argv) {
    // Writable files and resources both live beside the executable.
    const auto dir = core::files::executable_dir();
    config::reset(dir, dir);

    // Installed before anything looks for a window: the update dialog's
    // download button already opens the browser through it. The hotkeys go
    // through its RegisterHotKey, on the dashboard's hotkey thread.
    static platform::win32::Win32Desktop desktop;
    platform::install(&desktop);

    QApplication application(argc, argv);
    QApplication::setApplicationName("KELVARO");

    if (!gui::_ensure_updated()) std::_Exit(0);

    auto ops = std::make_shared<bot::GameCycleOps>();
    gui::App dashboard(ops, bot::game_tasks(ops), desktop);
    dashboard.move(0, 0);
    dashboard.show();
    QObject::connect(&application, &QApplication::lastWindowClosed, &application, &QApplication::quit);
    const int code = QApplication::exec();
    // Neither the worker nor the hotkey thread is waited for.
    std::_Exit(code);
}
