// The dashboard's calibration window on a real X server: a frame captured
// from the game window through the platform seam, the manual box selection
// driven by mouse events on the shown frame at several scales, the file it
// writes into the size's set, refusals, and the entry held shut while the
// bot runs.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/image_files.h"
#include "calibrate/calibrate.h"
#include "config/config.h"
#include "gui/app.h"
#include "gui/calibration_window.h"
#include "gui/frame_view.h"
#include "gui_support.h"
#include "platform/sim/desktop.h"
#include "sim/game_state.h"
#include "sim/render.h"
#include "support/temp_dir.h"

using namespace gui_test;

namespace {

// The player's size, not the calibration size.
const cv::Size GAME{1366, 768};
// A patch of one colour: no template can be told from it.
const cv::Rect FLAT{900, 500, 200, 150};

// Noise everywhere, so that a crop one pixel off is another image, and one
// flat patch.
cv::Mat game_frame() {
    cv::Mat frame(GAME, CV_8UC3);
    cv::RNG rng(15);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    frame(FLAT).setTo(cv::Scalar(70, 120, 90));
    return frame;
}

bool same(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::countNonZero(diff.reshape(1)) == 0;
}

}  // namespace

class CalibrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::TempDataDir> dir_;
    std::unique_ptr<platform::sim::SimDesktop> desktop_;
    std::shared_ptr<ScriptedOps> ops_;
    std::unique_ptr<gui::App> app_;
    cv::Mat frame_;

    gui::CalibrationWindow& open_calibration() {
        // The hotkey threads wait on their desktop for the rest of the
        // process, so it is never destroyed.
        static platform::sim::SimDesktop& hotkeys = *new platform::sim::SimDesktop;
        app_ = std::make_unique<gui::App>(ops_, scripted_tasks(ops_), hotkeys);
        app_->show();
        if (!QTest::qWaitForWindowExposed(app_.get())) throw std::runtime_error("dashboard not shown");
        button(app_.get(), "calibrate_button")->click();
        gui::CalibrationWindow* w = app_->calibration();
        if (!w || !QTest::qWaitForWindowExposed(w)) throw std::runtime_error("calibration window not shown");
        return *w;
    }
    void choose(gui::CalibrationWindow& w, const QString& name) {
        auto* choice = find<QComboBox>(&w, "template_choice");
        choice->setCurrentIndex(choice->findData(name));
        QCOMPARE(choice->currentData().toString(), name);
    }
    // A drag of the left button from `from` to `to`, in the view's pixels.
    static void drag(gui::FrameView* view, QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }
    std::filesystem::path set_file(const std::string& name) {
        return calibrate::set_dir(GAME) / name;
    }

private slots:
    void init() {
        dir_ = std::make_unique<test_support::TempDataDir>();
        config::reset(dir_->path(), KELVARO_SOURCE_DIR);  // the shipped templates as hints
        config::cfg.IDLE_LOOP_DELAY = 0.2;
        desktop_ = std::make_unique<platform::sim::SimDesktop>();
        frame_ = game_frame();
        const platform::sim::GameTree tree = desktop_->add_game_tree(config::cfg.WINDOW_TITLE, GAME);
        desktop_->set_frame(tree.capture, frame_);
        platform::install(desktop_.get());
        ops_ = std::make_shared<ScriptedOps>();
    }
    void cleanup() {
        if (app_) {
            app_->runner().stop();
            QTRY_VERIFY_WITH_TIMEOUT(!app_->runner().is_running(), 5000);
        }
        app_.reset();
        platform::install(nullptr);
        desktop_.reset();
        dir_.reset();
    }

    void captureShowsTheGameFrameAndItsSet() {
        gui::CalibrationWindow& w = open_calibration();
        QCOMPARE(w.windowTitle(), QString("KELVARO — Calibração"));
        QVERIFY(!button(&w, "save_box_button")->isEnabled());  // nothing captured yet
        QVERIFY(button(&w, "auto_button")->isEnabled());
        button(&w, "capture_button")->click();
        QVERIFY(same(w.frame_view()->frame(), frame_));
        QCOMPARE(text(&w, "frame_size"), QString("Tela capturada: 1366 × 768 — conjunto 1366x768"));
        QCOMPARE(w.set_folder(), calibrate::set_dir(GAME));
        QVERIFY(button(&w, "save_box_button")->isEnabled());
        // The shipped image of the chosen template is the hint.
        choose(w, "attack_button.png");
        QVERIFY(!find<QLabel>(&w, "template_hint")->pixmap().isNull());
        QVERIFY(!find<QLineEdit>(&w, "digits_value")->isVisible());
        choose(w, gui::DIGITS_ENTRY);
        QVERIFY(find<QLineEdit>(&w, "digits_value")->isVisible());
    }

    void captureWithoutTheGameSaysSo() {
        desktop_ = std::make_unique<platform::sim::SimDesktop>();  // no game window at all
        platform::install(desktop_.get());
        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(!w.capture());
        QVERIFY(text(&w, "calibration_result").startsWith("Não achei a janela do jogo"));
        QVERIFY(w.frame_view()->frame().empty());
        QVERIFY(!button(&w, "save_box_button")->isEnabled());
    }

    // The band is mapped back to frame pixels whatever the view's size: at
    // half size, with the frame centred in a wider view, and at a scale that
    // is no simple fraction; dragged either way, and off the frame's edge.
    void manualBoxSavesTheExactCropOfTheFrame_data() {
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("box");  // the frame pixels the file must hold
        QTest::newRow("half size") << QSize(683, 384) << QPoint(100, 50) << QPoint(160, 90)
                                   << QRect(200, 100, 120, 80);
        QTest::newRow("dragged up and left") << QSize(683, 384) << QPoint(160, 90) << QPoint(101, 51)
                                             << QRect(202, 102, 118, 78);
        QTest::newRow("centred in a wider view") << QSize(783, 384) << QPoint(150, 50) << QPoint(210, 90)
                                                 << QRect(200, 100, 120, 80);
        // 1024 / 1366 is the scale; the frame sits 0.14 pixels down.
        QTest::newRow("odd scale") << QSize(1024, 576) << QPoint(300, 200) << QPoint(377, 251)
                                   << QRect(400, 267, 103, 68);
        QTest::newRow("off the bottom right edge") << QSize(683, 384) << QPoint(600, 330) << QPoint(700, 400)
                                                   << QRect(1200, 660, 166, 108);
    }
    void manualBoxSavesTheExactCropOfTheFrame() {
        QFETCH(QSize, view);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, box);
        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(w.capture());
        gui::FrameView* shown = w.frame_view();
        shown->setFixedSize(view);
        QTRY_COMPARE(shown->size(), view);

        choose(w, "attack_button.png");
        drag(shown, from, to);
        const cv::Rect expected(box.x(), box.y(), box.width(), box.height());
        QCOMPARE(shown->selection(), expected);
        button(&w, "save_box_button")->click();

        QVERIFY2(text(&w, "calibration_result").startsWith("✓"), qPrintable(text(&w, "calibration_result")));
        const cv::Mat written = core::files::read_image(set_file("attack_button.png"), cv::IMREAD_COLOR);
        QVERIFY(same(written, frame_(expected)));
        // Resizing the view keeps the box on the same frame pixels.
        shown->setFixedSize(view / 2);
        QTRY_COMPARE(shown->size(), view / 2);
        QCOMPARE(shown->selection(), expected);
    }

    void aClickWithoutADragSelectsNothingAndSavesNothing() {
        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(w.capture());
        choose(w, "attack_button.png");
        QTest::mouseClick(w.frame_view(), Qt::LeftButton, {}, QPoint(120, 80));
        QVERIFY(w.frame_view()->selection().empty());
        button(&w, "save_box_button")->click();
        QVERIFY(text(&w, "calibration_result").startsWith("Marque a caixa"));
        QVERIFY(!std::filesystem::exists(set_file("attack_button.png")));
    }

    void aFlatBoxIsRefusedWithItsReason() {
        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(w.capture());
        gui::FrameView* shown = w.frame_view();
        shown->setFixedSize(683, 384);
        QTRY_COMPARE(shown->size(), QSize(683, 384));
        choose(w, "close_x.png");
        // Well inside the flat patch (frame 920..1080 x 520..630).
        drag(shown, QPoint(460, 260), QPoint(540, 315));
        button(&w, "save_box_button")->click();
        const QString result = text(&w, "calibration_result");
        QVERIFY2(result.startsWith("Recusado: ") && result.size() > QString("Recusado: ").size(), qPrintable(result));
        QVERIFY(!std::filesystem::exists(set_file("close_x.png")));
    }

    void digitsNeedTheNumberTyped() {
        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(w.capture());
        gui::FrameView* shown = w.frame_view();
        shown->setFixedSize(683, 384);
        QTRY_COMPARE(shown->size(), QSize(683, 384));
        choose(w, gui::DIGITS_ENTRY);
        drag(shown, QPoint(20, 20), QPoint(90, 40));
        for (const QString& typed : {QString(""), QString("12.500"), QString("1 250"), QString("abc")}) {
            find<QLineEdit>(&w, "digits_value")->setText(typed);
            button(&w, "save_box_button")->click();
            QVERIFY2(text(&w, "calibration_result").startsWith("Digite o número"), qPrintable(typed));
        }
        QVERIFY(!std::filesystem::exists(calibrate::set_dir(GAME) / "digits"));
    }

    // A loot number of the simulated game's scouting screen gives the masks
    // of its digits; a number typed with a digit too few is refused with its
    // reason.
    void digitsComeFromAMarkedNumberAndItsTypedValue() {
        sim::GameState scouting;
        scouting.screen = sim::Screen::scouting;
        scouting.battle.base = sim::sample_base();
        scouting.battle.base.offered = {1234567, 890000, 4500};
        scouting.animate = false;
        frame_ = sim::render(scouting, GAME);
        desktop_ = std::make_unique<platform::sim::SimDesktop>();
        desktop_->set_frame(desktop_->add_game_tree(config::cfg.WINDOW_TITLE, GAME).capture, frame_);
        platform::install(desktop_.get());

        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(w.capture());
        gui::FrameView* shown = w.frame_view();
        shown->setFixedSize(683, 384);
        QTRY_COMPARE(shown->size(), QSize(683, 384));
        choose(w, gui::DIGITS_ENTRY);
        // The gold on offer, LOOT_REGION_GOLD at half size.
        const config::RegionF gold = config::cfg.LOOT_REGION_GOLD;
        drag(shown, QPoint(int(gold.x1 * GAME.width / 2), int(gold.y1 * GAME.height / 2)),
             QPoint(int(gold.x2 * GAME.width / 2) + 1, int(gold.y2 * GAME.height / 2) + 1));
        const std::filesystem::path digits = calibrate::set_dir(GAME) / "digits";

        // One digit short of the seven shown.
        find<QLineEdit>(&w, "digits_value")->setText("123456");
        button(&w, "save_box_button")->click();
        QVERIFY2(text(&w, "calibration_result").startsWith("Recusado: "), qPrintable(text(&w, "calibration_result")));
        QVERIFY(!std::filesystem::exists(digits / "1.png"));

        find<QLineEdit>(&w, "digits_value")->setText("1234567");
        button(&w, "save_box_button")->click();
        QVERIFY2(text(&w, "calibration_result").startsWith("✓"), qPrintable(text(&w, "calibration_result")));
        for (int d = 0; d <= 9; ++d)
            QCOMPARE(std::filesystem::exists(digits / (std::to_string(d) + ".png")), d >= 1 && d <= 7);
    }

    // The automatic cut of a village of the simulated game at the player's
    // size writes the village's templates and tells which screens remain.
    void automaticCutTellsWhatItGaveAndWhatIsStillNeeded() {
        sim::GameState village;
        village.screen = sim::Screen::village;
        village.animate = false;
        frame_ = sim::render(village, GAME);
        desktop_ = std::make_unique<platform::sim::SimDesktop>();
        desktop_->set_frame(desktop_->add_game_tree(config::cfg.WINDOW_TITLE, GAME).capture, frame_);
        platform::install(desktop_.get());

        gui::CalibrationWindow& w = open_calibration();
        button(&w, "auto_button")->click();  // captures its own frames
        QVERIFY(same(w.frame_view()->frame(), frame_));
        const QString result = text(&w, "calibration_result");
        QVERIFY2(result.contains("attack_button.png"), qPrintable(result));
        QVERIFY(!result.contains("find_match_button.png"));  // another screen's
        QVERIFY(std::filesystem::exists(set_file("attack_button.png")));
        QVERIFY(!std::filesystem::exists(set_file("find_match_button.png")));
        const QString status = text(&w, "set_status");
        const calibrate::SetStatus set = calibrate::status(calibrate::set_dir(GAME));
        QVERIFY(!set.screens_needed.empty());
        for (calibrate::Screen needed : set.screens_needed)
            QVERIFY2(status.contains(QString::fromUtf8(calibrate::info(needed).label.data(),
                                                       static_cast<int>(calibrate::info(needed).label.size()))),
                     qPrintable(status));
    }

    // The entry is shut while the bot runs, and a window left open refuses
    // to write even when asked directly.
    void calibrationIsShutWhileTheBotRuns() {
        gui::CalibrationWindow& w = open_calibration();
        QVERIFY(w.capture());
        QVERIFY(button(app_.get(), "calibrate_button")->isEnabled());
        QVERIFY(text(&w, "calibration_notice").startsWith("Calibre com o bot parado"));
        gui::FrameView* shown = w.frame_view();
        shown->setFixedSize(683, 384);
        QTRY_COMPARE(shown->size(), QSize(683, 384));
        choose(w, "attack_button.png");
        drag(shown, QPoint(100, 50), QPoint(160, 90));

        app_->on_start();
        QTRY_COMPARE(text(app_.get(), "state_label"), QString("RODANDO"));
        QTRY_VERIFY(!button(app_.get(), "calibrate_button")->isEnabled());
        QCOMPARE(text(app_.get(), "calibrate_note"), QString("Pare o bot para calibrar."));
        QVERIFY(!button(&w, "capture_button")->isEnabled());
        QVERIFY(!button(&w, "auto_button")->isEnabled());
        QVERIFY(!button(&w, "save_box_button")->isEnabled());
        QCOMPARE(text(&w, "calibration_notice"), QString("O bot está rodando: pare o bot (F10) para calibrar."));

        w.save_selection();
        w.cut_automatically();
        QVERIFY(!w.capture());
        QCOMPARE(text(&w, "calibration_result"), QString("Pare o bot antes de calibrar."));
        QVERIFY(!std::filesystem::exists(set_file("attack_button.png")));

        // Closed and asked to open again while running: it stays closed.
        w.close();
        app_->on_calibrate();
        QVERIFY(!w.isVisible());

        app_->on_stop();
        QTRY_VERIFY_WITH_TIMEOUT(button(app_.get(), "calibrate_button")->isEnabled(), 5000);
        QVERIFY(button(&w, "save_box_button")->isEnabled());
        app_->on_calibrate();
        QVERIFY(w.isVisible());

        // Closing the dashboard closes the calibration window with it.
        app_->close();
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(CalibrationTest)
#include "calibration_test.moc"
