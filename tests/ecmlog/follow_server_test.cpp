// The live page's server on loopback, asked by a plain socket client: what it
// serves and what it refuses (path tricks, long addresses, other methods, the
// token), 50 connections at once, the ninth stream, and a reader too slow to
// keep up, which is dropped while the others and the follower go on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "live/live_feed.h"
#include "live/live_gate.h"
#include "live/live_hub.h"
#include "live/live_server.h"

namespace ecm::ecmlog {
namespace {

constexpr int kWaitMs = 20000;  // generous: these wait on sockets, they time nothing

class Connection {
  public:
    explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool connected() const { return connected_; }

    void send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // refused early: the reply says why
            sent += static_cast<std::size_t>(n);
        }
    }
    // Reads until `until` is in what came, the peer closes, or the wait runs out.
    std::string readUntil(const std::string& until) {
        while (received_.find(until) == std::string::npos) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, kWaitMs) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    int status() {
        const std::string head = readUntil("\r\n\r\n");
        return head.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(head.substr(9, 3)) : -1;
    }

  private:
    int fd_;
    bool connected_ = false;
    std::string received_;
};

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

struct Served {
    LiveHub hub;
    std::unique_ptr<LiveServer> server;
    explicit Served(std::string token) {
        Result<std::unique_ptr<LiveServer>> started =
            LiveServer::start({ServeAddress{"127.0.0.1", 0}, std::move(token), livePage()}, hub);
        if (started)
            server = std::move(*started);
        else
            ADD_FAILURE() << started.problem();
    }
    int port() const { return server ? server->port() : 0; }
    int statusOf(const std::string& request) const {
        Connection connection(port());
        EXPECT_TRUE(connection.connected());
        connection.send(request);
        return connection.status();
    }
};

const std::string kToken = "0123456789abcdef0123456789abcdef";
constexpr int kClosedUnanswered = -1;  // status(): the server closed without a reply

TEST(FollowServer, ServesItsPageAndStreamAndRefusesAllElse) {
    Served served(kToken);
    const std::string t = "token=" + kToken;
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"the page", get("/?" + t), 200},
        {"the stream", get("/events?" + t), 200},
        {"no token", get("/"), 403},
        {"a wrong token", get("/?token=0123456789abcdef0123456789abcdee"), 403},
        {"a token cut short", get("/?token=0123456789abcdef"), 403},
        {"the token as a path", get("/" + kToken), 403},
        {"a path up", get("/../../etc/passwd?" + t), 404},
        {"a path up, encoded", get("/%2e%2e/%2e%2e/etc/passwd?" + t), 404},
        {"a path up, encoded slash", get("/..%2f..%2fetc%2fpasswd?" + t), 404},
        {"the page's source file", get("/live_page.js?" + t), 404},
        {"a folder", get("/events/?" + t), 404},
        {"a very long address", get("/?" + t + "&x=" + std::string(40000, 'a')), 414},
        {"very long headers",
         "GET /?" + t + " HTTP/1.1\r\nHost: b\r\nX: " + std::string(40000, 'a') + "\r\n\r\n", 431},
        {"POST", "POST /?" + t + " HTTP/1.1\r\nHost: b\r\nContent-Length: 0\r\n\r\n", 405},
        {"PUT", "PUT /events?" + t + " HTTP/1.1\r\nHost: b\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE", "DELETE /?" + t + " HTTP/1.1\r\nHost: b\r\n\r\n", 405},
        {"OPTIONS", "OPTIONS /?" + t + " HTTP/1.1\r\nHost: b\r\n\r\n", 405},
        {"HEAD", "HEAD /?" + t + " HTTP/1.1\r\nHost: b\r\n\r\n", 405},
        {"a method of no one's", "BREW /?" + t + " HTTP/1.1\r\nHost: b\r\n\r\n", 400},
        // Closed unanswered at its deadline: no request line ever came.
        {"no request at all", "\r\n\r\n", kClosedUnanswered},
    };
    for (const Case& c : cases) EXPECT_EQ(served.statusOf(c.request), c.status) << c.what;
}

TEST(FollowServer, OnLoopbackWithoutATokenThePageIsServed) {
    Served served("");
    Connection connection(served.port());
    connection.send(get("/"));
    const std::string reply = connection.readUntil("</html>");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_NE(reply.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    EXPECT_NE(reply.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_NE(reply.find("new EventSource"), std::string::npos) << "the script is in the page";
    EXPECT_EQ(reply.find("/*LIVE_SCRIPT*/"), std::string::npos);
}

// Without a token only the names the server listens by are answered, so a
// page elsewhere cannot reach it by a name of its own (DNS rebinding).
TEST(FollowServer, OnLoopbackOnlyItsOwnNamesAreAnswered) {
    Served served("");
    const std::string port = std::to_string(served.port());
    const auto withHost = [](const std::string& host) {
        return "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    };
    struct Case {
        std::string host;
        int status;
    };
    const Case cases[] = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},    {"LocalHost", 200},
        {"evil.example", 403},      {"evil.example:" + port, 403}, {"127.0.0.1.evil.example", 403},
    };
    for (const Case& c : cases) EXPECT_EQ(served.statusOf(withHost(c.host)), c.status) << c.host;
    EXPECT_EQ(served.statusOf("GET / HTTP/1.0\r\n\r\n"), 403) << "no Host at all";
}

TEST(FollowServer, AStreamGetsTheDriveSoFarThenEachNewRow) {
    Served served("");
    FollowEvent drive;
    drive.kind = FollowEvent::Kind::NewDrive;
    drive.columns = {{"Engine Speed", "RPM"}};
    served.hub.startDrive(driveEvent(drive, {kFirstDerived}, 120));
    FollowEvent row;
    row.elapsed = 1.5;
    served.hub.publish(rowEvent(row));
    served.hub.broadcast("event: state\ndata: {\"n\":1}\n\n");
    served.hub.broadcast("event: state\ndata: {\"n\":2}\n\n");

    // A page opened later starts with the drive, its rows and the latest state.
    Connection stream(served.port());
    stream.send(get("/events"));
    const std::string start = stream.readUntil("{\"n\":2}");
    EXPECT_NE(start.find("event: drive"), std::string::npos);
    EXPECT_LT(start.find("event: drive"), start.find("\"t\":1.5"));
    EXPECT_LT(start.find("\"t\":1.5"), start.find("{\"n\":2}"));
    EXPECT_EQ(start.find("{\"n\":1}"), std::string::npos) << "only the latest state is kept";
    row.elapsed = 2.25;
    served.hub.publish(rowEvent(row));
    EXPECT_NE(stream.readUntil("\"t\":2.25").find("\"t\":2.25"), std::string::npos);
}

TEST(FollowServer, AtMostEightStreamsAndThePageIsStillServedBesideThem) {
    Served served("");
    std::vector<std::unique_ptr<Connection>> streams;
    for (std::size_t i = 0; i < kMostClients; ++i) {
        streams.push_back(std::make_unique<Connection>(served.port()));
        streams.back()->send(get("/events"));
        EXPECT_EQ(streams.back()->status(), 200) << "stream " << i + 1;
    }
    EXPECT_EQ(served.statusOf(get("/events")), 503) << "the ninth";
    EXPECT_EQ(served.statusOf(get("/")), 200);
    streams.pop_back();  // one leaves: its place is free once the server sees it gone
    served.hub.broadcast(keepAliveEvent());
    for (int tries = 0; tries < 200 && served.hub.clients() >= kMostClients; ++tries) {
        served.hub.broadcast(keepAliveEvent());
        ::poll(nullptr, 0, 50);
    }
    EXPECT_EQ(served.statusOf(get("/events")), 200);
}

// As many at once from one address as may wait for their request, most of
// them asking for the stream: every one answered, eight streams and the rest
// refused with 503, every page served.
TEST(FollowServer, ConnectionsAtOnceFromOneAddressAreEachServedOrRefusedAsStated) {
    Served served("");
    constexpr int kAtOnce = static_cast<int>(kUnshownPerAddress);
    constexpr int kPages = 4, kStreams = kAtOnce - kPages;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < kAtOnce; ++i) {
        connections.push_back(std::make_unique<Connection>(served.port()));
        ASSERT_TRUE(connections.back()->connected());
    }
    for (int i = 0; i < kAtOnce; ++i)
        connections[static_cast<std::size_t>(i)]->send(get(i < kPages ? "/" : "/events"));
    int pages = 0, streams = 0, refused = 0, other = 0;
    for (int i = 0; i < kAtOnce; ++i) {
        const int status = connections[static_cast<std::size_t>(i)]->status();
        if (i < kPages)
            (status == 200 ? pages : other)++;
        else if (status == 200)
            ++streams;
        else
            (status == 503 ? refused : other)++;
    }
    EXPECT_EQ(pages, kPages);
    EXPECT_EQ(streams, static_cast<int>(kMostClients));
    EXPECT_EQ(refused, kStreams - static_cast<int>(kMostClients));
    EXPECT_EQ(other, 0);
}

// Connections that never show a request: the oldest make way for a newcomer
// from the same address, and each is closed at its deadline, unanswered.
TEST(FollowServer, SilentConnectionsMakeWayAndAreClosedAtTheirDeadline) {
    Served served(kToken);
    std::vector<std::unique_ptr<Connection>> silent;
    for (std::size_t i = 0; i < kUnshownPerAddress + 1; ++i)
        silent.push_back(std::make_unique<Connection>(served.port()));
    // The first made way for the last; every other waits out its deadline.
    for (auto& connection : silent) EXPECT_EQ(connection->status(), kClosedUnanswered);
    Connection phone(served.port());
    phone.send(get("/?token=" + kToken));
    EXPECT_EQ(phone.status(), 200);
}

// Under AddressSanitizer freed memory is held in its quarantine (256 MB), so
// the resident size says nothing about what the server keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryIsHeld = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFreedMemoryIsHeld = true;
#else
constexpr bool kFreedMemoryIsHeld = false;
#endif
#else
constexpr bool kFreedMemoryIsHeld = false;
#endif

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// A client that never reads fills its own queue and is dropped; a reading
// one beside it gets every row, and publishing never waits for either.
TEST(FollowServer, ASlowReaderIsDroppedWhileTheOthersAndTheFollowerGoOn) {
    Served served("");
    Connection slow(served.port()), fast(served.port());
    slow.send(get("/events"));
    fast.send(get("/events"));
    ASSERT_EQ(slow.status(), 200);
    ASSERT_EQ(fast.status(), 200);
    const long before = residentKilobytes();
    FollowEvent row;
    row.derived.fill(12345.678);
    std::size_t reads = 0;
    for (int n = 0; n < 20000; ++n) {
        row.elapsed = n;
        served.hub.publish(rowEvent(row));
        // The fast client reads as it goes, now and then.
        if (n % 500 == 0) fast.readUntil("\"t\":" + std::to_string(n) + ",");
        ++reads;
    }
    EXPECT_NE(fast.readUntil("\"t\":19999,").find("\"t\":19999,"), std::string::npos);
    EXPECT_LE(served.hub.clients(), 1u) << "the slow reader was dropped";
    const long after = residentKilobytes();
    ASSERT_GT(before, 0);
    // A sanity bound, not a measurement: the queues and the backlog are bounded.
    if (!kFreedMemoryIsHeld) {
        EXPECT_LT(after - before, 64 * 1024) << "kB grown: " << after - before;
    }
    EXPECT_EQ(reads, 20000u);
}

}  // namespace
}  // namespace ecm::ecmlog
