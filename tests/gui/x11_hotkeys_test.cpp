// Global hotkeys on the X server: keys sent with the XTest extension reach
// the program through the root window's grabs, also with CapsLock and
// NumLock on; a key another client holds is refused without ending the
// program; F9, F8 and F10 start, pause and stop the bot.
#include <QLabel>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <QPlainTextEdit>

#include "bot/cycle.h"
#include "bot/tasks.h"
#include "config/config.h"
#include "sim/game.h"
#include "sim/game_host.h"
#include "sim/render.h"
#include "gui/app.h"
#include "gui_support.h"
#include "platform/sim/desktop.h"
#include "platform/x11/desktop.h"
#include "support/temp_dir.h"
#include "x_client.h"

using namespace gui_test;


class X11HotkeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(XClient().ok(), "no X server"); }

    void grabbedKeysArriveAsHotkeyMessagesAndHeldKeysAreSkipped() {
        XClient other;
        other.grab(Key::F8);  // another program holds F8
        platform::sim::SimDesktop windows;
        auto desk = std::make_unique<platform::x11::X11Desktop>(windows);
        std::mutex mutex;
        std::vector<platform::Message> got;
        std::atomic<int> registered{-1};
        std::thread loop([&] {
            int n = 0;
            n += desk->register_hot_key(1, 0, platform::VK_F9);
            n += desk->register_hot_key(2, 0, platform::VK_F8);  // refused, silently
            n += desk->register_hot_key(3, 0, platform::VK_F10);
            n += desk->register_hot_key(4, 0, platform::VK_F9);  // registered already
            registered = n;
            platform::Message m;
            while (desk->get_message(m)) {
                std::lock_guard lock(mutex);
                got.push_back(m);
            }
        });
        QTRY_COMPARE(registered.load(), 2);
        auto count = [&] {
            std::lock_guard lock(mutex);
            return got.size();
        };
        other.press(Key::F9);
        QTRY_COMPARE(count(), std::size_t(1));
        other.caps_lock(true);
        other.press(Key::F10);
        QTRY_COMPARE(count(), std::size_t(2));
        other.caps_lock(false);
        other.press(Key::F8);  // the other program's key: nothing for us
        other.press(Key::F1);  // not registered
        other.press(Key::F9);
        QTRY_COMPARE(count(), std::size_t(3));
        desk->quit_message_loops();
        loop.join();
        QCOMPARE(got[0].message, platform::WM_HOTKEY);
        QCOMPARE(got[0].wparam, platform::WParam(1));
        QCOMPARE(got[0].lparam, platform::LParam(platform::VK_F9) << 16);
        QCOMPARE(got[1].wparam, platform::WParam(3));
        QCOMPARE(got[2].wparam, platform::WParam(1));
        desk.reset();  // closes the connection and its grabs
    }

    void f9F8AndF10StartPauseAndStopTheBotPlayingTheSimulatedGame() {
        test_support::TempDataDir dir;
        config::reset(dir.path(), KELVARO_SOURCE_DIR);  // the shipped templates
        config::cfg.IDLE_LOOP_DELAY = 0.5;
        // The head of every pass only, so that a stop is not held up by a
        // whole attack in real time.
        config::cfg.ENABLE_DONATE = false;
        config::cfg.ENABLE_WALLS = false;
        config::cfg.ENABLE_ATTACK = false;
        // The process never waits for the hotkey thread: its desktops stay.
        auto* windows = new platform::sim::SimDesktop;
        sim::GameOptions options;
        options.faults = *sim::fault_profile("off");
        auto* game = new sim::Game(options);
        game->set_renderer([](const sim::GameState& state, cv::Size size) { return sim::render(state, size); });
        auto* host = new sim::GameHost(*windows, *game);
        auto* desk = new platform::x11::X11Desktop(*windows);
        platform::install(desk);
        XClient keys;
        {
            const auto ops = std::make_shared<bot::GameCycleOps>();
            gui::App app(ops, bot::game_tasks(ops), *desk);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            QTest::qWait(300);  // the hotkey thread registers its keys
            keys.press(Key::F8);  // not running: nothing
            keys.press(Key::F9);
            QTRY_COMPARE_WITH_TIMEOUT(text(&app, "state_label"), QString("RODANDO"), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!windows->calls(platform::sim::Op::print_window).empty(), 20000);  // it looks at the game
            keys.press(Key::F8);
            QTRY_COMPARE(text(&app, "state_label"), QString("PAUSADO"));
            keys.press(Key::F9);
            QTRY_COMPARE(text(&app, "state_label"), QString("RODANDO"));
            keys.press(Key::F10);
            QTRY_VERIFY(find<QPlainTextEdit>(&app, "log")->toPlainText().contains("Parando após a etapa atual…"));
            QTRY_COMPARE_WITH_TIMEOUT(text(&app, "state_label"), QString("PARADO"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!app.runner().is_running(), 30000);
            QVERIFY(find<QPlainTextEdit>(&app, "log")->toPlainText().contains("=== Parado ==="));
            QCOMPARE(game->counts().forbidden_total(), 0);
        }
        desk->quit_message_loops();
        platform::install(nullptr);
        (void)host;
    }
};

QTEST_MAIN(X11HotkeysTest)
#include "x11_hotkeys_test.moc"
