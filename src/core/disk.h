// The system calls behind every file the program writes, one seam for all
// its writers (the settings, the statistics, the history, the log, the
// calibrated templates and digit masks). The real disk is the default; a
// test installs its own to stop the writers at any call and see what a
// power loss there leaves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::files {

using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

class Disk {
public:
    virtual ~Disk() = default;
    // Opens `path` for writing: a new empty file (created, or cut to nothing),
    // or with `append` at the end of the file (created when missing).
    virtual Handle open(const std::filesystem::path& path, bool append) = 0;
    virtual bool write(Handle file, std::string_view bytes) = 0;
    // Flushes the file's data to the disk itself, not only to the system's cache.
    virtual bool sync(Handle file) = 0;
    virtual bool close(Handle file) = 0;
    // Puts `from` in place of `to` in one step (the old `to`, if any, is gone).
    virtual bool replace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Makes the folder's entries durable: a replace or a new file in it.
    virtual bool sync_folder(const std::filesystem::path& folder) = 0;
    virtual bool remove(const std::filesystem::path& path) = 0;
    virtual bool make_folders(const std::filesystem::path& folder) = 0;
    // The names of the files in a folder.
    virtual std::vector<std::string> names(const std::filesystem::path& folder) = 0;
    // A file's whole content; nothing when it is missing, a folder or unreadable.
    virtual std::optional<std::string> read(const std::filesystem::path& path) = 0;
    // A file's last byte; nothing when it is missing, empty or unreadable.
    virtual std::optional<char> last_byte(const std::filesystem::path& path) = 0;
};

// The installed disk: the system's own unless a test installed another.
Disk& disk();
// The system's disk (POSIX calls, or Win32 on Windows).
Disk& system_disk();

// Installs `d` for the scope's life (tests).
class ScopedDisk {
public:
    explicit ScopedDisk(Disk& d);
    ~ScopedDisk();
    ScopedDisk(const ScopedDisk&) = delete;
    ScopedDisk& operator=(const ScopedDisk&) = delete;

private:
    Disk* previous_;
};

}  // namespace core::files
