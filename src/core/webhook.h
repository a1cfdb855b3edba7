// Messages to the player while the bot is left alone: an HTTP POST of
// {"text": "..."} to the address in WEBHOOK_URL, the form the incoming
// webhooks of chat services take. Off while the address is empty.
//
// Sending never holds up its caller: `notify` only queues the message, and
// one sender thread of its own posts the queue in order through the program's
// HTTP client. A message that fails is logged once (the address shown
// without its path and query, which hold its secret) and tried again a
// bounded number of times, then dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::webhook {

struct Timing {
    double timeout_s = 10.0;    // one post, connection and answer together
    int attempts = 3;           // posts of one message before it is dropped
    double retry_pause_s = 30.0;
};
// The sender's timing; tests shorten it.
void _set_timing(const Timing& timing);

// A waiting line holds at most this many messages; past it the oldest goes.
inline constexpr std::size_t MAX_QUEUED = 32;

// Queues `text` for the address WEBHOOK_URL holds now; nothing when it is empty.
void notify(std::string text);

// The body posted for a text.
std::string body(std::string_view text);

// Waits, in real time and at most `seconds`, until every queued message was
// sent or dropped; whether it came to that (tests).
bool _idle_within(double seconds);

}  // namespace core::webhook
