// A number box of the settings: a caption and an entry bound to a number
// setting. Every change of the text that reads as a finite number sets the
// key, clamped to the setting's range; any other text leaves the key as it
// was. The text itself is never rewritten.
#pragma once

#include <optional>
#include <variant>

#include <QWidget>

#include "config/config.h"

class QLineEdit;

namespace gui {

// The whole text as a finite real number (blanks around it and a sign
// allowed, a dot for decimals, an exponent); nothing for anything else: an
// empty text, letters, a decimal comma, "nan", "inf" or a value too large.
std::optional<double> _read_number(const QString& text);

class NumberBox : public QWidget {
    Q_OBJECT
public:
    using Number = std::variant<config::NumberSetting<long long>, config::NumberSetting<double>>;

    NumberBox(const QString& caption, Number setting, int chars = 5, QWidget* parent = nullptr);
    QLineEdit* entry() const { return entry_; }

private:
    void _changed(const QString& text);

    Number setting_;
    QLineEdit* entry_;
};

}  // namespace gui
