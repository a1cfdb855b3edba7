// The update server's answer and the texts it carries: the body, read
// against a fixed server; the version comparison over any two texts; and the
// download address rules over any base and path. The answer never sends the
// player off the server's host to an address that is not a web address, and
// the comparison is a strict order.
#include "core/updater.h"
#include "fuzz_support.h"

namespace {

using namespace core::updater;

const std::string SERVER = "https://updates.example:8443/kelvaro";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::fresh_start();
    const std::string_view text = fuzz_support::as_text(data, size);

    // The whole input as the body.
    const CheckResult answer = _read_answer(SERVER, std::string(text));
    FUZZ_CHECK(_is_web_address(answer.url) || (answer.url.empty() && !answer.update_needed));
    if (answer.update_needed) FUZZ_CHECK(!answer.latest.empty());

    // The input cut at its first line end: two versions, or a base and a path.
    const auto cut = text.find('\n');
    const std::string_view first = text.substr(0, cut);
    const std::string_view second = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);

    const Version a = _parse(first);
    const Version b = _parse(second);
    FUZZ_CHECK(!a.empty() && !b.empty());
    FUZZ_CHECK(!(_older(a, b) && _older(b, a)));
    FUZZ_CHECK(!_older(a, a));
    FUZZ_CHECK(_parse(first) == a);

    const std::string joined = _join(first, second);
    FUZZ_CHECK(joined.size() <= first.size() + second.size() + 1);
    FUZZ_CHECK(joined.find('/') != std::string::npos);
    if (_is_web_address(first)) {
        const CheckResult there = _read_answer(std::string(first), std::string(second));
        FUZZ_CHECK(there.url.empty() || _is_web_address(there.url) || there.url == _join(first, "/download"));
    }
    return 0;
}
