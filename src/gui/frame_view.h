// A captured frame shown at whatever size the widget has (kept in
// proportion and centred), on which the player drags a rubber band to mark
// a box. The box is kept in frame pixels, so it is what the frame holds
// under the band whatever the widget's scale; once the button is released
// it is painted over the frame and follows the widget when it is resized.
//
// A mouse position is taken as an edge between pixels: the box runs from
// the press to the release position, each edge mapped into the frame
// (widget offset removed, divided by the scale, rounded to the nearest
// pixel edge) and held inside the frame. A press without a drag, or a box
// that rounds to nothing, clears the selection.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <opencv2/core.hpp>

class QRubberBand;

namespace gui {

class FrameView : public QWidget {
    Q_OBJECT
public:
    explicit FrameView(QWidget* parent = nullptr);

    // Shows `frame` (BGR, 8 bits; empty shows nothing) and clears the box.
    void set_frame(const cv::Mat& frame);
    const cv::Mat& frame() const { return frame_; }

    // The marked box in frame pixels; empty when nothing is marked.
    cv::Rect selection() const { return selection_; }
    // Marks `box` (frame pixels, held inside the frame) as if dragged.
    void select(const cv::Rect& box);
    void clear_selection();
    // Where the chosen template is expected, in fractions of the frame,
    // outlined faintly as a hint; an empty region shows none.
    void set_hint_region(const QRectF& fractions);

    // Where the frame is drawn: frame pixels per widget pixel times this is
    // one, and the frame's top-left corner sits at `origin` in the widget.
    double scale() const;
    QPointF origin() const;

signals:
    void selection_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A widget position as the nearest pixel edge of the frame, inside it.
    QPoint _frame_edge(QPointF widget_position) const;
    cv::Rect _box(QPointF from, QPointF to) const;
    // The band over a box of frame pixels, while dragging.
    void _place_band(const cv::Rect& box);

    cv::Mat frame_;
    QImage image_;
    QRubberBand* band_;
    QPointF press_;
    bool dragging_ = false;
    cv::Rect selection_;
    QRectF hint_region_;
};

}  // namespace gui
