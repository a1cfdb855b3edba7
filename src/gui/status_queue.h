// The one hand-over from the bot's threads to the window: an unbounded
// first-in, first-out queue of status and log items. Putting an item only
// takes a short lock (the worker never waits on the window), and the window
// takes everything queued in one swap.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <variant>

#include "core/runner.h"

namespace gui {

using QueueItem = std::variant<core::Status, std::string>;  // a status, or one log line

class StatusQueue {
public:
    void put(QueueItem item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }
    // Everything queued so far, oldest first; never waits for more.
    std::deque<QueueItem> take_all() {
        std::deque<QueueItem> out;
        std::lock_guard lock(mutex_);
        out.swap(items_);
        return out;
    }

private:
    std::mutex mutex_;
    std::deque<QueueItem> items_;
};

}  // namespace gui
