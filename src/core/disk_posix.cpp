// The system's disk away from Windows: POSIX calls.
#ifndef _WIN32

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/disk.h"

namespace core::files {

namespace {

// Keeps no state of its own: a Handle here is the file descriptor itself, so whoever opens one
// must close it.
class PosixDisk final : public Disk {
public:
    Handle open(const std::filesystem::path& path, bool append) override {
        // With O_APPEND the system moves to the current end before each write, while O_TRUNC
        // empties an existing file at once. O_CLOEXEC keeps the descriptor from passing to a
        // program started by exec.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        const int fd = ::open(path.c_str(), flags, 0644);
        return fd < 0 ? NO_HANDLE : fd;
    }
    bool write(Handle file, std::string_view bytes) override {
        // One call may take fewer bytes than it was given: if 4 of 10 are taken, the view shrinks
        // to the last 6 and the loop goes on. On false, part of the bytes may already be in the
        // file.
        while (!bytes.empty()) {
            const ssize_t n = ::write(static_cast<int>(file), bytes.data(), bytes.size());
            // A signal that arrives before anything was written is no failure, so the same bytes
            // are tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool sync(Handle file) override { return ::fsync(static_cast<int>(file)) == 0; }
    bool close(Handle file) override { return ::close(static_cast<int>(file)) == 0; }
    bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // The swap is atomic only within one file system; rename fails across two, so `from`
        // belongs on the same one as `to`.
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    bool sync_folder(const std::filesystem::path& folder) override {
        // A folder keeps its entries in its own blocks: the rename is on the
        // disk once the folder is.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }
    bool remove(const std::filesystem::path& path) override { return ::unlink(path.c_str()) == 0; }
    bool make_folders(const std::filesystem::path& folder) override {
        std::error_code ec;
        // The return value is passed over because it is false for a folder that already exists;
        // the error code and the check below decide.
        std::filesystem::create_directories(folder, ec);
        return !ec && std::filesystem::is_directory(folder, ec);
    }
    std::vector<std::string> names(const std::filesystem::path& folder) override {
        std::vector<std::string> out;
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            // Has its own error code, so that an entry that can't be examined is skipped without
            // ending the walk.
            std::error_code ignored;
            if (it->is_regular_file(ignored)) out.push_back(it->path().filename().string());
        }
        return out;
    }
    std::optional<std::string> read(const std::filesystem::path& path) override {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream buffer;
        // An empty file sets the fail bit on `buffer`, not on `in`, so it comes back as an empty
        // string rather than as nothing.
        buffer << in.rdbuf();
        if (in.bad()) return std::nullopt;
        return buffer.str();
    }
    std::optional<char> last_byte(const std::filesystem::path& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        char byte = 0;
        // In an empty file, one byte back from the end lies before the start, so lseek fails and
        // the result is nothing.
        const bool ok = ::lseek(fd, -1, SEEK_END) >= 0 && ::read(fd, &byte, 1) == 1;
        ::close(fd);
        if (!ok) return std::nullopt;
        return byte;
    }
};

}  // namespace

Disk& system_disk() {
    static PosixDisk& d = *new PosixDisk;  // never destroyed: the worker may write while the process ends
    return d;
}

}  // namespace core::files

#endif
