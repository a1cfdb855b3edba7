/*
 * Tests the update check against small local HTTP servers whose replies are scripted per test. A
 * check asks the server for /api/version, reads the JSON answer, compares its version with the
 * configured one and works out a download address. Failing to get or understand an answer leads to
 * one fixed result, which expect_no_update describes. The helpers for versions and addresses are
 * tested on their own first. The fixture resets the global configuration before its tests, since
 * both the version compared and the default server come from it.
 */
#include "core/updater.h"

#include <gtest/gtest.h>

#include <chrono>

#include "config/config.h"
#include "support/http_server.h"

namespace {

using core::updater::CheckResult;
using core::updater::Request;
using test_support::HttpReply;
using test_support::HttpServer;

// The answer of a check that could not ask or understand the server.
void expect_no_update(const CheckResult& r) {
    EXPECT_FALSE(r.update_needed);
    // On failure the program's own version stands in for the latest one. An answer that was
    // understood but names no version differs: it gives an empty latest and mandatory true.
    EXPECT_EQ(r.latest, config::cfg.VERSION);
    EXPECT_EQ(r.url, "");
    EXPECT_FALSE(r.mandatory);
}

CheckResult check_against(const HttpServer& server, double timeout_s = 2.0) {
    return core::updater::check(Request{server.base(), timeout_s});
}

class UpdaterTest : public ::testing::Test {
protected:
    // The tables below count on the version this sets: not older than 1.3.0 and older than 1.4.
    void SetUp() override { config::reset(".", "."); }
};

TEST(UpdaterVersionTest, ParsesDottedIntegersAndAnythingElseAsZero) {
    using core::updater::_parse;
    using V = core::updater::Version;
    EXPECT_EQ(_parse("1.3.0"), (V{"1", "3", "0"}));
    EXPECT_EQ(_parse(" 1. 10 .+2 "), (V{"1", "10", "2"}));
    EXPECT_EQ(_parse("01.-0.-7"), (V{"1", "0", "-7"}));
    // One bad part spoils the whole text, so 1.4.0-beta becomes 0 and not 1.4.0.
    for (const char* bad : {"1.4.0-beta", "v1.4", "1..4", "", "1.4.", "0-beta", "1.4 .0x", "+", "1e3"})
        EXPECT_EQ(_parse(bad), (V{"0"})) << bad;
}

TEST(UpdaterVersionTest, ComparesNumericallyWithPrefixesOlder) {
    using core::updater::_older;
    using core::updater::_parse;
    struct Case {
        const char* a;
        const char* b;
        bool older;
    };
    // Parts are compared as numbers, so 9 is older than 10, and they are kept as text, so one too
    // long for 64 bits does not overflow. Where one version is the start of another, the shorter
    // is older. 1.4.0-beta parses to 0 and is therefore not newer than 1.3.0.
    const Case cases[] = {
        {"1.9.9", "1.10.0", true},  {"1.10.0", "1.9.9", false}, {"1.3.0", "1.3.0.1", true},
        {"1.3", "1.3.0", true},     {"1.3.0", "1.3", false},    {"1.3.0", "1.3.0", false},
        {"-1", "0", true},          {"-2", "-1", true},         {"1.3.0", "99999999999999999999999", true},
        {"1.3.0", "1.4.0-beta", false},
    };
    for (const Case& c : cases) EXPECT_EQ(_older(_parse(c.a), _parse(c.b)), c.older) << c.a << " < " << c.b;
}

TEST(UpdaterAddressTest, OnlyAbsoluteHttpAddressesWithAHostAreWebAddresses) {
    using core::updater::_is_web_address;
    for (const char* yes : {"http://a.example", "https://a.example/x?y=1", "http://127.0.0.1:8080/p"})
        EXPECT_TRUE(_is_web_address(yes)) << yes;
    for (const char* no : {"http.exe", "https:", "http:///x", "ftp://a.example/x", "file:///etc/passwd",
                           "a.example/x", "", "javascript:alert(1)", "http//a.example"})
        EXPECT_FALSE(_is_web_address(no)) << no;
}

TEST(UpdaterAddressTest, JoinsWithExactlyOneSlash) {
    using core::updater::_join;
    EXPECT_EQ(_join("http://h", "/download"), "http://h/download");
    EXPECT_EQ(_join("http://h/", "download"), "http://h/download");
    EXPECT_EQ(_join("http://h//", "//d/x"), "http://h/d/x");
}

TEST_F(UpdaterTest, VersionAnswersDecideWhetherAnUpdateIsNeeded) {
    struct Case {
        const char* body;
        bool needed;
        const char* latest;
        bool mandatory;
    };
    // mandatory follows truthiness: 0, null and an empty text are false, other text is true, and a
    // missing member counts as true. It is reported even when no update is needed.
    const Case cases[] = {
        {R"({"latest":"1.3.0"})", false, "1.3.0", true},
        {R"({"latest":"1.4.0"})", true, "1.4.0", true},  // mandatory missing: true
        {R"({"latest":"1.4.0","mandatory":false})", true, "1.4.0", false},
        {R"({"latest":"1.4.0","mandatory":true})", true, "1.4.0", true},
        {R"({"latest":"1.4.0","mandatory":0})", true, "1.4.0", false},
        {R"({"latest":"1.4.0","mandatory":null})", true, "1.4.0", false},
        {R"({"latest":"1.4.0","mandatory":""})", true, "1.4.0", false},
        {R"({"latest":"1.4.0","mandatory":"no"})", true, "1.4.0", true},  // a non-empty text is true
        {R"({"latest":"1.10.0"})", true, "1.10.0", true},
        {R"({"latest":"1.3"})", false, "1.3", true},
        {R"({"latest":"1.4.0-beta"})", false, "1.4.0-beta", true},
        {R"({"latest":2})", true, "2", true},  // a number as its text
        {R"({"latest":1.4})", true, "1.4", true},
        {R"({"latest":1})", false, "1", true},
        {R"({"latest":0})", false, "", true},  // 0 counts as absent
        {R"({"latest":null})", false, "", true},
        {R"({"latest":""})", false, "", true},
        {R"({})", false, "", true},
    };
    for (const Case& c : cases) {
        HttpServer server([&](const std::string&) { return HttpReply::ok(c.body); });
        const CheckResult r = check_against(server);
        EXPECT_EQ(r.update_needed, c.needed) << c.body;
        EXPECT_EQ(r.latest, c.latest) << c.body;
        EXPECT_EQ(r.mandatory, c.mandatory) << c.body;
        EXPECT_EQ(server.paths(), std::vector<std::string>{"/api/version"}) << c.body;
    }
}

TEST_F(UpdaterTest, DownloadAddressStaysOnHttpAndOnTheServersHost) {
    HttpServer probe([](const std::string&) { return HttpReply::ok("{}"); });
    const std::string base = probe.base();
    struct Case {
        std::string url_member;  // JSON text of the member, empty: no member
        std::string expected;
    };
    // A complete http or https address is used as given, also on another host. An absent, null,
    // empty or false url, or one that begins like a web address without being one, gives
    // /download; other text is joined to the server's address as a path.
    const Case cases[] = {
        {"", base + "/download"},
        {"null", base + "/download"},
        {R"("")", base + "/download"},
        {"false", base + "/download"},
        {R"("/get/kelvaro-1.4.0.zip")", base + "/get/kelvaro-1.4.0.zip"},
        {R"("get/x")", base + "/get/x"},  // one slash is put between
        {R"("https://cdn.example/k.zip")", "https://cdn.example/k.zip"},
        {R"("http://cdn.example/k.zip")", "http://cdn.example/k.zip"},
        {R"("http.exe")", base + "/download"},       // begins with "http", is no address
        {R"("https:relative")", base + "/download"},
        {R"("@evil.example/x")", base + "/@evil.example/x"},  // after the slash it is only a path
        {R"("ftp://files.example/k.zip")", base + "/ftp://files.example/k.zip"},
    };
    for (const Case& c : cases) {
        const std::string body =
            c.url_member.empty() ? R"({"latest":"1.4.0"})" : R"({"latest":"1.4.0","url":)" + c.url_member + "}";
        HttpServer server([&](const std::string&) { return HttpReply::ok(body); });
        const CheckResult r = core::updater::check(Request{base.substr(0, base.rfind(':') + 1) +
                                                           std::to_string(server.port())});
        // The table was built with the probe's address, but each case runs on another port. An
        // expectation that starts with the probe's address has that part swapped: base + "/get/x"
        // becomes server.base() + "/get/x".
        const std::string expected =
            c.expected.rfind(base, 0) == 0 ? server.base() + c.expected.substr(base.size()) : c.expected;
        EXPECT_TRUE(r.update_needed) << body;
        EXPECT_EQ(r.url, expected) << body;
    }
}

TEST_F(UpdaterTest, AnswersThatCannotBeUnderstoodLetTheProgramThrough) {
    // A url of 5 rejects the whole answer, although latest is fine, whereas null or false only
    // falls back to the default address.
    const std::string bodies[] = {
        "not json",
        "{\"latest\":\"1.4.0\"",                 // cut off
        "{\"latest\":\"1.4\xff\xfe.0\"}",        // not UTF-8
        R"(["1.4.0"])",                           // an array
        R"("1.4.0")",
        R"({"latest":"1.4.0","url":5})",          // a url that is not text
        R"({"latest":{"v":"1.4.0"}})",
        "",
    };
    for (const std::string& body : bodies) {
        HttpServer server([&](const std::string&) { return HttpReply::ok(body); });
        expect_no_update(check_against(server));
    }
}

TEST_F(UpdaterTest, ErrorStatusesAndNoServerMeanNoUpdate) {
    for (int status : {404, 500, 403, 301}) {
        // The body offers 9.0.0, so an update would be reported if the status were overlooked.
        HttpServer server([&](const std::string&) { return HttpReply::status(status, R"({"latest":"9.0.0"})"); });
        expect_no_update(check_against(server));
    }
    expect_no_update(core::updater::check(Request{"http://127.0.0.1:" + std::to_string(HttpServer::refused_port())}));
    for (const char* base : {"", "updates.example", "ftp://127.0.0.1", "http.exe"})
        expect_no_update(core::updater::check(Request{base}));
}

TEST_F(UpdaterTest, RedirectsAreFollowedOnlyOnHttp) {
    HttpServer server([](const std::string& path) {
        if (path == "/api/version") return HttpReply::redirect("/moved/api/version");
        return HttpReply::ok(R"({"latest":"1.4.0"})");
    });
    EXPECT_TRUE(check_against(server).update_needed);
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/api/version", "/moved/api/version"}));

    for (const char* target : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/x"}) {
        HttpServer other([&](const std::string&) { return HttpReply::redirect(target); });
        expect_no_update(check_against(other));
    }
}

TEST_F(UpdaterTest, OversizedAnswerIsRefused) {
    // The padding alone has the size of the cap, so the whole answer is over it. It is otherwise a
    // valid offer of 9.0.0, which leaves the size as the only ground for refusal.
    const std::string big = R"({"latest":"9.0.0","pad":")" + std::string(core::updater::MAX_ANSWER_BYTES, 'x') + "\"}";
    HttpServer server([&](const std::string&) { return HttpReply::ok(big); });
    expect_no_update(check_against(server));
    // Without a length in the head the cap holds as well.
    HttpServer unsized([&](const std::string&) {
        return HttpReply{{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", big}};
    });
    expect_no_update(check_against(unsized));
}

TEST_F(UpdaterTest, ServersThatStallOrTrickleMeetOneTotalDeadline) {
    using clock = std::chrono::steady_clock;
    const HttpReply stall{{"", ""}, std::chrono::milliseconds(50), true};
    // One byte every 100 ms: no single read ever waits long.
    const HttpReply trickle{{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{", " "},
                            std::chrono::milliseconds(100), true};
    // The trickle would need about 100 s for its 1000 bytes, so only a deadline over the whole
    // check can end it after 1 s.
    for (const HttpReply& reply : {stall, trickle}) {
        SCOPED_TRACE(reply.pieces.front().empty() ? "stall" : "trickle");
        HttpServer server([&](const std::string&) { return reply; });
        const auto start = clock::now();
        expect_no_update(check_against(server, 1.0));
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        // The lower bound shows that the check waited for its deadline and did not fail at once;
        // the upper one leaves room for a slow machine.
        EXPECT_GE(seconds, 0.9);
        EXPECT_LT(seconds, 4.0);
    }
}

TEST_F(UpdaterTest, CheckAsksTheConfiguredServer) {
    HttpServer server([](const std::string&) { return HttpReply::ok(R"({"latest":"1.4.0","mandatory":false})"); });
    // check() without a request takes its server from the configuration. That is global and
    // outlives the test, so it is reset again at the end.
    config::cfg.UPDATE_SERVER = server.base();
    const CheckResult r = core::updater::check();
    EXPECT_TRUE(r.update_needed);
    EXPECT_FALSE(r.mandatory);
    EXPECT_EQ(r.url, server.base() + "/download");
    config::reset(".", ".");
}

}  // namespace
