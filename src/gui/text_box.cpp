/*
 * Keeps a text setting of the live configuration in step with its entry. The constructor loads the
 * key and only then connects textChanged, so the box opens with the normal border and without
 * writing the key. Each later edit goes through _changed, where the setting itself judges the
 * trimmed text.
 */
#include "gui/text_box.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "gui/caption_row.h"
#include "gui/style.h"

namespace gui {

namespace {

QString entry_style(bool accepted) {
    return "QLineEdit { background: " + style::INPUT_BG + "; color: " + style::FG + "; border: 1px solid " +
           (accepted ? style::CARD_LINE : style::ERROR_RED) + "; padding: 2px 4px; }";
}

}  // namespace

TextBox::TextBox(const QString& caption, const config::TextSetting& setting, int chars, Shown shown,
                 QWidget* parent)
    : QWidget(parent), setting_(setting), entry_(new QLineEdit(this)) {
    QHBoxLayout* row = caption_row(this, caption);

    entry_->setObjectName(QString::fromUtf8(setting.key.data(), static_cast<int>(setting.key.size())));
    entry_->setFont(style::font("Segoe UI", 10));
    entry_->setFixedWidth(entry_->fontMetrics().horizontalAdvance('0') * chars + 14);
    entry_->setStyleSheet(entry_style(true));
    if (shown == Shown::while_edited) entry_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    entry_->setText(QString::fromStdString((config::cfg.*setting.member).load()));
    row->addWidget(entry_);
    connect(entry_, &QLineEdit::textChanged, this, &TextBox::_changed);
}

void TextBox::_changed(const QString& text) {
    const std::string value = text.trimmed().toStdString();
    const bool accepted = setting_.holds(value);
    if (accepted) (config::cfg.*setting_.member).store(value);
    // Restyled on every edit, accepted or not, so the red border goes as soon as the text is valid
    // again.
    entry_->setStyleSheet(entry_style(accepted));
}

}  // namespace gui
