// Screenshots of the dashboard in its states and of the update dialog, as
// the X server drew them. Fails (exit code 1) when a window is never shown
// or its picture is empty or of one colour.
//
//   kelvaro-screenshots <out folder>   the dashboard and the dialog
//   kelvaro-screenshots --screen <png> the whole screen (the running program)
//   kelvaro-screenshots --press <key>  presses a key on the X server (F9)
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "bot/tasks.h"
#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/stats.h"
#include "gui/app.h"
#include "gui/calibration_window.h"
#include "gui/frame_view.h"
#include "gui/update_gate.h"
#include "press_key.h"
#include "sim/game_state.h"
#include "sim/render.h"

namespace {

// A game that is always in the village; every attack brings loot.
class DemoOps final : public core::CycleOps {
public:
    std::atomic<bool> window{true};
    bool open_window() override { return window; }
    config::SizeI window_size() override { return {1299, 731}; }
    cv::Mat grab() override { return {}; }
    bool cancel_quit_dialog() override { return false; }
    bool reconnect() override { return true; }
    bool in_battle() override { return false; }
    bool dismiss_popups() override { return false; }
    bool at_home() override { return true; }
    void close_game() override {}
    void launch_game() override {}
    bool wait_for_home(const std::function<bool()>&) override { return true; }
};

// The product's rows, each task done at once with something to show.
std::vector<core::Task> demo_tasks() {
    bot::TaskRuns runs;
    runs.donate = [] { core::stats::record_donation(5); };
    runs.walls = [] { core::stats::record_wall(2); };
    runs.attack = [] {
        core::stats::record_attack(74, 612000, 587000, 2900, true);
        return 74.0;
    };
    return bot::cycle_tasks(std::move(runs));
}

bool wait_until(const std::function<bool()>& done, int ms = 8000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void settle(int ms = 400) { wait_until([] { return false; }, ms); }

bool fail(const QString& what) {
    std::fprintf(stderr, "screenshot failed: %s\n", qPrintable(what));
    return false;
}

// The picture of a window as the X server has it.
bool shoot(QWidget* w, const QString& path) {
    if (!wait_until([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }))
        return fail(path + ": the window was never shown");
    settle();
    const QImage image = w->screen()->grabWindow(w->winId()).toImage();
    if (image.isNull() || image.width() < 50 || image.height() < 50) return fail(path + ": no picture");
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
    if (!varied) return fail(path + ": the picture is of one colour");
    if (!image.save(path)) return fail(path + ": cannot write");
    std::printf("%s\n", qPrintable(path));
    return true;
}

QString state_of(gui::App& app) { return app.findChild<QLabel*>("state_label")->text(); }

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 3 && QString(argv[1]) == "--press") return screenshots::press_key(argv[2]) ? 0 : 1;
    if (argc == 3 && QString(argv[1]) == "--screen") {
        const QImage image = QApplication::primaryScreen()->grabWindow(0).toImage();
        return !image.isNull() && image.save(argv[2]) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvaro-screenshots <out folder> | --screen <png>\n");
        return 2;
    }
    const QString out = argv[1];
    QDir().mkpath(out);

    // The program's files in a folder of their own, the shipped assets beside
    // the executable, and a week of past sessions for the history label and
    // the loot chart.
    const auto exe_dir = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    const auto data = std::filesystem::temp_directory_path() / "kelvaro-screenshots";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    config::reset(data, exe_dir);
    std::ofstream(config::cfg.HISTORY_FILE) << R"([
      {"date": "07/12/2026 20:10", "duration_min": 62.0, "attacks": 19, "attacks_won": 16, "walls_upgraded": 8,
       "loot_gold": 9100000, "loot_elixir": 8800000, "loot_dark": 38000, "donations": 25, "bases_skipped": 41},
      {"date": "08/12/2026 22:30", "duration_min": 45.0, "attacks": 13, "attacks_won": 12, "walls_upgraded": 5,
       "loot_gold": 6900000, "loot_elixir": 7300000, "loot_dark": 21000, "donations": 17, "bases_skipped": 30},
      {"date": "10/12/2026 19:05", "duration_min": 130.0, "attacks": 41, "attacks_won": 36, "walls_upgraded": 17,
       "loot_gold": 19400000, "loot_elixir": 18100000, "loot_dark": 83000, "donations": 51, "bases_skipped": 97},
      {"date": "11/12/2026 21:40", "duration_min": 38.0, "attacks": 11, "attacks_won": 9, "walls_upgraded": 4,
       "loot_gold": 4800000, "loot_elixir": 5200000, "loot_dark": 17500, "donations": 12, "bases_skipped": 22},
      {"date": "12/12/2026 21:05", "duration_min": 94.5, "attacks": 31, "attacks_won": 27, "walls_upgraded": 14,
       "loot_gold": 15800000, "loot_elixir": 14900000, "loot_dark": 61000, "donations": 40, "bases_skipped": 80},
      {"date": "13/12/2026 19:40", "duration_min": 51.0, "attacks": 17, "attacks_won": 15, "walls_upgraded": 6,
       "loot_gold": 8300000, "loot_elixir": 7700000, "loot_dark": 30500, "donations": 22, "bases_skipped": 35}
    ])";
    config::cfg.IDLE_LOOP_DELAY = 3.0;

    bool ok = true;
    auto ops = std::make_shared<DemoOps>();
    {
        gui::App app(ops, demo_tasks());
        app.show();
        ok &= shoot(&app, out + "/dashboard-parado.png");
        app.on_start();
        ok &= wait_until([&] { return state_of(app) == "RODANDO" && app.cell("attacks") != "0"; }) ||
              fail("the bot did not start");
        ok &= shoot(&app, out + "/dashboard-rodando.png");
        app.on_pause();
        ok &= wait_until([&] { return state_of(app) == "PAUSADO"; }) || fail("the bot did not pause");
        ok &= shoot(&app, out + "/dashboard-pausado.png");
        auto* tabs = app.findChild<QTabWidget*>("tabs");
        tabs->setCurrentIndex(1);
        ok &= shoot(&app, out + "/dashboard-configuracoes.png");
        tabs->setCurrentIndex(2);
        ok &= shoot(&app, out + "/dashboard-registro.png");
        app.on_stop();
        ok &= wait_until([&] { return !app.runner().is_running() && state_of(app) == "PARADO"; }) ||
              fail("the bot did not stop");
        tabs->setCurrentIndex(0);
        ok &= shoot(&app, out + "/dashboard-parado-depois.png");
    }
    {
        ops->window = false;
        gui::App app(ops, demo_tasks());
        app.show();
        app.on_start();
        ok &= wait_until([&] { return state_of(app) == "ERRO" && !app.runner().is_running(); }) ||
              fail("no error state");
        ok &= shoot(&app, out + "/dashboard-erro.png");
    }
    {
        // The calibration window over a village of the simulated game at a
        // laptop's size, the Attack! button marked and saved by hand.
        gui::App app(ops, demo_tasks());
        app.show();
        app.on_calibrate();
        gui::CalibrationWindow& calibration = *app.calibration();
        sim::GameState village;
        village.screen = sim::Screen::village;
        village.animate = false;
        const cv::Size size{1366, 768};
        calibration.show_frame(sim::render(village, size));
        if (auto* choice = calibration.findChild<QComboBox*>("template_choice"))
            choice->setCurrentIndex(choice->findData("attack_button.png"));
        calibration.frame_view()->select(
            cv::Rect(static_cast<int>(0.0656 * size.width) - 62, static_cast<int>(0.9184 * size.height) - 48, 124, 96));
        calibration.save_selection();
        ok &= shoot(&calibration, out + "/calibracao.png");
        std::filesystem::remove_all(calibrate::set_dir(size));
    }
    {
        gui::UpdateDialog dialog("1.4.0", "https://updates.kelvaro.invalid/download");
        dialog.show();
        ok &= shoot(&dialog, out + "/update-dialog.png");
    }
    std::filesystem::remove_all(data);
    // The bot's worker is never waited for.
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
