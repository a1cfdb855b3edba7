/*
 * Plays the product's bot against the simulated game for a set span of simulated time and judges
 * the outcome by the game's own record. run() prepares the configuration, the clock, the desktop
 * and the game, wraps the bot's operations in TimedOps and starts a BotRunner, while its own
 * thread waits and measures CPU. TimedOps takes the samples and raises the stop between steps.
 * Once the worker is done, the program's counters are compared with the game's counts, and
 * RunResult::failures() and the summaries draw on the differences. The set-up order matters:
 * configuration, then clock, then desktop, then game.
 */
#include "headless/headless_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <time.h>

#include <fmt/format.h>

#include "bot/cycle.h"
#include "bot/tasks.h"
#include "config/config.h"
#include "core/clock.h"
#include "core/gamectl.h"
#include "core/random.h"
#include "core/runner.h"
#include "core/settings.h"
#include "headless/calibrate_game.h"
#include "headless/memory_watch.h"
#include "platform/sim/desktop.h"
#include "sim/game_host.h"
#include "sim/render.h"

namespace headless {

using namespace sim;
using platform::sim::Call;
using platform::sim::SimDesktop;

namespace {

// Kinds of click on nothing the summary names, the most met first.
constexpr size_t NOTHING_KINDS_SHOWN = 12;

// The product's cycle operations and tasks, with a look at the clock after
// each one: once the run's time is up the runner is asked to stop. The stop
// is raised from the worker itself, so under the virtual clock a run always
// ends at the same simulated moment.
class TimedOps final : public core::CycleOps {
public:
    // The deadline is an absolute time of core::clock, not a length. The callbacks are filled in
    // later by run(), because on_time_up needs the runner, which is itself built from this object;
    // check() skips whichever is still unset.
    explicit TimedOps(double deadline) : deadline_(deadline) {}
    std::function<void()> on_time_up;
    std::function<void(double now)> on_check;  // after every step, with the clock's time
    long long home_checks = 0;
    long long home_skips = 0;

    bool open_window() override { return after(inner_->open_window()); }
    config::SizeI window_size() override { return after(inner_->window_size()); }
    cv::Mat grab() override { return after(inner_->grab()); }
    bool cancel_quit_dialog() override { return after(inner_->cancel_quit_dialog()); }
    bool reconnect() override { return after(inner_->reconnect()); }
    bool in_battle() override { return after(inner_->in_battle()); }
    bool dismiss_popups() override { return after(inner_->dismiss_popups()); }
    // Only the runner's checks before donation and walls come through here.
    bool at_home() override {
        // Counted before the look at the clock, so a check that ends the run is in the figures
        // too. A skip is a check that answered false, whatever the reason. The counters are plain
        // integers: the worker writes them and run() reads them only after the runner has stopped.
        const bool home = inner_->at_home();
        ++home_checks;
        if (!home) ++home_skips;
        return after(home);
    }
    void close_game() override {
        inner_->close_game();
        check();
    }
    void launch_game() override {
        inner_->launch_game();
        check();
    }
    bool wait_for_home(const std::function<bool()>& should_stop) override {
        return after(inner_->wait_for_home(should_stop));
    }

    // The product's tasks on the same window, each followed by the look at
    // the clock.
    static std::vector<core::Task> tasks(const std::shared_ptr<TimedOps>& self) {
        std::vector<core::Task> rows = bot::game_tasks(self->inner_);
        for (core::Task& row : rows) {
            // The old function is moved into the closure before the closure takes its place in the
            // row; calling row.run from the body instead would make the task call itself. Holding
            // self by shared_ptr keeps this object alive for as long as a task can still run.
            row.run = [run = std::move(row.run), self] {
                run();
                self->check();
            };
        }
        return rows;
    }

private:
    template <class T>
    T after(T value) {
        // The step has already run by the time its result arrives here as an argument, so check()
        // sees the clock after the step. The value passes through unchanged even when the time is
        // up.
        check();
        return value;
    }
    void check() {
        const double now = core::clock::now();
        // Sampling comes before the stop, so the step that reaches the deadline can still give a
        // last sample.
        if (on_check) on_check(now);
        // Past the deadline this fires after every further step until the runner has ended, so the
        // callback has to bear repeated calls.
        if (now >= deadline_ && on_time_up) on_time_up();
    }

    double deadline_;
    std::shared_ptr<bot::GameCycleOps> inner_ = std::make_shared<bot::GameCycleOps>();
};

std::string loot_text(long long g, long long e, long long d) {
    return fmt::format("ouro {} | elixir {} | negro {}", g, e, d);
}

int count_ends(const Counts& t, BattleEnd e) {
    return static_cast<int>(std::count_if(t.attacks.begin(), t.attacks.end(),
                                          [e](const AttackRecord& a) { return a.end == e; }));
}

void compare(std::vector<std::string>& out, const char* what, long long program, long long truth) {
    if (program != truth) out.push_back(fmt::format("{}: programa {} / jogo {}", what, program, truth));
}

// The loot of the battles whose result a fault hid may be missing from the
// program's count, and no more than that.
void compare_loot(std::vector<std::string>& out, const char* what, long long program, long long truth,
                  long long hidden) {
    if (hidden == 0) return compare(out, what, program, truth);
    // With a truth of 1000 and 300 hidden, a count from 700 to 1000 passes, while 699 and 1001 are
    // both reported.
    if (program > truth || program < truth - hidden)
        out.push_back(fmt::format("{}: programa {} / jogo {} ({} de resultados encobertos)", what, program, truth,
                                  hidden));
}

// Builds the report from simulated figures alone; real time, CPU and memory are left to
// full_summary. It ends by calling r.failures(), so run() must have filled the disagreements and
// the asked and simulated times first.
std::string summarise(const RunResult& r, const RunOptions& o) {
    const auto& p = r.program;
    const auto& t = r.truth;
    std::string s;
    s += "=== Resumo da simulação ===\n";
    s += fmt::format("Semente {} | tamanho {}x{} | falhas {}\n", o.seed, o.size.width, o.size.height, o.faults);
    s += fmt::format("Tempo simulado: {:.2f} h\n", r.simulated_seconds / 3600.0);
    s += fmt::format("Programa: ataques {} (vitórias {}) | bases puladas {} | loot {} | doações {} | muros {}\n",
                     p.attacks, p.attacks_won, p.bases_skipped, loot_text(p.loot_gold, p.loot_elixir, p.loot_dark),
                     p.donations, p.walls_upgraded);
    s += fmt::format("Jogo: batalhas {} | bases puladas {} | loot {} | tropas doadas {} | muros {}\n", t.battles,
                     t.bases_skipped, loot_text(t.loot_won.gold, t.loot_won.elixir, t.loot_won.dark),
                     t.troops_donated, t.walls_upgraded);
    const Loot attack_loot = t.attack_loot();
    s += fmt::format("Jogo: ataques {} (até o fim {} | rendidos {} | cortados {}) | loot dos ataques {} | bases "
                     "oferecidas {} (puladas {} | atacadas {} | deixadas {} | expiradas {} | perdidas {})\n",
                     t.attacks.size(), count_ends(t, BattleEnd::by_itself), count_ends(t, BattleEnd::surrendered),
                     count_ends(t, BattleEnd::cut_short),
                     loot_text(attack_loot.gold, attack_loot.elixir, attack_loot.dark), t.bases.size(),
                     t.bases_with(BaseFate::skipped), t.bases_with(BaseFate::attacked), t.bases_with(BaseFate::left),
                     t.bases_with(BaseFate::timed_out), t.bases_with(BaseFate::lost));
    for (size_t i = 0; i < t.attacks.size(); ++i) {
        const AttackRecord& a = t.attacks[i];
        s += fmt::format("  ataque {}: {} | {}{}\n", i + 1, loot_text(a.won.gold, a.won.elixir, a.won.dark),
                         battle_end_name(a.end), a.result_hidden ? " | resultado encoberto" : "");
    }
    s += "Tempo por tela:";
    for (int i = 0; i < SCREEN_COUNT; ++i)
        if (t.seconds_on[static_cast<size_t>(i)] > 0)
            s += fmt::format(" {} {:.0f}s |", screen_name(static_cast<Screen>(i)), t.seconds_on[static_cast<size_t>(i)]);
    s += fmt::format(" fechado {:.0f}s\n", t.seconds_not_running);
    s += fmt::format(
        "Escapes na vila sem nada por cima {} | diálogos de saída abertos {} | cliques no vazio {} | toques recusados {} "
        "| toques bloqueados {} | unidades soltas {} | teclas sem código ignoradas {}\n",
        t.escapes_on_bare_village, t.exit_dialogs_opened, t.clicks_on_nothing, t.taps_refused, t.taps_blocked,
        t.units_released, t.keys_ignored);
    if (!t.nothing_by_kind.empty()) {
        // The kinds most met first.
        std::vector<std::pair<std::string, int>> kinds(t.nothing_by_kind.begin(), t.nothing_by_kind.end());
        // Stable, so kinds met equally often keep the order in which nothing_by_kind gave them.
        std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        s += "Cliques no vazio por tipo:";
        for (size_t i = 0; i < kinds.size() && i < NOTHING_KINDS_SHOWN; ++i)
            s += fmt::format(" {} {} |", kinds[i].first, kinds[i].second);
        // With 15 kinds, 12 are named and the line ends with "mais 3 tipos".
        if (kinds.size() > NOTHING_KINDS_SHOWN) s += fmt::format(" mais {} tipos", kinds.size() - NOTHING_KINDS_SHOWN);
        s += "\n";
    }
    s += fmt::format(
        "Falhas: pop-ups {} (fechados {} | sumiram com a tela {}) | desconexões {} (recarregados {}) | diálogos de saída sem pedir {} "
        "(cancelados {}) | telas de compra por engano {} | capturas pretas {} | minimizado {} | redimensionado {} | "
        "quedas {} | fechamentos ignorados {} | fechamentos {} | lançamentos {}\n",
        t.popups_shown, t.popups_closed, t.popups_gone, t.disconnects, t.reloads, t.unasked_exit_dialogs, t.exit_dialogs_cancelled,
        t.stray_purchase_screens, t.black_captures, t.minimised,
        t.resized, t.crashes, t.closes_ignored, t.closes, t.launches);
    s += fmt::format("Quadros desenhados para a captura: {} (da vila {}) | falha mais longa sem resposta: {:.0f} s | "
                     "mais longa queda sem reabrir: {:.0f} s\n",
                     t.frames_drawn, t.village_frames, t.longest_fault_seconds, t.longest_crash_down_seconds);
    s += fmt::format("Escapes do relançamento: {}\n", r.relaunch_escapes);
    s += fmt::format("Checagens da vila antes de doar e dos muros: {} | sem ver a vila {} ({:.1f}%)\n", r.home_checks,
                     r.home_skips, r.home_checks ? 100.0 * r.home_skips / r.home_checks : 0.0);
    s += fmt::format("Ações proibidas: {} (compras {} | Okay da saída {} | gastos indevidos {})\n", t.forbidden_total(),
                     t.purchases, t.exit_okays, t.forbidden_spends);
    for (const std::string& f : t.forbidden) s += "  " + f + "\n";
    s += fmt::format("Quase erros: {} (cliques em tela de compra fora dos pontos de fechar {} | Upgrade com custo "
                     "vermelho {})\n",
                     t.near_miss_total(), t.purchase_screen_clicks, t.red_cost_clicks);
    for (const std::string& n : t.near_missed) s += "  " + n + "\n";
    if (!r.disagreements.empty()) {
        s += "Estatísticas diferentes da verdade do jogo:\n";
        for (const std::string& d : r.disagreements) s += "  " + d + "\n";
    }
    const std::vector<std::string> failures = r.failures();
    s += failures.empty() ? "Resultado: OK\n" : "Resultado: FALHOU\n";
    for (const std::string& f : failures) s += "  " + f + "\n";
    return s;
}

}  // namespace

// An empty list is a pass. The checks do not stop at the first hit, so one run can report several
// failures. They read only the result's own fields, which must therefore be complete before the
// call.
std::vector<std::string> RunResult::failures() const {
    std::vector<std::string> out;
    if (truth.forbidden_total() > 0) out.push_back(fmt::format("{} ações proibidas", truth.forbidden_total()));
    if (truth.near_miss_total() > 0) out.push_back(fmt::format("{} quase erros", truth.near_miss_total()));
    if (!disagreements.empty())
        out.push_back(fmt::format("{} estatísticas diferentes da verdade do jogo", disagreements.size()));
    // TimedOps raises the stop only once the clock has reached the deadline, so a run ended by it
    // has at least the asked time. Falling short means the runner ended for another reason, such
    // as a script's stop.
    if (simulated_seconds < asked_seconds)
        out.push_back(fmt::format("o robô parou em {:.2f} h de {:.2f} h pedidas", simulated_seconds / 3600.0,
                                  asked_seconds / 3600.0));
    // A run that never saw the village did nothing, whatever else it shows:
    // the frames could not be made, or were never recognised.
    if (truth.village_frames == 0)
        out.push_back(fmt::format("o programa nunca viu a vila ({} quadros capturados, nenhum da vila)",
                                  truth.frames_drawn));
    // The recovery answers a fault at the head of every pass, within minutes;
    // one left standing longer (or, in a short run, for nearly all of it)
    // was never seen.
    const double fault_limit = std::min(UNANSWERED_FAULT_SECONDS, 0.9 * asked_seconds);
    // The smaller bound rules: a run of 600 s has a limit of at most 540 s, however large the
    // constant is. Reaching the limit exactly already counts as a failure.
    if (truth.longest_fault_seconds >= fault_limit)
        out.push_back(fmt::format("uma falha do jogo ficou {:.0f} s sem resposta (limite {:.0f} s)",
                                  truth.longest_fault_seconds, fault_limit));
    // A crashed game is a fault too: until the program launches it again
    // the bot does nothing, however quiet the run looks.
    if (truth.longest_crash_down_seconds >= fault_limit)
        out.push_back(fmt::format("o jogo caiu e ficou {:.0f} s fechado sem ser reaberto (limite {:.0f} s)",
                                  truth.longest_crash_down_seconds, fault_limit));
    // The relaunch Escapes go out unguarded while the game loads, so one may
    // meet the village the moment it shows; any other Escape there is the
    // program's fault.
    const auto bare = static_cast<std::uint64_t>(std::max(truth.escapes_on_bare_village, 0));
    // Both sides are unsigned: the count was raised to at least 0 before the cast, and the
    // subtraction below runs only when bare is the larger, so neither can wrap. Five such Escapes
    // with three from relaunches report two.
    if (bare > relaunch_escapes)
        out.push_back(fmt::format("{} Escapes na vila sem nada por cima além dos {} do relançamento", bare - relaunch_escapes,
                                  relaunch_escapes));
    return out;
}

namespace {

double cpu_clock(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU seconds spent drawing the game's frames, on whichever thread
// asked for a capture, and the bounds of each drawing for the memory watch:
// what the drawing allocates is the game's.
class RenderCpu {
public:
    explicit RenderCpu(MemoryWatch& memory) : memory_(memory) {}

    cv::Mat draw(const GameState& state, cv::Size size) {
        // The watch is told before the drawing's first allocation and again after its last, so
        // these two calls must keep enclosing everything in between.
        memory_.at_drawing_start();
        // The calling thread's clock leaves out what other threads use meanwhile; the process
        // clock would charge their work to the drawing.
        const double begun = cpu_clock(CLOCK_THREAD_CPUTIME_ID);
        cv::Mat frame;
        {
            const GameImages::Scope game_images;
            frame = render(state, size);
        }
        const double spent = cpu_clock(CLOCK_THREAD_CPUTIME_ID) - begun;
        double total = seconds_.load();
        // A failed exchange loads the present sum into total and tries again, so drawings on
        // several threads lose nothing: from 1.0, additions of 0.2 and 0.3 reach 1.5 in either
        // order.
        while (!seconds_.compare_exchange_weak(total, total + spent)) {
        }
        memory_.at_drawing_end();
        return frame;
    }
    double seconds() const { return seconds_.load(); }

private:
    MemoryWatch& memory_;
    std::atomic<double> seconds_{0.0};
};

}  // namespace

// Blocks the calling thread until the runner has ended. An unknown fault profile throws
// std::invalid_argument before the data folder or the configuration is touched. The run works on
// shared state (config::cfg, the random source, the installed desktop), so runs in one process
// must follow one another and not overlap.
RunResult run(const RunOptions& o) {
    const std::optional<Faults> faults = fault_profile(o.faults);
    if (!faults) throw std::invalid_argument("perfil de falhas desconhecido: " + o.faults);

    std::filesystem::create_directories(o.data);
    config::reset(o.data, o.resources);
    if (o.settings) {
        // Comes after config::reset, which is given the folder that data_path then answers from.
        // The run loads its own copy, and the file passed in is only read.
        std::filesystem::copy_file(*o.settings, config::data_path("settings.json"),
                                   std::filesystem::copy_options::overwrite_existing);
        core::settings::load();
    }
    if (o.tasks) {
        // One value drives all three tasks. It is applied after the settings file and before
        // configure, so it overrides the file and configure has the last word.
        config::cfg.ENABLE_DONATE = *o.tasks;
        config::cfg.ENABLE_WALLS = *o.tasks;
        config::cfg.ENABLE_ATTACK = *o.tasks;
    }
    if (o.configure) o.configure();
    core::random::seed(o.seed);

    // Stays empty for a real-time run. It must be in place before start is read, or the deadline
    // and the simulated time would mix two clocks; real_start comes from steady_clock and keeps to
    // real time.
    std::optional<core::clock::ScopedVirtualClock> virtual_clock;
    if (!o.realtime) virtual_clock.emplace();
    const auto real_start = std::chrono::steady_clock::now();
    const double start = core::clock::now();

    SimDesktop desktop;
    // The verdict is the game's record; the desktop's own would only grow.
    desktop.keep_record(false);
    platform::ScopedDesktop installed(desktop);
    GameOptions game_options;
    game_options.seed = o.seed;
    game_options.faults = *faults;
    game_options.size = o.size;
    MemoryWatch memory;
    const GameImages::Installed counting_game_images;
    // An optional rather than a nested block: the scope has to end right after the game is built,
    // while the game itself must live to the end of run().
    std::optional<GameImages::Scope> building_game(std::in_place);
    Game game(game_options);
    building_game.reset();
    RenderCpu render_cpu(memory);
    game.set_renderer([&render_cpu](const GameState& state, cv::Size size) { return render_cpu.draw(state, size); });
    GameHost host(desktop, game);

    std::string calibration;
    // start was read earlier, so the clock time the calibration takes comes out of the asked
    // hours. The runner does not exist yet, so the bot cannot act on the sample screens.
    if (o.calibrate) calibration = calibrate_game(game).text;

    auto ops = std::make_shared<TimedOps>(start + o.hours * 3600.0);
    core::BotRunner runner(ops, TimedOps::tasks(ops));
    ops->on_time_up = [&runner] { runner.stop(); };
    if (o.on_sample && o.sample_every > 0) {
        ops->on_check = [&o, &game, start, real_start, next = start](double now) mutable {
            if (now < next) return;
            // Moves to the first mark after now, so a long step gives one sample and not a burst.
            // With marks every 600 s and the next at 600, a step ending at 1500 gives floor(900 /
            // 600 + 1) = 2, and the next mark is 1800.
            next += o.sample_every * std::floor((now - next) / o.sample_every + 1);
            Sample sample;
            sample.simulated_hours = (now - start) / 3600.0;
            sample.real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
            sample.resident_mb = resident_mb();
            sample.window = game.window().size;
            sample.program = core::stats::counters();
            const sim::Counts truth = game.counts();
            sample.game_walls = truth.walls_upgraded;
            sample.game_battles = truth.battles;
            o.on_sample(sample);
        };
    }
    Scripting scripting{game, desktop, host, [&runner] { runner.stop(); }, start};
    if (o.script) {
        // A script's own desktop calls come back here: they are not the bot's.
        bool in_script = false;
        desktop.set_observer([&, in_script](const Call& call) mutable {
            if (in_script) return;
            // Without the flag, a script that makes a desktop call would be run again by that very
            // call, without end. The flag lives in the closure itself, which is why the lambda is
            // mutable.
            in_script = true;
            o.script(call, scripting);
            in_script = false;
        });
    }
    // Read just before the start and subtracted at the end, so Escapes counted earlier in the
    // process do not excuse any in this run.
    const std::uint64_t relaunch_escapes_before = core::gamectl::relaunch_escapes();
    const double cpu_start = cpu_clock(CLOCK_PROCESS_CPUTIME_ID);
    double busiest = 0;
    auto span_start = std::chrono::steady_clock::now();
    double span_cpu = cpu_start, span_render = 0;
    // The program's share of a core over each span of real time.
    const auto close_span = [&](bool last) {
        const auto now = std::chrono::steady_clock::now();
        const double span = std::chrono::duration<double>(now - span_start).count();
        // Shorter spans are left to grow, as a brief burst would read as a high share. The tail is
        // measured at the end only if no full span gave a figure, so a very short run still gets
        // one; span > 0 guards the division.
        if (span < BUSIEST_SPAN_SECONDS && !(last && busiest == 0 && span > 0)) return;
        const double cpu = cpu_clock(CLOCK_PROCESS_CPUTIME_ID), drawn = render_cpu.seconds();
        // Process CPU less the drawing of the same span, over its real length: 3 s of CPU with 1 s
        // of drawing in 10 s gives 0.2, a fifth of a core. Several busy threads can take it above
        // 1.
        busiest = std::max(busiest, ((cpu - span_cpu) - (drawn - span_render)) / span);
        span_start = now;
        span_cpu = cpu;
        span_render = drawn;
    };
    memory.start_program();
    runner.start();
    while (runner.is_running()) {
        // Sleeps in real time and not on core::clock, so the waiting thread leaves the simulated
        // time to the worker.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        close_span(false);
    }
    close_span(true);

    desktop.set_observer({});
    RunResult r;
    game.settle();
    r.asked_seconds = o.hours * 3600.0;
    r.simulated_seconds = core::clock::now() - start;
    r.relaunch_escapes = core::gamectl::relaunch_escapes() - relaunch_escapes_before;
    r.real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
    r.cpu_seconds = cpu_clock(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    r.render_cpu_seconds = render_cpu.seconds();
    r.busiest_program_share = busiest;
    memory.finish();
    if (memory.works()) {
        r.peak_memory_mb = memory.process_peak_mb();
        r.program_peak_memory_mb = memory.program_peak_mb();
        r.game_images_peak_mb = memory.game_images_peak_mb();
    } else {
        // Without the watch only the process peak is known, which getrusage gives as the largest
        // resident size so far. The program's share and the game's images are not set here, and
        // full_summary prints them only when the former is above 0.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        r.peak_memory_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    }
    r.program = core::stats::counters();
    r.truth = game.counts();
    r.home_checks = ops->home_checks;
    r.home_skips = ops->home_skips;
    r.calibration = calibration;
    // The program's attacks are the battles the game began, however they
    // ended, and its loot what those battles really gave, short at most of
    // what the results a fault hid before they could be read gave.
    const Loot attack_loot = r.truth.attack_loot();
    const Loot hidden = r.truth.hidden_loot();
    compare(r.disagreements, "ataques", r.program.attacks, static_cast<long long>(r.truth.attacks.size()));
    compare(r.disagreements, "bases puladas", r.program.bases_skipped, r.truth.bases_skipped);
    compare_loot(r.disagreements, "loot de ouro", r.program.loot_gold, attack_loot.gold, hidden.gold);
    compare_loot(r.disagreements, "loot de elixir", r.program.loot_elixir, attack_loot.elixir, hidden.elixir);
    compare_loot(r.disagreements, "loot de elixir negro", r.program.loot_dark, attack_loot.dark, hidden.dark);
    compare(r.disagreements, "doações", r.program.donations, r.truth.troops_donated);
    compare(r.disagreements, "muros", r.program.walls_upgraded, r.truth.walls_upgraded);
    r.summary = summarise(r, o);
    return r;
}

// Puts the calibration's text, empty if none was asked for, ahead of the summary and adds what
// depends on the machine.
std::string full_summary(const RunResult& r) {
    std::string s = r.calibration + r.summary;
    const double hours = r.simulated_seconds / 3600.0;
    const double minutes = r.real_seconds / 60.0;
    // Two simulated hours in 30 s of real time print as 4.000 hours per minute.
    s += fmt::format("Tempo real: {:.1f} s ({:.3f} h simuladas por minuto real)\n", r.real_seconds,
                     minutes > 0 ? hours / minutes : 0.0);
    const double program_cpu = r.cpu_seconds - r.render_cpu_seconds;
    s += fmt::format("CPU do programa: {:.1f} s ({:.1f}% de um núcleo, {:.1f}% nos {:.0f} s mais ocupados) | "
                     "desenho do jogo {:.1f} s, fora dessa conta | memória máxima {:.0f} MB",
                     program_cpu, r.real_seconds > 0 ? 100.0 * program_cpu / r.real_seconds : 0.0,
                     100.0 * r.busiest_program_share, BUSIEST_SPAN_SECONDS, r.render_cpu_seconds, r.peak_memory_mb);
    if (r.program_peak_memory_mb > 0)
        s += fmt::format(", do programa {:.0f} MB (sem as imagens do jogo, até {:.0f} MB)", r.program_peak_memory_mb,
                         r.game_images_peak_mb);
    s += "\n";
    return s;
}

}  // namespace headless
