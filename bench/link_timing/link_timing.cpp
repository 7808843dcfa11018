// Times the program's own link code against the simulated ECM paced at 8192
// baud, through the real serial adapter, check pacer and clock (no terminal).
// A poll borrows only the port and the pacer; the main loop and the sweep run
// the whole program's pass, with a keyboard, display and speaker that do nothing:
//   poll      N data-stream polls: time per poll against 71 byte-times
//   silent    polls against an ECM that only echoes, from the start and after
//             good polls: time to fail, CPU used
//   mainloop  main-loop passes with logging on for S seconds: packets a second,
//             and the program's turnaround from a reply to the next request
//   sweep     one full memory sweep: time against 1024 x 73 byte-times, and
//             the turnaround from a block's reply to the next block's request
//   sweep-checksum  the same against an ECM that ends each block with a
//             checksum: against 1025 x 74 byte-times (block 0 is read twice)
// Usage: bench_link_timing MODE [count-or-seconds]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/data_log.h"
#include "app/main_loop.h"
#include "app/memory_dump.h"
#include "link/data_stream_poll.h"
#include "platform/linux/check_pacer.h"
#include "platform/linux/clock.h"
#include "platform/linux/files.h"
#include "platform/linux/serial_port.h"
#include "rig/ecm_sim.h"

namespace {

constexpr double kByteTime = 10.0 / 8192;

struct NoKeyboard : ecm::Keyboard {
    bool readKey(ecm::Key&) override { return false; }
    ecm::Key waitKey() override { return {}; }
};
struct NoDisplay : ecm::Display {
    void present(const ecm::ConsoleText&) override {}
    void bell() override {}
};
struct NoSpeaker : ecm::Speaker {
    void play(std::span<const ecm::Tone>) override {}
};

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void openOrExit(ecm::SerialPort& port) {
    if (const ecm::Status opened = port.openPort(); !opened) {
        std::fprintf(stderr, "%s\n", opened.problem().c_str());
        std::exit(2);
    }
}

// What a poll needs: the port and the pacer, nothing of the program.
struct Wire {
    ecm::posix::PosixSerialPort port;
    ecm::posix::PosixCheckPacer pacer{port};
    ecm::LinkIo io{port, pacer, {}, 200, 0, {}};
    ecm::LinkBuffers buffers;
    explicit Wire(const std::string& device) : port(device) { openOrExit(port); }
    ecm::LinkError poll() { return ecm::pollDataStream(io, buffers, nullptr); }
};

// The port as the program sees it, timing the program's own turnaround: from
// taking the last byte of the reply it asked for to handing the transmitter
// the next request's first byte. Everything else goes to the real port.
class TurnaroundTimer : public ecm::SerialPort {
  public:
    explicit TurnaroundTimer(ecm::SerialPort& port) : port_(port) {}
    ecm::Status openPort() override { return port_.openPort(); }
    void setCarrierMode(int mode) override { port_.setCarrierMode(mode); }
    bool bytesWaiting() override { return port_.bytesWaiting(); }
    std::uint8_t readByte() override {
        const std::uint8_t byte = port_.readByte();
        if (left_ > 0 && --left_ == 0) replyTakenAt_ = seconds();
        return byte;
    }
    int writeByte(std::uint8_t byte) override {
        if (replyTakenAt_ > 0) {
            times_.push_back(seconds() - replyTakenAt_);
            replyTakenAt_ = 0;
        }
        return port_.writeByte(byte);
    }
    void closePort() override { port_.closePort(); }
    ecm::PortStatus status() const override { return port_.status(); }
    // Asked just before the request it times: the reply before it stays taken.
    void expectBytes(int count) override {
        left_ = count;
        port_.expectBytes(count);
    }
    bool bytesInHand() const override { return port_.bytesInHand(); }
    const std::vector<double>& times() const { return times_; }

  private:
    ecm::SerialPort& port_;
    int left_ = 0;
    double replyTakenAt_ = 0;
    std::vector<double> times_;
};

struct Rig {
    ecm::posix::PosixSerialPort port;
    ecm::posix::PosixCheckPacer pacer{port};
    ecm::posix::PosixClock clock;
    ecm::posix::PosixFileSystem files;
    NoKeyboard keyboard;
    NoDisplay display;
    NoSpeaker speaker;
    TurnaroundTimer timedPort{port};
    ecm::Context ctx{ecm::Platform{timedPort, keyboard, display, clock, speaker, pacer, files}};
    explicit Rig(const std::string& device) : port(device) {
        openOrExit(port);
        ctx.state.phase = ecm::Phase::Running;
    }
};

void report(const char* what, std::vector<double> times, double budget) {
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%s: %zu runs, median %.2f ms, min %.2f ms, max %.2f ms; %.1f%% of %.2f ms\n", what,
                times.size(), median * 1e3, times.front() * 1e3, times.back() * 1e3,
                100 * median / budget, budget * 1e3);
}

void reportTurnaround(std::vector<double> turns) {
    if (turns.empty()) return;
    std::sort(turns.begin(), turns.end());
    std::printf(
        "turnaround (a reply's last byte taken to the next request's first byte): "
        "%zu, median %.1f us, p90 %.1f us, max %.1f us\n",
        turns.size(), turns[turns.size() / 2] * 1e6, turns[turns.size() * 9 / 10] * 1e6,
        turns.back() * 1e6);
}

int benchPoll(int count) {
    ecm::e2e::EcmSim sim({"--scenario", "static"});
    Wire wire(sim.ptyPath());
    std::vector<double> times;
    int good = 0;
    for (int i = 0; i < count; ++i) {
        const double t0 = seconds();
        good += wire.poll() == ecm::LinkError::Good;
        times.push_back(seconds() - t0);
    }
    std::printf("good polls: %d of %d\n", good, count);
    report("poll", times, 71 * kByteTime);
    return good == count ? 0 : 1;
}

int benchSilent(int count) {
    {
        ecm::e2e::EcmSim sim({"--fault", "silent"});
        Wire wire(sim.ptyPath());
        std::vector<double> times;
        const double cpu0 = cpuSeconds();
        const double wall0 = seconds();
        for (int i = 0; i < count; ++i) {
            const double t0 = seconds();
            wire.poll();
            times.push_back(seconds() - t0);
        }
        const double cpu = cpuSeconds() - cpu0;
        const double wall = seconds() - wall0;
        report("silent poll", times, 0.4);
        std::printf("CPU while waiting: %.2f%% of one core\n", 100 * cpu / wall);
    }
    // An ECM that stops answering in the middle of a drive: the port then
    // knows the line runs at its rate, and waits for most of a reply without
    // watching it. Every other request is answered; the others are timed.
    ecm::e2e::EcmSim sim({"--fault", "silent:every=2"});
    Wire wire(sim.ptyPath());
    std::vector<double> times;
    while (static_cast<int>(times.size()) < count) {
        const double t0 = seconds();
        if (wire.poll() != ecm::LinkError::Good) times.push_back(seconds() - t0);
    }
    report("silent poll after a good one", times, 0.4);
    return 0;
}

int benchMainLoop(double duration) {
    ecm::e2e::EcmSim sim({"--scenario", "drive"});
    Rig rig(sim.ptyPath());
    const auto folder = std::filesystem::temp_directory_path() / "ecmlink-bench";
    std::filesystem::create_directories(folder);
    if (const ecm::Status created = ecm::createLogFile(rig.ctx, (folder / "bench.csv").string());
        !created) {
        std::fprintf(stderr, "bench_link_timing: %s\n", created.problem().c_str());
        return 1;
    }
    ecm::writeLogHeading(rig.ctx);
    rig.ctx.state.loggingOn = 1;
    const double t0 = seconds();
    while (seconds() - t0 < duration) ecm::mainLoopPass(rig.ctx);
    const double elapsed = seconds() - t0;
    if (const ecm::Status closed = ecm::closeLogFile(rig.ctx); !closed)
        std::fprintf(stderr, "bench_link_timing: %s\n", closed.problem().c_str());
    const double limit = 1 / (71 * kByteTime);
    const double rate = rig.ctx.state.pollCount / elapsed;
    std::printf(
        "main loop: %.0f polls, %.0f errors in %.1f s: %.2f packets/s, %.1f%% of the line's %.2f\n",
        rig.ctx.state.pollCount, rig.ctx.state.errorCount, elapsed, rate, 100 * rate / limit,
        limit);
    reportTurnaround(rig.timedPort.times());
    std::filesystem::remove_all(folder);
    return 0;
}

int benchSweep(bool checksum) {
    std::vector<std::string> options = {"--scenario", "idle"};
    if (checksum) options.emplace_back("--trailing-checksum");
    ecm::e2e::EcmSim sim(options);
    Rig rig(sim.ptyPath());
    const auto folder = std::filesystem::temp_directory_path() / "ecmlink-bench-sweep";
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const double t0 = seconds();
    ecm::dumpMemory(rig.ctx);
    const double elapsed = seconds() - t0;
    report(checksum ? "sweep with checksums" : "sweep", {elapsed},
           checksum ? 1025 * 74 * kByteTime : 1024 * 73 * kByteTime);
    reportTurnaround(rig.timedPort.times());
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "poll";
    const double n = argc > 2 ? std::atof(argv[2]) : 0;
    if (mode == "poll") return benchPoll(n > 0 ? static_cast<int>(n) : 200);
    if (mode == "silent") return benchSilent(n > 0 ? static_cast<int>(n) : 10);
    if (mode == "mainloop") return benchMainLoop(n > 0 ? n : 20);
    if (mode == "sweep") return benchSweep(false);
    if (mode == "sweep-checksum") return benchSweep(true);
    std::fprintf(stderr,
                 "usage: bench_link_timing poll|silent|mainloop|sweep|sweep-checksum "
                 "[count-or-seconds]\n");
    return 2;
}
