/*
 * Keeps a number setting of the live configuration in step with the text of its entry. The
 * constructor fills the entry from the key and only then connects textChanged, so showing the
 * value does not write it back. From then on each edit goes through _read_number, and a number it
 * accepts is stored by _changed in the config::cfg member that the setting points to.
 */
#include "gui/number_box.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "config/config.h"
#include "gui/caption_row.h"
#include "gui/style.h"

namespace gui {

std::optional<double> _read_number(const QString& text) {
    std::string s = text.trimmed().toStdString();
    // from_chars takes no "+"; a sign after it is one too many.
    if (!s.empty() && s[0] == '+') {
        // from_chars reads a minus itself, so without the second look "+-5" would lose its plus
        // and pass as -5.
        s.erase(0, 1);
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The reading must reach the end of the text: "1,5" stops at the comma and gives nothing
    // rather than 1.
    if (error != std::errc{} || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

NumberBox::NumberBox(const QString& caption, Number setting, int chars, QWidget* parent)
    : QWidget(parent), setting_(setting), entry_(new QLineEdit(this)) {
    QHBoxLayout* row = caption_row(this, caption);

    std::visit([this](const auto& s) { entry_->setObjectName(QString::fromUtf8(s.key.data(), s.key.size())); },
               setting_);
    entry_->setFont(style::font("Segoe UI", 10));
    entry_->setAlignment(Qt::AlignCenter);
    entry_->setFixedWidth(entry_->fontMetrics().horizontalAdvance('0') * chars + 10);
    entry_->setStyleSheet("QLineEdit { background: " + style::INPUT_BG + "; color: " + style::FG +
                          "; border: 1px solid " + style::CARD_LINE + "; padding: 2px 0px; }");
    // The key's value cut to a whole number.
    const long long shown = std::visit(
        [](const auto& s) -> long long {
            const auto value = (config::cfg.*s.member).load();
            if constexpr (std::is_integral_v<decltype(s.lowest)>) return value;
            else return static_cast<long long>(std::trunc(value));
        },
        setting_);
    // A real-valued key of 2.7 shows as 2, yet stays 2.7 until the player edits the entry.
    entry_->setText(QString::number(shown));
    row->addWidget(entry_);
    connect(entry_, &QLineEdit::textChanged, this, &NumberBox::_changed);
}

void NumberBox::_changed(const QString& text) {
    const auto number = _read_number(text);
    if (!number) return;
    std::visit(
        [&](const auto& s) {
            // With a range of 1 to 10, typing 25 stores 10 while the entry still reads 25.
            const double clamped =
                std::clamp(*number, static_cast<double>(s.lowest), static_cast<double>(s.highest));
            // A whole-number key keeps whole numbers.
            if constexpr (std::is_integral_v<decltype(s.lowest)>)
                (config::cfg.*s.member).store(static_cast<long long>(std::trunc(clamped)));
            else
                (config::cfg.*s.member).store(clamped);
        },
        setting_);
}

}  // namespace gui
