// The dashboard's calibration window: it cuts the templates again from the
// player's own game at the player's own window size and writes them into
// that size's set, through the calibrate library.
//
// - A frame is captured from the game window found by WINDOW_TITLE, as the
//   runner does.
// - The automatic cut captures a short burst of frames of the screen
//   showing, finds every template it shows in all of them (so an animation's
//   phase is not what it keeps) and tells which templates it gave and which
//   screens are still needed.
// - The manual cut, for a game whose look the shipped set does not match:
//   the player picks a template, sees its shipped image as a hint, marks its
//   box on the captured frame and saves it; a refusal (too little contrast)
//   is shown with its reason. For the digit masks the player types the
//   number shown and marks its box.
//
// Calibration runs only while the bot is stopped: every action asks
// `bot_running` first and the window disables itself while it answers true.
// The vision module uses what was written from the bot's next start.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <QWidget>

#include <opencv2/core.hpp>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gui {

class FrameView;

// The combo entry of the digit masks (the others are template file names).
inline constexpr const char* DIGITS_ENTRY = "digits";

class CalibrationWindow : public QWidget {
    Q_OBJECT
public:
    explicit CalibrationWindow(std::function<bool()> bot_running, QWidget* parent = nullptr);

    // Captures a frame of the game window; false (and says why) without one.
    bool capture();
    // Shows `frame` as if it had been captured (the set is the one of its size).
    void show_frame(const cv::Mat& frame);
    // The automatic cut: a burst of fresh frames of the game (shown when
    // captured) cut into the set of their size.
    void cut_automatically();
    // The manual cut of the marked box as the chosen template or digits.
    void save_selection();

    // Brings the enabled states and the notice up to date with the bot.
    void refresh();

    FrameView* frame_view() const { return view_; }
    // The set the shown frame's size writes into (empty without a frame).
    std::filesystem::path set_folder() const;

private:
    bool _stopped_or_say_so();
    // Up to `count` frames of the game window of one size, a moment apart;
    // none, with the reason shown, when the game cannot be captured.
    std::vector<cv::Mat> _grab(int count);
    void _choose(int index);
    void _show_result(const QString& text, bool ok);
    void _show_status();

    std::function<bool()> bot_running_;
    cv::Mat frame_;

    QLabel* notice_ = nullptr;
    QLabel* size_label_ = nullptr;
    QPushButton* capture_button_ = nullptr;
    QPushButton* auto_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QComboBox* choice_ = nullptr;
    QLabel* hint_ = nullptr;
    QLineEdit* number_ = nullptr;
    QWidget* number_row_ = nullptr;
    FrameView* view_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace gui
