// kelvaro: the player's program. It asks the update server first, then
// opens the dashboard. On Linux it plays the simulated game in real time and
// shows the game's live view in a second window.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QScreen>

#include "config/config.h"
#include "bot/cycle.h"
#include "bot/tasks.h"
#include "core/files.h"
#include "gui/app.h"
#include "gui/game_view.h"
#include "gui/simulated_game.h"
#include "gui/update_gate.h"

int main(int argc, char** argv) {
    // Writable files and resources both live beside the executable.
    const auto dir = core::files::executable_dir();
    config::reset(dir, dir);

    QApplication application(argc, argv);
    QApplication::setApplicationName("KELVARO");

    gui::SimulatedGame game;
    platform::install(&game.desktop());

    if (!gui::_ensure_updated()) std::_Exit(0);

    auto ops = std::make_shared<bot::GameCycleOps>();
    gui::App dashboard(ops, bot::game_tasks(ops), game.desktop());
    gui::GameView view([&game] { return game.view(); });
    // Beside the dashboard, as large as the screen leaves room for.
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    const int width = std::clamp(screen.width() - 660, 320, 1299);
    view.resize(width, width * 731 / 1299);
    view.move(screen.left() + 660, screen.top());
    view.show();
    dashboard.move(0, 0);
    dashboard.show();
    QObject::connect(&application, &QApplication::lastWindowClosed, &application, &QApplication::quit);
    // Closing the dashboard ends the program; the game view alone does not keep it.
    view.setAttribute(Qt::WA_QuitOnClose, false);
    const int code = QApplication::exec();
    // Neither the worker nor the hotkey thread is waited for.
    std::_Exit(code);
}
