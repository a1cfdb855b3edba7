// A disk in memory that tells written-but-unsynced data apart from what is
// on the disk, for power-loss tests of the program's writers.
//
// Data written to a file reaches the disk at the file's sync; a folder's
// changes (a new file, a replace, a removal) at the folder's sync, in the
// order made. `lose_power_after(n)` ends the writing process after its n-th
// call (every later call fails); `restart(outcome)` is the next start: the
// disk as the loss left it, where the unsynced writes of each file were all
// kept, all dropped, or torn (written in order up to a random cut inside the
// first, nothing after it), and the first `folder_changes` of the unsynced
// folder changes made it, the rest not.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/disk.h"

namespace test_support {

class PowerLossDisk final : public core::files::Disk {
public:
    enum class Data { kept, dropped, torn };
    struct Outcome {
        Data data = Data::kept;
        std::size_t folder_changes = 0;  // how many unsynced folder changes made it, in order
    };

    // ---- the test's side
    void lose_power_after(long long calls) { stop_after_ = calls; }
    long long calls() const { return calls_; }
    std::size_t unsynced_folder_changes() const { return folder_log_.size(); }
    // The next start: the disk as the loss left it, the process running again.
    void restart(Outcome outcome, std::mt19937_64& random) {
        for (auto& [id, inode] : inodes_) {
            std::string content = inode.durable;
            for (const Write& w : inode.pending) {
                if (outcome.data == Data::dropped) break;
                std::string bytes = w.bytes;
                if (outcome.data == Data::torn && !bytes.empty())
                    bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random));
                if (w.truncate) content.clear();
                if (content.size() < w.offset) content.resize(w.offset, '\0');
                content.replace(w.offset, bytes.size(), bytes);
                if (outcome.data == Data::torn && bytes.size() < w.bytes.size()) break;  // nothing lands past a tear
            }
            inode.durable = content;
            inode.pending.clear();
            inode.live = content;
        }
        for (std::size_t i = 0; i < std::min(outcome.folder_changes, folder_log_.size()); ++i) {
            const Change& c = folder_log_[i];
            if (c.inode) durable_entries_[c.path] = *c.inode;
            else durable_entries_.erase(c.path);
        }
        folder_log_.clear();
        live_entries_ = durable_entries_;
        handles_.clear();
        calls_ = 0;
        stop_after_ = -1;
    }
    // What the running process sees.
    std::optional<std::string> content(const std::filesystem::path& path) const {
        const auto it = live_entries_.find(key(path));
        if (it == live_entries_.end()) return std::nullopt;
        return inodes_.at(it->second).live;
    }
    // A file put on the disk as if written and synced long ago.
    void put(const std::filesystem::path& path, const std::string& bytes) {
        const int id = next_inode_++;
        inodes_[id] = {bytes, bytes, {}};
        live_entries_[key(path)] = durable_entries_[key(path)] = id;
        folders_.insert(key(path.parent_path()));
    }

    // ---- the program's side
    core::files::Handle open(const std::filesystem::path& path, bool append) override {
        if (!step() || !folders_.count(key(path.parent_path()))) return core::files::NO_HANDLE;
        const std::string k = key(path);
        auto it = live_entries_.find(k);
        if (it == live_entries_.end()) {
            const int id = next_inode_++;
            inodes_[id] = {};
            it = live_entries_.emplace(k, id).first;
            folder_log_.push_back({k, id});
        }
        Inode& inode = inodes_.at(it->second);
        if (!append && !inode.live.empty()) {
            inode.pending.push_back({0, {}, true});
            inode.live.clear();
        }
        const core::files::Handle h = next_handle_++;
        handles_[h] = {it->second, append};
        return h;
    }
    bool write(core::files::Handle file, std::string_view bytes) override {
        if (!step() || !handles_.count(file)) return false;
        Inode& inode = inodes_.at(handles_[file].inode);
        inode.pending.push_back({inode.live.size(), std::string(bytes), false});
        inode.live += bytes;
        return true;
    }
    bool sync(core::files::Handle file) override {
        if (!step() || !handles_.count(file)) return false;
        Inode& inode = inodes_.at(handles_[file].inode);
        inode.durable = inode.live;
        inode.pending.clear();
        return true;
    }
    bool close(core::files::Handle file) override { return step() && handles_.erase(file) == 1; }
    bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (!step()) return false;
        const auto it = live_entries_.find(key(from));
        if (it == live_entries_.end() || !folders_.count(key(to.parent_path()))) return false;
        const int id = it->second;
        live_entries_.erase(it);
        live_entries_[key(to)] = id;
        folder_log_.push_back({key(to), id});
        folder_log_.push_back({key(from), std::nullopt});
        return true;
    }
    bool sync_folder(const std::filesystem::path& folder) override {
        if (!step()) return false;
        // This folder's changes reach the disk, and those before them (a
        // journal keeps them in order).
        std::size_t last = 0;
        for (std::size_t i = 0; i < folder_log_.size(); ++i)
            if (std::filesystem::path(folder_log_[i].path).parent_path() == std::filesystem::path(key(folder)))
                last = i + 1;
        for (std::size_t i = 0; i < last; ++i) {
            const Change& c = folder_log_[i];
            if (c.inode) durable_entries_[c.path] = *c.inode;
            else durable_entries_.erase(c.path);
        }
        folder_log_.erase(folder_log_.begin(), folder_log_.begin() + static_cast<std::ptrdiff_t>(last));
        return true;
    }
    bool remove(const std::filesystem::path& path) override {
        if (!step() || live_entries_.erase(key(path)) == 0) return false;
        folder_log_.push_back({key(path), std::nullopt});
        return true;
    }
    bool make_folders(const std::filesystem::path& folder) override {
        if (!step()) return false;
        // Folders are taken as made long ago: the writers' folders exist
        // before their files in every case tested.
        for (std::filesystem::path p = key(folder); !p.empty() && p != p.parent_path(); p = p.parent_path())
            folders_.insert(p.string());
        return true;
    }
    std::vector<std::string> names(const std::filesystem::path& folder) override {
        std::vector<std::string> out;
        if (!step()) return out;
        for (const auto& [path, id] : live_entries_)
            if (std::filesystem::path(path).parent_path() == std::filesystem::path(key(folder)))
                out.push_back(std::filesystem::path(path).filename().string());
        return out;
    }
    std::optional<std::string> read(const std::filesystem::path& path) override {
        if (!step()) return std::nullopt;
        return content(path);
    }
    std::optional<char> last_byte(const std::filesystem::path& path) override {
        if (!step()) return std::nullopt;
        const auto text = content(path);
        if (!text || text->empty()) return std::nullopt;
        return text->back();
    }

private:
    struct Write {
        std::size_t offset = 0;
        std::string bytes;
        bool truncate = false;  // the file cut to nothing first (an open for a new file)
    };
    struct Inode {
        std::string durable, live;
        std::vector<Write> pending;
    };
    struct Change {
        std::string path;
        std::optional<int> inode;  // the entry now names this file; none: removed
    };
    struct Open {
        int inode = 0;
        bool append = false;
    };

    static std::string key(const std::filesystem::path& path) { return path.lexically_normal().string(); }
    bool step() {
        if (stop_after_ >= 0 && calls_ >= stop_after_) return false;
        ++calls_;
        return true;
    }

    std::map<int, Inode> inodes_;
    std::map<std::string, int> live_entries_, durable_entries_;
    std::set<std::string> folders_;
    std::vector<Change> folder_log_;
    std::map<core::files::Handle, Open> handles_;
    core::files::Handle next_handle_ = 3;
    int next_inode_ = 1;
    long long calls_ = 0, stop_after_ = -1;
};

}  // namespace test_support
