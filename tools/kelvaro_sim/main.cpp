// kelvaro-sim: the bot against the simulated game, headless.
//
//   kelvaro-sim [--hours H] [--seed N] [--size WxH] [--faults off|default|heavy]
//               [--realtime] [--settings FILE] [--data DIR] [--quiet] [--calibrate]
//               [--trace FILE]
//   kelvaro-sim templates DIR
//   kelvaro-sim --help
//
// The first form runs the real bot runner for H simulated hours, prints the
// log and a summary, and exits with 1 when its "Resultado" is FALHOU (the
// reasons are listed under it, see headless::RunResult::failures). The
// second draws every screen at the calibration size and cuts the template
// images and digit masks into DIR. With --calibrate the run first cuts the
// template set for its window size from the simulated game's own screens,
// into the data folder's templates/{W}x{H}/, and then plays with it. With
// --trace it writes the run's memory and the program's counts, every few
// simulated minutes, as CSV (what the long reliability runs plot).
//
// A command line that cannot be used is refused before anything runs, with
// the argument, the reason and what is accepted, and exit status 2; --help
// prints the usage and exits with 0.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "headless/headless_run.h"
#include "kelvaro_sim/command_line.h"
#include "sim/render.h"

namespace {

std::filesystem::path executable_dir() {
    std::error_code ec;
    const auto self = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
}

int templates(const std::filesystem::path& dir) {
    try {
        const auto written = sim::cut_templates(dir);
        std::cout << written.size() << " imagens gravadas em " << dir.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "[ERRO] " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    sim_command_line::Command command;
    try {
        std::error_code ec;
        command = sim_command_line::parse({argv + 1, argv + argc},
                                          std::filesystem::current_path(ec) / "kelvaro-sim-data", executable_dir());
    } catch (const arguments::Refusal& refusal) {
        std::cerr << "[ERRO] " << refusal.what() << "\n" << sim_command_line::usage();
        return 2;
    }
    if (command.kind == sim_command_line::Command::Kind::help) {
        std::cout << sim_command_line::usage();
        return 0;
    }
    if (command.kind == sim_command_line::Command::Kind::templates) return templates(command.templates);

    // --trace: a line of CSV at every sample, flushed, so a run that ends
    // early still leaves what it had measured.
    std::ofstream trace;
    if (command.trace) {
        trace.open(*command.trace, std::ios::trunc);
        if (!trace) {
            std::cerr << "[ERRO] --trace " << command.trace->string() << ": não foi possível gravar ("
                      << std::strerror(errno) << ")\n";
            return 2;
        }
        trace << "horas_simuladas,segundos_reais,memoria_mb,largura,altura,ataques,ouro,elixir,negro,muros,doacoes,muros_jogo,batalhas_jogo\n"
              << std::flush;
        command.options.sample_every = sim_command_line::TRACE_EVERY_SECONDS;
        command.options.on_sample = [&trace](const headless::Sample& s) {
            const auto& p = s.program;
            trace << fmt::format("{:.4f},{:.1f},{:.1f},{},{},{},{},{},{},{},{},{},{}\n", s.simulated_hours,
                                 s.real_seconds, s.resident_mb, s.window.width, s.window.height, p.attacks,
                                 p.loot_gold, p.loot_elixir, p.loot_dark, p.walls_upgraded, p.donations,
                                 s.game_walls, s.game_battles)
                  << std::flush;
        };
    }

    // --quiet: the log still goes to its files, not to the terminal.
    std::fflush(stdout);
    const int saved_stdout = command.quiet ? dup(STDOUT_FILENO) : -1;
    if (command.quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    headless::RunResult result;
    try {
        result = headless::run(command.options);
    } catch (const std::exception& e) {
        std::cout.flush();
        std::fflush(stdout);
        if (saved_stdout >= 0) dup2(saved_stdout, STDOUT_FILENO);
        std::cerr << "[ERRO] " << e.what() << "\n";
        return 2;
    }
    std::cout.flush();
    std::fflush(stdout);
    if (saved_stdout >= 0) {
        dup2(saved_stdout, STDOUT_FILENO);
        close(saved_stdout);
    }
    std::cout << headless::full_summary(result) << std::flush;
    return result.ok() ? 0 : 1;
}
