#include "core/updater.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "core/http.h"

namespace core::updater {

namespace {

using nlohmann::json;

constexpr std::string_view BLANKS = " \t\n\r\f\v";

std::string_view _trim(std::string_view s) {
    const auto first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

// A piece with blanks around it and an optional sign, as canonical text.
std::optional<std::string> _integer(std::string_view piece) {
    piece = _trim(piece);
    bool negative = false;
    if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
        negative = piece[0] == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    for (char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    const auto nonzero = piece.find_first_not_of('0');
    if (nonzero == std::string_view::npos) return std::string("0");
    std::string digits(piece.substr(nonzero));
    return negative ? "-" + digits : digits;
}

// -1, 0 or 1 for canonical integer texts.
int _compare(const std::string& a, const std::string& b) {
    const bool na = a[0] == '-';
    const bool nb = b[0] == '-';
    if (na != nb) return na ? -1 : 1;
    int magnitude = 0;
    if (a.size() != b.size()) magnitude = a.size() < b.size() ? -1 : 1;
    else if (a != b) magnitude = a < b ? -1 : 1;
    return na ? -magnitude : magnitude;
}

// The truth of a JSON value as the answer's members use it: null, false, 0
// and empty (text, array or object) are false.
bool _truthy(const json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();  // an array or an object
}

// Where the update is downloaded. A `url` that is not text is an answer of
// an unexpected shape.
std::string _download_address(const std::string& base, const json& answer) {
    const std::string fallback = _join(base, "/download");
    const auto it = answer.find("url");
    if (it == answer.end() || !_truthy(*it)) return fallback;
    if (!it->is_string()) throw std::runtime_error("url is not text");
    const std::string url = it->get<std::string>();
    if (url.rfind("http", 0) == 0) return _is_web_address(url) ? url : fallback;
    // A path stays on the server's own host: anything it could do to the
    // address beyond the path ("@host", an unparsable text) is refused.
    const std::string joined = _join(base, url);
    const auto origin = http::origin(joined);
    return origin && origin == http::origin(base) ? joined : fallback;
}

std::string _latest_text(const json& answer) {
    const auto it = answer.find("latest");
    if (it == answer.end() || !_truthy(*it)) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();  // a number as its text
    throw std::runtime_error("latest is neither text nor a number");
}

// The answer's body, or nothing when the request failed in any way.
std::optional<std::string> _fetch(const Request& request) {
    http::Request get;
    get.url = _join(request.base, "/api/version");
    get.timeout_s = request.timeout_s;
    get.max_answer_bytes = request.max_answer_bytes;
    const auto reply = http::send(get);
    if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
    return reply->body;
}

CheckResult _no_update() { return {false, config::cfg.VERSION, "", false}; }

}  // namespace

Version _parse(std::string_view text) {
    text = _trim(text);
    Version out;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        const auto piece = _integer(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (!piece) return {"0"};
        out.push_back(*piece);
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

bool _older(const Version& a, const Version& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (const int c = _compare(a[i], b[i]); c != 0) return c < 0;
    return a.size() < b.size();
}

bool _is_web_address(std::string_view url) { return http::origin(url).has_value(); }

std::string _join(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return std::string(base) + "/" + std::string(path);
}

CheckResult check() { return check(Request{config::cfg.UPDATE_SERVER}); }

CheckResult check(const Request& request) {
    try {
        const auto body = _fetch(request);
        if (!body) return _no_update();
        return _read_answer(request.base, *body);
    } catch (...) {
        return _no_update();
    }
}

CheckResult _read_answer(const std::string& base, const std::string& body) {
    try {
        // The parser refuses ill-formed UTF-8 as well as anything not JSON.
        const json answer = json::parse(body);
        if (!answer.is_object()) return _no_update();
        CheckResult r;
        r.latest = _latest_text(answer);
        r.url = _download_address(base, answer);
        const auto mandatory = answer.find("mandatory");
        r.mandatory = mandatory == answer.end() || _truthy(*mandatory);
        r.update_needed = !r.latest.empty() && _older(_parse(config::cfg.VERSION), _parse(r.latest));
        return r;
    } catch (...) {
        return _no_update();
    }
}

}  // namespace core::updater
