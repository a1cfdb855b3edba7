#include "core/files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "core/disk.h"

namespace core::files {

namespace {

constexpr std::string_view TEMPORARY_MARK = ".tmp-";

std::atomic<Disk*>& installed_disk() {
    static std::atomic<Disk*> d{nullptr};
    return d;
}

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

std::string utf8_name(const std::filesystem::path& path) {
    const std::u8string name = path.filename().u8string();
    return {name.begin(), name.end()};
}

// The entry `name` (UTF-8, as the disk lists names) of `folder`.
std::filesystem::path entry_of(const std::filesystem::path& folder, const std::string& name) {
    return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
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
void remove_leftover_temporaries(Disk& d, const std::filesystem::path& path) {
    const std::filesystem::path folder = folder_of(path);
    const std::string prefix = utf8_name(path) + std::string(TEMPORARY_MARK);
    for (const std::string& name : d.names(folder))
        if (name.rfind(prefix, 0) == 0)
            d.remove(entry_of(folder, name));
}

// Writes `content` to a new file and flushes it to the disk itself, not only
// to the system's cache: a rename that reaches the disk before the data would
// leave an empty or cut file after a power loss.
bool write_durably(Disk& d, const std::filesystem::path& tmp, std::string_view content) {
    const Handle file = d.open(tmp, false);
    if (file == NO_HANDLE) return false;
    bool ok = d.write(file, content);
    ok = ok && d.sync(file);
    ok = d.close(file) && ok;
    return ok;
}

}  // namespace

Disk& disk() {
    Disk* d = installed_disk().load();
    return d ? *d : system_disk();
}

ScopedDisk::ScopedDisk(Disk& d) : previous_(installed_disk().exchange(&d)) {}
ScopedDisk::~ScopedDisk() { installed_disk().store(previous_); }

bool write_atomic(const std::filesystem::path& path, std::string_view content) {
    std::lock_guard lock(replace_mutex());
    Disk& d = disk();
    remove_leftover_temporaries(d, path);
    const std::filesystem::path tmp = temporary_beside(path);
    if (!write_durably(d, tmp, content)) {
        d.remove(tmp);
        return false;
    }
    if (const auto& observer = sync_observer()) observer(tmp);
    if (!d.replace(tmp, path)) {
        d.remove(tmp);
        return false;
    }
    // The replace itself reaches the disk with the folder.
    d.sync_folder(folder_of(path));
    return true;
}

void _observe_sync(std::function<void(const std::filesystem::path& temporary)> observer) {
    std::lock_guard lock(replace_mutex());
    sync_observer() = std::move(observer);
}

bool append(const std::filesystem::path& path, std::string_view text) {
    Disk& d = disk();
    // A file may end in a line that a crash or a power loss cut: the text
    // then starts on a line of its own, so the cut line never swallows the
    // next one. (One byte read: cheap beside the append.)
    std::string start_line;
    if (const std::optional<char> last = d.last_byte(path); last && *last != '\n') start_line = line_end;
    const Handle file = d.open(path, true);
    if (file == NO_HANDLE) return false;
    const bool ok = d.write(file, start_line + std::string(text));
    return d.close(file) && ok;
}

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path, const std::string& mark) {
    std::lock_guard lock(replace_mutex());
    Disk& d = disk();
    const std::filesystem::path folder = folder_of(path);
    const std::vector<std::string> taken = d.names(folder);
    const std::string base = utf8_name(path) + mark;
    std::string name = base;
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) name = base + "-" + std::to_string(n);
    const std::filesystem::path aside = entry_of(folder, name);
    if (!d.replace(path, aside)) return std::nullopt;
    d.sync_folder(folder);
    return aside;
}

bool exists(const std::filesystem::path& path) {
    const std::vector<std::string> names = disk().names(folder_of(path));
    return std::find(names.begin(), names.end(), utf8_name(path)) != names.end();
}

bool make_folders(const std::filesystem::path& folder) { return disk().make_folders(folder); }

std::optional<std::string> read_all(const std::filesystem::path& path) { return disk().read(path); }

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
