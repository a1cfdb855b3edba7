/*
 * Draws a frame centred in the widget and turns mouse drags into a box of frame pixels. scale and
 * origin define the mapping between the two coordinate systems: _frame_edge applies it backwards
 * for the mouse, _place_band and paintEvent forwards for drawing, so all of them must change
 * together. Press, move and release share press_ and dragging_. During a drag the rubber band
 * shows the box; after the release paintEvent does, from selection_.
 */
#include "gui/frame_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRubberBand>

#include "gui/style.h"

namespace gui {

FrameView::FrameView(QWidget* parent) : QWidget(parent), band_(new QRubberBand(QRubberBand::Rectangle, this)) {
    setMinimumSize(320, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void FrameView::set_frame(const cv::Mat& frame) {
    // The image below reads three bytes a pixel in BGR order, so a Mat of another type is treated
    // like an empty one.
    if (frame.empty() || frame.type() != CV_8UC3) {
        frame_ = cv::Mat();
        image_ = QImage();
    } else {
        // The clone lets the caller reuse its buffer. QImage only wraps the pixels it is given,
        // hence the copy, and needs the row step because it would otherwise assume rows padded to
        // 4 bytes: 321 pixels take 963 bytes, not 964.
        frame_ = frame.clone();
        image_ = QImage(frame_.data, frame_.cols, frame_.rows, static_cast<qsizetype>(frame_.step),
                        QImage::Format_BGR888)
                     .copy();
    }
    // Comes after the new frame is stored, so a listener of selection_changed already finds it in
    // frame().
    clear_selection();
    update();
}

void FrameView::clear_selection() {
    dragging_ = false;
    band_->hide();
    // Nothing was marked, so listeners are not told of a change.
    if (selection_.empty()) return;
    selection_ = {};
    emit selection_changed();
}

void FrameView::select(const cv::Rect& box) {
    dragging_ = false;
    // The intersection trims the box: x 300 and width 50 on a frame 320 wide leave width 20.
    // Without a frame the result is empty.
    selection_ = box & cv::Rect(0, 0, frame_.cols, frame_.rows);
    band_->hide();
    update();
    emit selection_changed();
}

void FrameView::set_hint_region(const QRectF& fractions) {
    hint_region_ = fractions;
    update();
}

double FrameView::scale() const {
    if (frame_.empty()) return 1.0;
    // The smaller ratio makes the whole frame fit. A 1600x900 frame in an 800x600 widget gives
    // min(0.5, 0.667) = 0.5, and origin then leaves (600 - 450) / 2 = 75 above and below.
    return std::min(static_cast<double>(width()) / frame_.cols, static_cast<double>(height()) / frame_.rows);
}

QPointF FrameView::origin() const {
    if (frame_.empty()) return {0, 0};
    const double s = scale();
    return {(width() - frame_.cols * s) / 2.0, (height() - frame_.rows * s) / 2.0};
}

QPoint FrameView::_frame_edge(QPointF at) const {
    const double s = scale();
    const QPointF o = origin();
    const auto edge = [s](double widget, double offset, int side) {
        // The upper bound is side itself, not side - 1, because edges are counted: 1600 pixels
        // have edges 0 to 1600. With scale 0.5 and offset 75, a widget y of 80 gives edge 10, and
        // 20 gives -110, held at 0.
        return std::clamp(static_cast<int>(std::lround((widget - offset) / s)), 0, side);
    };
    return {edge(at.x(), o.x(), frame_.cols), edge(at.y(), o.y(), frame_.rows)};
}

cv::Rect FrameView::_box(QPointF from, QPointF to) const {
    const QPoint a = _frame_edge(from);
    const QPoint b = _frame_edge(to);
    // Taking the smaller and larger edge makes the drag's direction irrelevant: from 50 back to 20
    // is x 20, width 30.
    const int x1 = std::min(a.x(), b.x());
    const int y1 = std::min(a.y(), b.y());
    return {x1, y1, std::max(a.x(), b.x()) - x1, std::max(a.y(), b.y()) - y1};
}

void FrameView::_place_band(const cv::Rect& box) {
    if (box.empty()) {
        band_->hide();
        return;
    }
    const double s = scale();
    const QPointF o = origin();
    const QPointF top_left(o.x() + box.x * s, o.y() + box.y * s);
    const QPointF bottom_right(o.x() + box.br().x * s, o.y() + box.br().y * s);
    // Rounds outwards to whole widget pixels, so the band never covers less than the box.
    band_->setGeometry(QRectF(top_left, bottom_right).toAlignedRect());
    band_->show();
}

void FrameView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(style::INPUT_BG));
    if (image_.isNull()) {
        p.setPen(QColor(style::MUTED));
        p.setFont(style::font("Segoe UI", 10));
        p.drawText(rect(), Qt::AlignCenter, "Capture a tela do jogo para marcar um template");
        return;
    }
    const double s = scale();
    const QPointF o = origin();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(o.x(), o.y(), frame_.cols * s, frame_.rows * s), image_);
    if (!hint_region_.isEmpty()) {
        const double w = frame_.cols * s;
        const double h = frame_.rows * s;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(style::MUTED), 1, Qt::DotLine));
        p.drawRect(QRectF(o.x() + hint_region_.x() * w, o.y() + hint_region_.y() * h, hint_region_.width() * w,
                          hint_region_.height() * h));
    }
    // The marked box stays plain to see on any game colour: dark under light.
    if (!selection_.empty() && !dragging_) {
        const QRectF box(o.x() + selection_.x * s, o.y() + selection_.y * s, selection_.width * s,
                         selection_.height * s);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0), 3));
        p.drawRect(box);
        p.setPen(QPen(QColor(style::GREEN), 1, Qt::DashLine));
        p.drawRect(box);
    }
}

void FrameView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || frame_.empty()) return;
    press_ = event->position();
    // selection_ keeps the previous box until the release; paintEvent merely stops drawing it
    // while dragging_ is set.
    dragging_ = true;
    band_->hide();
    update();
}

void FrameView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    _place_band(_box(press_, event->position()));
}

void FrameView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    selection_ = _box(press_, event->position());
    band_->hide();  // the box is painted from now on, in frame pixels
    update();
    emit selection_changed();
}

void FrameView::resizeEvent(QResizeEvent*) {
    if (dragging_) band_->hide();  // a drag across a resize starts again from its press
    update();
}

}  // namespace gui
