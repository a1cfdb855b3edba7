// What the fuzz targets share: a scratch folder that is the program's base
// directory for the whole run and is emptied before every input, so that no
// input sees what an earlier one left (files, the configuration table); the
// shipped resources, read beside the executable as the program reads them;
// and the input cut into pieces.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "config/config.h"

namespace fuzz_support {

inline std::filesystem::path executable_dir() {
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

// Made on the first call, removed when the run ends normally.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvaro-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

// Empties the scratch folder and restores every setting to its default, the
// writable files pointing into the scratch folder.
inline void fresh_start() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    config::reset(scratch(), executable_dir());
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The pieces of `text` between `separator`s (an empty text gives none).
inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// The input as a command line: arguments separated by NUL bytes. Every
// argument stays inside the scratch folder, the current one: a leading "/"
// is dropped and ".." becomes "__", so that the folders the tools make for
// a path they are given land where the next input's start removes them.
inline std::vector<std::string> command_line(std::string_view text) {
    std::vector<std::string> args = split(text, '\0');
    for (std::string& a : args) {
        while (!a.empty() && a.front() == '/') a.erase(0, 1);
        for (auto at = a.find(".."); at != std::string::npos; at = a.find("..", at)) a.replace(at, 2, "__");
    }
    return args;
}

// The scratch folder as the current one for one input; the earlier one
// again afterwards, where libFuzzer reads its corpus by relative paths. (A
// crash leaves the scratch folder current: give -artifact_prefix as an
// absolute path.)
class InScratch {
public:
    InScratch() : before_(std::filesystem::current_path()) { std::filesystem::current_path(scratch()); }
    ~InScratch() { std::filesystem::current_path(before_); }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

private:
    std::filesystem::path before_;
};

// Stops the run as a finding: a property that must hold did not.
#define FUZZ_CHECK(condition)                                                       \
    do {                                                                            \
        if (!(condition)) {                                                         \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

}  // namespace fuzz_support
