#include "core/webhook.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "config/config.h"
#include "core/files.h"
#include "core/http.h"
#include "core/log.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

using test_support::HttpReply;
using test_support::HttpServer;

// A secret path and query, as chat services put them in their addresses.
constexpr const char* SECRET_PATH = "/hooks/T0SEGREDO/abc123?token=XYZ789";
constexpr const char* SECRET_PIECES[] = {"T0SEGREDO", "abc123", "XYZ789"};

class WebhookTest : public ::testing::Test {
protected:
    WebhookTest() {
        core::stats::_clear_listeners();
        core::stats::add_listener([lines = lines_](const std::string& line) {
            std::lock_guard lock(lines->mutex);
            lines->all.push_back(line.substr(11));  // drop "[HH:MM:SS] "
        });
        core::webhook::_set_timing({/*timeout_s=*/0.5, /*attempts=*/3, /*retry_pause_s=*/0.05});
    }
    ~WebhookTest() override {
        core::webhook::_idle_within(10.0);
        core::stats::_clear_listeners();
    }
    void point_at(const HttpServer& server) { config::cfg.WEBHOOK_URL.store(server.base() + SECRET_PATH); }
    std::vector<std::string> lines() {
        std::lock_guard lock(lines_->mutex);
        return lines_->all;
    }
    // The general log file and the dashboard's lines hold no piece of the secret.
    void expect_secret_kept() {
        const std::string file = core::files::read_all(config::as_path(config::cfg.LOG_FILE)).value_or("");
        for (const char* piece : SECRET_PIECES) {
            EXPECT_EQ(file.find(piece), std::string::npos) << piece;
            for (const auto& line : lines()) EXPECT_EQ(line.find(piece), std::string::npos) << line;
        }
    }

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> all;
    };
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    test_support::TempDataDir dir;
};

TEST_F(WebhookTest, EachMessageIsPostedAsJsonWithItsText) {
    HttpServer server([](const std::string&) { return HttpReply::ok("ok"); });
    point_at(server);
    const std::vector<std::string> texts = {
        "KELVARO — sessão encerrada: 12 min · 3 ataques",
        "aspas \" e barra \\ e\nnova linha",
        "",
    };
    for (const auto& t : texts) core::webhook::notify(t);
    ASSERT_TRUE(core::webhook::_idle_within(10.0));

    const auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto json = nlohmann::json::parse(bodies[i]);
        EXPECT_EQ(json, nlohmann::json({{"text", texts[i]}})) << bodies[i];
    }
    for (const auto& head : server.heads()) {
        EXPECT_EQ(head.rfind(std::string("POST ") + SECRET_PATH + " HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("Content-Type: application/json\r\n"), std::string::npos) << head;
    }
    EXPECT_TRUE(lines().empty());  // a message sent is not logged
}

TEST_F(WebhookTest, NothingIsSentWhileTheAddressIsEmpty) {
    HttpServer server([](const std::string&) { return HttpReply::ok("ok"); });
    config::cfg.WEBHOOK_URL.store("");
    core::webhook::notify("nada");
    ASSERT_TRUE(core::webhook::_idle_within(2.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.paths().empty());
}

// A message that fails is tried a bounded number of times with one log
// line, naming the address without its secret.
TEST_F(WebhookTest, AFailedMessageIsLoggedOnceAndTriedAgainABoundedNumberOfTimes) {
    const struct {
        int failures;        // answers of 500 before the server takes it
        std::size_t posts;   // requests the server sees
        std::size_t logged;  // "[AVISO]" lines
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {2, 3, 1}, {99, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        std::atomic<int> seen{0};
        HttpServer server([&](const std::string&) {
            return seen++ < c.failures ? HttpReply::status(500, "no") : HttpReply::ok("ok");
        });
        point_at(server);
        const auto before = lines().size();
        core::webhook::notify("KELVARO travado: não vejo a vila há 15 min.");
        ASSERT_TRUE(core::webhook::_idle_within(10.0));
        const auto bodies = server.bodies();
        ASSERT_EQ(bodies.size(), c.posts);
        EXPECT_TRUE(std::all_of(bodies.begin(), bodies.end(), [&](const auto& b) { return b == bodies[0]; }));
        const auto all = lines();
        const std::vector<std::string> added(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(added.size(), c.logged);
        if (c.logged) {
            EXPECT_EQ(added[0], "[AVISO] Não consegui enviar o aviso para http://127.0.0.1:" +
                                    std::to_string(server.port()) + "/…; tento mais 2 vez(es).");
        }
    }
    expect_secret_kept();
}

// A server that stalls past the deadline: every post ends at the deadline,
// long before the server would answer, and the caller never waits for it.
TEST_F(WebhookTest, AStalledServerMeetsTheDeadlineAndNeverHoldsTheCaller) {
    HttpReply stalled;
    stalled.pieces = {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\nok"};
    stalled.pause = std::chrono::milliseconds(2500);
    HttpServer server([&](const std::string&) { return stalled; });
    point_at(server);
    core::webhook::_set_timing({/*timeout_s=*/0.3, /*attempts=*/2, /*retry_pause_s=*/0.05});
    core::webhook::notify("KELVARO parou: janela do jogo não encontrada.");
    EXPECT_FALSE(core::webhook::_idle_within(0.0));  // still posting: notify did not wait for it
    // Both posts gave up at their deadline, well within one stall of the server.
    EXPECT_TRUE(core::webhook::_idle_within(2.0));
    EXPECT_EQ(lines().size(), 1u);
    expect_secret_kept();
}

TEST(WebhookAddressTest, TheShownAddressKeepsOnlySchemeHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://discord.com/api/webhooks/123/abcDEF", "https://discord.com/…"},
        {"https://hooks.slack.com/services/T0/B0/XYZ?x=1", "https://hooks.slack.com/…"},
        {"http://127.0.0.1:8080/segredo", "http://127.0.0.1:8080/…"},
        {"https://user:senha@host.example/p", "https://host.example/…"},
        {"ftp://host.example/p", "…"},
        {"host.example/segredo", "…"},
        {"", "…"},
    };
    for (const auto& [address, shown] : cases) EXPECT_EQ(core::http::shown_address(address), shown) << address;
}

}  // namespace
