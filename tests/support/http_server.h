// A tiny HTTP server on 127.0.0.1 for tests: one thread accepts connections
// one at a time, reads the request head and the body its Content-Length
// announces, keeps both and hands the path to the test's handler, whose reply
// is written in pieces with pauses between them (how a server that stalls or
// trickles is played).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Each piece goes out in its own send, so a test decides where the byte stream breaks and stalls.
// The pieces are raw bytes: status line, headers and body framing have to be in them, as status()
// puts them.
struct HttpReply {
    // Written in order; before each piece after the first, `pause` passes.
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{0};
    // Pieces repeat until the client leaves or the server stops.
    bool repeat_last = false;

    // Builds the whole response as one piece. Content-Length is the body's size in bytes, so "{}"
    // announces 2. Each line in `extra_headers` must bring its own \r\n, because the blank line
    // that ends the head follows directly.
    static HttpReply status(int code, const std::string& body, const std::string& extra_headers = "") {
        return {{"HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body}};
    }
    static HttpReply ok(const std::string& body) { return status(200, body); }
    static HttpReply redirect(const std::string& location) {
        return status(302, "", "Location: " + location + "\r\n");
    }
};

// The constructor returns with the socket already listening, so a client may connect at once. The
// handler runs on the server's thread, so whatever it shares with the test needs its own
// synchronisation and must outlive the server.
class HttpServer {
public:
    using Handler = std::function<HttpReply(const std::string& path)>;

    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("socket");
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname below reads back which one.
        addr.sin_port = 0;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 8) != 0)
            throw std::runtime_error("bind/listen");
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, once the listener and port are set, since _serve() uses the members
        // straight away.
        thread_ = std::thread([this] { _serve(); });
    }
    ~HttpServer() {
        // The flag is set before the shutdown so that the woken loop sees it and ends. The
        // descriptor is closed only after the join, when the thread can no longer use it. A pause
        // in progress is slept out first.
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    // The requests' bodies, in the order they came.
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    // The requests' heads (request line and headers).
    std::vector<std::string> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

    // A port on which nobody listens (bound, then closed again).
    static int refused_port() {
        // The socket is bound but never put into listening, so a connection to its port is refused
        // unless another process takes the port meanwhile.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        close(s);
        return ntohs(addr.sin_port);
    }

private:
    void _serve() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms timeout makes the loop look at `stopping_` again even when no client
            // comes.
            if (poll(&p, 1, 50) <= 0) continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            _answer(client);
            close(client);
        }
    }
    // Returns without recording or replying when the client closes, fails or stays silent for 2
    // seconds before its request is complete; _serve() then closes the connection.
    void _answer(int client) {
        std::string head;
        char buf[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
        }
        const auto head_end = head.find("\r\n\r\n") + 4;
        // One recv may bring the end of the head and the start of the body together, so what
        // follows the blank line is kept as body.
        std::string body = head.substr(head_end);
        head.resize(head_end);
        const std::size_t length = _content_length(head);
        while (body.size() < length) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return;
            body.append(buf, static_cast<size_t>(n));
        }
        // The path lies between the first two spaces: in "GET /a?b=1 HTTP/1.1" it starts at 4 and
        // runs 6 characters, giving "/a?b=1", query included.
        const auto start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        {
            // Recorded before the handler runs, so a client that has its reply finds the request
            // in paths(). The lock is released first, which lets a handler call paths() or
            // bodies() without deadlock.
            std::lock_guard lock(mutex_);
            paths_.push_back(path);
            heads_.push_back(head);
            bodies_.push_back(body);
        }
        const HttpReply reply = handler_(path);
        for (std::size_t i = 0; !stopping_; ++i) {
            if (i >= reply.pieces.size() && !reply.repeat_last) break;
            // The index stops at the last piece: with pieces A, B and `repeat_last`, the client
            // gets A, B, B, B and so on.
            const std::string& piece = reply.pieces[std::min(i, reply.pieces.size() - 1)];
            if (i > 0) std::this_thread::sleep_for(reply.pause);
            // MSG_NOSIGNAL turns a departed client into an error that ends the loop; otherwise
            // SIGPIPE could kill the test process.
            if (send(client, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        }
    }

    static std::size_t _content_length(const std::string& head) {
        std::string lower = head;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Header names are case-insensitive, hence the lowered copy. The leading \r\n ties the
        // match to a line's start, so "X-Content-Length" doesn't count. The 17 below is this
        // pattern's length, and stoul skips the space after the colon.
        const auto at = lower.find("\r\ncontent-length:");
        if (at == std::string::npos) return 0;
        return std::stoul(lower.substr(at + 17));
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> paths_, heads_, bodies_;
    std::thread thread_;
};

}  // namespace test_support
