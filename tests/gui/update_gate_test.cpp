// The update gate against a local HTTP server: a mandatory newer version
// blocks with the dialog, whose download button opens the page through the
// desktop; everything else lets the program through without a window.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "config/config.h"
#include "gui/update_gate.h"
#include "platform/sim/desktop.h"
#include "support/http_server.h"

using test_support::HttpReply;
using test_support::HttpServer;

// Qt Test calls init() before and cleanup() after each test slot, so no recorded page or changed
// setting carries over to the next one.
class UpdateGateTest : public QObject {
    Q_OBJECT

    platform::sim::SimDesktop desk_;
    std::vector<std::string> opened_;
    // Declared after desk_, so it is destroyed first and never outlives the desktop it refers to.
    std::unique_ptr<platform::ScopedDesktop> installed_;

    // Runs the gate with `answer` served; `in_dialog` acts on the dialog
    // once it shows. Answers the gate's result and whether a dialog showed.
    std::pair<bool, bool> gate(const std::string& answer, std::function<void(gui::UpdateDialog*)> in_dialog = {}) {
        // Answers every path alike and serves until gate() returns, so it is still up while
        // in_dialog runs.
        HttpServer server([&](const std::string&) { return HttpReply::ok(answer); });
        config::cfg.UPDATE_SERVER = server.base();
        bool shown = false;
        QTimer poll;
        // The gate does not return while its modal dialog is up, so the test reaches the dialog
        // from a timer that the dialog's own event loop keeps firing.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<gui::UpdateDialog*>(QApplication::activeModalWidget());
            if (!dialog || shown) return;
            // Set before in_dialog runs, so a tick arriving during it cannot enter a second time.
            shown = true;
            if (in_dialog) in_dialog(dialog);
            // A failed QCOMPARE in in_dialog returns from that lambda only; this click still ends
            // the dialog, and the gate can return.
            dialog->findChild<QPushButton*>("quit_button")->click();
        });
        poll.start(50);
        const bool through = gui::_ensure_updated();
        return {through, shown};
    }

private slots:
    void init() {
        config::reset(".", ".");
        opened_.clear();
        // Records the target instead of opening a browser, and reports success.
        desk_.set_shell_handler([this](const std::string& target) {
            opened_.push_back(target);
            return true;
        });
        installed_ = std::make_unique<platform::ScopedDesktop>(desk_);
    }
    void cleanup() {
        installed_.reset();
        config::reset(".", ".");
    }

    void mandatoryNewerVersionBlocksWithTheDialog() {
        std::string base;
        const auto [through, shown] = gate(R"({"latest":"1.4.0","url":"/get/kelvaro.zip"})", [&](gui::UpdateDialog* d) {
            QCOMPARE(d->windowTitle(), QString("KELVARO — Atualização necessária"));
            QCOMPARE(d->size(), QSize(470, 310));
            QCOMPARE(d->minimumSize(), d->maximumSize());  // not resizable
            QStringList texts;
            for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
            QVERIFY(texts.contains("KELVARO"));
            QVERIFY(texts.contains("Nova versão disponível: 1.4.0"));
            QVERIFY(texts.contains("Sua versão (1.3.0) está desatualizada.\n"
                                   "Baixe a atualização pra continuar usando o KELVARO."));
            QVERIFY(texts.contains("Depois de baixar, feche este app e instale a nova versão."));
            auto* download = d->findChild<QPushButton*>("download_button");
            QCOMPARE(download->text(), QString("Baixar atualização"));
            download->click();
            download->click();  // twice: the page opens twice, the dialog stays
            QVERIFY(d->isVisible());
            QCOMPARE(d->findChild<QPushButton*>("quit_button")->text(), QString("Sair"));
            base = config::cfg.UPDATE_SERVER;
        });
        QVERIFY(shown);
        QVERIFY(!through);
        // The served url is only a path, so the gate has to put the server's base in front of it.
        QCOMPARE(opened_, (std::vector<std::string>{base + "/get/kelvaro.zip", base + "/get/kelvaro.zip"}));
    }

    void closeBoxEndsTheDialogToo() {
        // Versions compare number by number: 10 is above the 3 of 1.3.0, though as text "1.10.0"
        // sorts first. With no "mandatory" key the update still blocks.
        const auto [through, shown] = gate(R"({"latest":"1.10.0"})", [](gui::UpdateDialog* d) { d->close(); });
        QVERIFY(shown);
        QVERIFY(!through);
    }

    void anythingElseLetsTheProgramThroughSilently() {
        // In order: newer but optional, the same version, a shorter form that is not newer, a
        // suffix that is no plain version, an array instead of an object, a url that is not text
        // (refused although 1.4.0 is newer), and no JSON.
        for (const char* answer : {R"({"latest":"1.4.0","mandatory":false})", R"({"latest":"1.3.0"})",
                                   R"({"latest":"1.3"})", R"({"latest":"1.4.0-beta"})", R"(["1.4.0"])",
                                   R"({"latest":"1.4.0","url":7})", "not json"}) {
            const auto [through, shown] = gate(answer);
            // The slot stops at the first failure; the message names the answer that caused it.
            QVERIFY2(through, answer);
            QVERIFY2(!shown, answer);
        }
        QVERIFY(opened_.empty());
    }

    void unreachableServerLetsTheProgramThrough() {
        config::cfg.UPDATE_SERVER = "http://127.0.0.1:" + std::to_string(HttpServer::refused_port());
        QVERIFY(gui::_ensure_updated());
    }
};

QTEST_MAIN(UpdateGateTest)
#include "update_gate_test.moc"
