/*
 * Reads the arguments in one pass and turns them into a Command whose steps keep the order given.
 * Each option takes its own values from the Reader and checks them before its step is stored, so a
 * refusal leaves parse by exception and no partial Command is returned. Cutting and capturing are
 * not done here, but frame files are opened as a test and the data folder is made. The order
 * matters: a hand-cut box or a number needs a frame earlier on the line.
 */
#include "kelvaro_calibrate/command_line.h"

#include <fmt/format.h>

#include "config/config.h"
#include "core/catalogue.h"

namespace calibrate_command_line {

std::string usage() {
    // The limits are filled in from the constants parse checks against, so the text follows a
    // change to them. The values must stay in the order of the placeholders.
    return fmt::format(
        "uso: kelvaro-calibrate [--data PASTA] [--capture] [QUADRO.png ...]\n"
        "                         [--box NOME x,y,l,a] [--digits VALOR x1,y1,x2,y2] [--status LxA]\n"
        "     kelvaro-calibrate --help\n"
        "Cada quadro do jogo dá os modelos das telas que mostra, recortados no conjunto do seu tamanho.\n"
        "--box recorta um modelo à mão do último quadro; --digits recorta os algarismos de um número\n"
        "do último quadro cujo valor você lê na tela (de 0 a {}); --status mostra o conjunto de um\n"
        "tamanho ({}x{} a {}x{}). Pare o robô antes de calibrar.\n",
        MAX_DIGITS_VALUE, MIN_SET_SIZE.width, MIN_SET_SIZE.height, MAX_SET_SIZE.width, MAX_SET_SIZE.height);
}

namespace {

// Joins the catalogue's names for the refusal of an unknown one, so a new template is listed
// without a change here.
std::string template_names() {
    std::string out;
    for (const auto* t : core::catalogue::TEMPLATES) out += (out.empty() ? "" : ", ") + std::string(t->name);
    return out;
}

}  // namespace

Command parse(const std::vector<std::string>& args) {
    Command c;
    if (args.empty())
        throw arguments::Refusal("nada a fazer: dê um quadro PNG, --capture ou --status LxA");
    arguments::Reader in(args);
    bool have_frame = false;
    // One bound serves x and y alike, 7680 with the present limits. Whether a box fits inside its
    // frame is not checked here, since the image has not been decoded yet.
    const int max_side = std::max(MAX_SET_SIZE.width, MAX_SET_SIZE.height);
    auto need_frame = [&](const std::string& option) {
        if (!have_frame)
            throw arguments::Refusal(option + ": precisa de um quadro antes (um arquivo PNG ou --capture)");
    };
    while (!in.done()) {
        const std::string a = in.option();
        if (a == "--help" || a == "-h") {
            c.help = true;
            // Ends the reading at once: arguments after the help option are not checked, while a
            // bad one before it has already been refused.
            return c;
        } else if (a == "--data") {
            const std::string& text = in.value(a);
            c.data = config::as_path(text);
            arguments::usable_folder(a, text, *c.data);
        } else if (a == "--capture") {
            c.steps.push_back(Capture{});
            // Counts as a frame for the options that follow, although the capture itself is only a
            // recorded step at this point.
            have_frame = true;
        } else if (a == "--box") {
            need_frame(a);
            const std::string name = in.value(a);
            if (!core::catalogue::by_name(name))
                throw arguments::Refusal(fmt::format("--box {}: nome de modelo desconhecido; os nomes são: {}",
                                                     name.empty() ? "(vazio)" : name, template_names()));
            const std::vector<int> b =
                arguments::whole_list(a + " " + name, in.value(a), 4, 0, max_side, "a caixa x,y,l,a deve");
            // The list's shared minimum is 0, right for x and y but not for a side, so width and
            // height get their own check.
            if (b[2] < 1 || b[3] < 1)
                throw arguments::Refusal(fmt::format("--box {} {},{},{},{}: a largura e a altura devem ser de 1 a {}",
                                                     name, b[0], b[1], b[2], b[3], max_side));
            c.steps.push_back(Box{name, {b[0], b[1], b[2], b[3]}});
        } else if (a == "--digits") {
            need_frame(a);
            const long long value = arguments::whole(a, in.value(a), 0, MAX_DIGITS_VALUE, "o valor deve");
            const std::vector<int> r =
                arguments::whole_list(a + " " + std::to_string(value), in.value(a), 4, 0, max_side,
                                      "o retângulo x1,y1,x2,y2 deve");
            // These are two corners, not a corner and a size: "100,50,180,70" spans 80 by 20
            // pixels. Equal or swapped corners are refused, which keeps both sides positive.
            if (r[2] <= r[0] || r[3] <= r[1])
                throw arguments::Refusal(fmt::format(
                    "--digits {} {},{},{},{}: o canto x2,y2 deve ficar à direita e abaixo de x1,y1", value, r[0],
                    r[1], r[2], r[3]));
            c.steps.push_back(Digits{value, {r[0], r[1]}, {r[2], r[3]}});
        } else if (a == "--status") {
            c.steps.push_back(Status{arguments::size(a, in.value(a), MIN_SET_SIZE, MAX_SET_SIZE)});
        } else if (!a.empty() && a[0] == '-') {
            // Must stay after the known options and before the file case; a frame file whose name
            // starts with a dash has to be given with a folder, as in "./-a.png".
            throw arguments::Refusal(a + ": argumento desconhecido");
        } else {
            const std::filesystem::path file = config::as_path(a);
            // A frame has no option of its own, so the word "quadro" takes that place in the
            // message. This tests only that the file opens, not that it is an image.
            arguments::readable_file("quadro", a, file);
            c.steps.push_back(Frame{file});
            have_frame = true;
        }
    }
    return c;
}

}  // namespace calibrate_command_line
