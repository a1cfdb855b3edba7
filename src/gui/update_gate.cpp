/*
 * Decides at start whether the program may open its dashboard, and shows a blocking download
 * dialog when it may not. _ensure_updated asks core::updater and calls _update_dialog only for an
 * update that is both needed and mandatory; that call answers false once the dialog closes, and
 * the main functions then exit. The download button hands the address to the installed desktop, so
 * platform::install must have run before.
 */
#include "gui/update_gate.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/config.h"
#include "core/updater.h"
#include "gui/style.h"
#include "platform/desktop.h"

namespace gui {

using namespace style;

bool _ensure_updated() {
    try {
        const core::updater::CheckResult r = core::updater::check();
        // An update that is not mandatory falls through to true without a word to the player.
        if (r.update_needed && r.mandatory)
            return _update_dialog(QString::fromStdString(r.latest), QString::fromStdString(r.url));
    } catch (...) {
        // A check that fails in any way lets the program through.
    }
    return true;
}

bool _update_dialog(const QString& latest, const QString& url) {
    // No other window exists yet: the dialog is the only one shown.
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    UpdateDialog dialog(latest, url);
    // exec runs an event loop of its own, needed because main has not started the application's
    // yet. Its result is ignored: however the dialog closes, the answer is false.
    dialog.exec();
    return false;
}

namespace {

QLabel* centred(const QString& text, const QString& colour, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(Qt::AlignHCenter);
    l->setStyleSheet(text_colour(colour));
    return l;
}

}  // namespace

UpdateDialog::UpdateDialog(const QString& latest, const QString& url, QWidget* parent) : QDialog(parent) {
    setObjectName("UpdateDialog");
    setWindowTitle("KELVARO — Atualização necessária");
    // The selector keeps this background from the labels and buttons inside, which a bare rule
    // would also reach.
    setStyleSheet("QDialog#UpdateDialog { background: " + BG + "; }");
    setFixedSize(470, 310);
    setModal(true);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 26, 0, 6);
    box->setSpacing(0);
    box->addWidget(centred("KELVARO", FG, style::font("Segoe UI Black", 24), this));
    box->addSpacing(2);
    box->addWidget(centred("Nova versão disponível: " + latest, NEWER, style::font("Segoe UI Semibold", 12), this));
    box->addSpacing(10);
    box->addWidget(centred("Sua versão (" + QString::fromStdString(config::cfg.VERSION) +
                               ") está desatualizada.\nBaixe a atualização pra continuar usando o KELVARO.",
                           MUTED, style::font("Segoe UI", 10), this));
    box->addSpacing(16);

    auto* download = new QPushButton("Baixar atualização", this);
    download->setObjectName("download_button");
    download->setFont(style::font("Segoe UI Semibold", 11));
    download->setCursor(Qt::PointingHandCursor);
    download->setStyleSheet("QPushButton { background: " + ACCENT + "; color: #fff; border: none; padding: 9px 24px; }");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one; here opening the browser takes a click or the space bar.
    download->setAutoDefault(false);
    box->addWidget(download, 0, Qt::AlignHCenter);
    // The address is copied into the closure, which holds no reference to url.
    connect(download, &QPushButton::clicked, this,
            [address = url.toStdString()] { platform::desktop().shell_open(address); });

    box->addSpacing(12);
    box->addWidget(centred("Depois de baixar, feche este app e instale a nova versão.", MUTED,
                           style::font("Segoe UI", 8), this));
    box->addSpacing(6);
    auto* quit = new QPushButton("Sair", this);
    quit->setObjectName("quit_button");
    quit->setFont(style::font("Segoe UI", 9));
    quit->setCursor(Qt::PointingHandCursor);
    quit->setStyleSheet("QPushButton { background: " + CARD + "; color: " + FG + "; border: none; padding: 6px 14px; }");
    quit->setAutoDefault(false);
    box->addWidget(quit, 0, Qt::AlignHCenter);
    box->addStretch(1);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace gui
