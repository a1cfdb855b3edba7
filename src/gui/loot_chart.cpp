/*
 * Builds two charts once, hourly loot above and activity below, and afterwards only replaces the
 * data in them. show_sessions fills the category names, the bars and the line from one list in one
 * order, so a position means the same session in every series. Gold and elixir share the left axis
 * of the loot chart, while the dark line has its own on the right. The reading methods take their
 * answers from the Qt objects, since the sessions themselves are not stored.
 */
#include "gui/loot_chart.h"

#include <algorithm>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include "gui/style.h"

namespace gui {

namespace {

const QColor GOLD_COLOUR("#f2c94c");
const QColor ELIXIR_COLOUR("#d46bf0");
const QColor DARK_COLOUR("#8fa3ff");
const QColor ATTACKS_COLOUR("#39d98a");
const QColor WALLS_COLOUR("#e0a63b");

QChart* dark_chart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setTitleBrush(QColor(style::FG));
    chart->setTitleFont(style::font("Segoe UI Semibold", 9));
    chart->setBackgroundBrush(QColor(style::CARD));
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);  // redrawn every second while a session runs
    chart->legend()->setLabelColor(QColor(style::MUTED));
    chart->legend()->setFont(style::font("Segoe UI", 8));
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

QBarSet* bar_set(const QString& name, const QColor& colour) {
    auto* set = new QBarSet(name);
    set->setColor(colour);
    set->setBorderColor(colour);
    // Qt's bar selection serves as the highlight: show_sessions selects a bar to have it drawn in
    // this lighter shade.
    set->setSelectedColor(colour.lighter(150));  // the record's bars
    return set;
}

void style_axis(QAbstractAxis* axis) {
    axis->setLabelsColor(QColor(style::MUTED));
    axis->setLabelsFont(style::font("Segoe UI", 7));
    axis->setGridLineColor(QColor(style::CARD_LINE));
    axis->setLinePenColor(QColor(style::CARD_LINE));
}

QValueAxis* value_axis(QChart* chart, Qt::Alignment side, const QString& format) {
    auto* axis = new QValueAxis;
    axis->setLabelFormat(format);
    axis->setMin(0);
    style_axis(axis);
    // The chart takes ownership of the axis. It must be added here before a caller attaches a
    // series to it.
    chart->addAxis(axis, side);
    return axis;
}

// A chart of two bar sets over the sessions, its value axis on the left.
struct BarChart {
    // Plain pointers for wiring up further series: the chart owns both axes, and the view made by
    // view_of owns the chart.
    QChart* chart;
    QBarCategoryAxis* x;
    QValueAxis* y;
};
BarChart bar_chart(const QString& title, QBarSet* first, QBarSet* second) {
    QChart* chart = dark_chart(title);
    auto* bars = new QBarSeries;
    bars->append(first);
    bars->append(second);
    chart->addSeries(bars);
    auto* x = new QBarCategoryAxis;
    style_axis(x);
    chart->addAxis(x, Qt::AlignBottom);
    QValueAxis* y = value_axis(chart, Qt::AlignLeft, "%.0f");
    // Attaching works only once the series and the axis are both on the chart, so it comes last.
    bars->attachAxis(x);
    bars->attachAxis(y);
    return {chart, x, y};
}

QChartView* view_of(QChart* chart, const QString& name, QWidget* parent) {
    // The view takes ownership of the chart and is itself owned by parent.
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(190);
    view->setStyleSheet("background: " + style::CARD + "; border: none;");
    return view;
}

// A session's label on two lines, the day over the time, so that twenty of
// them fit. The categories must differ from one another: two sessions started
// in the same minute get a number after the second.
QStringList category_names(const std::vector<ChartSession>& sessions) {
    QStringList names;
    for (const ChartSession& s : sessions) {
        // The trophy is put in front after the replacement, so its own space does not become a
        // line break. A label without a space, such as "agora", stays on one line.
        const QString label = (s.record ? "🏆 " : "") + QString(s.label).replace(' ', "<br>");
        QString name = label;
        // Counts up until the name is free: three equal labels become the label itself, then "(2)"
        // and "(3)" after it. A linear search is enough for the short list shown.
        for (int n = 2; names.contains(name); ++n) name = label + QString(" (%1)").arg(n);
        names << name;
    }
    return names;
}

// An axis from 0 to a round number a little above the largest value.
void fit(QValueAxis* axis, double largest) {
    // With nothing above zero the axis still gets a range of 0 to 1 instead of an empty one. A
    // largest value of 50 asks for 55 before the rounding, which leaves room above the tallest
    // bar.
    axis->setRange(0, largest > 0 ? largest * 1.1 : 1.0);
    axis->applyNiceNumbers();
}

}  // namespace

LootChart::LootChart(QWidget* parent) : QWidget(parent) {
    setObjectName("loot_chart");
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);

    gold_ = bar_set("Ouro/h", GOLD_COLOUR);
    elixir_ = bar_set("Elixir/h", ELIXIR_COLOUR);
    const BarChart loot = bar_chart("Loot por hora (mil/h)", gold_, elixir_);
    loot_x_ = loot.x;
    loot_y_ = loot.y;
    dark_ = new QLineSeries;
    dark_->setName("Negro/h");
    dark_->setColor(DARK_COLOUR);
    dark_->setPointsVisible(true);
    // The line joins the chart that already holds the bars and attaches to their category axis, so
    // both follow the same sessions. Its own value axis keeps its height independent of the gold
    // and elixir figures.
    loot.chart->addSeries(dark_);
    dark_y_ = value_axis(loot.chart, Qt::AlignRight, "%.1f");
    // Must follow value_axis, which gives the labels the muted colour; this ties the right axis to
    // its line.
    dark_y_->setLabelsColor(DARK_COLOUR);
    dark_->attachAxis(loot_x_);
    dark_->attachAxis(dark_y_);
    loot_view_ = view_of(loot.chart, "loot_rate_chart", this);
    box->addWidget(loot_view_);

    attacks_ = bar_set("Ataques", ATTACKS_COLOUR);
    walls_ = bar_set("Muros", WALLS_COLOUR);
    const BarChart activity = bar_chart("Ataques e muros por sessão", attacks_, walls_);
    activity_x_ = activity.x;
    activity_y_ = activity.y;
    activity_view_ = view_of(activity.chart, "activity_chart", this);
    box->addWidget(activity_view_);
}

void LootChart::show_sessions(const std::vector<ChartSession>& sessions) {
    const QStringList names = category_names(sessions);
    // The names often stay the same between two calls, and then the axes are left alone. Checking
    // one axis is enough because both are always set together.
    if (names != loot_x_->categories()) {
        loot_x_->setCategories(names);
        activity_x_->setCategories(names);
    }
    // The bar sets are refilled whole: a set's count follows the sessions'.
    const auto refill = [&](QBarSet* set, auto value) {
        // The highlight belongs to bars by position, so it is dropped before the old values go and
        // set again from the new list. Otherwise it could stay on a session that is no longer the
        // record.
        set->deselectAllBars();
        set->remove(0, set->count());
        for (int i = 0; i < static_cast<int>(sessions.size()); ++i) {
            set->append(value(sessions[static_cast<std::size_t>(i)]));
            if (sessions[static_cast<std::size_t>(i)].record) set->selectBar(i);
        }
    };
    // The loot axis is in thousands an hour: millions an hour in full would
    // need labels wider than the chart.
    refill(gold_, [](const ChartSession& s) { return s.gold_per_hour / 1000.0; });
    refill(elixir_, [](const ChartSession& s) { return s.elixir_per_hour / 1000.0; });
    refill(attacks_, [](const ChartSession& s) { return static_cast<double>(s.attacks); });
    refill(walls_, [](const ChartSession& s) { return static_cast<double>(s.walls); });
    QList<QPointF> dark;
    double top = 0, dark_top = 0, count_top = 0;
    for (int i = 0; i < static_cast<int>(sessions.size()); ++i) {
        const ChartSession& s = sessions[static_cast<std::size_t>(i)];
        // A category axis centres category i on x = i, so the index puts each point in the middle
        // of its session's bars. The value is in thousands, like the bars.
        dark << QPointF(i, s.dark_per_hour / 1000.0);
        // One maximum for both sets, as they share the left axis: 2,400,000 gold and 1,800,000
        // elixir an hour give 2400, and fit then asks for 2640.
        top = std::max({top, s.gold_per_hour / 1000.0, s.elixir_per_hour / 1000.0});
        dark_top = std::max(dark_top, s.dark_per_hour / 1000.0);
        count_top = std::max({count_top, static_cast<double>(s.attacks), static_cast<double>(s.walls)});
    }
    // Swaps all points in one step, so the line is not redrawn for each of them.
    dark_->replace(dark);
    fit(loot_y_, top);
    fit(dark_y_, dark_top);
    fit(activity_y_, count_top);
}

QStringList LootChart::categories() const { return loot_x_->categories(); }

// Finds a series by its legend name and returns the values as plotted, so loot comes back in
// thousands an hour. A name that matches no series gives an empty list.
std::vector<double> LootChart::values(const QString& series) const {
    std::vector<double> out;
    if (series == dark_->name()) {
        for (const QPointF& p : dark_->points()) out.push_back(p.y());
        return out;
    }
    for (const QBarSet* set : {gold_, elixir_, attacks_, walls_})
        if (set->label() == series)
            for (int i = 0; i < set->count(); ++i) out.push_back(set->at(i));
    return out;
}

std::vector<int> LootChart::record_bars() const {
    // The gold set can answer for all four, because refill selects the same positions in each.
    // Sorting makes the result independent of the order in which Qt lists them.
    const QList<int> selected = gold_->selectedBars();
    std::vector<int> out(selected.begin(), selected.end());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace gui
