// The program's one HTTP client (libcurl): the update check asks through it
// and the webhook posts through it. Only http and https, TLS verified, one
// total deadline for the whole request, answers capped in size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core::http {

struct Request {
    std::string url;
    // A POST of this body when set, else a GET.
    std::optional<std::string> post_body;
    std::string content_type = "application/json";
    double timeout_s = 8.0;                // connection, redirects and body together
    std::size_t max_answer_bytes = 64 * 1024;
    bool follow_redirects = true;
};

struct Reply {
    long status = 0;
    std::string body;
};

// Scheme, host and port ("https://example.org:443") of an absolute http or
// https address with a host; nothing for anything else.
std::optional<std::string> origin(std::string_view address);

// An address as the log and the dashboard may show it: its scheme, host and
// any port given, then "/…" in place of the path and query, which for a
// webhook hold its secret. "…" alone for a text that is no such address.
std::string shown_address(std::string_view address);

// The server's reply, or nothing when the request failed on the way: no
// connection, the deadline, a refused certificate, an answer past the cap,
// an address that is not http(s) with a host.
std::optional<Reply> send(const Request& request);

}  // namespace core::http
