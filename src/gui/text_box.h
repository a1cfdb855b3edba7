// A text box of the settings: a caption and an entry bound to a text
// setting. Every change of the text that the setting accepts (blanks around
// it dropped) sets the key at once; any other text leaves the key as it was
// and marks the entry. A secret box shows its text only while it is edited.
#pragma once

#include <QWidget>

#include "config/config.h"

class QLineEdit;

namespace gui {

class TextBox : public QWidget {
public:
    enum class Shown { always, while_edited };

    TextBox(const QString& caption, const config::TextSetting& setting, int chars, Shown shown = Shown::always,
            QWidget* parent = nullptr);
    QLineEdit* entry() const { return entry_; }

private:
    void _changed(const QString& text);

    config::TextSetting setting_;
    QLineEdit* entry_;
};

}  // namespace gui
