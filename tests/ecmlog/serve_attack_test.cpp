// The live page's server under attack from the network, on this machine's own
// address beyond loopback: strangers without the token (16, 100 and 1,000
// connections, silent or dribbling a header line every 1.5 s, each one
// opened again as soon as the server closes it) while a phone with the token
// loads the page and opens its stream, each time within 2 s, from another
// address and from the strangers' own. A reader that stops is dropped within
// 10 s and a ninth page then gets in; a second server on a port in use is
// refused, naming it, and the first serves on. These run in real time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live/live_feed.h"
#include "live/live_hub.h"
#include "live/live_server.h"
#include "program_run.h"

namespace ecm::ecmlog {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kToken = "0123456789abcdef0123456789abcdef";

sockaddr_in addressOf(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

int connectTo(const std::string& host, int port, bool wait, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in to = addressOf(host, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// What came until `until` is in it, the peer closed, or the time ran out.
std::string readUntil(int fd, const std::string& until, std::chrono::milliseconds most) {
    std::string got;
    const auto end = Clock::now() + most;
    while (got.find(until) == std::string::npos && Clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: board\r\n\r\n";
}

// Strangers: `count` connections from this machine's own address, each
// opened again whenever the server closes it, silent or dribbling.
class Strangers {
  public:
    Strangers(std::string host, int port, std::size_t count, bool dribble)
        : host_(std::move(host)), port_(port), count_(count), dribble_(dribble), thread_([this] {
              run();
          }) {}
    ~Strangers() {
        stop_ = true;
        thread_.join();
        for (const Stranger& s : strangers_)
            if (s.fd >= 0) ::close(s.fd);
    }
    Strangers(const Strangers&) = delete;
    Strangers& operator=(const Strangers&) = delete;
    std::size_t reopened() const { return reopened_; }

  private:
    struct Stranger {
        int fd = -1;
        bool started = false;
        Clock::time_point nextLine;
    };
    void open(Stranger& s) {
        if (s.fd >= 0) ::close(s.fd);
        s.fd = connectTo(host_, port_, false);
        s.started = false;
        s.nextLine = Clock::now();
        ++reopened_;
    }
    void run() {
        strangers_.resize(count_);
        for (Stranger& s : strangers_) open(s);
        std::vector<pollfd> ready(count_);
        while (!stop_) {
            for (std::size_t i = 0; i < count_; ++i) ready[i] = {strangers_[i].fd, POLLIN, 0};
            ::poll(ready.data(), ready.size(), 50);
            const auto now = Clock::now();
            for (std::size_t i = 0; i < count_; ++i) {
                Stranger& s = strangers_[i];
                char buffer[512];
                if ((ready[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                    ::recv(s.fd, buffer, sizeof buffer, 0) <= 0) {
                    open(s);  // closed by the server: straight back in
                    continue;
                }
                if (!dribble_ || now < s.nextLine) continue;
                // A request that never ends: its line, then a header now and then.
                const std::string line = s.started ? "X-Dribble: 1\r\n" : "GET / HTTP/1.1\r\n";
                ::send(s.fd, line.data(), line.size(), MSG_NOSIGNAL);
                s.started = true;
                s.nextLine = now + std::chrono::milliseconds(1500);
            }
        }
    }
    std::string host_;
    int port_;
    std::size_t count_;
    bool dribble_;
    std::vector<Stranger> strangers_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reopened_{0};
    std::thread thread_;
};

// A phone with the token: the whole page, then the stream's first bytes.
std::chrono::milliseconds phoneLoad(const std::string& host, int port) {
    const auto start = Clock::now();
    const int page = connectTo(host, port, true);
    sendAll(page, get("/?token=" + kToken));
    const std::string html = readUntil(page, "</html>", std::chrono::seconds(10));
    ::close(page);
    const int stream = connectTo(host, port, true);
    sendAll(stream, get("/events?token=" + kToken));
    const std::string events = readUntil(stream, "retry:", std::chrono::seconds(10));
    ::close(stream);
    if (html.find("</html>") == std::string::npos || events.find("retry:") == std::string::npos)
        return std::chrono::milliseconds::max();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class ServeUnderAttack : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<std::string> own = ownAddresses();
        if (own.empty()) GTEST_SKIP() << "this machine has no address beyond loopback";
        own_ = own.front();
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        Result<std::unique_ptr<LiveServer>> started =
            LiveServer::start({ServeAddress{"0.0.0.0", 0}, kToken, livePage()}, hub_);
        ASSERT_TRUE(started) << started.problem();
        server_ = std::move(*started);
    }
    LiveHub hub_;
    std::unique_ptr<LiveServer> server_;
    std::string own_;
};

TEST_F(ServeUnderAttack, APhoneWithTheTokenGetsInWithinTwoSecondsEveryTime) {
    struct Case {
        std::size_t strangers;
        bool dribble;
    };
    const Case cases[] = {{16, false}, {16, true},    {100, false},
                          {100, true}, {1000, false}, {1000, true}};
    for (const Case& c : cases) {
        Strangers strangers(own_, server_->port(), c.strangers, c.dribble);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // past their first deadlines
        long slowest = 0;
        for (int load = 0; load < 6; ++load) {
            // From another address, and from the strangers' own.
            const std::string from = load % 2 ? own_ : "127.0.0.1";
            const std::chrono::milliseconds took = phoneLoad(from, server_->port());
            EXPECT_LT(took.count(), 2000) << c.strangers << (c.dribble ? " dribbling" : " silent")
                                          << ", the phone from " << from << ", load " << load;
            slowest = std::max(slowest, static_cast<long>(took.count()));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        std::cout << c.strangers << (c.dribble ? " dribbling" : " silent")
                  << " strangers: the slowest of 6 loads took " << slowest << " ms\n";
        EXPECT_GT(strangers.reopened(), c.strangers) << "the server closed strangers";
    }
}

TEST_F(ServeUnderAttack, AReaderThatStopsIsDroppedAndTheNinthPageGetsIn) {
    FollowEvent row;
    row.derived.fill(12345.678);  // rows of ecmlink's size, at its rate
    std::atomic<bool> stop{false};
    std::thread follower([&] {
        for (int n = 0; !stop; ++n) {
            row.elapsed = n / 11.5;
            hub_.publish(rowEvent(row));
            std::this_thread::sleep_for(std::chrono::milliseconds(87));
        }
    });
    const int stalled = connectTo(own_, server_->port(), true, 4096);
    sendAll(stalled, get("/events?token=" + kToken));
    ASSERT_NE(readUntil(stalled, "retry:", std::chrono::seconds(5)).find("200 OK"),
              std::string::npos);
    std::vector<int> readers;
    for (std::size_t i = 1; i < kMostClients; ++i) {
        readers.push_back(connectTo(own_, server_->port(), true));
        sendAll(readers.back(), get("/events?token=" + kToken));
    }
    const int ninth = connectTo(own_, server_->port(), true);
    sendAll(ninth, get("/events?token=" + kToken));
    EXPECT_NE(readUntil(ninth, "\r\n", std::chrono::seconds(5)).find("503"), std::string::npos);
    ::close(ninth);
    // The stalled one reads nothing from here on; the others read as they go.
    const auto stoppedAt = Clock::now();
    while (hub_.clients() >= kMostClients && Clock::now() - stoppedAt < std::chrono::seconds(30))
        for (int fd : readers) readUntil(fd, "never", std::chrono::milliseconds(20));
    const auto dropped =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stoppedAt);
    EXPECT_LT(dropped.count(), 10000) << "dropped after " << dropped.count() << " ms";
    std::cout << "the stopped reader was dropped after " << dropped.count() << " ms\n";
    const int again = connectTo(own_, server_->port(), true);
    sendAll(again, get("/events?token=" + kToken));
    EXPECT_NE(readUntil(again, "\r\n", std::chrono::seconds(5)).find("200 OK"), std::string::npos);
    ::close(again);
    stop = true;
    follower.join();
    for (int fd : readers) ::close(fd);
    ::close(stalled);
}

// Two servers on one port: the second is refused with the port named, the
// first serves on; the real ecmlog says so too and ends with status 1.
TEST_F(ServeUnderAttack, ASecondServerOnThePortIsRefusedAndTheFirstServesOn) {
    const int port = server_->port();
    LiveHub other;
    for (const std::string& host : {std::string("0.0.0.0"), own_, std::string("127.0.0.1")}) {
        Result<std::unique_ptr<LiveServer>> second =
            LiveServer::start({ServeAddress{host, port}, kToken, livePage()}, other);
        ASSERT_FALSE(second) << host;
        EXPECT_NE(second.problem().find("port " + std::to_string(port) + " is in use"),
                  std::string::npos)
            << second.problem();
    }
    // A cross build's ecmlog runs behind its emulator (ECMLOG_EMULATOR: its
    // words with ';' between them, empty natively).
    std::vector<std::string> command;
    std::istringstream emulator(ECMLOG_EMULATOR);
    for (std::string word; std::getline(emulator, word, ';');)
        if (!word.empty()) command.push_back(word);
    command.insert(command.end(), {ECMLOG_PATH, "follow", "/nonexistent/ECMLOG.CSV", "--serve",
                                   "127.0.0.1:" + std::to_string(port)});
    const auto run = testing::runProgram(command, "", std::chrono::seconds(20));
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("port " + std::to_string(port) + " is in use"), std::string::npos)
        << run.err;
    EXPECT_LT(phoneLoad(own_, port).count(), 2000) << "the first serves on";
}

}  // namespace
}  // namespace ecm::ecmlog
