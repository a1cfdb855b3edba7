// The latest few values of something dear to draw, by key: the drawing's
// caches (battlefields, noise banks, the village's still layer, the labels'
// coverages) serve the frames that come back again and again and keep no
// more than a bounded number (and, for the large ones, a bounded number of
// bytes), looked up in order of use, so a
// window resized now and then, or a stream of new bases, does not grow the
// game's memory with every size or base it has had. Safe across threads;
// two threads that miss the same key at once both make its value, and
// either is good.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace sim {

template <class Key, class Value>
class Recent {
public:
    explicit Recent(std::size_t most) : most_(most) {}
    // Keeps at most `most` values and, past the newest `least`, no more than
    // `budget` bytes of them as `bytes` counts a value: a value the size of a
    // large window's frame would otherwise hold `most` frames' worth.
    Recent(std::size_t most, std::size_t least, std::size_t budget, std::function<std::size_t(const Value&)> bytes)
        : most_(most), least_(least), budget_(budget), bytes_(std::move(bytes)) {}

    // The value kept for `key`, or `make()`'s, kept from now on.
    template <class Make>
    std::shared_ptr<const Value> get(const Key& key, Make&& make) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (!(it->first == key)) continue;
                kept_.splice(kept_.begin(), kept_, it);
                return kept_.front().second;
            }
        }
        auto made = std::make_shared<const Value>(make());
        std::lock_guard lock(mutex_);
        kept_.emplace_front(key, made);
        if (kept_.size() > most_) kept_.pop_back();
        if (bytes_) {
            std::size_t total = 0, count = 0;
            auto it = kept_.begin();
            for (; it != kept_.end(); ++it, ++count) {
                total += bytes_(*it->second);
                if (count >= std::max<std::size_t>(least_, 1) && total > budget_) break;
            }
            kept_.erase(it, kept_.end());
        }
        return made;
    }

private:
    const std::size_t most_;
    const std::size_t least_ = 0;
    const std::size_t budget_ = 0;
    const std::function<std::size_t(const Value&)> bytes_;
    std::mutex mutex_;
    std::list<std::pair<Key, std::shared_ptr<const Value>>> kept_;
};

}  // namespace sim
