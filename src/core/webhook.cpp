#include "core/webhook.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/http.h"
#include "core/log.h"

namespace core::webhook {

namespace {

struct Message {
    std::string url;
    std::string text;
};

// The waiting line and its sender thread. Never destroyed: the sender may
// still be posting while the process ends.
struct Sender {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Message> queue;
    bool busy = false;  // a message taken off the line is being posted
    bool started = false;
    Timing timing;
};

Sender& sender() {
    static Sender& s = *new Sender;
    return s;
}

bool post(const Message& message, double timeout_s) {
    http::Request request;
    request.url = message.url;
    request.post_body = body(message.text);
    request.timeout_s = timeout_s;
    request.follow_redirects = false;  // a redirected POST would turn into a GET
    const auto reply = http::send(request);
    return reply && reply->status >= 200 && reply->status <= 299;
}

// Posts one message, with its retries; the pauses wait in real time, as
// the network does, and never on the program's clock.
void deliver(Sender& s, const Message& message) {
    Timing timing;
    {
        std::lock_guard lock(s.mutex);
        timing = s.timing;
    }
    for (int attempt = 1; attempt <= timing.attempts; ++attempt) {
        if (post(message, timing.timeout_s)) return;
        if (attempt == 1)
            stats::log(fmt::format("[AVISO] Não consegui enviar o aviso para {}; tento mais {} vez(es).",
                                   http::shown_address(message.url), timing.attempts - 1));
        if (attempt < timing.attempts)
            std::this_thread::sleep_for(std::chrono::duration<double>(timing.retry_pause_s));
    }
}

void run(Sender& s) {
    for (;;) {
        Message message;
        {
            std::unique_lock lock(s.mutex);
            s.busy = false;
            s.changed.notify_all();
            s.changed.wait(lock, [&] { return !s.queue.empty(); });
            message = std::move(s.queue.front());
            s.queue.pop_front();
            s.busy = true;
        }
        try {
            deliver(s, message);
        } catch (...) {
            // A failure of one message must not end the sender.
        }
    }
}

}  // namespace

void _set_timing(const Timing& timing) {
    std::lock_guard lock(sender().mutex);
    sender().timing = timing;
}

std::string body(std::string_view text) {
    nlohmann::json j = nlohmann::json::object();
    j["text"] = std::string(text);
    // Invalid UTF-8 is replaced, never thrown at the caller.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void notify(std::string text) {
    std::string url = config::cfg.WEBHOOK_URL.load();
    if (url.empty()) return;
    Sender& s = sender();
    try {
        std::lock_guard lock(s.mutex);
        if (s.queue.size() >= MAX_QUEUED) s.queue.pop_front();
        s.queue.push_back({std::move(url), std::move(text)});
        if (!s.started) {
            std::thread([&s] { run(s); }).detach();
            s.started = true;
        }
        s.changed.notify_all();
    } catch (...) {
        // No thread or no memory: the message is lost, the caller goes on.
    }
}

bool _idle_within(double seconds) {
    Sender& s = sender();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return s.queue.empty() && !s.busy; });
}

}  // namespace core::webhook
