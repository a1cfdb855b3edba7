// The dashboard on a real X server: texts and enabled states through the
// runner's states, number boxes, checks, saving, the log, the wheel, the
// history label and the hotkeys through the platform seam.
#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "config/config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/stats.h"
#include "gui/app.h"
#include "gui/figures.h"
#include "gui/loot_chart.h"
#include "gui/number_box.h"
#include "gui_support.h"
#include "platform/sim/desktop.h"
#include "support/temp_dir.h"

using namespace gui_test;

class AppTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::TempDataDir> dir_;
    // Shared between the test, the App and its scripted tasks. Tests change its fields or its
    // on_attack hook before on_start, while no worker is using them.
    std::shared_ptr<ScriptedOps> ops_;
    // Empty until open is called; the tests of free functions such as _read_number never build a
    // window.
    std::unique_ptr<gui::App> app_;

    // Throws where a test would use QVERIFY, because that macro leaves with a plain return, which
    // a function returning a reference cannot do. Qt Test reports the exception as a failure. The
    // returned window stays owned by app_, so it is valid until cleanup.
    gui::App& open(platform::Desktop& hotkeys = platform::desktop()) {
        app_ = std::make_unique<gui::App>(ops_, scripted_tasks(ops_), hotkeys);
        app_->show();
        if (!QTest::qWaitForWindowExposed(app_.get())) throw std::runtime_error("window not shown");
        return *app_;
    }
    // Asks the runner to stop, then keeps the event loop turning for up to five seconds until the
    // worker has ended. The null check serves the tests that never opened a window.
    void stop_worker() {
        if (!app_) return;
        app_->runner().stop();
        QTRY_VERIFY_WITH_TIMEOUT(!app_->runner().is_running(), 5000);
    }
    // Editors carry their configuration key as object name, so one string serves both for the box
    // and for value.
    QLineEdit* box(const char* key) { return find<QLineEdit>(app_.get(), key); }
    // Replaces the text as a user would: select all, one Backspace, then one key at a time. The
    // Backspace makes an empty `keys` leave an empty box. The box sees every prefix on the way, so
    // "50" is read first as 5 and then as 50.
    void type(const char* key, const QString& keys) {
        QLineEdit* e = box(key);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, keys);
    }
    // Reads a numeric setting whichever of the two number types holds it. The key must exist and
    // be numeric: the optional is dereferenced unchecked, and std::get throws for a flag or a
    // text.
    double value(const char* key) {
        const auto v = config::get(key);
        if (const auto* r = std::get_if<double>(&*v)) return *r;
        return static_cast<double>(std::get<long long>(*v));
    }
    // Compares at once, without waiting, so callers first wait for the state label or the button
    // that shows the window has caught up.
    void expect_buttons(bool start, bool pause, bool stop) {
        QCOMPARE(button(app_.get(), "start_button")->isEnabled(), start);
        QCOMPARE(button(app_.get(), "pause_button")->isEnabled(), pause);
        QCOMPARE(button(app_.get(), "stop_button")->isEnabled(), stop);
    }

private slots:
    // Every test gets a new folder, a table back at its defaults and new scripted operations, so
    // no setting or history carries over from the test before. The folder must exist before the
    // reset that points the writable files into it.
    void init() {
        dir_ = std::make_unique<test_support::TempDataDir>();
        config::reset(dir_->path(), KELVARO_SOURCE_DIR);  // the shipped assets
        // Has to follow the reset, which would put the default delay back.
        config::cfg.IDLE_LOOP_DELAY = 0.2;
        ops_ = std::make_shared<ScriptedOps>();
    }
    // Runs after a failed test too, so it cannot assume the worker was stopped. The order matters:
    // the worker ends while the window and its runner still exist, the window goes next, and the
    // folder last, since both may still write files in it.
    void cleanup() {
        stop_worker();
        app_.reset();
        dir_.reset();
    }

    void builtWindowShowsItsInitialTexts() {
        gui::App& app = open();
        QCOMPARE(app.windowTitle(), QString("KELVARO — Painel"));
        QCOMPARE(app.minimumSize(), QSize(560, 560));
        QCOMPARE(app.size(), QSize(640, 780));
        QCOMPARE(text(&app, "state_label"), QString("PARADO"));
        QCOMPARE(text(&app, "timer_label"), QString("00:00:00"));
        QCOMPARE(text(&app, "task_label"), QString("cuidador de clã"));
        QCOMPARE(button(&app, "start_button")->text(), QString("▶  Iniciar  (F9)"));
        QCOMPARE(button(&app, "pause_button")->text(), QString("⏸  Pausar  (F8)"));
        QCOMPARE(button(&app, "stop_button")->text(), QString("⏹  Parar  (F10)"));
        expect_buttons(true, false, false);
        auto* tabs = find<QTabWidget>(&app, "tabs");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QString("  Painel  "));
        QCOMPARE(tabs->tabText(1), QString("  Configurações  "));
        QCOMPARE(tabs->tabText(2), QString("  Registro  "));
        // The keys are the names the cells are looked up by; with no session run yet, each must
        // read zero rather than be blank.
        for (const char* key : {"session", "cycle", "skipped", "attacks", "loot_per_atk", "avg", "gold", "elixir",
                                "dark", "loottotal", "lph", "walls", "don"})
            QCOMPARE(app.cell(key), QString("0"));
        QCOMPARE(text(&app, "history_label"),
                 QString("Sem sessões salvas ainda — o histórico aparece aqui quando você Parar o bot."));
        QVERIFY(app.findChild<QLabel*>("logo"));  // the shipped logo was found
    }

    // Walks one runner through start, pause, resume and stop, checking after each change that the
    // label, the start button's text and the three enabled states agree. Calls that do not fit the
    // current state are made on purpose, to show that they change nothing.
    void startPauseResumeAndStopFollowTheRunner() {
        gui::App& app = open();
        app.on_start();
        QCOMPARE(text(&app, "state_label"), QString("INICIANDO"));
        QTRY_COMPARE(text(&app, "state_label"), QString("RODANDO"));
        expect_buttons(false, true, true);
        app.on_start();  // running and not paused: nothing
        QVERIFY(!app.runner().is_paused());

        button(&app, "pause_button")->click();
        QTRY_COMPARE(text(&app, "state_label"), QString("PAUSADO"));
        QCOMPARE(button(&app, "start_button")->text(), QString("▶  Retomar  (F9)"));
        expect_buttons(true, false, true);
        app.on_pause();  // paused already: nothing
        QVERIFY(app.runner().is_paused());

        button(&app, "start_button")->click();
        QTRY_COMPARE(text(&app, "state_label"), QString("RODANDO"));
        QCOMPARE(button(&app, "start_button")->text(), QString("▶  Iniciar  (F9)"));
        // Waits for a completed count in the cell rather than looking at the runner, which shows
        // that the figures reach the window as well.
        QTRY_VERIFY(app.cell("cycle").toInt() >= 1);
        QTRY_COMPARE(text(&app, "task_label"), QString("Aguardando próximo ciclo"));

        button(&app, "stop_button")->click();
        // Both clicks happen without the event loop running between them, so no poll can disable
        // the button first; QAbstractButton::click does nothing on a disabled button.
        button(&app, "stop_button")->click();  // before the worker ended: a second line
        const QString log = find<QPlainTextEdit>(&app, "log")->toPlainText();
        QCOMPARE(log.count("Parando após a etapa atual…"), 2);
        QTRY_COMPARE(text(&app, "state_label"), QString("PARADO"));
        // The label, the end of the worker and the enabled start button may come at different
        // moments, so each is waited for separately before the buttons are compared.
        QTRY_VERIFY(!app.runner().is_running());
        QTRY_VERIFY(button(&app, "start_button")->isEnabled());
        expect_buttons(true, false, false);
        QVERIFY(find<QPlainTextEdit>(&app, "log")->toPlainText().contains("=== Parado ==="));
        // The last task and the session's length stay shown.
        QCOMPARE(text(&app, "task_label"), QString("Aguardando próximo ciclo"));

        app.on_stop();  // not running: nothing is added
        QCOMPARE(find<QPlainTextEdit>(&app, "log")->toPlainText().count("Parando após a etapa atual…"), 2);
    }

    void startWithTheGameClosedShowsErrorUntilTheNextStart() {
        // Set before the start, so the very first search for the game's window fails.
        ops_->window = false;
        gui::App& app = open();
        app.on_start();
        QTRY_COMPARE(text(&app, "state_label"), QString("ERRO"));
        QTRY_VERIFY(!app.runner().is_running());
        // A plain wait and not a QTRY, because the point is that nothing changes: a QTRY would
        // pass on its first look and miss a later poll that overwrites the error.
        QTest::qWait(400);  // further polls keep the error
        QCOMPARE(text(&app, "state_label"), QString("ERRO"));
        QVERIFY(find<QLabel>(&app, "state_label")->styleSheet().contains("#e05a5a"));
        expect_buttons(true, false, false);
        QVERIFY(find<QPlainTextEdit>(&app, "log")->toPlainText().contains("Janela do jogo não encontrada"));
    }

    void aWorkerGoneWithoutAFinalStatusShowsStopped() {
        ops_->size_fails = true;  // fails outside the loop: no final status is sent
        gui::App& app = open();
        app.on_start();
        QTRY_VERIFY(!app.runner().is_running());
        QTRY_COMPARE(text(&app, "state_label"), QString("PARADO"));
        expect_buttons(true, false, false);
    }

    void numberBoxesSetTheirKeysClampedOnEveryKeystroke() {
        // Assigned before open, since the box takes its text when it is built. It shows the whole
        // part, 12, while the key must stay 12.7: building the window may not write the shortened
        // number back.
        config::cfg.ATTACK_WAIT_MAX = 12.7;  // as a settings file may hold it
        open();
        QCOMPARE(box("ATTACK_WAIT_MAX")->text(), QString("12"));
        QCOMPARE(value("ATTACK_WAIT_MAX"), 12.7);

        type("RESTART_EVERY_MIN", "50");
        QCOMPARE(value("RESTART_EVERY_MIN"), 50.0);
        // The 2 lies below the lower bound, so the key becomes 5 while the box keeps the 2.
        // Rewriting the text would hinder a user who is about to type 25.
        type("RESTART_EVERY_MIN", "2");
        QCOMPARE(value("RESTART_EVERY_MIN"), 5.0);
        QCOMPARE(box("RESTART_EVERY_MIN")->text(), QString("2"));  // the text is never rewritten
        // An emptied box is no number, so the key keeps its last value, 5, and does not fall to
        // zero or to the default.
        type("RESTART_EVERY_MIN", "");
        QCOMPARE(value("RESTART_EVERY_MIN"), 5.0);
        // The keystrokes pass through 9, 99, 999 and 9999; from 9999 on, the upper bound of 1440
        // holds the key.
        type("RESTART_EVERY_MIN", "99999");
        QCOMPARE(value("RESTART_EVERY_MIN"), 1440.0);

        // "1" sets 10, the lower bound, and "12" sets 12. The texts "12," and "12,5" are refused,
        // so the last readable prefix remains.
        type("ATTACK_WAIT_MIN", "12,5");
        QCOMPARE(value("ATTACK_WAIT_MIN"), 12.0);  // "12," does not read; "12" did
        type("ATTACK_WAIT_MIN", "");
        // Typed straight with keyClick, so the key can be checked between the digits: 2 is raised
        // to 10, and 25 is then taken as it is.
        QTest::keyClick(box("ATTACK_WAIT_MIN"), Qt::Key_2);
        QCOMPARE(value("ATTACK_WAIT_MIN"), 10.0);  // 2, clamped
        QTest::keyClick(box("ATTACK_WAIT_MIN"), Qt::Key_5);
        QCOMPARE(value("ATTACK_WAIT_MIN"), 25.0);
        type("ATTACK_WAIT_MIN", "12.5");
        QCOMPARE(value("ATTACK_WAIT_MIN"), 12.5);
        // Whole texts at once (pasted), since typed keystrokes pass through
        // readable prefixes such as "1" of "1e999".
        for (const char* refused : {"nan", "inf", "1e999", "-nan", "abc", "0x14", "++20"}) {
            // The value is 12.5 beforehand, so a lenient reader would show: "0x14" is 20 in
            // hexadecimal, and "++20" could pass for 20, which lies within the range.
            box("ATTACK_WAIT_MIN")->setText(refused);
            QCOMPARE(value("ATTACK_WAIT_MIN"), 12.5);
        }

        type("LOOT_MIN_GOLD", "1234.9");  // a whole-number key takes the whole part
        QCOMPARE(value("LOOT_MIN_GOLD"), 1234.0);
        // The lone "-" typed first is not a number; "-5" is one, and is raised to the lower bound
        // of zero.
        type("LOOT_MIN_GOLD", "-5");
        QCOMPARE(value("LOOT_MIN_GOLD"), 0.0);
        type("BREAK_MIN", " 7 ");
        QCOMPARE(value("BREAK_MIN"), 7.0);
    }

    // Tests the reader on its own, without a window or clamping, so an out-of-range number such as
    // -3 comes back unchanged.
    void readNumberTakesOnlyWholeFiniteTexts() {
        struct Case {
            const char* text;
            std::optional<double> value;
        };
        // The point is the only decimal mark, whatever the locale, and blanks are allowed around
        // the number but not inside it. "1e999" is well formed but too large for a double, so it
        // counts as unreadable instead of as infinity.
        const Case cases[] = {{"12.5", 12.5}, {" -3 ", -3.0}, {"+4", 4.0}, {"1e3", 1000.0}, {".5", 0.5},
                              {"12,5", std::nullopt}, {"", std::nullopt}, {"nan", std::nullopt},
                              {"inf", std::nullopt}, {"1e999", std::nullopt}, {"+-1", std::nullopt},
                              {"1 2", std::nullopt}, {"5x", std::nullopt}};
        for (const Case& c : cases) QCOMPARE(gui::_read_number(c.text), c.value);
    }

    // Goes through config::FIELDS instead of a list of its own, so a key added there without an
    // editor fails here, with the key as the message. The search covers nested widgets, so the
    // layout of the tab does not matter.
    void everySettingHasItsEditorOnTheSettingsTab() {
        gui::App& app = open();
        QWidget* tab = app.findChild<QWidget*>("tab_Configurações");
        QVERIFY(tab);
        for (const auto key : config::FIELDS)
            QVERIFY2(tab->findChild<QWidget*>(QString::fromUtf8(key.data(), static_cast<int>(key.size()))),
                     key.data());
    }

    void textBoxesSetTheirKeysOnlyWithTextsTheyAccept() {
        config::cfg.WEBHOOK_URL.store("https://hooks.example/segredo");
        open();
        // The prefixes "0", "06", "06:" and "06:3" are not times, so the key changes only with the
        // last keystroke.
        type("PLAY_START", "06:30");
        QCOMPARE(config::cfg.PLAY_START.load(), std::string("06:30"));
        // One text for each rule: the hour needs two digits, ends at 23, the minute ends at 59,
        // and words are refused. Each time the key must keep 06:30.
        for (const char* refused : {"6:30", "24:00", "06:60", "seis"}) {
            box("PLAY_START")->setText(refused);
            QCOMPARE(config::cfg.PLAY_START.load(), std::string("06:30"));
        }
        // The blanks around a pasted time are dropped before it is stored.
        box("PLAY_END")->setText(" 01:15 ");
        QCOMPARE(config::cfg.PLAY_END.load(), std::string("01:15"));

        // The address is shown only while it is edited.
        QCOMPARE(box("WEBHOOK_URL")->echoMode(), QLineEdit::PasswordEchoOnEdit);
        // text() returns the real content whatever the echo mode hides on screen.
        QCOMPARE(box("WEBHOOK_URL")->text(), QString("https://hooks.example/segredo"));
        // A text without its scheme is refused and the stored address stays. The empty text
        // further down is accepted, unlike in a number box, because here it has a meaning of its
        // own.
        box("WEBHOOK_URL")->setText("hooks.example");
        QCOMPARE(config::cfg.WEBHOOK_URL.load(), std::string("https://hooks.example/segredo"));
        box("WEBHOOK_URL")->setText("");
        QCOMPARE(config::cfg.WEBHOOK_URL.load(), std::string());  // empty: no messages
    }

    void outsideThePlayHoursTheStatusShowsWhenTheGameComesBack() {
        // A window that opens in two hours' time, whatever the hour now.
        const double now_min = core::stats::local_seconds_of_day(core::clock::wall_now()) / 60.0;
        // Minutes since midnight, wrapped at 1440. At 23:30 the sum is 1410 + 120 = 1530, which
        // wraps to 90, or 01:30. The two hours' distance keeps the present moment outside the
        // window for the whole test.
        const int start = (static_cast<int>(now_min) + 120) % 1440;
        const QString start_text = QString::asprintf("%02d:%02d", start / 60, start % 60);
        config::cfg.PLAY_HOURS_ENABLED = true;
        config::cfg.PLAY_START.store(start_text.toStdString());
        // The end is one hour after the start, so only the hour is worked out anew and the minutes
        // are reused. A start of 23:30 gives (1410 + 60) % 1440 = 30, hence 00:30, a window across
        // midnight.
        config::cfg.PLAY_END.store(QString::asprintf("%02d:%02d", (start + 60) % 1440 / 60, start % 60).toStdString());
        gui::App& app = open();
        app.on_start();
        QTRY_COMPARE(text(&app, "state_label"), QString("FORA DO HORÁRIO"));
        QTRY_COMPARE(text(&app, "task_label"), "Fora do horário — volta às " + start_text);
        QVERIFY(find<QPlainTextEdit>(&app, "log")->toPlainText().contains(
            "[HORÁRIO] Fora do horário — fechando o jogo até " + start_text + "."));
        // Stopping must also work while the runner is only waiting for the play hours to begin.
        app.on_stop();
        QTRY_COMPARE(text(&app, "state_label"), QString("PARADO"));
    }

    void checksWriteTheirKeysAtOnce() {
        // Fixes the starting state, so the click is known to turn the flag on; ENABLE_ATTACK
        // covers the other direction from its default. Neither needs the save button.
        config::cfg.USE_HEROES = false;
        gui::App& app = open();
        auto* heroes = find<QCheckBox>(&app, "USE_HEROES");
        QVERIFY(!heroes->isChecked());
        heroes->click();
        QVERIFY(config::cfg.USE_HEROES.load());
        auto* attack = find<QCheckBox>(&app, "ENABLE_ATTACK");
        QVERIFY(attack->isChecked());
        attack->click();
        QVERIFY(!config::cfg.ENABLE_ATTACK.load());
    }

    void saveShowsItsResultForAWhile() {
        gui::App& app = open();
        button(&app, "save_button")->click();
        QCOMPARE(text(&app, "save_result"), QString("✓ salvo"));
        QVERIFY(std::filesystem::exists(config::data_path("settings.json")));
        QTRY_COMPARE_WITH_TIMEOUT(text(&app, "save_result"), QString(), 4000);

        // A folder where the file should be: the save fails.
        std::filesystem::remove(config::data_path("settings.json"));
        // The folder takes the file's own name, and the child inside keeps it from being empty, so
        // it can be neither written as a file nor removed by a plain delete.
        std::filesystem::create_directories(config::data_path("settings.json/x"));
        button(&app, "save_button")->click();
        QCOMPARE(text(&app, "save_result"), QString("erro"));
        QVERIFY(find<QLabel>(&app, "save_result")->styleSheet().contains("#e05a5a"));
        // The error text also clears itself, just as the success text did.
        QTRY_COMPARE_WITH_TIMEOUT(text(&app, "save_result"), QString(), 4000);
    }

    void logAreaDropsItsOldest199LinesAt800() {
        gui::App& app = open();
        auto* log = find<QPlainTextEdit>(&app, "log");
        for (int i = 1; i <= 799; ++i) core::stats::log("linha " + std::to_string(i) + "   ");
        // One line below the limit, so nothing may be dropped yet. An empty document already has
        // one block, which the first line fills; 799 lines therefore make 799 blocks, not 800.
        QTRY_COMPARE(log->document()->blockCount(), 799);
        QVERIFY(log->document()->firstBlock().text().endsWith("] linha 1"));  // trailing blanks gone
        core::stats::log("linha 800");
        QTRY_COMPARE(log->document()->blockCount(), 601);
        QVERIFY(log->document()->firstBlock().text().endsWith("] linha 200"));
        QVERIFY(log->document()->lastBlock().text().endsWith("] linha 800"));
        QVERIFY(log->isReadOnly());
        // The general log keeps every line.
        std::ifstream general(config::cfg.LOG_FILE);
        // Counts the lines by their marker, since the general log may hold others too. The
        // comparison adds 1 or 0.
        int lines = 0;
        for (std::string l; std::getline(general, l);) lines += l.find("] linha ") != std::string::npos;
        QCOMPARE(lines, 800);
    }

    void aWindowThatDoesNotDrainNeverHoldsUpTheLoggingThread() {
        gui::App& app = open();
        // Atomic because the worker sets it while this thread reads it in the loop below.
        std::atomic<bool> done{false};
        // The window's thread sleeps (no poll runs) while another thread logs.
        std::thread worker([&] {
            for (int i = 1; i <= 3000; ++i) core::stats::log("rajada " + std::to_string(i));
            done = true;
        });
        // Sleeps with the standard library and not with qWait, which would run the event loop and
        // let the window drain the log. The limit of 20 seconds turns a blocked logger into a
        // failure instead of a hang.
        for (int waited = 0; !done && waited < 20000; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QVERIFY(done);  // finished without the window draining anything
        worker.join();
        auto* log = find<QPlainTextEdit>(&app, "log");
        QTRY_VERIFY(log->document()->lastBlock().text().endsWith("] rajada 3000"));
        // Even after a burst of 3000 lines the view stays under its limit, while the general log
        // is checked for all of them.
        QVERIFY(log->document()->blockCount() < gui::LOG_MAX_LINES);
        std::ifstream general(config::cfg.LOG_FILE);
        int lines = 0;
        for (std::string l; std::getline(general, l);) lines += l.find("] rajada ") != std::string::npos;
        QCOMPARE(lines, 3000);
    }

    void wheelScrollsOnlyTheTabUnderThePointerByWholeNotches() {
        gui::App& app = open();
        // The smallest allowed size makes the contents taller than the tab, so there is something
        // to scroll.
        app.resize(560, 560);
        auto* tabs = find<QTabWidget>(&app, "tabs");
        auto* painel = find<QScrollArea>(&app, "tab_Painel");
        auto* settings = find<QScrollArea>(&app, "tab_Configurações");
        QTRY_VERIFY(painel->verticalScrollBar()->maximum() > 60);
        // Sends a wheel event straight to the viewport. `delta` is in Qt's angle units, 120 for a
        // notch, and negative values turn the wheel toward the user. sendEvent returns after
        // delivery, so the bar can be compared at once.
        auto wheel = [](QScrollArea* area, int delta) {
            QWidget* v = area->viewport();
            const QPointF at(v->width() / 2.0, 5);
            QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(v, &e);
        };
        QScrollBar* bar = painel->verticalScrollBar();
        wheel(painel, -240);  // two notches toward the user: down two units
        QCOMPARE(bar->value(), 40);
        wheel(painel, 120);
        QCOMPARE(bar->value(), 20);
        // 60 / 120 is cut to zero notches, and the bar stays at 20.
        wheel(painel, 60);  // less than a notch
        QCOMPARE(bar->value(), 20);
        // -150 / 120 is -1.25, cut to -1, so the bar goes from 20 to 40. Rounding down would give
        // -2 and end at 60.
        wheel(painel, -150);  // cut toward zero: one unit
        QCOMPARE(bar->value(), 40);
        QCOMPARE(settings->verticalScrollBar()->value(), 0);

        tabs->setCurrentIndex(1);
        // A tab gets its final layout once it is shown, so its scroll range is waited for after
        // the switch.
        QTRY_VERIFY(settings->verticalScrollBar()->maximum() > 20);
        wheel(settings, -120);
        QCOMPARE(settings->verticalScrollBar()->value(), 20);
        QCOMPARE(bar->value(), 40);
        // The wheel over the header, outside every tab, scrolls nothing.
        const QPointF header(10, 10);
        QWheelEvent e(header, app.mapToGlobal(header), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // Delivers to the widget under that point, as a real wheel event would be, or to the
        // window itself when no child lies there.
        QApplication::sendEvent(app.childAt(header.toPoint()) ? app.childAt(header.toPoint()) : &app, &e);
        QCOMPARE(settings->verticalScrollBar()->value(), 20);
        QCOMPARE(bar->value(), 40);
    }

    void historyLabelShowsRecordAndTotalsAndFollowsAStoppedSession() {
        // Written before open, because the label is filled from the history as the window is
        // built. The temporary stream closes at the end of the statement, so the file is complete
        // by then.
        std::ofstream(config::cfg.HISTORY_FILE) << R"([
          {"date": "01/02/2026 10:00", "duration_min": 30.0, "attacks": 3, "walls_upgraded": 1,
           "loot_gold": 450000, "loot_elixir": 2500000, "loot_dark": 0},
          {"date": "02/02/2026 11:00", "duration_min": 60.0, "attacks": 0, "walls_upgraded": 0}
        ])";
        gui::App& app = open();
        const QString first = text(&app, "history_label");
        // The second entry has neither attacks nor walls, so it is not counted: one session, and
        // 30 minutes shown as 0.5 h. The amounts are shortened, 450000 to 450k and 2500000 to
        // 2.50M.
        QCOMPARE(first, QString("🏆 RECORDE (01/02/2026 10:00): 3 atk · 1 muros · ouro 450k · elixir 2.50M · 30 min\n"
                                "Acumulado (1 sessões): 3 atk · 1 muros · ouro 450k · elixir 2.50M · 0.5 h"));
        // A session with a rich attack becomes the record once the worker has ended.
        ops_->on_attack = [] { core::stats::record_attack(40, 5000000, 0, 0, true); };
        app.on_start();
        QTRY_VERIFY(app.cell("attacks").toInt() >= 1);
        QCOMPARE(text(&app, "history_label"), first);  // not while running
        app.on_stop();
        QTRY_VERIFY(!app.runner().is_running());
        // The new session's 5,000,000 exceeds the old record's 450,000 + 2,500,000 = 2,950,000, so
        // the record moves and the total rises to two sessions. Both are waited for, as the label
        // is refreshed only after the worker has ended.
        QTRY_VERIFY(text(&app, "history_label").startsWith("🏆 RECORDE ("));
        QTRY_VERIFY(text(&app, "history_label").contains("Acumulado (2 sessões)"));
        QVERIFY(!text(&app, "history_label").contains("RECORDE (01/02/2026"));
        QVERIFY(app.cell("gold") != "0");
    }

    void lootChartHoldsTheHistorysFiguresAndTheSessionUnderWay() {
        // Two real sessions (the second the record), one that neither
        // attacked nor upgraded a wall, and two started in the same minute.
        std::ofstream(config::cfg.HISTORY_FILE) << R"([
          {"date": "10/12/2026 09:00", "duration_min": 30.0, "attacks": 6, "walls_upgraded": 2,
           "loot_gold": 1500000, "loot_elixir": 1200000, "loot_dark": 3000},
          {"date": "11/12/2026 20:15", "duration_min": 120.0, "attacks": 24, "walls_upgraded": 9,
           "loot_gold": 9600000, "loot_elixir": 8400000, "loot_dark": 48000},
          {"date": "12/12/2026 08:00", "duration_min": 15.0, "attacks": 0, "walls_upgraded": 0},
          {"date": "12/12/2026 08:00", "duration_min": 0.5, "attacks": 1, "walls_upgraded": 0,
           "loot_gold": 90000, "loot_elixir": 0, "loot_dark": 0}
        ])";
        gui::App& app = open();
        auto* chart = app.findChild<gui::LootChart*>("loot_chart");
        QVERIFY(chart);
        // Four entries give three categories: the idle 08:00 session is left out, and the attack
        // session with the same date stays. The cup marks the record inside the label itself.
        QCOMPARE(chart->categories(), QStringList({"10/12<br>09:00", "🏆 11/12<br>20:15", "12/12<br>08:00"}));
        // Thousands an hour; a session shorter than a minute has no rate yet.
        QCOMPARE(chart->values("Ouro/h"), (std::vector<double>{3000.0, 4800.0, 0.0}));
        // Loot is scaled to an hour and then to thousands: 1,200,000 in 30 minutes is 2,400,000 an
        // hour, shown as 2400, and 8,400,000 in 120 minutes gives 4200.
        QCOMPARE(chart->values("Elixir/h"), (std::vector<double>{2400.0, 4200.0, 0.0}));
        QCOMPARE(chart->values("Negro/h"), (std::vector<double>{6.0, 24.0, 0.0}));
        QCOMPARE(chart->values("Ataques"), (std::vector<double>{6, 24, 1}));
        QCOMPARE(chart->values("Muros"), (std::vector<double>{2, 9, 0}));
        // Positions among the bars drawn, not among the entries of the file.
        QCOMPARE(chart->record_bars(), std::vector<int>{1});

        // The session under way shows as "agora" once it is real, and takes
        // its place among the stored ones when it ends.
        ops_->on_attack = [] { core::stats::record_attack(40, 30000000, 0, 0, true); };
        app.on_start();
        QTRY_VERIFY(chart->categories().size() == 4 && chart->categories().last() == "agora");
        QTRY_VERIFY(chart->values("Ataques").back() >= 1);
        app.on_stop();
        QTRY_VERIFY(!app.runner().is_running());
        // Still four categories: the stored session replaces "agora" and is not added beside it.
        // The size alone would not tell the two states apart, so the last label is checked as
        // well.
        QTRY_VERIFY(chart->categories().size() == 4 && chart->categories().last() != "agora");
        QVERIFY(chart->categories().last().startsWith("🏆 "));  // its loot is the largest
        QCOMPARE(chart->record_bars(), std::vector<int>{3});
    }

    void chartKeepsTheLastSessionsOnly() {
        std::vector<core::stats::HistoryEntry> history;
        for (int n = 0; n < 25; ++n) {
            core::stats::HistoryEntry e;
            // The day repeats every 9 sessions and the hour every 10, so the pair repeats only
            // after 90 and all 25 dates differ.
            e.date = "0" + std::to_string(1 + n % 9) + "/12/2026 1" + std::to_string(n % 10) + ":00";
            e.duration_min = 60.0;
            e.counters.attacks = n + 1;
            e.counters.loot_gold = n == 2 ? 99000000 : 1000;  // the record falls off the chart
            history.push_back(e);
        }
        // Called directly, with nullopt for no session under way.
        const auto sessions = gui::_chart_sessions(history, std::nullopt);
        QCOMPARE(sessions.size(), gui::CHART_SESSIONS);
        // Session n has n + 1 attacks, so a first value of 6 and a last of 25 mean that the 20
        // newest are kept, in their old order.
        QCOMPARE(sessions.front().attacks, 6LL);
        QCOMPARE(sessions.back().attacks, 25LL);
        // The record, with 3 attacks, is among those cut. None of the remaining sessions may take
        // its mark, so the record is judged over the whole history and not over the bars shown.
        for (const auto& s : sessions) QVERIFY(!s.record);
    }

    void hotkeysThroughTheSeamStartPauseAndStop() {
        // The desktop outlives the hotkey thread, which the process never waits for.
        auto* desk = new platform::sim::SimDesktop;
        // Taken before the window opens, so that the window's own registration of F8 is refused.
        desk->hold_hot_key(platform::VK_F8);  // another program holds F8
        gui::App& app = open(*desk);
        // All three attempts are expected although the second is refused: one key held elsewhere
        // must not keep F10 from being registered.
        QTRY_COMPARE(desk->calls(platform::sim::Op::register_hot_key).size(), std::size_t(3));
        const auto calls = desk->calls(platform::sim::Op::register_hot_key);
        QCOMPARE(calls[0].x, gui::HK_START);
        QCOMPARE(calls[0].virtual_key, platform::VK_F9);
        QCOMPARE(calls[0].flags, platform::Uint(0));
        QCOMPARE(calls[1].virtual_key, platform::VK_F8);
        QCOMPARE(calls[2].x, gui::HK_STOP);
        QCOMPARE(calls[2].virtual_key, platform::VK_F10);

        QVERIFY(!desk->press_hot_key(platform::VK_F8));  // refused silently: F8 does nothing
        QVERIFY(desk->press_hot_key(platform::VK_F10));  // not running: nothing, no log line
        // Gives a wrongly handled key time to reach the log before its absence is checked.
        QTest::qWait(300);
        QVERIFY(!find<QPlainTextEdit>(&app, "log")->toPlainText().contains("Parando"));
        QVERIFY(desk->press_hot_key(platform::VK_F9));
        QTRY_COMPARE(text(&app, "state_label"), QString("RODANDO"));
        // Pauses through the window because F8 is held by the other program here; F9 then has to
        // resume instead of starting anew.
        app.on_pause();
        QTRY_COMPARE(text(&app, "state_label"), QString("PAUSADO"));
        QVERIFY(desk->press_hot_key(platform::VK_F9));  // resumes
        QTRY_COMPARE(text(&app, "state_label"), QString("RODANDO"));
        QVERIFY(desk->press_hot_key(platform::VK_F10));
        QTRY_COMPARE(text(&app, "state_label"), QString("PARADO"));
        QVERIFY(find<QPlainTextEdit>(&app, "log")->toPlainText().contains("Parando após a etapa atual…"));
        // Lets the hotkey thread leave its message loop, since nothing joins it.
        desk->quit_message_loops();
    }

    void lootRateWaitsForTheSessionsFirstMinute() {
        // A first attack two seconds in makes a rate of billions an hour:
        // the cell shows it only from the session's first minute on.
        const struct {
            double seconds;
            double per_hour;
            const char* shown;
        } cases[] = {
            {0.0, 0.0, "—"},
            {2.0, 1017117860000.0, "—"},
            {59.9, 3.6e6, "—"},
            {60.0, 3.6e6, "3.60M/h"},
            {7200.0, 2.5e9, "2.50B/h"},
        };
        // The pair 59.9 and 60.0 has the same rate, so only the session's length decides between
        // the dash and 3.60M/h; the full minute itself already counts.
        for (const auto& c : cases) {
            core::stats::Snapshot snap;
            snap.session_seconds = c.seconds;
            snap.loot_per_hour = c.per_hour;
            QString lph;
            // Were the cell missing, `lph` would stay empty and fail the comparison below, as
            // every expected text has characters.
            for (const auto& [key, text] : gui::_cell_texts(snap))
                if (key == "lph") lph = text;
            QCOMPARE(lph, QString(c.shown));
        }
    }

    void timerShowsTheSessionLength() {
        gui::App& app = open();
        app.on_start();
        QTRY_COMPARE(text(&app, "state_label"), QString("RODANDO"));
        QTRY_VERIFY_WITH_TIMEOUT(text(&app, "timer_label") != "00:00:00", 8000);
        // Fixes the format and also that the session is still in its first minute.
        QVERIFY(QRegularExpression("^00:00:\\d\\d$").match(text(&app, "timer_label")).hasMatch());
        app.on_stop();
        QTRY_VERIFY(!app.runner().is_running());
        const QString kept = text(&app, "timer_label");
        // Longer than a second, so a timer still running after the stop would show a different
        // text.
        QTest::qWait(1200);
        QCOMPARE(text(&app, "timer_label"), kept);
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the slots of AppTest. The
// moc output is included because a Q_OBJECT class defined in a source file needs its generated
// code in that same file.
QTEST_MAIN(AppTest)
#include "app_test.moc"
