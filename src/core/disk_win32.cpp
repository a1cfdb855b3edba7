// The system's disk on Windows: Win32 calls on wide paths.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "core/disk.h"

namespace core::files {

namespace {

// Undoes the cast made in `open`; a Handle is as wide as a pointer, so the value survives both
// ways.
HANDLE as_handle(Handle file) { return reinterpret_cast<HANDLE>(file); }

class Win32Disk final : public Disk {
public:
    Handle open(const std::filesystem::path& path, bool append) override {
        // FILE_APPEND_DATA without the general write right makes every write land at the end of
        // the file. OPEN_ALWAYS keeps existing content and CREATE_ALWAYS drops it. While the
        // handle is open, others may open the file to read but not to write or delete.
        const HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h == INVALID_HANDLE_VALUE ? NO_HANDLE : reinterpret_cast<Handle>(h);
    }
    bool write(Handle file, std::string_view bytes) override {
        while (!bytes.empty()) {
            // WriteFile counts in 32 bits, so a larger size would be cut by the cast; 3 GiB goes
            // out as three chunks of 1 GiB.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            // Success with zero bytes written also counts as failure, since the loop would
            // otherwise never end.
            if (!WriteFile(as_handle(file), bytes.data(), chunk, &written, nullptr) || written == 0) return false;
            bytes.remove_prefix(written);
        }
        return true;
    }
    bool sync(Handle file) override { return FlushFileBuffers(as_handle(file)) != 0; }
    bool close(Handle file) override { return CloseHandle(as_handle(file)) != 0; }
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which could be seen half done.
    bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // Write-through: the move returns once it is on the disk, so no
        // folder flush follows (Windows has none to give).
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    // Reports success, so a caller that checks the result goes on as it would after a real flush.
    bool sync_folder(const std::filesystem::path&) override { return true; }
    bool remove(const std::filesystem::path& path) override { return DeleteFileW(path.c_str()) != 0; }
    bool make_folders(const std::filesystem::path& folder) override {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return !ec && std::filesystem::is_directory(folder, ec);
    }
    std::vector<std::string> names(const std::filesystem::path& folder) override {
        std::vector<std::string> out;
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored)) {
                // Taken as UTF-8, because `string()` converts to the system's code page, where
                // some names have no form. The characters are copied one by one since u8string has
                // a different character type.
                const std::u8string name = it->path().filename().u8string();
                out.emplace_back(name.begin(), name.end());
            }
        }
        return out;
    }
    std::optional<std::string> read(const std::filesystem::path& path) override {
        // Sharing must allow writing, or the open would fail while a writer still holds the file.
        // A folder can't be opened with these flags, so it gives nothing.
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        std::string out;
        char buffer[65536];
        DWORD n = 0;
        // The loop below ends on a successful read of zero bytes, the end of the file, or on a
        // failed one, which leaves `ok` false and discards what was gathered. An empty file gives
        // an empty string.
        bool ok = true;
        while ((ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr) != 0) && n > 0) out.append(buffer, n);
        CloseHandle(h);
        if (!ok) return std::nullopt;
        return out;
    }
    std::optional<char> last_byte(const std::filesystem::path& path) override {
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        LARGE_INTEGER back;
        back.QuadPart = -1;
        char byte = 0;
        DWORD n = 0;
        // An empty file fails at the first step, as the pointer can't move before the start. `n ==
        // 1` is needed because a read at the end succeeds with no bytes.
        const bool ok = SetFilePointerEx(h, back, nullptr, FILE_END) && ReadFile(h, &byte, 1, &n, nullptr) && n == 1;
        CloseHandle(h);
        if (!ok) return std::nullopt;
        return byte;
    }
};

}  // namespace

Disk& system_disk() {
    static Win32Disk& d = *new Win32Disk;  // never destroyed: the worker may write while the process ends
    return d;
}

}  // namespace core::files

#endif
