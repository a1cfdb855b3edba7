// The dashboard's palette and fonts, in one place for every window.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace gui::style {

inline const QString BG = "#140a3a";
inline const QString CARD = "#241463";
inline const QString CARD_LINE = "#4326a8";
inline const QString FG = "#ece9ff";
inline const QString MUTED = "#a99ee0";
inline const QString ACCENT = "#6a34f0";
inline const QString GREEN = "#39d98a";
inline const QString INPUT_BG = "#150a3d";

inline const QString BUTTON_TEXT = "#0c0e13";
inline const QString SELECTED_TAB_TEXT = "#ffffff";
inline const QString LOG_TEXT = "#c9d1f9";
inline const QString ERROR_RED = "#e05a5a";
inline const QString START = "#39b57a";
inline const QString PAUSE = "#d69a2e";
inline const QString STOP = "#d15151";
inline const QString NEWER = "#e0a63b";

// A font by the family the design names, with fall-backs present on Linux
// (the symbols of the labels come from the system's emoji and symbol fonts).
inline QFont font(const QString& family, int points, bool bold = false) {
    QFont f(family, points, bold ? QFont::Bold : QFont::Normal);
    const bool mono = family == "Consolas";
    f.setFamilies({family, mono ? "DejaVu Sans Mono" : "DejaVu Sans", "Noto Color Emoji", "Symbola"});
    if (mono) f.setStyleHint(QFont::Monospace);
    if (family.endsWith("Semibold")) f.setWeight(QFont::DemiBold);
    if (family.endsWith("Black")) f.setWeight(QFont::Black);
    return f;
}

// Label text colour as a style sheet.
inline QString text_colour(const QString& colour) { return "color: " + colour + ";"; }

}  // namespace gui::style
