/*
 * Lets the player cut the bot's template images and digit masks out of a screenshot of the game. A
 * captured frame is kept in one place and drives the rest: its size names the set folder, the
 * frame view draws it, and the box dragged on that view is what a manual save cuts. Every capture
 * or cut first asks the bot_running callback whether the bot is stopped, then works, then reports
 * in the result line and, where a frame or a set may have changed, refreshes the status panel. The
 * automatic path grabs a short burst and passes it whole to the calibrate module, while the manual
 * path sends one box for the chosen template or typed number.
 */
#include "gui/calibration_window.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/image_files.h"
#include "core/window.h"
#include "gui/frame_view.h"
#include "gui/style.h"

namespace gui {

namespace {

using namespace style;

// Takes the length from the view, since a string_view need not end in a zero byte. The bytes are
// read as UTF-8, which the accented Portuguese texts depend on.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Hints never grow past this, so a large template does not push the frame away.
constexpr int HINT_MAX_W = 260;
constexpr int HINT_MAX_H = 90;
// Longer numbers are none the game shows.
constexpr int MAX_NUMBER_DIGITS = 12;
// The automatic cut's burst: frames over about a second.
constexpr int AUTO_FRAMES = 6;
// Six frames have five gaps between them, so the waits alone come to 5 × 180 = 900 ms, with the
// grabs on top.
constexpr std::chrono::milliseconds AUTO_FRAME_GAP{180};
// The width of the set's status beside the frame.
constexpr int STATUS_W = 280;

// The parent owns the label, as Qt deletes children with their parent, so callers keep plain
// pointers. A caller that wants its own background must replace the whole style sheet, as the
// constructor does for the status label.
QLabel* label(const QString& text, const QString& colour, int points, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style::font("Segoe UI", points));
    l->setStyleSheet(text_colour(colour) + " background: transparent;");
    return l;
}

// The pressed rule repeats the normal colour, so a click does not change the background; only the
// disabled rule changes the look, by dimming the text.
QPushButton* button(const QString& text, const QString& colour, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(style::font("Segoe UI Semibold", 10));
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet("QPushButton { background: " + colour + "; color: " + BUTTON_TEXT +
                     "; border: none; padding: 9px 12px; }"
                     "QPushButton:pressed { background: " + colour + "; }"
                     "QPushButton:disabled { color: #4a4560; }");
    return b;
}

// Turns an 8-bit grey or BGR image into a pixmap no larger than the hint limits, or a null pixmap
// for an empty image, which _choose takes as "no image". Larger images keep their proportions: 520
// × 90 becomes 260 × 45, smaller ones stay as they are.
QPixmap pixmap_of(const cv::Mat& bgr) {
    if (bgr.empty()) return {};
    cv::Mat colour;
    if (bgr.channels() == 1) cv::cvtColor(bgr, colour, cv::COLOR_GRAY2BGR);
    else colour = bgr;
    // This QImage only borrows the pixels of the Mat, so the row step has to be passed: OpenCV
    // rows may be longer than width × 3. The copy() below gives the pixmap pixels that do not
    // depend on the Mat's lifetime.
    const QImage image(colour.data, colour.cols, colour.rows, static_cast<qsizetype>(colour.step),
                       QImage::Format_BGR888);
    QPixmap p = QPixmap::fromImage(image.copy());
    if (p.width() > HINT_MAX_W || p.height() > HINT_MAX_H)
        p = p.scaled(HINT_MAX_W, HINT_MAX_H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return p;
}

std::filesystem::path shipped(const std::string& name) {
    return config::as_path(config::cfg.TEMPLATES_DIR) / name;
}

// The shipped digit masks side by side, 0 to 9, a gap between them.
cv::Mat shipped_digits() {
    // hconcat needs the same height and type in every piece, hence the grey read, the common
    // height of 24 and the CV_8U gaps.
    std::vector<cv::Mat> row;
    for (int d = 0; d <= 9; ++d) {
        const cv::Mat mask = core::files::read_image(shipped("digits/" + std::to_string(d) + ".png"), cv::IMREAD_GRAYSCALE);
        // A digit whose file cannot be read is left out, so the strip may be shorter; with none
        // readable the result is an empty Mat.
        if (mask.empty()) continue;
        cv::Mat sized;
        // The width follows the height: a mask 10 wide and 16 high becomes 10 × 24 / 16 = 15 wide.
        // The inner max avoids a division by zero, the outer one keeps a very narrow mask at least
        // one pixel wide.
        cv::resize(mask, sized, {std::max(1, mask.cols * 24 / std::max(1, mask.rows)), 24});
        row.push_back(sized);
        row.push_back(cv::Mat::zeros(24, 4, CV_8U));
    }
    if (row.empty()) return {};
    cv::Mat strip;
    cv::hconcat(row, strip);
    return strip;
}

// A box of frame pixels as the fractional region whose corners convert back
// to the very same pixels (each corner is truncated on the way back).
config::RegionF region_of(const cv::Rect& box, cv::Size frame) {
    // Half a pixel is added so that rounding cannot drop the edge into the pixel before. With side
    // 1000, pixel 250 gives 0.2505, and 0.2505 × 1000 = 250.5 truncates to 250. An edge on the
    // frame's border is exactly 1.0, as the half pixel would carry it past the frame.
    const auto edge = [](int px, int side) { return px >= side ? 1.0 : (px + 0.5) / side; };
    return {edge(box.x, frame.width), edge(box.y, frame.height), edge(box.br().x, frame.width),
            edge(box.br().y, frame.height)};
}

}  // namespace

// Builds the widgets from top to bottom, then sets their first state through _choose and refresh.
// Both touch widgets made at different points of the build, so they can only run at the end.
CalibrationWindow::CalibrationWindow(std::function<bool()> bot_running, QWidget* parent)
    : QWidget(parent, Qt::Window), bot_running_(std::move(bot_running)) {
    setObjectName("CalibrationWindow");
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the dashboard ends the program, not this window
    setWindowTitle("KELVARO — Calibração");
    setStyleSheet("QWidget#CalibrationWindow { background: " + BG + "; }");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG));
    setPalette(pal);
    resize(1180, 800);
    setMinimumSize(820, 600);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 10, 14, 12);
    root->setSpacing(8);

    auto* title = new QLabel("Calibração dos templates", this);
    title->setFont(style::font("Segoe UI Semibold", 14));
    title->setStyleSheet(text_colour(FG));
    root->addWidget(title);
    notice_ = label("", MUTED, 9, this);
    notice_->setObjectName("calibration_notice");
    notice_->setWordWrap(true);
    root->addWidget(notice_);

    // Capture and automatic cut.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    capture_button_ = button("📷  Capturar tela do jogo", START, "capture_button", this);
    auto_button_ = button("⚙  Calibrar esta tela automaticamente", ACCENT, "auto_button", this);
    size_label_ = label("Nenhuma tela capturada", MUTED, 10, this);
    size_label_->setObjectName("frame_size");
    actions->addWidget(capture_button_);
    actions->addWidget(auto_button_);
    actions->addWidget(size_label_, 1);
    root->addLayout(actions);
    connect(capture_button_, &QPushButton::clicked, this, [this] { capture(); });
    connect(auto_button_, &QPushButton::clicked, this, &CalibrationWindow::cut_automatically);

    // The frame and its rubber band, and beside it what the set holds.
    auto* middle = new QHBoxLayout;
    middle->setSpacing(10);
    view_ = new FrameView(this);
    view_->setObjectName("frame_view");
    middle->addWidget(view_, 1);
    auto* status_scroll = new QScrollArea(this);
    status_scroll->setWidgetResizable(true);
    status_scroll->setFixedWidth(STATUS_W);
    status_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    status_scroll->setStyleSheet("QScrollArea { background: " + CARD + "; border: 1px solid " + CARD_LINE + "; }");
    status_ = label("", FG, 9, status_scroll);
    status_->setObjectName("set_status");
    // Wrapping goes with the horizontal scroll bar being off: long lines fold into the fixed width
    // and the panel scrolls only downwards.
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setContentsMargins(8, 6, 8, 6);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setStyleSheet(text_colour(FG) + " background: " + CARD + ";");
    status_scroll->setWidget(status_);
    middle->addWidget(status_scroll);
    root->addLayout(middle, 1);
    QLabel* how = label("Manual: escolha o template, arraste sobre a tela acima para marcar a caixa dele "
                        "(o pontilhado mostra onde ele costuma ficar) e salve. Para os dígitos, marque um "
                        "número da tela e digite o valor que ele mostra.",
                        MUTED, 8, this);
    how->setWordWrap(true);
    root->addWidget(how);

    // The manual cut.
    auto* manual = new QHBoxLayout;
    manual->setSpacing(10);
    manual->addWidget(label("Template:", MUTED, 9, this));
    choice_ = new QComboBox(this);
    choice_->setObjectName("template_choice");
    choice_->setFont(style::font("Segoe UI", 10));
    choice_->setStyleSheet("QComboBox { background: " + INPUT_BG + "; color: " + FG + "; border: 1px solid " +
                           CARD_LINE + "; padding: 3px 6px; }"
                           "QComboBox QAbstractItemView { background: " + INPUT_BG + "; color: " + FG +
                           "; selection-background-color: " + ACCENT + "; }");
    // The template's name travels as item data, and _choose and save_selection read only that, so
    // the visible text can be reworded without touching them.
    for (const calibrate::TemplateInfo& t : calibrate::templates())
        choice_->addItem(qs(t.label) + "  (" + qs(t.name) + ")", qs(t.name));
    // Not a template: DIGITS_ENTRY is a marker that both readers of the item data compare against
    // to switch to digit mode.
    choice_->addItem("Dígitos 0–9 (de um número de loot ou recurso)", QString(DIGITS_ENTRY));
    manual->addWidget(choice_, 1);
    root->addLayout(manual);

    auto* hint_row = new QHBoxLayout;
    hint_row->setSpacing(10);
    hint_row->addWidget(label("Imagem de fábrica (dica):", MUTED, 9, this));
    hint_ = new QLabel(this);
    hint_->setObjectName("template_hint");
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet("background: " + INPUT_BG + "; border: 1px solid " + CARD_LINE + ";");
    hint_row->addWidget(hint_);
    number_row_ = new QWidget(this);
    auto* number_box = new QHBoxLayout(number_row_);
    number_box->setContentsMargins(0, 0, 0, 0);
    number_box->addWidget(label("Número mostrado:", MUTED, 9, number_row_));
    number_ = new QLineEdit(number_row_);
    number_->setObjectName("digits_value");
    number_->setFont(style::font("Segoe UI", 10));
    number_->setMaxLength(MAX_NUMBER_DIGITS);
    number_->setFixedWidth(number_->fontMetrics().horizontalAdvance('0') * MAX_NUMBER_DIGITS + 12);
    number_->setStyleSheet("QLineEdit { background: " + INPUT_BG + "; color: " + FG + "; border: 1px solid " +
                           CARD_LINE + "; padding: 2px 4px; }");
    number_box->addWidget(number_);
    hint_row->addWidget(number_row_);
    hint_row->addStretch(1);
    save_button_ = button("✂  Recortar e salvar", ACCENT, "save_box_button", this);
    hint_row->addWidget(save_button_);
    root->addLayout(hint_row);
    connect(save_button_, &QPushButton::clicked, this, &CalibrationWindow::save_selection);
    // Connected only after the list is filled: adding the first item already changes the current
    // index, and at that point the hint widgets _choose writes to did not exist.
    connect(choice_, &QComboBox::currentIndexChanged, this, &CalibrationWindow::_choose);

    result_ = label("", GREEN, 10, this);
    result_->setObjectName("calibration_result");
    result_->setWordWrap(true);
    root->addWidget(result_);

    // The first entry was selected before the signal was connected, so its hint has to be shown by
    // hand.
    _choose(choice_->currentIndex());
    refresh();
}

// Depends on the frame held now, so each frame size has its own set. Without a frame the path is
// empty; code that writes to the set must have a frame first.
std::filesystem::path CalibrationWindow::set_folder() const {
    if (frame_.empty()) return {};
    return calibrate::set_dir(frame_.size());
}

// The gate in front of every capture and save. Disabled buttons are not enough, because the bot
// can be started from the dashboard after refresh last enabled them; asking again here catches
// that, and the refresh brings notice and buttons up to date.
bool CalibrationWindow::_stopped_or_say_so() {
    refresh();
    if (!bot_running_()) return true;
    _show_result("Pare o bot antes de calibrar.", false);
    return false;
}

// Shows the bot's state as of this call. Capture and automatic cut need only a stopped bot, since
// they fetch their own frames; saving a box also needs a frame to cut from.
void CalibrationWindow::refresh() {
    const bool running = bot_running_();
    notice_->setText(running ? "O bot está rodando: pare o bot (F10) para calibrar."
                             : "Calibre com o bot parado. O que for salvo vale a partir do próximo Iniciar do bot.");
    notice_->setStyleSheet(text_colour(running ? ERROR_RED : MUTED) + " background: transparent;");
    capture_button_->setEnabled(!running);
    auto_button_->setEnabled(!running);
    save_button_->setEnabled(!running && !frame_.empty());
}

// Returns up to count frames, all of one size, in the order taken. Unusable grabs are skipped
// without a retry, so fewer may come back. When the result is empty the reason is already in the
// result line, and callers just return.
std::vector<cv::Mat> CalibrationWindow::_grab(int count) {
    // Found and captured as the runner does, through the game window.
    core::window::GameWindow game(config::cfg.WINDOW_TITLE);
    if (!game.is_valid()) {
        _show_result("Não achei a janela do jogo (\"" + qs(config::cfg.WINDOW_TITLE) + "\"). Abra o jogo e tente de novo.",
                     false);
        return {};
    }
    std::vector<cv::Mat> frames;
    for (int n = 0; n < count; ++n) {
        // The wait falls between grabs, not before the first, so a single capture is not delayed.
        if (n > 0) std::this_thread::sleep_for(AUTO_FRAME_GAP);
        cv::Mat frame = game.grab();
        // A failed grab or a frame without content must not go first, because the first frame kept
        // sets the size the others have to match.
        if (frame.empty() || !core::window::_has_content(frame)) continue;
        // A window resized during the burst: only frames of one size make one set.
        if (!frames.empty() && frame.size() != frames.front().size()) continue;
        frames.push_back(std::move(frame));
    }
    if (frames.empty())
        _show_result("A captura da tela do jogo falhou (imagem vazia ou preta). Deixe o jogo aberto, sem minimizar, e "
                     "tente de novo.",
                     false);
    return frames;
}

bool CalibrationWindow::capture() {
    if (!_stopped_or_say_so()) return false;
    const std::vector<cv::Mat> frames = _grab(1);
    if (frames.empty()) return false;
    show_frame(frames.front());
    _show_result("Tela capturada.", true);
    return true;
}

// Makes this the current frame for the view, the size label, the set folder and later saves. An
// empty Mat is accepted and returns the window to its state before any capture.
void CalibrationWindow::show_frame(const cv::Mat& frame) {
    // Copying a cv::Mat shares its pixels; the clone keeps this frame unchanged whatever the
    // caller does with its own.
    frame_ = frame.clone();
    view_->set_frame(frame_);
    size_label_->setText(frame_.empty() ? "Nenhuma tela capturada"
                                        : QString("Tela capturada: %1 × %2 — conjunto %1x%2")
                                              .arg(frame_.cols)
                                              .arg(frame_.rows));
    // Has to follow the assignment of frame_, which decides whether the save button is enabled.
    refresh();
    _show_status();
}

void CalibrationWindow::cut_automatically() {
    if (!_stopped_or_say_so()) return;
    // Fresh frames of the screen showing now, a moment apart, so that no single
    // phase of an animation (the pulsing Attack! button) is what the cut keeps.
    const std::vector<cv::Mat> frames = _grab(AUTO_FRAMES);
    if (frames.empty()) return;
    // Comes before the cut because set_folder() takes the size from the frame shown. All frames of
    // the burst share that size, so the last one stands for them all.
    show_frame(frames.back());
    const std::vector<calibrate::Cut> cuts = calibrate::cut_templates(frames, set_folder());
    QStringList saved;
    QStringList refused;
    for (const calibrate::Cut& cut : cuts) {
        // A name without an entry in the template table is shown bare instead of with its label.
        const calibrate::TemplateInfo* t = calibrate::template_info(cut.name);
        const QString name = t ? qs(t->label) + " (" + qs(cut.name) + ")" : qs(cut.name);
        if (cut.saved) saved << name;
        else refused << name + ": " + qs(cut.why);
    }
    QString text = saved.isEmpty() ? "Nenhum template reconhecido nesta tela."
                                   : "Templates recortados desta tela: " + saved.join(", ") + ".";
    if (!refused.isEmpty()) text += "\nNão salvos: " + refused.join("; ") + ".";
    // One saved template is enough for green, even when others were refused; the refusals still
    // follow on their own line with their reasons.
    _show_result(text, !saved.isEmpty());
    // show_frame filled the panel before the cut, so it is filled again to include what was just
    // saved.
    _show_status();
}

// Checks in the order the player works: bot stopped, frame captured, box marked, and for digits a
// number typed. The first one missing is reported and nothing is written.
void CalibrationWindow::save_selection() {
    if (!_stopped_or_say_so()) return;
    if (frame_.empty()) {
        _show_result("Capture a tela do jogo primeiro.", false);
        return;
    }
    const cv::Rect box = view_->selection();
    if (box.empty()) {
        _show_result("Marque a caixa arrastando o mouse sobre a tela capturada.", false);
        return;
    }
    const std::string name = choice_->currentData().toString().toStdString();
    if (name == DIGITS_ENTRY) {
        // Accepts plain 0 to 9 only, so "1.234", "12 500", "-5" and an empty field are turned
        // away. Static, so the pattern is built once.
        static const QRegularExpression whole_number("^[0-9]+$");
        const QString typed = number_->text().trimmed();
        if (!whole_number.match(typed).hasMatch()) {
            _show_result("Digite o número que aparece na caixa marcada (só os algarismos, sem pontos nem espaços).",
                         false);
            return;
        }
        std::string why;
        // The digit cut takes a fractional region, unlike save_box below, which takes pixels;
        // region_of makes sure the same pixels are meant. The number cannot overflow: the field
        // holds at most 12 digits, far below the limit of a 64-bit integer.
        const bool saved =
            calibrate::cut_digits(frame_, region_of(box, frame_.size()), typed.toLongLong(), set_folder(), why);
        _show_result(saved ? "✓ Dígitos de " + typed + " salvos em " + qs(config::path_text(set_folder())) + "/digits"
                           : "Recusado: " + qs(why),
                     saved);
    } else {
        const calibrate::Cut cut = calibrate::save_box(frame_, name, box, set_folder());
        _show_result(cut.saved ? QString("✓ %1 salvo (%2 × %3) em %4")
                                     .arg(qs(name))
                                     .arg(cut.box.width)
                                     .arg(cut.box.height)
                                     .arg(qs(config::path_text(set_folder())))
                               : "Recusado: " + qs(cut.why),
                     cut.saved);
    }
    _show_status();
}

// Sets everything that depends on the chosen entry: the number field, the factory image and the
// dotted region on the frame. It touches neither the captured frame nor the set on disk.
void CalibrationWindow::_choose(int index) {
    const std::string name = choice_->itemData(index).toString().toStdString();
    const bool digits = name == DIGITS_ENTRY;
    number_row_->setVisible(digits);
    const cv::Mat hint = digits ? shipped_digits() : core::files::read_image(shipped(name), cv::IMREAD_COLOR);
    // Where its screen shows it; the digits come from any number the player marks.
    const calibrate::TemplateInfo* t = calibrate::template_info(name);
    // An entry without template information gets a null rectangle, which replaces the region left
    // by the previous choice.
    view_->set_hint_region(t ? QRectF(QPointF(t->region.x1, t->region.y1), QPointF(t->region.x2, t->region.y2))
                             : QRectF());
    const QPixmap p = pixmap_of(hint);
    if (p.isNull()) {
        hint_->setPixmap({});
        hint_->setText(" sem imagem de fábrica ");
        // The image branch fixes the label's size, which sets both its minimum and maximum. Both
        // must be lifted here, or the text would be squeezed into the size of the last image
        // shown.
        hint_->setMinimumSize(0, 0);
        hint_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        hint_->setPixmap(p);
        hint_->setFixedSize(p.size() + QSize(2, 2));  // the image and its one-pixel border
    }
}

// Holds one message at a time: each call replaces the last, so an operation that reports twice
// shows only its final word.
void CalibrationWindow::_show_result(const QString& text, bool ok) {
    result_->setText(text);
    result_->setStyleSheet(text_colour(ok ? GREEN : ERROR_RED) + " background: transparent;");
}

// Describes the set that belongs to the current frame's size, so without a frame there is no set
// to describe and the panel is emptied.
void CalibrationWindow::_show_status() {
    if (frame_.empty()) {
        status_->clear();
        return;
    }
    status_->setText(qs(calibrate::status_text(calibrate::status(set_folder()))));
}

}  // namespace gui
