#include "kelvaro_sim/command_line.h"

#include <fmt/format.h>

#include "sim/game.h"
#include "sim/game_faults.h"

namespace sim_command_line {

std::string usage() {
    return fmt::format(
        "uso: kelvaro-sim [--hours H] [--seed N] [--size LxA] [--faults off|default|heavy]\n"
        "                 [--realtime] [--settings ARQUIVO] [--data PASTA] [--quiet] [--calibrate]\n"
        "                 [--trace ARQUIVO]\n"
        "     kelvaro-sim templates PASTA\n"
        "     kelvaro-sim --help\n"
        "  --hours H       horas simuladas de jogo (maior que 0, no máximo {:g}; padrão 1)\n"
        "  --seed N        semente do jogo simulado (inteiro de 0 a 18446744073709551615; padrão 1)\n"
        "  --size LxA      tamanho da janela do jogo ({}x{} a {}x{}; padrão {}x{})\n"
        "  --faults P      falhas do jogo: off, default ou heavy (padrão default)\n"
        "  --realtime      relógio real em vez do virtual\n"
        "  --settings ARQ  começa com este settings.json\n"
        "  --data PASTA    onde o programa grava seus arquivos (padrão ./kelvaro-sim-data)\n"
        "  --quiet         o log vai só para os arquivos\n"
        "  --calibrate     recorta antes os modelos do tamanho da janela\n"
        "  --trace ARQ     grava em ARQ (CSV) a memória, as contas do programa e as do jogo a cada {:g} minutos simulados\n"
        "  templates PASTA desenha as telas e recorta os modelos e algarismos em PASTA\n",
        MAX_HOURS, sim::MIN_SIZE.width, sim::MIN_SIZE.height, sim::MAX_SIZE.width, sim::MAX_SIZE.height,
        config::CALIBRATION.width, config::CALIBRATION.height, TRACE_EVERY_SECONDS / 60);
}

Command parse(const std::vector<std::string>& args, const std::filesystem::path& data,
              const std::filesystem::path& resources) {
    Command c;
    c.options.resources = resources;
    c.options.data = data;
    if (!args.empty() && args[0] == "templates") {
        if (args.size() != 2)
            throw arguments::Refusal("templates: dê uma só pasta, onde os modelos serão gravados");
        c.kind = Command::Kind::templates;
        c.templates = args[1];
        arguments::usable_folder("templates", args[1], c.templates);
        return c;
    }
    arguments::Reader in(args);
    while (!in.done()) {
        const std::string a = in.option();
        if (a == "--help" || a == "-h") {
            c.kind = Command::Kind::help;
            return c;
        } else if (a == "--hours") {
            c.options.hours = arguments::decimal_above(a, in.value(a), 0, MAX_HOURS, "as horas devem");
        } else if (a == "--seed") {
            c.options.seed = arguments::unsigned_whole(a, in.value(a), "a semente deve");
        } else if (a == "--size") {
            c.options.size = arguments::size(a, in.value(a), sim::MIN_SIZE, sim::MAX_SIZE);
        } else if (a == "--faults") {
            const std::string& v = in.value(a);
            if (!sim::fault_profile(v))
                throw arguments::Refusal(fmt::format("--faults {}: perfil de falhas desconhecido; use off, default ou heavy",
                                                     v.empty() ? "(vazio)" : v));
            c.options.faults = v;
        } else if (a == "--realtime") {
            c.options.realtime = true;
        } else if (a == "--settings") {
            const std::string& file = in.value(a);
            arguments::readable_file(a, file, file);
            c.options.settings = file;
        } else if (a == "--data") {
            c.options.data = in.value(a);
        } else if (a == "--calibrate") {
            c.options.calibrate = true;
        } else if (a == "--trace") {
            const std::string& file = in.value(a);
            if (file.empty()) throw arguments::Refusal("--trace (vazio): dê o arquivo onde gravar as amostras");
            const std::filesystem::path path = file;
            std::error_code ec;
            if (std::filesystem::is_directory(path, ec))
                throw arguments::Refusal(fmt::format("--trace {}: é uma pasta, não um arquivo", file));
            if (path.has_parent_path()) arguments::usable_folder(a, path.parent_path().string(), path.parent_path());
            c.trace = path;
        } else if (a == "--quiet") {
            c.quiet = true;
        } else {
            throw arguments::Refusal(fmt::format("{}: argumento desconhecido", a.empty() ? "(vazio)" : a));
        }
    }
    arguments::usable_folder("--data", c.options.data.string(), c.options.data);
    return c;
}

}  // namespace sim_command_line
