// kelvaro-sim: the bot against the simulated game, headless.
//
//   kelvaro-sim [--hours H] [--seed N] [--size WxH] [--faults off|default|heavy]
//               [--realtime] [--settings FILE] [--data DIR] [--quiet] [--calibrate]
//   kelvaro-sim templates DIR
//
// The first form runs the real bot runner for H simulated hours, prints the
// log and a summary, and exits with 1 when its "Resultado" is FALHOU: a
// forbidden action or a near miss happened, the program's statistics disagree
// with what really happened in the game, the bot stopped before the asked
// hours, or an Escape reached the bare village that was not one of the
// program's relaunch Escapes. The
// second draws every screen at the calibration size and cuts the template
// images and digit masks into DIR. With --calibrate the run first cuts the
// template set for its window size from the simulated game's own screens,
// into the data folder's templates/{W}x{H}/, and then plays with it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "headless/headless_run.h"
#include "sim/render.h"

namespace {

int usage() {
    std::cerr << "uso: kelvaro-sim [--hours H] [--seed N] [--size LxA] [--faults off|default|heavy]\n"
                 "                 [--realtime] [--settings ARQUIVO] [--data PASTA] [--quiet] [--calibrate]\n"
                 "     kelvaro-sim templates PASTA\n";
    return 2;
}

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
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "templates") {
        if (args.size() != 2) return usage();
        return templates(args[1]);
    }

    headless::RunOptions o;
    o.resources = executable_dir();
    o.data = std::filesystem::current_path() / "kelvaro-sim-data";
    bool quiet = false;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw std::invalid_argument(a);
                return args[++i];
            };
            if (a == "--hours") {
                o.hours = std::stod(value());
            } else if (a == "--seed") {
                o.seed = std::stoull(value());
            } else if (a == "--size") {
                const std::string& v = value();
                const auto x = v.find('x');
                if (x == std::string::npos) throw std::invalid_argument(v);
                o.size = {std::stoi(v.substr(0, x)), std::stoi(v.substr(x + 1))};
                if (o.size.width < 200 || o.size.height < 200) throw std::invalid_argument(v);
            } else if (a == "--faults") {
                o.faults = value();
            } else if (a == "--realtime") {
                o.realtime = true;
            } else if (a == "--settings") {
                o.settings = value();
            } else if (a == "--data") {
                o.data = value();
            } else if (a == "--calibrate") {
                o.calibrate = true;
            } else if (a == "--quiet") {
                quiet = true;
            } else {
                return usage();
            }
        }
        if (!(o.hours > 0)) return usage();
    } catch (const std::exception&) {
        return usage();
    }

    // --quiet: the log still goes to its files, not to the terminal.
    std::fflush(stdout);
    const int saved_stdout = quiet ? dup(STDOUT_FILENO) : -1;
    if (quiet) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    headless::RunResult result;
    try {
        result = headless::run(o);
    } catch (const std::exception& e) {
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
