// File helpers shared by the modules that write the program's files. Every
// call goes through the installed disk (core/disk.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::files {

// Replaces `path` with `content` atomically: the text goes to a temporary file
// in the same folder, is flushed to the disk, and the temporary is then
// renamed over the old file, so a crash, a power loss or a full disk leaves
// the old file or the new one, never a cut-off or empty one. Temporaries that
// an interrupted replace of the same file left behind are removed first.
// Returns false on failure, in which case the old file (if any) is untouched
// and no temporary is left.
bool write_atomic(const std::filesystem::path& path, std::string_view content);

// Tests only: `observer` is called with the temporary's path once its content
// has been flushed to the disk, before the rename. An empty one removes it.
void _observe_sync(std::function<void(const std::filesystem::path& temporary)> observer);

// Appends `text` to `path`, opening and closing the file for this one write.
// Returns false on failure. Not flushed to the disk: after a power loss the
// file ends with what reached it, earlier appends whole, the latest perhaps
// // cut or missing; a kill may cut one too (the system stops a write to a
// file between pages). So an append to a file that does not end a line
// starts with a line end.
bool append(const std::filesystem::path& path, std::string_view text);

// Renames `path` to its own name followed by `mark`, or by `mark` and "-2",
// "-3"... where that name is taken, and makes the rename durable with its
// folder: a file the program cannot read is kept for its player rather than
// overwritten. Returns the new path, or nothing when the rename failed (the
// file then stays where it was).
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, const std::string& mark);

// Whether `path` names a file its folder lists.
bool exists(const std::filesystem::path& path);

// Makes a folder and its parents; true when it exists.
bool make_folders(const std::filesystem::path& folder);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> read_all(const std::filesystem::path& path);

// The folder of the running executable, where the program keeps its files
// and looks for its resources: GetModuleFileNameW's wide path on Windows,
// /proc/self/exe elsewhere; the current folder when neither answers.
std::filesystem::path executable_dir();

// The platform's line end: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

}  // namespace core::files
