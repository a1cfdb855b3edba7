// A window showing a live picture of the game as the bot sees it (the
// simulated game marks the bot's clicks on it): on Linux it is how a person
// watches the bot play.
#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include <opencv2/core/mat.hpp>

class QTimer;

namespace gui {

class GameView : public QWidget {
    Q_OBJECT
public:
    // `frame` answers the current picture (BGR), empty while the game is
    // closed; it is asked every `period_ms` on the window's thread.
    explicit GameView(std::function<cv::Mat()> frame, int period_ms = 200, QWidget* parent = nullptr);

    // Redraws now (also what the timer does).
    void refresh();
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<cv::Mat()> frame_;
    QImage image_;
    QTimer* timer_;
};

}  // namespace gui
