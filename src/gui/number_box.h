// A number box of the settings: a caption and an entry bound to a numeric
// configuration key. Every change of the text that reads as a finite number
// sets the key, clamped to the box's bounds; any other text leaves the key as
// it was. The text itself is never rewritten.
#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QLineEdit;

namespace gui {

// The whole text as a finite real number (blanks around it and a sign
// allowed, a dot for decimals, an exponent); nothing for anything else: an
// empty text, letters, a decimal comma, "nan", "inf" or a value too large.
std::optional<double> _read_number(const QString& text);

class NumberBox : public QWidget {
    Q_OBJECT
public:
    NumberBox(const QString& caption, std::string key, double low, double high, int chars = 5,
              QWidget* parent = nullptr);
    QLineEdit* entry() const { return entry_; }

private:
    void _changed(const QString& text);

    std::string key_;
    double low_;
    double high_;
    QLineEdit* entry_;
};

}  // namespace gui
