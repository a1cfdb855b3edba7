/*
 * Turns argument strings into checked numbers, sizes, lists and paths, and throws Refusal at the
 * first one that does not fit. Reader walks the arguments once, front to back, and holds the only
 * state; a caller takes a string from it and passes it to a checker with the option's name for the
 * message. The number checkers share one strict parser and then apply their own limits.
 */
#include "arguments/arguments.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace arguments {

namespace {

// Being noreturn, it ends the check: code after a call to it runs only with an accepted value.
[[noreturn]] void refuse(const std::string& option, const std::string& text, const std::string& why) {
    throw Refusal(fmt::format("{} {}: {}", option, text.empty() ? "(vazio)" : text, why));
}

template <class Number>
bool parse_all(const std::string& text, Number& out) {
    // from_chars skips no spaces and takes no plus sign. Comparing stop with end refuses trailing
    // text: "12px" stops after "12". A number too large for the type comes back as an error, not
    // wrapped.
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

const std::string& Reader::value(const std::string& option) {
    // The next argument is taken even when it starts with a dash, so "-5" reaches the range check
    // as a value.
    if (done()) throw Refusal(fmt::format("{}: falta o valor depois da opção", option));
    return args_[at_++];
}

long long whole(const std::string& option, const std::string& text, long long min, long long max,
                const std::string& what) {
    long long v = 0;
    if (!parse_all(text, v) || v < min || v > max)
        refuse(option, text, fmt::format("{} ser um número inteiro de {} a {}", what, min, max));
    return v;
}

std::uint64_t unsigned_whole(const std::string& option, const std::string& text, const std::string& what) {
    std::uint64_t v = 0;
    // For an unsigned type from_chars accepts no minus sign, so "-1" is refused instead of
    // wrapping to a huge number.
    if (!parse_all(text, v))
        refuse(option, text,
               fmt::format("{} ser um número inteiro de 0 a {}", what, std::numeric_limits<std::uint64_t>::max()));
    return v;
}

double decimal_above(const std::string& option, const std::string& text, double above, double max,
                     const std::string& what) {
    double v = 0;
    // from_chars also reads "inf" and "nan" as doubles, hence the isfinite test.
    if (!parse_all(text, v) || !std::isfinite(v) || !(v > above) || v > max)
        refuse(option, text, fmt::format("{} ser um número maior que {} e no máximo {} (ex.: 1.5)", what, above, max));
    return v;
}

cv::Size size(const std::string& option, const std::string& text, cv::Size min, cv::Size max) {
    const std::string accepted = fmt::format("o tamanho deve ser LxA, com a largura de {} a {} e a altura de {} a {}",
                                             min.width, max.width, min.height, max.height);
    const auto x = text.find_first_of("xX");
    int w = 0, h = 0;
    // Splits at the first x only: "800x600x2" leaves "600x2" for the height, which does not parse
    // whole.
    if (x == std::string::npos || !parse_all(text.substr(0, x), w) || !parse_all(text.substr(x + 1), h))
        refuse(option, text, accepted);
    if (w < min.width || w > max.width || h < min.height || h > max.height) refuse(option, text, accepted);
    return {w, h};
}

std::vector<int> whole_list(const std::string& option, const std::string& text, std::size_t count, int min, int max,
                            const std::string& what) {
    std::vector<int> out;
    const std::string accepted =
        fmt::format("{} ser {} números inteiros separados por vírgulas, cada um de {} a {}", what, count, min, max);
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        int v = 0;
        // An empty piece does not parse, so "1,,2" and a trailing comma are refused. For "10,20"
        // the pieces start at 0 and 3.
        if (!parse_all(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from), v) ||
            v < min || v > max)
            refuse(option, text, accepted);
        out.push_back(v);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (out.size() != count) refuse(option, text, accepted);
    return out;
}

void readable_file(const std::string& option, const std::string& text, const std::filesystem::path& path) {
    std::error_code ec;
    // Asked first because on some systems a folder opens as a stream without error.
    if (std::filesystem::is_directory(path, ec)) refuse(option, text, "é uma pasta, não um arquivo");
    // Cleared so that a failed open cannot report the reason of an earlier call.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int reason = errno;
        refuse(option, text,
               fmt::format("não consegui abrir o arquivo ({})",
                           reason ? std::generic_category().message(reason) : std::string("motivo desconhecido")));
    }
}

void usable_folder(const std::string& option, const std::string& text, const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return;
    // Makes missing parent folders too, at the moment the argument is read.
    std::filesystem::create_directories(path, ec);
    if (ec) refuse(option, text, fmt::format("não consegui criar a pasta ({})", ec.message()));
}

}  // namespace arguments
