// The update gate at start: a mandatory newer version blocks the program
// with a download dialog; anything else, failures included, lets it through.
#pragma once

#include <QDialog>
#include <QString>

namespace gui {

// Runs the update check; true when the program may go on.
bool _ensure_updated();

// The blocking dialog offering the download page; answers false once the
// user has closed it.
bool _update_dialog(const QString& latest, const QString& url);

// The dialog itself: "Baixar atualização" opens the download address through
// the desktop's shell (the user's browser) and leaves the dialog open; "Sair"
// and the close box close it.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const QString& latest, const QString& url, QWidget* parent = nullptr);
};

}  // namespace gui
