// kelvaro-calibrate: cuts the template set for the player's window size from
// frames of the player's own game.
//
//   kelvaro-calibrate [--data PASTA] [--capture] [QUADRO.png ...]
//                     [--box NOME x,y,l,a] [--digits VALOR x1,y1,x2,y2] [--status LxA]
//   kelvaro-calibrate --help
//
// Every frame (a PNG, or with --capture a capture of the game's window where
// the platform offers one) gives the templates of the screens it shows, cut
// into the set of its own size under the data folder's templates/{L}x{A}/.
// --box cuts a template by hand from the latest frame (a box in its pixels);
// --digits cuts the digit masks from a number of the latest frame whose value
// the player reads on screen. Then the status of every set touched: what it
// holds, which screens are still needed, which templates each gave.
//
// The whole command line is checked before anything is cut: one that cannot
// be used is refused with the argument, the reason and what is accepted, and
// exit status 2.
//
// The bot must be stopped while calibrating (the bot's process cannot be
// seen from here); what is written is used from the bot's next start.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <variant>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "calibrate/calibrate.h"
#include "config/config.h"
#include "core/files.h"
#include "core/image_files.h"
#include "kelvaro_calibrate/command_line.h"

#ifdef _WIN32
#include "core/window.h"
#include "platform/win32/desktop.h"
// After the seam's headers, whose constants carry the names of its macros.
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

namespace fs = std::filesystem;

// The arguments as UTF-8. On Windows argv is in the narrow code page, which
// cannot spell every file name, so the wide command line is split again.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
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
    namespace cl = calibrate_command_line;
    cl::Command command;
    try {
        command = cl::parse(utf8_arguments(argc, argv));
    } catch (const ::arguments::Refusal& refusal) {
        std::cerr << "[ERRO] " << refusal.what() << "\n" << cl::usage();
        return 2;
    }
    if (command.help) {
        std::cout << cl::usage();
        return 0;
    }
    // Beside the program, where the dashboard's calibration writes too.
    const fs::path program_dir = core::files::executable_dir();
    const fs::path data = command.data.value_or(program_dir);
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
    auto cut_all = [&](const std::string& label) {
        std::cout << label << " (" << latest.cols << "x" << latest.rows << "):\n";
        touched.insert({latest.cols, latest.rows});
        for (const calibrate::Cut& c : calibrate::cut_templates(latest, calibrate::set_dir(latest.size()))) report(c);
    };
    for (const cl::Step& step : command.steps) {
        if (const auto* frame = std::get_if<cl::Frame>(&step)) {
            latest = core::files::read_image(frame->file, cv::IMREAD_COLOR);
            if (latest.empty()) {
                std::cerr << "[ERRO] " << config::path_text(frame->file)
                          << ": não é uma imagem que eu consiga ler (PNG ou JPEG).\n";
                return 1;
            }
            cut_all(config::path_text(frame->file));
        } else if (std::holds_alternative<cl::Capture>(step)) {
            latest = capture_game();
            if (latest.empty()) {
                std::cerr << "[ERRO] Não consegui capturar a janela do jogo"
#ifndef _WIN32
                             " (a captura só existe no Windows; dê quadros PNG)"
#endif
                             ".\n";
                return 1;
            }
            cut_all("Captura");
        } else if (const auto* box = std::get_if<cl::Box>(&step)) {
            report(calibrate::save_box(latest, box->name, box->box, calibrate::set_dir(latest.size())));
        } else if (const auto* digits = std::get_if<cl::Digits>(&step)) {
            const double w = latest.cols, h = latest.rows;
            std::string why;
            if (calibrate::cut_digits(latest, {digits->from.x / w, digits->from.y / h, digits->to.x / w, digits->to.y / h},
                                      digits->value, calibrate::set_dir(latest.size()), why)) {
                std::cout << "  algarismos de " << digits->value << " recortados\n";
            } else {
                std::cout << "  algarismos de " << digits->value << " não recortados: " << why << "\n";
                ++failures;
            }
        } else if (const auto* status = std::get_if<cl::Status>(&step)) {
            touched.insert({status->size.width, status->size.height});
        }
    }
    for (const auto& [w, h] : touched) {
        const fs::path dir = calibrate::set_dir({w, h});
        std::cout << "\nConjunto " << w << "x" << h << " (" << config::path_text(dir) << "):\n"
                  << calibrate::status_text(calibrate::status(dir));
    }
    return failures ? 1 : 0;
}
