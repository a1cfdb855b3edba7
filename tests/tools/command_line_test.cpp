// The tools' command lines as the user meets them: each bad input is refused
// before anything runs, with the argument, the reason and what is accepted,
// and exit status 2; --help prints the usage on the standard output and
// exits with 0. The programs are run as a user runs them.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// The status stays -1 when the pipes could not be made or the program did not exit by itself, a
// value no case expects.
struct Answer {
    int status = -1;
    std::string out, err;
};

// Reads until end of file, which a pipe reports only once every copy of its write end is closed;
// run() closes the parent's copies for that reason.
std::string read_fd(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), static_cast<size_t>(n));
    return text;
}

// Runs `program` with `args` in `folder`; its two outputs apart.
Answer run(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    // The child inherits copies of all four pipe ends, so each side has to close the ones it does
    // not use.
    const pid_t child = fork();
    if (child == 0) {
        // Descriptors 1 and 2 survive the exec as the program's two outputs; the original pipe
        // ends are then spare and are closed.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]), close(err[0]), close(out[1]), close(err[1]);
        // Relative arguments such as "pasta" are resolved in the test's folder. _exit leaves
        // without running the test process's exit handlers or flushing its copied buffers.
        if (chdir(folder.c_str()) != 0) _exit(127);
        // By convention the program's own path comes first, and execv needs a null pointer at the
        // end: {"--size", "10x10"} becomes path, --size, 10x10, null. The pointers borrow from
        // `program` and `args`, which outlive the call.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With these left open, read_fd would wait forever for an end of file, even after the child
    // had exited.
    close(out[1]), close(err[1]);
    Answer a;
    // The refusals and the usage are short: one pipe read after the other
    // cannot fill the other pipe first.
    a.err = read_fd(err[0]);
    a.out = read_fd(out[0]);
    close(out[0]), close(err[0]);
    int status = 0;
    // Waiting comes after the reading, so the child is never left blocked on a full pipe while the
    // parent waits for it to exit.
    waitpid(child, &status, 0);
    // A program killed by a signal gives -1, so a crash cannot pass for a refusal.
    a.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return a;
}

// `says` is searched for anywhere in the standard error, so a row may give just the start of a
// message already spelled out in full by an earlier row.
struct Case {
    std::vector<std::string> args;
    std::string says;  // a part of the standard error
    int status;
};

class CommandLine : public ::testing::Test {
protected:
    test_support::TempDir dir;
    // One entry for each kind of bad path: a file that opens but is no image, a plain file that
    // cannot serve as a parent folder, and a folder given where a file is wanted. The names
    // starting with "nada" are left uncreated, for the cases of a missing file.
    void SetUp() override {
        std::ofstream(dir / "quadro.png") << "not a png";
        std::ofstream(dir / "arquivo") << "x";
        std::filesystem::create_directories(dir / "pasta");
    }
    void expect(const std::string& program, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            // The quotes keep an empty argument visible in the trace, as ''.
            std::string line;
            for (const std::string& a : c.args) line += " '" + a + "'";
            SCOPED_TRACE(program + line);
            const Answer a = run(program, c.args, dir.path());
            EXPECT_EQ(a.status, c.status) << a.err;
            EXPECT_NE(a.err.find(c.says), std::string::npos) << a.err;
            // Status 1 is a failure after the command line was accepted, so no usage is asked for
            // there.
            if (c.status == 2) {
                EXPECT_NE(a.err.find("uso: "), std::string::npos) << "the usage follows the refusal";
            }
            // Nothing ran: no summary, no data folder for the tool's default.
            EXPECT_EQ(a.out.find("Resultado"), std::string::npos);
        }
    }
};

// The seed rows sit on both sides of the 64-bit unsigned range: -1 is below it, and
// 18446744073709551616 is one above the largest value.
TEST_F(CommandLine, SimRefusesEachBadInputWithItsReason) {
    const std::string size_range = "o tamanho deve ser LxA, com a largura de 640 a 3840 e a altura de 360 a 2160";
    expect(KELVARO_SIM, {
        {{"--size", "10x10"}, "--size 10x10: " + size_range, 2},
        {{"--size", "99999x99999"}, "--size 99999x99999: " + size_range, 2},
        {{"--size", "1299"}, "--size 1299: " + size_range, 2},
        {{"--size", "1299x731x2"}, "--size 1299x731x2: " + size_range, 2},
        {{"--size", ""}, "--size (vazio): " + size_range, 2},
        {{"--hours", "-1"}, "--hours -1: as horas devem ser um número maior que 0 e no máximo 1000", 2},
        {{"--hours", "0"}, "--hours 0: as horas devem ser", 2},
        {{"--hours", "nan"}, "--hours nan: as horas devem ser", 2},
        {{"--hours", "1e9"}, "--hours 1e9: as horas devem ser", 2},
        {{"--hours", "2h"}, "--hours 2h: as horas devem ser", 2},
        {{"--hours"}, "--hours: falta o valor depois da opção", 2},
        {{"--seed", "x"}, "--seed x: a semente deve ser um número inteiro de 0 a 18446744073709551615", 2},
        {{"--seed", "-1"}, "--seed -1: a semente deve ser", 2},
        {{"--seed", "18446744073709551616"}, "a semente deve ser", 2},
        {{"--faults", "wild"}, "--faults wild: perfil de falhas desconhecido; use off, default ou heavy", 2},
        {{"--frobnicate"}, "--frobnicate: argumento desconhecido", 2},
        {{"--settings", "nada.json"}, "--settings nada.json: não consegui abrir o arquivo (No such file or directory)", 2},
        {{"--settings", "pasta"}, "--settings pasta: é uma pasta, não um arquivo", 2},
        {{"--data", "arquivo/dados"}, "--data arquivo/dados: não consegui criar a pasta (", 2},
        {{"--trace", ""}, "--trace (vazio): dê o arquivo onde gravar as amostras", 2},
        {{"--trace", "pasta"}, "--trace pasta: é uma pasta, não um arquivo", 2},
        {{"--trace", "arquivo/amostras.csv"}, "--trace arquivo: não consegui criar a pasta (", 2},
        {{"templates"}, "templates: dê uma só pasta", 2},
        {{"templates", "a", "b"}, "templates: dê uma só pasta", 2},
    });
    // All the cases above share this folder, so a single run that created the default data folder
    // is enough to fail here.
    EXPECT_FALSE(std::filesystem::exists(dir / "kelvaro-sim-data")) << "a refused run makes no data folder";
}

// The rows without a frame carry well-formed values, so the missing frame is the reason shown. A
// box is a corner and a size, so 1,2,0,5 fails on its width of 0; the digits take two corners, so
// 50,50,10,10 fails because the second lies above and left of the first.
TEST_F(CommandLine, CalibrateRefusesEachBadInputWithItsReason) {
    expect(KELVARO_CALIBRATE, {
        {{}, "nada a fazer: dê um quadro PNG, --capture ou --status LxA", 2},
        {{"--box", "attack_button.png", "1,2,30,40"}, "--box: precisa de um quadro antes", 2},
        {{"--digits", "12", "1,2,30,40"}, "--digits: precisa de um quadro antes", 2},
        {{"quadro.png", "--box", "nada.png", "1,2,30,40"}, "--box nada.png: nome de modelo desconhecido; os nomes são: attack_button.png", 2},
        {{"quadro.png", "--box", "attack_button.png", "1,2,3"},
         "--box attack_button.png 1,2,3: a caixa x,y,l,a deve ser 4 números inteiros separados por vírgulas, cada um de 0 a 7680", 2},
        {{"quadro.png", "--box", "attack_button.png", "1,2,0,5"}, "a largura e a altura devem ser de 1 a 7680", 2},
        {{"quadro.png", "--box", "attack_button.png", "-1,2,3,4"}, "a caixa x,y,l,a deve ser", 2},
        {{"quadro.png", "--box", "attack_button.png"}, "--box: falta o valor depois da opção", 2},
        {{"quadro.png", "--digits", "abc", "1,2,30,40"}, "--digits abc: o valor deve ser um número inteiro de 0 a 999999999999", 2},
        {{"quadro.png", "--digits", "12", "50,50,10,10"}, "o canto x2,y2 deve ficar à direita e abaixo de x1,y1", 2},
        {{"--status", "10x10"}, "--status 10x10: o tamanho deve ser LxA, com a largura de 200 a 7680 e a altura de 200 a 4320", 2},
        {{"--frobnicate"}, "--frobnicate: argumento desconhecido", 2},
        {{"nada.png"}, "quadro nada.png: não consegui abrir o arquivo (No such file or directory)", 2},
        {{"pasta"}, "quadro pasta: é uma pasta, não um arquivo", 2},
        {{"--data", "arquivo/dados", "--status", "1299x731"}, "--data arquivo/dados: não consegui criar a pasta (", 2},
        // Read only once the command line is whole: a file that is no image.
        {{"--data", "dados", "quadro.png"}, "quadro.png: não é uma imagem que eu consiga ler", 1},
    });
}

TEST_F(CommandLine, HelpPrintsTheUsageAndSucceeds) {
    for (const std::string program : {KELVARO_SIM, KELVARO_CALIBRATE}) {
        for (const std::string flag : {"--help", "-h"}) {
            SCOPED_TRACE(program + " " + flag);
            const Answer a = run(program, {flag}, dir.path());
            EXPECT_EQ(a.status, 0);
            // rfind from position 0 matches only at the very start, so nothing may be printed
            // before the usage.
            EXPECT_EQ(a.out.rfind("uso: ", 0), 0u) << a.out;
            EXPECT_EQ(a.err, "");
        }
    }
}

}  // namespace
