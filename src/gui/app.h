// The dashboard: the program's main window. It starts, pauses and stops the
// bot (also through the global hotkeys F9, F8 and F10), switches the tasks on
// and off, edits and saves the farm settings, and shows the session's
// statistics, the record and history of past sessions, and the log.
//
// The bot's threads reach the window only through the status queue: the
// runner's callbacks put items on it and a 150 ms poll on the window's
// thread drains it. The hotkey thread only schedules the button operations
// onto the window's thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>

#include "core/history.h"
#include "core/runner.h"
#include "gui/status_queue.h"
#include "platform/desktop.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class QTimer;

namespace gui {

class CalibrationWindow;
class LootChart;

// Hotkeys as registered: identifier, virtual key.
inline constexpr int HK_START = 1;
inline constexpr int HK_PAUSE = 2;
inline constexpr int HK_STOP = 3;

// Log area trimming: at this many lines the oldest TRIM_LINES go.
inline constexpr int LOG_MAX_LINES = 800;
inline constexpr int LOG_TRIM_LINES = 199;
inline constexpr int POLL_MS = 150;
inline constexpr int TICK_MS = 1000;
inline constexpr int SAVE_FEEDBACK_MS = 2500;

class App : public QWidget {
    Q_OBJECT
public:
    // Loads settings.json, creates the runner over `ops` and `tasks`, builds
    // the window and starts the hotkey thread on `hotkeys` (the desktop whose
    // register_hot_key and get_message it uses), the poll and the timer.
    App(std::shared_ptr<core::CycleOps> ops, std::vector<core::Task> tasks,
        platform::Desktop& hotkeys = platform::desktop());
    ~App() override;

    // The three control operations (buttons and hotkeys) and the save button.
    void on_start();
    void on_pause();
    void on_stop();
    void on_save();
    // Opens the calibration window, only while the bot is stopped.
    void on_calibrate();

    core::BotRunner& runner() { return *runner_; }
    // The text of a statistics cell by its key ("session", "cycle", ...).
    QString cell(const std::string& key) const;
    const std::string& last_state() const { return last_state_; }
    // The calibration window once opened, else nullptr.
    CalibrationWindow* calibration() const { return calibration_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _build();
    QWidget* _tab(const QString& title);
    QWidget* _card(QVBoxLayout* tab, const QString& title = {});
    void _statistics_card(QVBoxLayout* tab, const QString& title,
                          const std::vector<std::pair<QString, std::string>>& cells);

    void _poll();
    void _tick_timer();
    void _apply_status(const core::Status& status);
    void _refresh_history();
    void _refresh_chart();
    void _set_state(const std::string& state);
    void _refresh_buttons();
    void _append_log(const QString& line);
    void _start_hotkey_thread(platform::Desktop& desktop);
    void _on_close();

    std::shared_ptr<StatusQueue> queue_;
    std::unique_ptr<core::BotRunner> runner_;
    std::string last_state_ = "parado";
    std::map<std::string, QLabel*> cells_;

    QLabel* logo_ = nullptr;
    QLabel* task_label_ = nullptr;
    QLabel* state_label_ = nullptr;
    QLabel* timer_label_ = nullptr;
    QPushButton* start_button_ = nullptr;
    QPushButton* pause_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLabel* save_result_ = nullptr;
    QTimer* save_clear_ = nullptr;
    QLabel* history_label_ = nullptr;
    // The loot chart, where the build has Qt Charts, and the history it was
    // last drawn from (read again when a session ends, not every second).
    LootChart* chart_ = nullptr;
    std::vector<core::stats::HistoryEntry> chart_history_;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* calibrate_button_ = nullptr;
    QLabel* calibrate_note_ = nullptr;
    // The worker's word that this window size needs calibrating ("[CALIBRAR]"
    // line of the log), shown on the calibration card until the next start.
    QString calibrate_hint_;
    CalibrationWindow* calibration_ = nullptr;
    QTabWidget* tabs_ = nullptr;

    // Where hotkey actions go; cleared when the window goes, so an action
    // that arrives later finds no window.
    struct HotkeyTarget;
    std::shared_ptr<HotkeyTarget> hotkey_target_;
};

}  // namespace gui
