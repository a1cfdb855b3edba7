#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "config/config.h"

namespace core::http {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// The address parsed, when it is an absolute http(s) address with a host.
std::unique_ptr<CURLU, UrlDeleter> parse_web_address(std::string_view address) {
    // curl takes "http:///x" as the host "x"; a browser would not.
    const auto authority = address.find("://");
    if (authority == std::string_view::npos || authority + 3 >= address.size() ||
        address[authority + 3] == '/' || address[authority + 3] == '\\')
        return nullptr;
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return nullptr;
    const std::string text(address);
    // Without CURLU_GUESS_SCHEME a text without "scheme://" is refused.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") return nullptr;
    if (part(url.get(), CURLUPART_HOST).empty()) return nullptr;
    return url;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<std::pair<std::string*, std::size_t>*>(user);
    const size_t n = size * count;
    if (sink->first->size() + n > sink->second) return 0;  // over the cap: the transfer fails
    sink->first->append(data, n);
    return n;
}

}  // namespace

std::optional<std::string> origin(std::string_view address) {
    const auto url = parse_web_address(address);
    if (!url) return std::nullopt;
    return part(url.get(), CURLUPART_SCHEME) + "://" + part(url.get(), CURLUPART_HOST) + ":" +
           part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

std::string shown_address(std::string_view address) {
    const auto url = parse_web_address(address);
    if (!url) return "…";
    const std::string port = part(url.get(), CURLUPART_PORT);
    return part(url.get(), CURLUPART_SCHEME) + "://" + part(url.get(), CURLUPART_HOST) +
           (port.empty() ? "" : ":" + port) + "/…";
}

std::optional<Reply> send(const Request& request) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised || !origin(request.url)) return std::nullopt;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    Reply reply;
    std::pair<std::string*, std::size_t> sink{&reply.body, request.max_answer_bytes};
    const long timeout_ms = std::max(1L, static_cast<long>(request.timeout_s * 1000.0));
    std::unique_ptr<curl_slist, ListDeleter> headers;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    if (request.post_body) {
        headers.reset(curl_slist_append(nullptr, ("Content-Type: " + request.content_type).c_str()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);  // the whole transfer, not one read
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_answer_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ("KELVARO/" + config::cfg.VERSION).c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace core::http
