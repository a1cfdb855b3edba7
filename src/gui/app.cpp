/*
 * Shows the bot's dashboard and passes the player's clicks and hotkeys to core::BotRunner. The
 * runner's callbacks put log lines and statuses into a shared queue, and _poll drains it on the
 * window's thread, so widgets are not touched from the callbacks. The constructor loads the
 * settings, makes the runner, builds the tabs and then starts the hotkey thread and two
 * self-renewing timers: _poll for messages and buttons, _tick_timer for the clock and chart. The
 * setting check boxes write straight into config::cfg, and on_save stores the settings. Closing
 * the window asks the runner to stop.
 */
#include "gui/app.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "config/config.h"
#include "core/settings.h"
#include "gui/calibration_window.h"
#include "gui/figures.h"
#ifdef KELVARO_WITH_CHARTS
#include "gui/loot_chart.h"
#endif
#include "gui/number_box.h"
#include "gui/text_box.h"
#include "gui/style.h"

namespace gui {

// The link between the detached hotkey thread and the window. Both sides hold it through a
// shared_ptr, so a hotkey handled after the window is gone finds a null `app` here instead of a
// dangling App pointer.
struct App::HotkeyTarget {
    App* app = nullptr;  // read and cleared on the window's thread only
};

namespace {

using namespace style;
namespace setting = config::setting;

// A string_view need not end in a zero byte, so the length is passed along. The bytes are read as
// UTF-8, which the accented state names need.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// How one state of the runner looks in the header: `word` is compared exactly with the state's
// text, `label` and `colour` are what the player sees.
struct StateLook {
    const char* word;
    const char* label;
    const char* colour;
};
// The words must match the state strings byte for byte, accents included. "parado" and "erro" are
// also compared by name in _refresh_buttons, so renaming one here is not enough.
constexpr StateLook STATES[] = {
    {"parado", "PARADO", "#a99ee0"},   {"rodando", "RODANDO", "#39d98a"},     {"pausado", "PAUSADO", "#e0a63b"},
    {"erro", "ERRO", "#e05a5a"},       {"iniciando", "INICIANDO", "#4c8fbf"}, {"reiniciando", "REINICIANDO", "#b070d0"},
    {"fora do horário", "FORA DO HORÁRIO", "#7f8cc0"},
};

// A tab body that scrolls vertically. The wheel scrolls it by whole notches
// only while the pointer is over it (Qt sends the wheel to the widget under
// the pointer): a delta of 120 is one unit, turning away from the user
// scrolls up, and a smaller delta does nothing.
class ScrollTab : public QScrollArea {
public:
    static constexpr int UNIT_PX = 20;
    explicit ScrollTab(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);  // the inner frame takes the canvas's width
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With the bar always present the viewport keeps its width, so wrapped notes do not reflow
        // when the content grows past the window's height.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        verticalScrollBar()->setSingleStep(UNIT_PX);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        // The minus sign turns Qt's positive "away from the user" into a smaller scroll value. A
        // delta of 240 gives -2 units, 40 pixels up; -180 gives 1 unit, 20 pixels down, and the
        // remaining 60 is dropped, not carried to the next event.
        const int units = -(event->angleDelta().y() / platform::WHEEL_DELTA);  // cut toward zero
        if (units != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + units * UNIT_PX);
        // Accepted even when nothing moved, so that the event does not travel on to a parent
        // widget.
        event->accept();
    }
};

QLabel* label(const QString& text, const QString& colour, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(text_colour(colour) + " background: transparent;");
    return l;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* l = label(text, MUTED, style::font("Segoe UI", 8), parent);
    // Wrapping together with the maximum width keeps a long note from forcing the card, and with
    // it the tab, wider than the window.
    l->setWordWrap(true);
    l->setMaximumWidth(560);
    return l;
}

QPushButton* button(const QString& text, const QString& colour, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFont(style::font("Segoe UI Semibold", 10));
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet("QPushButton { background: " + colour + "; color: " + BUTTON_TEXT +
                     "; border: none; padding: 9px 6px; }"
                     "QPushButton:pressed { background: " + colour + "; }"
                     "QPushButton:disabled { color: #4a4560; }");
    return b;
}

// A check button that writes its state into its setting on every click.
QCheckBox* check(const QString& text, const config::FlagSetting& setting, QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(qs(setting.key));
    c->setFont(style::font("Segoe UI", 10));
    c->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    c->setFocusPolicy(Qt::NoFocus);
    c->setStyleSheet("QCheckBox { background: " + CARD + "; color: " + FG + "; }"
                     "QCheckBox::indicator { width: 13px; height: 13px; background: " + INPUT_BG +
                     "; border: 1px solid " + CARD_LINE + "; }"
                     "QCheckBox::indicator:checked { background: " + ACCENT + "; }");
    // Set before the signal is connected, so showing the loaded value does not write it back into
    // the configuration.
    c->setChecked((config::cfg.*setting.member).load());
    // The lambda copies the member pointer and not the `setting` reference: _build passes some
    // settings from a local table that is gone by the time the player clicks. A click takes effect
    // in config::cfg at once, without waiting for on_save.
    QObject::connect(c, &QCheckBox::toggled, [member = setting.member](bool on) { (config::cfg.*member).store(on); });
    return c;
}

// Adds one horizontal line of controls to a card. The card's layout owns the returned row; callers
// fill it and usually end it with a stretch, which keeps the controls at the left.
QHBoxLayout* row(QVBoxLayout* card) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(12, 2, 12, 2);
    r->setSpacing(10);
    card->addLayout(r);
    return r;
}

}  // namespace

App::App(std::shared_ptr<core::CycleOps> ops, std::vector<core::Task> tasks, platform::Desktop& hotkeys)
    : queue_(std::make_shared<StatusQueue>()), hotkey_target_(std::make_shared<HotkeyTarget>()) {
    // The settings first, so that the controls show the loaded values.
    core::settings::load();
    // The callbacks only queue; the queue outlives the window.
    auto queue = queue_;
    // The runner has to exist before _build, because filling the history there can reach
    // _refresh_chart, which asks the runner whether it is running. Each callback holds its own
    // shared_ptr to the queue and nothing of the window.
    runner_ = std::make_unique<core::BotRunner>(
        std::move(ops), std::move(tasks), [queue](const core::Status& s) { queue->put(s); },
        [queue](const std::string& line) { queue->put(line); });
    setObjectName("App");
    setWindowTitle("KELVARO — Painel");
    setStyleSheet("QWidget#App { background: " + BG + "; }");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(BG));
    setPalette(pal);
    resize(640, 780);
    setMinimumSize(560, 560);
    // The icon for this and every later window; a missing file keeps Qt's.
    const QIcon icon(QString::fromStdString(config::path_text(config::resource_path("assets/icon.ico"))));
    // Both tests are needed: an icon made from a file name may count as non-null although the file
    // cannot be read, and then it offers no sizes.
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) {
        QApplication::setWindowIcon(icon);
        setWindowIcon(icon);
    }
    // From here the order matters: _refresh_buttons writes to widgets that _build makes, and the
    // hotkey target is set before the thread that posts to it starts.
    _build();
    _refresh_buttons();
    hotkey_target_->app = this;
    _start_hotkey_thread(hotkeys);
    // A zero delay runs the first round from the event loop, after construction. With `this` as
    // context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, &App::_poll);
    QTimer::singleShot(0, this, &App::_tick_timer);
}

// Hotkey calls already posted to the event loop may still run after this; they find null and
// return. The hotkey thread itself is not stopped here.
App::~App() { hotkey_target_->app = nullptr; }

QString App::cell(const std::string& key) const {
    // An unknown key gives an empty string, unlike _apply_status, where a missing cell throws.
    const auto it = cells_.find(key);
    return it == cells_.end() ? QString() : it->second->text();
}

// ---- building ---------------------------------------------------------------

void App::_build() {
    // Widgets below are created with a Qt parent, which deletes them with the window; the member
    // pointers do not own them and serve later updates.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 14, 0);
    root->addLayout(header);
    const QPixmap logo(QString::fromStdString(config::path_text(config::resource_path("assets/panel_logo.png"))));
    // Without the logo a spacer of 14 pixels takes the place of the logo label's own left margin,
    // so the title keeps its distance from the edge.
    if (!logo.isNull()) {
        logo_ = new QLabel(this);
        logo_->setObjectName("logo");
        logo_->setPixmap(logo);
        logo_->setContentsMargins(14, 8, 6, 8);
        header->addWidget(logo_);
    } else {
        header->addSpacing(14);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label("KELVARO", FG, style::font("Segoe UI Black", 22), this));
    task_label_ = label("cuidador de clã", MUTED, style::font("Segoe UI", 10), this);
    task_label_->setObjectName("task_label");
    titles->addWidget(task_label_);
    header->addLayout(titles);
    header->addStretch(1);
    auto* status = new QVBoxLayout;
    status->setSpacing(0);
    state_label_ = label("PARADO", MUTED, style::font("Segoe UI Semibold", 14), this);
    state_label_->setObjectName("state_label");
    state_label_->setAlignment(Qt::AlignRight);
    timer_label_ = label("00:00:00", GREEN, style::font("Consolas", 15, true), this);
    timer_label_->setObjectName("timer_label");
    timer_label_->setAlignment(Qt::AlignRight);
    status->addWidget(state_label_);
    status->addWidget(timer_label_);
    header->addLayout(status);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("tabs");
    tabs_->setDocumentMode(true);
    tabs_->setFont(style::font("Segoe UI Semibold", 10));
    tabs_->setStyleSheet("QTabWidget::pane { border: none; background: " + BG + "; }"
                         "QTabBar { background: " + BG + "; }"
                         "QTabBar::tab { background: " + CARD + "; color: " + MUTED +
                         "; padding: 9px 22px; border: none; margin: 6px 6px 0px 0px; }"
                         "QTabBar::tab:selected { background: " + ACCENT + "; color: " + SELECTED_TAB_TEXT + "; }");
    auto* tabs_box = new QVBoxLayout;
    tabs_box->setContentsMargins(8, 4, 8, 8);
    tabs_box->addWidget(tabs_);
    // The stretch of 1 gives the tabs all the spare height; the header keeps its natural size.
    root->addLayout(tabs_box, 1);

    // The cast relies on _tab installing a QVBoxLayout on the widget it returns. The casts of
    // card->layout() below rely on _card in the same way.
    auto* painel = static_cast<QVBoxLayout*>(_tab("Painel")->layout());
    {
        QWidget* card = _card(painel);
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(12, 12, 12, 12);
        buttons->setSpacing(4);
        start_button_ = button("▶  Iniciar  (F9)", START, card);
        pause_button_ = button("⏸  Pausar  (F8)", PAUSE, card);
        stop_button_ = button("⏹  Parar  (F10)", STOP, card);
        start_button_->setObjectName("start_button");
        pause_button_->setObjectName("pause_button");
        stop_button_->setObjectName("stop_button");
        for (QPushButton* b : {start_button_, pause_button_, stop_button_}) buttons->addWidget(b, 1);
        static_cast<QVBoxLayout*>(card->layout())->addLayout(buttons);
        connect(start_button_, &QPushButton::clicked, this, &App::on_start);
        connect(pause_button_, &QPushButton::clicked, this, &App::on_pause);
        connect(stop_button_, &QPushButton::clicked, this, &App::on_stop);
    }
    // The second string of each pair is the key under which _apply_status finds the value label. A
    // key that _cell_texts can return must have a cell in one of these cards.
    _statistics_card(painel, "Sessão", {{"Tempo", "session"}, {"Ciclos", "cycle"}, {"Bases puladas", "skipped"}});
    _statistics_card(painel, "Ataque",
                     {{"Ataques", "attacks"}, {"Loot/ataque", "loot_per_atk"}, {"Tempo médio/atk", "avg"}});
    _statistics_card(painel, "Loot farmado (sessão)",
                     {{"Ouro", "gold"}, {"Elixir", "elixir"}, {"Elixir negro", "dark"}, {"Total", "loottotal"},
                      {"Loot/hora", "lph"}});
    _statistics_card(painel, "Muros & doações", {{"Muros upados", "walls"}, {"Doações", "don"}});
    {
        QWidget* card = _card(painel, "Recorde & histórico");
        history_label_ = label("", FG, style::font("Segoe UI", 10), card);
        history_label_->setObjectName("history_label");
        history_label_->setWordWrap(true);
        history_label_->setMaximumWidth(560);
        history_label_->setAlignment(Qt::AlignLeft);
        history_label_->setContentsMargins(0, 0, 0, 10);
        row(static_cast<QVBoxLayout*>(card->layout()))->addWidget(history_label_);
        // The chart does not exist yet at this point, so this fills in the text alone. The chart
        // gets its sessions from the second call, right after it is created.
        _refresh_history();
    }
    painel->addStretch(1);

    auto* settings = static_cast<QVBoxLayout*>(_tab("Configurações")->layout());
    {
        QWidget* card = _card(settings, "Funções");
        auto* r = row(static_cast<QVBoxLayout*>(card->layout()));
        r->addWidget(check("Doar tropas", setting::ENABLE_DONATE, card));
        r->addWidget(check("Upar muros", setting::ENABLE_WALLS, card));
        r->addWidget(check("Atacar", setting::ENABLE_ATTACK, card));
        r->addStretch(1);
    }
    {
        QWidget* card = _card(settings, "Config de Farm — filtro de loot (só ataca vila boa)");
        auto* box = static_cast<QVBoxLayout*>(card->layout());
        auto* r = row(box);
        r->addWidget(check("Ativar filtro de loot", setting::LOOT_FILTER_ENABLED, card));
        r->addWidget(note("(pula vilas fracas até achar uma boa)", card));
        r->addStretch(1);
        const std::tuple<const char*, config::FlagSetting, config::NumberSetting<long long>> resources[] = {
            {"Ouro", setting::LOOT_FILTER_GOLD, setting::LOOT_MIN_GOLD},
            {"Elixir", setting::LOOT_FILTER_ELIXIR, setting::LOOT_MIN_ELIXIR},
            {"Elixir negro", setting::LOOT_FILTER_DARK, setting::LOOT_MIN_DARK},
        };
        // One line per resource: the check box decides whether that resource counts in the filter,
        // the number box beside it sets its minimum.
        for (const auto& [text, flag, minimum] : resources) {
            auto* rr = row(box);
            rr->addWidget(check(text, flag, card));
            rr->addWidget(new NumberBox("mín", minimum, 9, card));
            rr->addStretch(1);
        }
        row(box)->addWidget(note("O filtro lê o loot na tela de busca. Se ele NÃO estiver pulando as vilas fracas, "
                                 "ligue o Debug abaixo e olhe o Registro (mostra o que ele leu e salva os recortes "
                                 "em logs/).",
                                 card));
        auto* last = row(box);
        last->addWidget(check("Debug do loot (salva recortes p/ calibrar)", setting::LOOT_DEBUG, card));
        last->addStretch(1);
        box->addSpacing(8);
    }
    {
        QWidget* card = _card(settings, "Ataque & muros");
        auto* box = static_cast<QVBoxLayout*>(card->layout());
        auto* wait = row(box);
        wait->addWidget(label("encerrar em (s):", MUTED, style::font("Segoe UI", 9), card));
        wait->addWidget(new NumberBox("mín", setting::ATTACK_WAIT_MIN, 5, card));
        wait->addWidget(new NumberBox("máx", setting::ATTACK_WAIT_MAX, 5, card));
        wait->addStretch(1);
        auto* walls = row(box);
        walls->addWidget(label("upar muro com:", MUTED, style::font("Segoe UI", 9), card));
        walls->addWidget(check("Ouro", setting::WALL_USE_GOLD, card));
        walls->addWidget(check("Elixir", setting::WALL_USE_ELIXIR, card));
        walls->addStretch(1);
        auto* all = row(box);
        all->addWidget(check("Soltar TODAS as tropas da barra (exército misto)", setting::DEPLOY_ALL_SLOTS, card));
        all->addStretch(1);
        row(box)->addWidget(
            note("(ligue se usa vários tipos de tropa; desligue pra massa de 1 só, ex.: só goblin)", card));
        auto* heroes = row(box);
        heroes->addWidget(check("Usar heróis (Q/W/E/R) + poderes", setting::USE_HEROES, card));
        heroes->addStretch(1);
        auto* castle = row(box);
        castle->addWidget(check("Usar tropas do Castelo de Clã (tecla Z)", setting::USE_REINFORCEMENTS, card));
        castle->addStretch(1);
        row(box)->addWidget(
            note("(desligados = solta SÓ a tropa do slot 1. Ligue pra usar heróis / Castelo de Clã também)", card));
        box->addSpacing(8);
    }
    {
        QWidget* card = _card(settings, "Anti-ban — reiniciar o jogo de tempos em tempos");
        auto* r = row(static_cast<QVBoxLayout*>(card->layout()));
        r->addWidget(check("Ativar", setting::RESTART_ENABLED, card));
        r->addWidget(new NumberBox("a cada (min)", setting::RESTART_EVERY_MIN, 5, card));
        r->addWidget(new NumberBox("pausa (min)", setting::BREAK_MIN, 5, card));
        r->addStretch(1);
        static_cast<QVBoxLayout*>(card->layout())->addSpacing(8);
    }
    {
        QWidget* card = _card(settings, "Horário de jogo — fecha o jogo fora dele");
        auto* box = static_cast<QVBoxLayout*>(card->layout());
        auto* r = row(box);
        r->addWidget(check("Jogar só no horário", setting::PLAY_HOURS_ENABLED, card));
        r->addWidget(new TextBox("das", setting::PLAY_START, 5, TextBox::Shown::always, card));
        r->addWidget(new TextBox("às", setting::PLAY_END, 5, TextBox::Shown::always, card));
        r->addStretch(1);
        row(box)->addWidget(note("(HH:MM; um fim antes do início passa da meia-noite, ex.: 22:00 às 06:00)", card));
        box->addSpacing(8);
    }
    {
        QWidget* card = _card(settings, "Avisos — webhook (Discord, Slack...)");
        auto* box = static_cast<QVBoxLayout*>(card->layout());
        auto* r = row(box);
        // The webhook's secret is in the path and query of this address, hence a different display
        // mode from the play hours above, which use `always`.
        r->addWidget(new TextBox("endereço", setting::WEBHOOK_URL, 30, TextBox::Shown::while_edited, card));
        r->addStretch(1);
        auto* stuck = row(box);
        stuck->addWidget(new NumberBox("avisar se travado há (min)", setting::STUCK_ALERT_MIN, 5, card));
        stuck->addStretch(1);
        row(box)->addWidget(note("(vazio = sem avisos. Avisa quando o bot para sozinho, quando fica sem ver a vila "
                                 "e no fim de cada sessão)",
                                 card));
        box->addSpacing(8);
    }
    {
        QWidget* card = _card(settings, "Calibração — templates no tamanho da sua janela");
        auto* r = row(static_cast<QVBoxLayout*>(card->layout()));
        calibrate_button_ = button("🎯  Calibrar templates", ACCENT, card);
        calibrate_button_->setObjectName("calibrate_button");
        r->addWidget(calibrate_button_);
        // Created empty; _refresh_buttons, which the constructor calls right after _build, gives
        // it its first text.
        calibrate_note_ = note("", card);
        calibrate_note_->setObjectName("calibrate_note");
        r->addWidget(calibrate_note_, 1);
        static_cast<QVBoxLayout*>(card->layout())->addSpacing(8);
        connect(calibrate_button_, &QPushButton::clicked, this, &App::on_calibrate);
    }
    {
        QWidget* card = _card(settings);
        auto* r = new QHBoxLayout;
        r->setContentsMargins(12, 12, 12, 12);
        r->setSpacing(10);
        QPushButton* save = button("💾  Salvar configurações", ACCENT, card);
        save->setObjectName("save_button");
        r->addWidget(save, 1);
        save_result_ = label("", GREEN, style::font("Segoe UI Semibold", 10), card);
        save_result_->setObjectName("save_result");
        r->addWidget(save_result_);
        static_cast<QVBoxLayout*>(card->layout())->addLayout(r);
        connect(save, &QPushButton::clicked, this, &App::on_save);
        // One single-shot timer is reused for every save. Starting it again restarts the
        // countdown, so a second save shortly after the first keeps its message for the full time
        // instead of losing it to the earlier timeout.
        save_clear_ = new QTimer(this);
        save_clear_->setSingleShot(true);
        connect(save_clear_, &QTimer::timeout, save_result_, [this] { save_result_->clear(); });
    }
    settings->addStretch(1);

    auto* registro = static_cast<QVBoxLayout*>(_tab("Registro")->layout());
#ifdef KELVARO_WITH_CHARTS
    {
        QWidget* card = _card(registro, "Histórico — as últimas sessões");
        // Assigned only in builds with charts. Elsewhere the code tests chart_ before using it, so
        // a build without charts skips the drawing.
        chart_ = new LootChart(card);
        auto* r = new QHBoxLayout;
        r->setContentsMargins(12, 2, 12, 12);
        r->addWidget(chart_);
        static_cast<QVBoxLayout*>(card->layout())->addLayout(r);
        _refresh_history();
    }
#endif
    {
        QWidget* card = _card(registro, "Log — tudo que o bot está fazendo");
        log_ = new QPlainTextEdit(card);
        log_->setObjectName("log");
        log_->setReadOnly(true);
        log_->setFont(style::font("Consolas", 9));
        log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        log_->setStyleSheet("QPlainTextEdit { background: " + INPUT_BG + "; color: " + LOG_TEXT +
                            "; border: 1px solid " + CARD_LINE + "; }");
        // Room for 14 lines plus 8 pixels for the frame and margins: with a line spacing of 15
        // pixels that is 14 * 15 + 8 = 218. In a small window the tab scrolls rather than
        // squeezing the log.
        log_->setMinimumHeight(log_->fontMetrics().lineSpacing() * 14 + 8);
        auto* box = static_cast<QVBoxLayout*>(card->layout());
        auto* r = new QHBoxLayout;
        r->setContentsMargins(12, 2, 12, 12);
        r->addWidget(log_);
        box->addLayout(r, 1);
        // _card appends its holder without a stretch, so the card just made is the layout's last
        // item, at count() - 1. Adding another card before this line would give the stretch to the
        // wrong one.
        registro->setStretch(registro->count() - 1, 1);  // the log card grows with the window
    }
}

// Makes a scrolling tab and returns the inner widget, not the scroll area, since cards are added
// to the inner widget's vertical layout. The tab widget owns the scroll area, which owns the inner
// widget.
QWidget* App::_tab(const QString& title) {
    auto* scroll = new ScrollTab(tabs_);
    scroll->setObjectName("tab_" + title);
    scroll->setStyleSheet("QScrollArea { background: " + BG + "; }");
    auto* inner = new QWidget(scroll);
    inner->setObjectName("inner");
    inner->setStyleSheet("QWidget#inner { background: " + BG + "; }");
    auto* cards = new QVBoxLayout(inner);
    cards->setContentsMargins(0, 0, 0, 6);
    cards->setSpacing(0);
    // The layout is installed on `inner` before this call; a layout added to a scroll area's
    // widget afterwards may leave that widget without a visible size.
    scroll->setWidget(inner);
    tabs_->addTab(scroll, "  " + title + "  ");
    return inner;
}

// Nests two widgets: an outer holder that carries the gaps between cards, and the bordered frame
// inside it. The frame is returned, with a vertical layout ready for rows; an empty title leaves
// out the heading.
QWidget* App::_card(QVBoxLayout* tab, const QString& title) {
    auto* holder = new QWidget(tab->parentWidget());
    auto* margins = new QVBoxLayout(holder);
    margins->setContentsMargins(12, 6, 12, 0);
    auto* card = new QFrame(holder);
    card->setObjectName("card");
    // The selector names the card alone. QLabel derives from QFrame, so a plain QFrame rule would
    // draw this border around the labels inside as well.
    card->setStyleSheet("QFrame#card { background: " + CARD + "; border: 1px solid " + CARD_LINE + "; }");
    auto* box = new QVBoxLayout(card);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    if (!title.isEmpty()) {
        QLabel* t = label(title.toUpper(), ACCENT, style::font("Segoe UI Semibold", 9), card);
        t->setContentsMargins(12, 8, 0, 0);
        box->addWidget(t);
    }
    margins->addWidget(card);
    tab->addWidget(holder);
    return card;
}

// Lays the cells out three to a row, each a small caption above a value that starts at "0", and
// registers the value labels in cells_ for later updates.
void App::_statistics_card(QVBoxLayout* tab, const QString& title,
                           const std::vector<std::pair<QString, std::string>>& cells) {
    QWidget* card = _card(tab, title);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 0, 12, 8);
    grid->setHorizontalSpacing(8);
    constexpr int columns = 3;
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    for (std::size_t n = 0; n < cells.size(); ++n) {
        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(0, 3, 0, 3);
        cell->setSpacing(0);
        cell->addWidget(label(cells[n].first, MUTED, style::font("Segoe UI", 8), card));
        QLabel* value = label("0", FG, style::font("Segoe UI Semibold", 14), card);
        value->setObjectName(QString::fromStdString("cell_" + cells[n].second));
        cell->addWidget(value);
        // Keys have to be unique across all cards: a repeated key would replace the earlier
        // pointer, and the first label would stay at "0" for good.
        cells_[cells[n].second] = value;
        // Row and column follow from the index: the fifth cell, n = 4, lands in row 4 / 3 = 1 and
        // column 4 % 3 = 1.
        grid->addLayout(cell, static_cast<int>(n / columns), static_cast<int>(n % columns), Qt::AlignLeft);
    }
    static_cast<QVBoxLayout*>(card->layout())->addLayout(grid);
}

// ---- the controls -------------------------------------------------------------

void App::on_start() {
    // Serves both the button and F9. Stopped, it starts the runner; paused, it resumes; running
    // without a pause, it does nothing, so a repeated press is harmless.
    if (!runner_->is_running()) {
        // A calibration message from the previous run would otherwise keep hiding the normal note
        // beside the button.
        calibrate_hint_.clear();
        // Shown at once, because a state reported by the runner reaches the label only when _poll
        // next empties the queue.
        _set_state("iniciando");
        runner_->start();
    } else if (runner_->is_paused()) {
        runner_->toggle_pause();
    }
}

// Pauses but never resumes: pressing F8 a second time changes nothing, and on_start is the way
// back.
void App::on_pause() {
    if (runner_->is_running() && !runner_->is_paused()) runner_->toggle_pause();
}

void App::on_stop() {
    if (!runner_->is_running()) return;
    // The line tells the player that the request was taken. The buttons follow is_running(), so
    // they change only when a later _poll sees that the runner has ended.
    _append_log("Parando após a etapa atual…");
    runner_->stop();
}

void App::on_save() {
    const bool saved = core::settings::save();
    save_result_->setText(saved ? "✓ salvo" : "erro");
    save_result_->setStyleSheet(text_colour(saved ? GREEN : ERROR_RED) + " background: transparent;");
    save_clear_->start(SAVE_FEEDBACK_MS);
}

void App::on_calibrate() {
    // The disabled button is not enough: F9 can start the bot between two polls, while the button
    // still looks enabled.
    if (runner_->is_running()) return;
    // Made at the first use and shown again afterwards. The callback lets the calibration window
    // ask for the runner's current condition instead of keeping a copy that could go stale.
    if (!calibration_) calibration_ = new CalibrationWindow([this] { return runner_->is_running(); }, this);
    calibration_->show();
    calibration_->raise();
    calibration_->activateWindow();
}

// ---- status, log and timers -----------------------------------------------------

void App::_poll() {
    // Log lines and statuses share one queue; each item holds one or the other, and the variant's
    // type decides where it goes.
    for (QueueItem& item : queue_->take_all()) {
        if (auto* line = std::get_if<std::string>(&item)) {
            const QString text = QString::fromStdString(*line);
            // Keeps the text from the marker onward: "x [CALIBRAR] y" gives "[CALIBRAR] y". The
            // latest such line wins and stays beside the calibrate button until on_start clears
            // it.
            if (const qsizetype at = text.indexOf("[CALIBRAR]"); at >= 0) calibrate_hint_ = text.mid(at).trimmed();
            _append_log(text);
        }
        else _apply_status(std::get<core::Status>(item));
    }
    // Runs every round, even when the queue was empty, since the runner can start, pause or end
    // without any item arriving in this round.
    _refresh_buttons();
    // Armed again only after the work is done, so rounds cannot overlap, and a slow one delays the
    // next instead of piling up.
    QTimer::singleShot(POLL_MS, this, &App::_poll);
}

void App::_tick_timer() {
    if (runner_->is_running()) {
        // Updated only while running, so after a stop the label keeps the last time shown.
        timer_label_->setText(_hms(_session_seconds()));
        if (chart_) _refresh_chart();
    }
    // Outside the test above, so the ticking goes on while the bot is stopped and the clock moves
    // again after the next start.
    QTimer::singleShot(TICK_MS, this, &App::_tick_timer);
}

// State and task are optional: a status that lacks one leaves that label as it was. The cycle and
// the statistics are written from every status.
void App::_apply_status(const core::Status& s) {
    if (s.state && !s.state->empty()) _set_state(*s.state);
    if (s.task) {
        // A task for which the runner has no label is shown by its own identifier.
        QString task = qs(runner_->task_label(*s.task).value_or(*s.task));
        if (s.resumes_at) task += " — volta às " + qs(*s.resumes_at);
        task_label_->setText(task);
    }
    cells_.at("cycle")->setText(QString::number(s.cycle));
    // at() throws std::out_of_range for a key without a cell, so a new statistic needs its cell in
    // _build as well as its text in _cell_texts.
    for (const auto& [key, text] : _cell_texts(s.stats)) cells_.at(key)->setText(text);
    // While the bot runs, the past sessions stay as last fetched and _refresh_chart adds the
    // current one. Once it has stopped, each status fetches them again, so the session that ended
    // can appear among them.
    if (!runner_->is_running()) _refresh_history();
}

void App::_refresh_history() {
    history_label_->setText(_history_text());
    if (!chart_) return;
    // Kept in a member so that _tick_timer can redraw the chart each tick without fetching the
    // past sessions again.
    chart_history_ = _history();
    _refresh_chart();
}

void App::_refresh_chart() {
#ifdef KELVARO_WITH_CHARTS
    // Stays empty while the bot is stopped, so the chart then shows past sessions alone.
    std::optional<core::stats::HistoryEntry> running;
    if (runner_->is_running()) running = _running_session();
    chart_->show_sessions(_chart_sessions(chart_history_, running));
#endif
}

void App::_set_state(const std::string& state) {
    // Keeps the raw word rather than the displayed label, because _refresh_buttons compares it
    // with "parado" and "erro".
    last_state_ = state;
    // The fallback for a state missing from STATES: its own text in capitals and the muted colour,
    // so an unlisted state still shows.
    QString text = qs(state).toUpper();
    QString colour = MUTED;
    for (const StateLook& look : STATES)
        if (state == look.word) {
            text = look.label;
            colour = look.colour;
        }
    state_label_->setText(text);
    // setStyleSheet replaces the whole sheet, so the transparent background has to be given again
    // along with the new colour.
    state_label_->setStyleSheet(text_colour(colour) + " background: transparent;");
}

void App::_refresh_buttons() {
    // Derives the controls from the runner instead of from the last click, so buttons and hotkeys
    // end up with the same picture. Paused, for example, gives "Retomar" enabled, pause disabled
    // and stop enabled.
    const bool running = runner_->is_running();
    const bool paused = running && runner_->is_paused();
    // A runner that ended may leave a state such as "rodando" or "pausado" on the label; this
    // turns it into "parado". "erro" is kept so that the player can still see why the bot stopped.
    if (!running && last_state_ != "parado" && last_state_ != "erro") _set_state("parado");
    start_button_->setText(paused ? "▶  Retomar  (F9)" : "▶  Iniciar  (F9)");
    start_button_->setEnabled(!running || paused);
    pause_button_->setEnabled(running && !paused);
    stop_button_->setEnabled(running);
    // Calibration only while the bot is stopped; what it writes is read at the next start.
    calibrate_button_->setEnabled(!running);
    // A calibration message from the log takes precedence over both standard notes, whether the
    // bot runs or not.
    if (!calibrate_hint_.isEmpty())
        calibrate_note_->setText(calibrate_hint_);
    else
        calibrate_note_->setText(running ? "Pare o bot para calibrar."
                                         : "Recorta os templates do seu jogo no tamanho da sua janela; "
                                           "vale a partir do próximo Iniciar.");
    // The calibration window gets its refresh from this same round, and so keeps up with starts
    // and stops while it is open.
    if (calibration_) calibration_->refresh();
}

void App::_append_log(const QString& line) {
    // Cuts white space at the end only, so a line's own line break adds no blank row while its
    // indentation survives.
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].isSpace()) --end;
    log_->appendPlainText(line.left(end));
    // Every new line brings the view back to the newest entry, even if the player had scrolled up.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
    QTextDocument* doc = log_->document();
    // Bounds the log's memory. Removing LOG_TRIM_LINES from the top in one go, once the limit is
    // reached, spares a removal at every later line.
    if (doc->blockCount() >= LOG_MAX_LINES) {
        QTextCursor cut(doc);
        cut.movePosition(QTextCursor::Start);
        // KeepAnchor leaves the selection's start at the top of the document while the position
        // moves down by whole blocks, so the cut ends exactly at a line's beginning.
        cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, LOG_TRIM_LINES);
        cut.removeSelectedText();
    }
}

// ---- hotkeys and closing -----------------------------------------------------------

void App::_start_hotkey_thread(platform::Desktop& desktop) {
    // Registration and the message loop share this thread because Windows posts a hotkey
    // registered without a window to the queue of the thread that registered it. `desktop` is
    // captured by reference and must outlive the detached thread, while the target is a shared
    // copy.
    std::thread([&desktop, target = hotkey_target_] {
        desktop.register_hot_key(HK_START, 0, platform::VK_F9);
        desktop.register_hot_key(HK_PAUSE, 0, platform::VK_F8);
        desktop.register_hot_key(HK_STOP, 0, platform::VK_F10);
        platform::Message message;
        // Blocks this thread until a message comes, which is why the loop cannot run on the
        // window's thread. A false result ends the loop and the thread.
        while (desktop.get_message(message)) {
            if (message.message != platform::WM_HOTKEY) continue;
            const int id = static_cast<int>(message.wparam);
            // Posts the action to the application's thread, where widgets may be used and where
            // `app` is read and cleared. The context is qApp and not the window, since this thread
            // cannot tell whether the window still exists.
            QMetaObject::invokeMethod(
                qApp,
                [target, id] {
                    App* app = target->app;
                    if (!app) return;
                    if (id == HK_START) app->on_start();
                    else if (id == HK_PAUSE) app->on_pause();
                    else if (id == HK_STOP) app->on_stop();
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

void App::closeEvent(QCloseEvent* event) {
    // The runner is asked to stop before the windows go.
    _on_close();
    // The calibration window goes with the dashboard, which alone ends the program.
    if (calibration_) calibration_->close();
    event->accept();
}

void App::_on_close() {
    try {
        // An exception from here would otherwise leave closeEvent before it accepts the event, and
        // must not pass through Qt's event handling.
        runner_->stop();
    } catch (...) {
    }
}

}  // namespace gui
