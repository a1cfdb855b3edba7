#include "core/files.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace core::files {

namespace {

constexpr std::string_view TEMPORARY_MARK = ".tmp-";

// Replaces run one at a time in this process, so the clean-up of leftover
// temporaries never takes the temporary of a replace still in progress.
// Never destroyed: the worker may still save while the process ends.
std::mutex& replace_mutex() {
    static std::mutex& m = *new std::mutex;
    return m;
}

std::function<void(const std::filesystem::path&)>& sync_observer() {
    static auto& observer = *new std::function<void(const std::filesystem::path&)>;
    return observer;
}

// A name for the temporary file that no other writer in this process or
// another one picks at the same moment.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    static std::atomic<unsigned long long> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::filesystem::path tmp = path;
    tmp += std::string(TEMPORARY_MARK) + std::to_string(stamp) + "-" + std::to_string(tid % 100000) + "-" +
           std::to_string(counter.fetch_add(1));
    return tmp;
}

// Removes the temporaries that an interrupted replace of `path` (a crash, a
// power loss, the process ending mid-write) left beside it.
void remove_leftover_temporaries(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const std::string prefix = path.filename().string() + std::string(TEMPORARY_MARK);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        std::error_code ignored;
        if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
    }
}

// Writes `content` to a new file and flushes it to the disk itself, not only
// to the system's cache: a rename that reaches the disk before the data would
// leave an empty file after a power loss.
bool write_durably(const std::filesystem::path& tmp, std::string_view content) {
#ifdef _WIN32
    std::FILE* out = _wfopen(tmp.c_str(), L"wb");
#else
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
#endif
    if (!out) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    ok = std::fflush(out) == 0 && ok;
#ifdef _WIN32
    ok = ok && _commit(_fileno(out)) == 0;
#else
    ok = ok && ::fsync(fileno(out)) == 0;
#endif
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

// Makes the rename itself durable (POSIX keeps a folder's entries in the
// folder's own blocks; Windows commits the rename with the file's metadata).
void sync_folder([[maybe_unused]] const std::filesystem::path& path) {
#ifndef _WIN32
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#endif
}

}  // namespace

bool write_atomic(const std::filesystem::path& path, std::string_view content) {
    std::lock_guard lock(replace_mutex());
    remove_leftover_temporaries(path);
    const std::filesystem::path tmp = temporary_beside(path);
    if (!write_durably(tmp, content)) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    }
    if (const auto& observer = sync_observer()) observer(tmp);
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        return false;
    }
    sync_folder(path);
    return true;
}

void _observe_sync(std::function<void(const std::filesystem::path& temporary)> observer) {
    std::lock_guard lock(replace_mutex());
    sync_observer() = std::move(observer);
}

bool append(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

std::optional<std::string> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

std::filesystem::path executable_dir() {
    std::error_code error;
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::filesystem::current_path(error);
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);  // cut off: a longer path than the buffer
    }
#else
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : self.parent_path();
#endif
}

}  // namespace core::files
