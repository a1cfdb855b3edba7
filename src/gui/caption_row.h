// The row every settings box starts with: its caption in the muted small
// font, the entry to follow.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include "gui/style.h"

namespace gui {

// Lays out `owner` as a row holding `caption`; the caller adds its entry.
inline QHBoxLayout* caption_row(QWidget* owner, const QString& caption) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(3);
    auto* label = new QLabel(caption, owner);
    label->setFont(style::font("Segoe UI", 9));
    label->setStyleSheet(style::text_colour(style::MUTED));
    row->addWidget(label);
    return row;
}

}  // namespace gui
