// The loot chart of the "Registro" tab: loot per hour of the last sessions
// (gold and elixir as bars, dark elixir as a line on its own scale, as it runs
// about a hundred times smaller) and their attacks and walls, the record
// session marked. Drawn with Qt Charts; built only where the Qt Charts module
// is there (KELVARO_WITH_CHARTS).
#pragma once

#include <vector>

#include <QWidget>

#include "gui/figures.h"

class QBarCategoryAxis;
class QBarSet;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace gui {

class LootChart : public QWidget {
    Q_OBJECT
public:
    explicit LootChart(QWidget* parent = nullptr);

    // Shows `sessions`, oldest first. Values change in place; the axes follow.
    void show_sessions(const std::vector<ChartSession>& sessions);

    // What the chart holds, series by series (for the tests): the categories,
    // and each set's values by its name ("Ouro/h", "Elixir/h", "Negro/h",
    // "Ataques", "Muros").
    QStringList categories() const;
    std::vector<double> values(const QString& series) const;
    // The categories whose bars are marked as the record.
    std::vector<int> record_bars() const;

private:
    QChartView* loot_view_ = nullptr;
    QChartView* activity_view_ = nullptr;
    QBarSet* gold_ = nullptr;
    QBarSet* elixir_ = nullptr;
    QLineSeries* dark_ = nullptr;
    QBarSet* attacks_ = nullptr;
    QBarSet* walls_ = nullptr;
    QBarCategoryAxis* loot_x_ = nullptr;
    QBarCategoryAxis* activity_x_ = nullptr;
    QValueAxis* loot_y_ = nullptr;
    QValueAxis* dark_y_ = nullptr;
    QValueAxis* activity_y_ = nullptr;
};

}  // namespace gui
