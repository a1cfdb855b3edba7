// The update check asked once at start: the update server names the latest
// published version, where to download it and whether it must be installed.
// The check fails open: whenever the server cannot be asked or its answer
// cannot be understood, the answer is "no update".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::updater {

struct CheckResult {
    bool update_needed = false;
    std::string latest;  // the server's latest version as text
    std::string url;     // where the update is downloaded; empty when unknown
    bool mandatory = false;
};

// One total deadline for the whole request (connection, redirects, body).
inline constexpr double TIMEOUT_SECONDS = 8.0;
// A version answer is a few dozen bytes; anything past this is refused.
inline constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

struct Request {
    std::string base;  // the server's base address, e.g. "https://updates.example"
    double timeout_s = TIMEOUT_SECONDS;
    std::size_t max_answer_bytes = MAX_ANSWER_BYTES;
};

// Asks `config::cfg.UPDATE_SERVER`.
CheckResult check();
// Asks `request.base` + "/api/version". Never throws: every failure (no
// connection, an error status, the deadline, an oversized, non-UTF-8 or
// non-JSON answer, an answer of an unexpected shape) gives
// (false, VERSION, "", false).
CheckResult check(const Request& request);

// The answer's body as `check` reads it, for the server at `base`: the
// same result, (false, VERSION, "", false) for a body it cannot use.
CheckResult _read_answer(const std::string& base, const std::string& body);

// A dotted version as its numbers; (0) when any piece is not an integer.
// Pieces are kept as canonical decimal text ("-" sign, no leading zeros), so
// numbers of any length compare exactly.
using Version = std::vector<std::string>;
Version _parse(std::string_view text);
// a < b, element by element; a prefix is the smaller.
bool _older(const Version& a, const Version& b);

// Whether `url` is an absolute http or https address with a host.
bool _is_web_address(std::string_view url);
// `base` and `path` joined with exactly one "/".
std::string _join(std::string_view base, std::string_view path);

}  // namespace core::updater
