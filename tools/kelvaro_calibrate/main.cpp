// kelvaro-calibrate: cuts the template set for the player's window size from
// frames of the player's own game.
//
//   kelvaro-calibrate [--data PASTA] [--capture] [QUADRO.png ...]
//                     [--box NOME x,y,l,a] [--digits VALOR x1,y1,x2,y2] [--status LxA]
//
// Every frame (a PNG, or with --capture a capture of the game's window where
// the platform offers one) gives the templates of the screens it shows, cut
// into the set of its own size under the data folder's templates/{L}x{A}/.
// --box cuts a template by hand from the latest frame (a box in its pixels);
// --digits cuts the digit masks from a number of the latest frame whose value
// the player reads on screen. Then the status of every set touched: what it
// holds, which screens are still needed, which templates each gave.
//
// The bot must be stopped while calibrating (the bot's process cannot be
// seen from here); what is written is used from the bot's next start.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/files.h"
#include "core/image_files.h"

#ifdef _WIN32
#include "core/window.h"
#include "platform/win32/desktop.h"
// After the seam's headers, whose constants carry the names of its macros.
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

namespace fs = std::filesystem;

int usage() {
    std::cerr << "uso: kelvaro-calibrate [--data PASTA] [--capture] [QUADRO.png ...]\n"
                 "                         [--box NOME x,y,l,a] [--digits VALOR x1,y1,x2,y2] [--status LxA]\n"
                 "Cada quadro do jogo dá os modelos das telas que mostra, recortados no conjunto do seu tamanho.\n"
                 "--box recorta um modelo à mão do último quadro; --digits recorta os algarismos de um número\n"
                 "do último quadro cujo valor você lê na tela. Pare o robô antes de calibrar.\n";
    return 2;
}

// The arguments as UTF-8. On Windows argv is in the narrow code page, which
// cannot spell every file name, so the wide command line is split again.
std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc, (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; wide && i < count; ++i) out.push_back(platform::win32::narrow(wide[i]));
    LocalFree(wide);
    return out;
#else
    return {argv + 1, argv + argc};
#endif
}

std::vector<int> numbers(const std::string& text, std::size_t count) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) out.push_back(std::stoi(part));
    if (out.size() != count) throw std::invalid_argument(text);
    return out;
}

cv::Mat capture_game() {
#ifdef _WIN32
    static platform::win32::Win32Desktop desktop;
    platform::install(&desktop);
    core::window::GameWindow win(config::cfg.WINDOW_TITLE);
    if (!win.is_valid()) return {};
    return win.grab();
#else
    return {};
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.empty()) return usage();
    // Beside the program, where the dashboard's calibration writes too.
    const fs::path program_dir = core::files::executable_dir();
    fs::path data = program_dir;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--data") data = config::as_path(args[i + 1]);
    std::error_code ec;
    fs::create_directories(data, ec);
    config::reset(data, program_dir);

    cv::Mat latest;
    std::set<std::pair<int, int>> touched;
    int failures = 0;
    auto report = [&](const calibrate::Cut& c) {
        if (c.saved) std::cout << "  " << c.name << " recortado\n";
        else std::cout << "  " << c.name << " não recortado: " << c.why << "\n", ++failures;
    };
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw std::invalid_argument(a);
                return args[++i];
            };
            if (a == "--data") {
                value();
            } else if (a == "--capture") {
                latest = capture_game();
                if (latest.empty()) {
                    std::cerr << "[ERRO] Não consegui capturar a janela do jogo"
#ifndef _WIN32
                                 " (a captura só existe no Windows; dê quadros PNG)"
#endif
                                 ".\n";
                    return 1;
                }
                std::cout << "Captura " << latest.cols << "x" << latest.rows << ":\n";
                touched.insert({latest.cols, latest.rows});
                for (const calibrate::Cut& c : calibrate::cut_templates(latest, calibrate::set_dir(latest.size())))
                    report(c);
            } else if (a == "--box") {
                const std::string name = value();
                const std::vector<int> b = numbers(value(), 4);
                if (latest.empty()) throw std::invalid_argument("--box sem quadro");
                report(calibrate::save_box(latest, name, {b[0], b[1], b[2], b[3]}, calibrate::set_dir(latest.size())));
            } else if (a == "--digits") {
                const long long v = std::stoll(value());
                const std::vector<int> r = numbers(value(), 4);
                if (latest.empty()) throw std::invalid_argument("--digits sem quadro");
                const double w = latest.cols, h = latest.rows;
                std::string why;
                if (calibrate::cut_digits(latest, {r[0] / w, r[1] / h, r[2] / w, r[3] / h}, v,
                                          calibrate::set_dir(latest.size()), why)) {
                    std::cout << "  algarismos de " << v << " recortados\n";
                } else {
                    std::cout << "  algarismos de " << v << " não recortados: " << why << "\n";
                    ++failures;
                }
            } else if (a == "--status") {
                const std::vector<int> s = [&] {
                    std::string v = value();
                    for (char& ch : v)
                        if (ch == 'x' || ch == 'X') ch = ',';
                    return numbers(v, 2);
                }();
                touched.insert({s[0], s[1]});
            } else if (!a.empty() && a[0] == '-') {
                return usage();
            } else {
                latest = core::files::read_image(config::as_path(a), cv::IMREAD_COLOR);
                if (latest.empty()) {
                    std::cerr << "[ERRO] Não consegui ler a imagem " << a << ".\n";
                    return 1;
                }
                std::cout << a << " (" << latest.cols << "x" << latest.rows << "):\n";
                touched.insert({latest.cols, latest.rows});
                for (const calibrate::Cut& c : calibrate::cut_templates(latest, calibrate::set_dir(latest.size())))
                    report(c);
            }
        }
    } catch (const std::exception&) {
        return usage();
    }
    for (const auto& [w, h] : touched) {
        const fs::path dir = calibrate::set_dir({w, h});
        std::cout << "\nConjunto " << w << "x" << h << " (" << config::path_text(dir) << "):\n"
                  << calibrate::status_text(calibrate::status(dir));
    }
    return failures ? 1 : 0;
}
