// bench_live_latency: how soon a row written to the log is at a served
// follow's page and on follow's screen. It writes a log as ecmlink does and
// runs two follows of it: `ecmlog follow LOG --serve 127.0.0.1:PORT`, its
// event stream read here as the page reads it, and `ecmlog follow LOG` on a
// pty (80x25). Each row is one write; its latency is the time from that
// write to the stream's next "row" event and to follow's first byte on the
// pty after it. Rows go out at least 87 ms apart (ecmlink's pace) and a
// random part of a tenth of a second more after both have come, so no build's
// timer can fall into step with them. Then the two follows' CPU over a span
// of rows at ecmlink's own pace (their threads' time on a core, from
// /proc/PID/task/*/schedstat), and each one's whole life from getrusage.
// Several --ecmlog builds are measured one after the other in one run.
//
//   bench_live_latency [--rows 300] [--cpu-seconds 30] [--ecmlog PATH]...
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_writer.h"

namespace {

namespace fs = std::filesystem;
using ecm::ecmlog::testing::LogWriter;

constexpr double kRowGap = 1 / 11.54;   // ecmlink's rows, seconds apart
constexpr double kMostLatency = 2.0;    // a row not there by then is missed
constexpr double kRandomGap = 0.1;      // the most added after a row has come
constexpr double kSettleSeconds = 2.0;  // both follows started and drawn
constexpr int kColumns = 80, kLines = 25;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Child {
    pid_t pid = -1;
    int fd = -1;  // the pty's master, or the served follow's standard output
};

void beNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail("fcntl");
}

// Everything waiting on `fd`, appended; false at its end.
bool drain(int fd, std::string& into) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

Child terminalFollow(const std::string& ecmlog, const std::string& log) {
    winsize size{};
    size.ws_row = kLines;
    size.ws_col = kColumns;
    Child child;
    child.pid = ::forkpty(&child.fd, nullptr, nullptr, &size);
    if (child.pid < 0) fail("forkpty");
    if (child.pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::execl(ecmlog.c_str(), ecmlog.c_str(), "follow", log.c_str(), nullptr);
        ::_exit(127);
    }
    beNonBlocking(child.fd);
    return child;
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail("bind");
    ::close(fd);
    return ntohs(address.sin_port);
}

Child servedFollow(const std::string& ecmlog, const std::string& log, int port) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    Child child;
    child.pid = ::fork();
    if (child.pid < 0) fail("fork");
    if (child.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const std::string address = "127.0.0.1:" + std::to_string(port);
        ::execl(ecmlog.c_str(), ecmlog.c_str(), "follow", log.c_str(), "--serve", address.c_str(),
                nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    child.fd = out[0];
    beNonBlocking(child.fd);
    return child;
}

// The page's address as the served follow tells it, once it is listening:
// what follows the port (the token, where there is one).
std::string pageQuery(const Child& served, int port) {
    std::string told;
    const std::string mark = ":" + std::to_string(port) + "/";
    const double until = now() + 10;
    while (now() < until) {
        pollfd ready{served.fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) < 0 && errno != EINTR) fail("poll");
        if (!drain(served.fd, told)) throw std::runtime_error("the served follow ended: " + told);
        const std::size_t at = told.find(mark);
        const std::size_t end = at == std::string::npos ? at : told.find('\n', at);
        if (end != std::string::npos) return told.substr(at + mark.size(), end - at - mark.size());
    }
    throw std::runtime_error("the served follow told no address: " + told);
}

int openStream(int port, const std::string& query) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("connect");
    const std::string token = query.empty() ? "" : "?" + query.substr(query.find('?') + 1);
    const std::string request =
        "GET /events" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        fail("send");
    beNonBlocking(fd);
    return fd;
}

// The CPU time of every thread of `pid` so far, in seconds.
double cpuSeconds(pid_t pid) {
    double total = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds) total += nanoseconds / 1e9;
    }
    return total;
}

// Ended, and its whole life's CPU in seconds.
double stop(Child& child) {
    if (::kill(child.pid, SIGTERM) != 0) fail("kill");
    int status = 0;
    rusage usage{};
    if (::wait4(child.pid, &status, 0, &usage) != child.pid) fail("wait4");
    child.pid = -1;
    ::close(child.fd);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Rig {
    std::string logPath;
    int log = -1;
    LogWriter writer{ecm::ecmlog::testing::shippedDefinitions(), false};
    float elapsed = 0;
    int written = 0;
    Child screen, served;
    int stream = -1;
    std::string screenBytes, streamBytes, servedOut;
    Rig() = default;
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    // A bench cut short ends the follows it started, by their ids.
    ~Rig() {
        for (Child* child : {&screen, &served}) {
            if (child->pid <= 0) continue;
            ::kill(child->pid, SIGTERM);
            ::waitpid(child->pid, nullptr, 0);
        }
    }
};

void writeRow(Rig& rig) {
    rig.writer.packet(rig.elapsed, ecm::ecmlog::testing::distinctPacket(rig.written));
    rig.elapsed += static_cast<float>(kRowGap);
    ++rig.written;
    const std::string text = rig.writer.takeText();
    if (::write(rig.log, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail("write to the log");
}

// Waits up to `seconds` for news on the pty or the stream, taking it in.
void take(Rig& rig, double seconds) {
    pollfd ready[] = {
        {rig.screen.fd, POLLIN, 0}, {rig.stream, POLLIN, 0}, {rig.served.fd, POLLIN, 0}};
    const int ms = std::max(0, static_cast<int>(std::ceil(seconds * 1000)));
    if (::poll(ready, 3, ms) < 0 && errno != EINTR) fail("poll");
    if (!drain(rig.screen.fd, rig.screenBytes)) throw std::runtime_error("follow ended");
    if (!drain(rig.stream, rig.streamBytes)) throw std::runtime_error("the stream ended");
    drain(rig.served.fd, rig.servedOut);
}

void takeUntil(Rig& rig, double until) {
    while (now() < until) take(rig, until - now());
}

struct Latencies {
    std::vector<double> stream, screen;
    int missedStream = 0, missedScreen = 0;
};

// One row written; when it reached the stream and the screen.
void timeOneRow(Rig& rig, Latencies& latencies, double jitter) {
    rig.screenBytes.clear();
    rig.streamBytes.clear();
    const double wrote = now();
    writeRow(rig);
    double onScreen = -1, onStream = -1;
    while ((onScreen < 0 || onStream < 0) && now() - wrote < kMostLatency) {
        take(rig, kMostLatency - (now() - wrote));
        const double at = now();
        if (onScreen < 0 && !rig.screenBytes.empty()) onScreen = at;
        if (onStream < 0 && rig.streamBytes.find("event: row") != std::string::npos) onStream = at;
    }
    if (onScreen < 0)
        ++latencies.missedScreen;
    else
        latencies.screen.push_back(onScreen - wrote);
    if (onStream < 0)
        ++latencies.missedStream;
    else
        latencies.stream.push_back(onStream - wrote);
    takeUntil(rig, std::max(wrote + kRowGap, now()) + jitter);
}

void printFigures(const char* what, std::vector<double> ms, int missed) {
    if (ms.empty()) {
        std::printf("  %-16s no row came (%d missed)\n", what, missed);
        return;
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double share) {
        const auto index =
            static_cast<std::size_t>(std::ceil(share * static_cast<double>(ms.size())));
        return ms[std::min(ms.size() - 1, index == 0 ? 0 : index - 1)] * 1000;
    };
    std::printf("  %-16s median %6.2f ms  p90 %6.2f  p99 %6.2f  max %6.2f  (%zu rows, %d missed)\n",
                what, at(0.5), at(0.9), at(0.99), ms.back() * 1000, ms.size(), missed);
}

void startRig(Rig& rig, const std::string& ecmlog, const fs::path& folder) {
    rig.logPath = (folder / "ECMLOG.CSV").string();
    rig.log = ::open(rig.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (rig.log < 0) fail("open the log");
    rig.writer.loggingOn();
    for (int n = 0; n < 20; ++n) writeRow(rig);
    const int port = freePort();
    rig.served = servedFollow(ecmlog, rig.logPath, port);
    rig.stream = openStream(port, pageQuery(rig.served, port));
    rig.screen = terminalFollow(ecmlog, rig.logPath);
    takeUntil(rig, now() + kSettleSeconds);
}

// Rows at ecmlink's pace for `seconds`: each follow's share of a core.
void measureCpu(Rig& rig, double seconds) {
    const double screenBefore = cpuSeconds(rig.screen.pid);
    const double servedBefore = cpuSeconds(rig.served.pid);
    const double start = now();
    for (int n = 0; now() - start < seconds; ++n) {
        writeRow(rig);
        takeUntil(rig, start + (n + 1) * kRowGap);
    }
    const double span = now() - start;
    std::printf(
        "  CPU at ecmlink's pace over %.0f s: follow %.3f %% of a core, served follow "
        "%.3f %%\n",
        span, 100 * (cpuSeconds(rig.screen.pid) - screenBefore) / span,
        100 * (cpuSeconds(rig.served.pid) - servedBefore) / span);
}

void benchOne(const std::string& ecmlog, int rows, double cpuSpan) {
    std::printf("== %s\n", ecmlog.c_str());
    std::fflush(stdout);
    std::string pattern = (fs::temp_directory_path() / "live-latency-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    const fs::path folder = pattern;
    Rig rig;
    startRig(rig, ecmlog, folder);
    const double started = now();
    std::mt19937 random(37);
    std::uniform_real_distribution<double> jitter(0, kRandomGap);
    Latencies latencies;
    for (int n = 0; n < rows; ++n) timeOneRow(rig, latencies, jitter(random));
    printFigures("to the stream", latencies.stream, latencies.missedStream);
    printFigures("to the screen", latencies.screen, latencies.missedScreen);
    measureCpu(rig, cpuSpan);
    const double life = now() - started + kSettleSeconds;
    ::close(rig.stream);
    const double screenCpu = stop(rig.screen);
    const double servedCpu = stop(rig.served);
    std::printf("  getrusage over their %.0f s lives: follow %.3f s, served follow %.3f s\n", life,
                screenCpu, servedCpu);
    ::close(rig.log);
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 300;
    double cpuSpan = 30;
    std::vector<std::string> builds;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--rows")
            rows = std::atoi(argv[i + 1]);
        else if (arg == "--cpu-seconds")
            cpuSpan = std::atof(argv[i + 1]);
        else if (arg == "--ecmlog")
            builds.emplace_back(argv[i + 1]);
        else {
            std::fprintf(
                stderr,
                "usage: bench_live_latency [--rows N] [--cpu-seconds S] [--ecmlog PATH]...\n");
            return 2;
        }
    }
    if (builds.empty()) builds.emplace_back(ECMLOG_PATH);
    ::signal(SIGPIPE, SIG_IGN);
    try {
        for (const std::string& build : builds) benchOne(build, rows, cpuSpan);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_live_latency: %s\n", error.what());
        return 1;
    }
    return 0;
}
