/*
 * Shows the latest picture from a callback, centred and in proportion. The timer drives refresh,
 * which copies the picture into image_; paintEvent draws from that copy alone, so a repaint never
 * calls the callback.
 */
#include "gui/game_view.h"

#include <QPainter>
#include <QTimer>

#include "gui/style.h"

namespace gui {

GameView::GameView(std::function<cv::Mat()> frame, int period_ms, QWidget* parent)
    : QWidget(parent), frame_(std::move(frame)), timer_(new QTimer(this)) {
    setWindowTitle("KELVARO — Jogo simulado (o que o bot vê)");
    resize(1299 * 3 / 4, 731 * 3 / 4);
    setMinimumSize(320, 180);
    connect(timer_, &QTimer::timeout, this, &GameView::refresh);
    timer_->start(period_ms);
    // Fetches the first picture at once instead of after a whole period.
    refresh();
}

void GameView::refresh() {
    const cv::Mat f = frame_ ? frame_() : cv::Mat();
    // The copy is needed because f may free its pixels when this method returns, while image_ is
    // painted later.
    if (f.empty() || f.type() != CV_8UC3) image_ = QImage();
    else image_ = QImage(f.data, f.cols, f.rows, static_cast<qsizetype>(f.step), QImage::Format_BGR888).copy();
    update();
}

void GameView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(style::BG));
    if (image_.isNull()) {
        p.setPen(QColor(style::MUTED));
        p.setFont(style::font("Segoe UI", 12));
        p.drawText(rect(), Qt::AlignCenter, "O jogo está fechado");
        return;
    }
    // A 1000x500 picture in an 800x800 window becomes 800x400, placed 200 from the top.
    const QSize shown = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

}  // namespace gui
