// File helpers shared by the modules that write the program's files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::files {

// Replaces `path` with `content` atomically: the text goes to a temporary file
// in the same folder, which is then renamed over the old file, so a crash or a
// full disk never leaves a cut-off file behind. Returns false on failure, in
// which case the old file (if any) is untouched and no temporary is left.
bool write_atomic(const std::filesystem::path& path, std::string_view content);

// Appends `text` to `path`, opening and closing the file for this one write.
// Returns false on failure.
bool append(const std::filesystem::path& path, std::string_view text);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_all(const std::filesystem::path& path);

// The platform's line end: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

}  // namespace core::files
