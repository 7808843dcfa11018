// The built simulator over a real pseudo-terminal: start it, open the path it
// prints, exchange bytes and check them exactly. Every wait is bounded with
// poll(); the tests end only the processes they started, by their id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ecm_version.h"
#include "log/log_layout.h"
#include "protocol.h"

extern char** environ;

namespace ecm::sim {
namespace {

constexpr int kWaitMs = 10'000;  // generous: sanitizer builds are slow to start

std::string tempPath(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("ecmsim_" + std::to_string(getpid()) + "_" + info->name());
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The simulator with `args`, behind the emulator of a cross build (qemu-user:
// ECMSIM_EMULATOR holds its words with ';' between them, empty natively).
std::vector<std::string> simCommand(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    std::istringstream emulator(ECMSIM_EMULATOR);
    for (std::string word; std::getline(emulator, word, ';');)
        if (!word.empty()) command.push_back(word);
    command.push_back(ECMSIM_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the simulator with its stdout on a pipe and stderr in a file.
struct SimProcess {
    pid_t pid = -1;
    int out = -1;
    int pidFd = -1;
    std::string errPath;

    ~SimProcess() {
        if (pid > 0) {  // only when a test failed before it ended
            EXPECT_EQ(kill(pid, SIGKILL), 0);
            EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
        }
        for (int fd : {out, pidFd}) {
            if (fd >= 0) {
                EXPECT_EQ(close(fd), 0);
            }
        }
    }

    bool start(const std::vector<std::string>& args) {
        errPath = tempPath("stderr.txt");
        std::array<int, 2> pipeFds{};
        if (pipe(pipeFds.data()) != 0) return false;
        posix_spawn_file_actions_t actions;
        if (posix_spawn_file_actions_init(&actions) != 0 ||
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO) != 0 ||
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]) != 0 ||
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644) != 0) {
            return false;
        }
        std::vector<std::string> argv = simCommand(args);
        std::vector<char*> cargs;
        for (std::string& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargs.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (close(pipeFds[1]) != 0) return false;
        out = pipeFds[0];
        if (rc != 0) {
            pid = -1;
            return false;
        }
        pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        return pidFd >= 0;
    }

    // The first line of stdout, within the wait limit.
    std::string firstLine() {
        std::string line;
        char c = 0;
        while (line.empty() || line.back() != '\n') {
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, kWaitMs) <= 0 || read(out, &c, 1) != 1) return {};
            line += c;
        }
        line.pop_back();
        return line;
    }

    // The exit status once it ends by itself, within the wait limit; -1 if not.
    int exitStatus() {
        pollfd p{pidFd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string errors() const { return readFile(errPath); }
};

int openRawPort(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        if (tcsetattr(fd, TCSANOW, &tio) == 0) return fd;
    }
    EXPECT_EQ(close(fd), 0);
    return -1;
}

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Exactly `count` bytes, or fewer if the line stays quiet for the wait limit.
std::vector<std::uint8_t> readBytes(int fd, std::size_t count) {
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 256> buffer{};
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0) break;
        const ssize_t n = read(fd, buffer.data(), std::min(buffer.size(), count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    return got;
}

// True when nothing more arrives within a short look (the sim is fast here).
bool quietFor(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

// Watches the folder of a stats file for the rename that puts a new file in
// place, so a test waits for figures without sleeping between looks.
struct StatsWatch {
    std::string path;
    int fd = -1;

    explicit StatsWatch(const std::string& statsPath) : path(statsPath) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO) < 0) {
            EXPECT_EQ(close(fd), 0);
            fd = -1;
        }
    }
    ~StatsWatch() {
        if (fd >= 0) {
            EXPECT_EQ(close(fd), 0);
        }
    }
    StatsWatch(const StatsWatch&) = delete;
    StatsWatch& operator=(const StatsWatch&) = delete;

    // Whether the file comes to hold every one of `figures` ("name=value"),
    // looking again after each new file, within the wait limit of each;
    // `text` is what it held last.
    bool reaches(const std::vector<std::string>& figures, std::string& text) {
        for (;;) {
            text = readFile(path);
            if (holdsAll(text, figures)) return true;
            pollfd p{fd, POLLIN, 0};
            if (fd < 0 || poll(&p, 1, kWaitMs) <= 0) return false;
            std::array<char, 4096> events{};  // which file moved does not matter: look again
            while (read(fd, events.data(), events.size()) > 0) {
            }
        }
    }

    static bool holdsAll(const std::string& text, const std::vector<std::string>& figures) {
        const std::string lines = "\n" + text;
        for (const std::string& figure : figures) {
            if (lines.find("\n" + figure + "\n") == std::string::npos) return false;
        }
        return true;
    }
};

std::string hexOf(const DataBytes& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t b : data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

TEST(SimProcess, AnswersADataStreamRequestExactlyAndIgnoresABadOne) {
    DataBytes data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(255 - 3 * i);
    const std::string stats = tempPath("stats.txt");
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--fast", "--packet", hexOf(data), "--polls", "1", "--stats", stats}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty()) << sim.errors();
    const int fd = openRawPort(port);
    ASSERT_GE(fd, 0) << port;

    // A wrong checksum: only its echo comes back.
    const std::vector<std::uint8_t> bad{0x80, 0x56, 0x01, 0x30};
    ASSERT_TRUE(writeAll(fd, bad));
    EXPECT_EQ(readBytes(fd, 4), bad);
    EXPECT_TRUE(quietFor(fd, 200));

    const std::vector<std::uint8_t> request{0x80, 0x56, 0x01, 0x29};
    ASSERT_TRUE(writeAll(fd, request));
    std::vector<std::uint8_t> expected = request;
    const std::vector<std::uint8_t> reply = dataStreamReply(data);
    expected.insert(expected.end(), reply.begin(), reply.end());
    EXPECT_EQ(readBytes(fd, 71), expected);

    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
    const std::string counts = readFile(stats);
    EXPECT_NE(counts.find("requests_data_stream=1\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("requests_bad_checksum=1\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("replies_sent=1\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("bytes_sent=75\n"), std::string::npos) << counts;
}

TEST(SimProcess, InsertsAByteIntoTheReplyAndCountsIt) {
    DataBytes data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(7 * i);
    const std::string stats = tempPath("stats.txt");
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--fast", "--packet", hexOf(data), "--fault", "insert=64:value=0x55",
                           "--polls", "1", "--stats", stats}));
    const int fd = openRawPort(sim.firstLine());
    ASSERT_GE(fd, 0) << sim.errors();
    const std::vector<std::uint8_t> request{0x80, 0x56, 0x01, 0x29};
    ASSERT_TRUE(writeAll(fd, request));
    std::vector<std::uint8_t> expected = request;
    std::vector<std::uint8_t> reply = dataStreamReply(data);
    reply.insert(reply.end() - 1, 0x55);  // just before the checksum
    expected.insert(expected.end(), reply.begin(), reply.end());
    EXPECT_EQ(readBytes(fd, 72), expected);
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
    const std::string counts = readFile(stats);
    EXPECT_NE(counts.find("fault_insert=1\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("faults_injected=1\n"), std::string::npos) << counts;
    EXPECT_NE(counts.find("bytes_sent=72\n"), std::string::npos) << counts;
}

TEST(SimProcess, StatsCountEachRequestWhileRequestsOverlap) {
    // Request B arrives while A's reply is still going out: its echo goes out
    // next and its reply follows A's after the turnaround. Once A's last byte
    // is out the file must count both requests and one reply, and say so
    // within the half-second turnaround before B's reply.
    const std::string stats = tempPath("stats.txt");
    StatsWatch watch(stats);
    ASSERT_GE(watch.fd, 0);
    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--latency-ms", "500", "--scenario", "static", "--polls", "2", "--stats", stats}));
    const int fd = openRawPort(sim.firstLine());
    ASSERT_GE(fd, 0) << sim.errors();
    const std::vector<std::uint8_t> request{0x80, 0x56, 0x01, 0x29};
    ASSERT_TRUE(writeAll(fd, request));
    ASSERT_EQ(readBytes(fd, 4 + 30).size(), 34u);  // A's echo and part of its reply
    ASSERT_TRUE(writeAll(fd, request));
    ASSERT_EQ(readBytes(fd, 4 + 37).size(), 41u);  // B's echo and the rest of A's reply
    std::string counts;
    EXPECT_TRUE(watch.reaches({"requests_data_stream=2", "replies_sent=1"}, counts)) << counts;
    EXPECT_TRUE(quietFor(fd, 0));              // B's reply has not begun
    EXPECT_EQ(readBytes(fd, 67).size(), 67u);  // B's reply
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
    EXPECT_NE(readFile(stats).find("replies_sent=2\n"), std::string::npos);
}

TEST(SimProcess, StatsAreRewrittenAfterEachExchange) {
    // Paced, so the file is written while the line carries on. A reader that
    // has the last byte of an exchange waits for a new file with its figures.
    const std::string stats = tempPath("stats.txt");
    StatsWatch watch(stats);
    ASSERT_GE(watch.fd, 0);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--scenario", "static", "--stats", stats}));
    const int fd = openRawPort(sim.firstLine());
    ASSERT_GE(fd, 0) << sim.errors();
    std::string counts;
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(writeAll(fd, {0x80, 0x56, 0x01, 0x29}));
        ASSERT_EQ(readBytes(fd, 71).size(), 71u);
        const std::string n = std::to_string(k);
        EXPECT_TRUE(watch.reaches({"requests_data_stream=" + n, "replies_sent=" + n,
                                   "bytes_sent=" + std::to_string(71 * k)},
                                  counts))
            << counts;
    }
    // A request that gets no reply ends its exchange with its echo.
    ASSERT_TRUE(writeAll(fd, {0x80, 0x56, 0x01, 0x30}));
    ASSERT_EQ(readBytes(fd, 4).size(), 4u);
    EXPECT_TRUE(watch.reaches(
        {"requests_bad_checksum=1", "replies_sent=3", "bytes_received=16", "bytes_sent=217"},
        counts))
        << counts;
    ASSERT_EQ(kill(sim.pid, SIGTERM), 0);
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
}

TEST(SimProcess, EveryWayOfStoppingLeavesTheFinalFiguresInTheFile) {
    // Three requests in one write end their exchanges at once, so the writer
    // gets them faster than it writes. With a signal, the byte that belongs to
    // no request comes after the last exchange: only the write at exit can
    // put it in the file. --polls ends after the third request by itself.
    struct Case {
        const char* what;
        int signal;  // 0: --polls 3
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},
        {"SIGHUP", SIGHUP},
        {"--polls", 0},
    };
    const std::vector<std::uint8_t> threeRequests{0x80, 0x56, 0x01, 0x29, 0x80, 0x56,
                                                  0x01, 0x29, 0x80, 0x56, 0x01, 0x29};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stats = tempPath(std::string("stats-") + c.what + ".txt");
        std::vector<std::string> args{"--fast", "--scenario", "static", "--stats", stats};
        if (c.signal == 0) args.insert(args.end(), {"--polls", "3"});
        SimProcess sim;
        ASSERT_TRUE(sim.start(args));
        const int fd = openRawPort(sim.firstLine());
        ASSERT_GE(fd, 0) << sim.errors();
        const auto unknownByte = [&] {
            ASSERT_TRUE(writeAll(fd, {0x00}));
            ASSERT_EQ(readBytes(fd, 1), std::vector<std::uint8_t>{0x00});  // its echo
        };
        if (c.signal == 0) unknownByte();
        ASSERT_TRUE(writeAll(fd, threeRequests));
        ASSERT_EQ(readBytes(fd, 3 * 71).size(), 3 * 71u);
        if (c.signal != 0) {
            unknownByte();
            ASSERT_EQ(kill(sim.pid, c.signal), 0);
        }
        EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
        EXPECT_EQ(close(fd), 0);
        const std::string counts = readFile(stats);
        EXPECT_TRUE(StatsWatch::holdsAll(
            counts, {"requests_data_stream=3", "replies_sent=3", "unknown_bytes=1",
                     "bytes_received=13", "bytes_sent=214", "echo_bytes_sent=13"}))
            << counts;
        EXPECT_EQ(sim.errors(), "");
    }
}

TEST(SimProcess, MemoryReadsMatchTheDumpedImage) {
    const std::string dump = tempPath("image.bin");
    {
        SimProcess dumper;
        ASSERT_TRUE(dumper.start({"--scenario", "static", "--dump-image", dump}));
        ASSERT_EQ(dumper.exitStatus(), 0) << dumper.errors();
    }
    const std::string image = readFile(dump);
    ASSERT_EQ(image.size(), kImageSize);

    const std::vector<std::uint16_t> addresses{0x0000, 0x8000, 0xFFF0};
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--fast", "--scenario", "static", "--trailing-checksum", "--polls",
                           std::to_string(addresses.size())}));
    const int fd = openRawPort(sim.firstLine());
    ASSERT_GE(fd, 0) << sim.errors();
    for (std::uint16_t address : addresses) {
        const auto request = memoryReadRequest(address);
        ASSERT_TRUE(writeAll(fd, {request.begin(), request.end()}));
        const std::vector<std::uint8_t> got = readBytes(fd, 6 + 3 + 64 + 1);
        ASSERT_EQ(got.size(), 74u) << address;
        EXPECT_TRUE(std::equal(request.begin(), request.end(), got.begin()));
        EXPECT_EQ(got[6], 0x80);
        EXPECT_EQ(got[7], 0x95);
        EXPECT_EQ(got[8], 0x02);
        for (std::size_t i = 0; i < 64; ++i) {
            EXPECT_EQ(got[9 + i], static_cast<std::uint8_t>(image[(address + i) % kImageSize]))
                << std::hex << address << "+" << i;
        }
        EXPECT_EQ(zeroSumChecksum(std::span(got).subspan(6, 67)), got.back());
    }
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
}

TEST(SimProcess, LinkPointsAtThePtyAndGoesAwayOnSigterm) {
    const std::string link = tempPath("ecm-port");
    const std::string stats = tempPath("stats.txt");
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--link", link, "--stats", stats}));
    const std::string port = sim.firstLine();
    ASSERT_FALSE(port.empty()) << sim.errors();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), port);
    // The link opens the same line: a paced exchange through it.
    const int fd = openRawPort(link);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, {0x80, 0x56, 0x01, 0x29}));
    const std::vector<std::uint8_t> got = readBytes(fd, 71);
    ASSERT_EQ(got.size(), 71u);
    EXPECT_EQ(zeroSumChecksum(std::span(got).subspan(4, 66)), got.back());
    ASSERT_EQ(kill(sim.pid, SIGTERM), 0);
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_NE(readFile(stats).find("replies_sent=1\n"), std::string::npos);
}

TEST(SimProcess, ServesASerialDevice) {
    // A pty pair of the test's own stands for two adapters on a null-modem
    // cable: the simulator serves the slave as --device, the test talks
    // through the master.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::array<char, 128> name{};
    ASSERT_EQ(ptsname_r(master, name.data(), name.size()), 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(master, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(master, TCSANOW, &tio), 0);

    SimProcess sim;
    ASSERT_TRUE(sim.start(
        {"--device", name.data(), "--fast", "--no-echo", "--scenario", "static", "--polls", "1"}));
    EXPECT_EQ(sim.firstLine(), name.data()) << sim.errors();
    ASSERT_TRUE(writeAll(master, {0x80, 0x56, 0x01, 0x29}));
    const std::vector<std::uint8_t> got = readBytes(master, 67);  // no echo: the reply alone
    ASSERT_EQ(got.size(), 67u) << sim.errors();
    EXPECT_EQ(got[0], 0x80);
    EXPECT_EQ(got[1], 0x95);
    EXPECT_EQ(got[2], 0x01);
    EXPECT_EQ(zeroSumChecksum(std::span(got).first(66)), got.back());
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(master), 0);
}

// The data bytes of one data-stream exchange with a simulator started with `args`.
std::vector<std::uint8_t> oneDataStreamReply(const std::vector<std::string>& args) {
    SimProcess sim;
    std::vector<std::string> all{"--fast", "--polls", "1"};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_TRUE(sim.start(all));
    const int fd = openRawPort(sim.firstLine());
    EXPECT_GE(fd, 0) << sim.errors();
    if (fd < 0) return {};
    EXPECT_TRUE(writeAll(fd, {0x80, 0x56, 0x01, 0x29}));
    const std::vector<std::uint8_t> got = readBytes(fd, 71);
    EXPECT_EQ(sim.exitStatus(), 0) << sim.errors();
    EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(got.size(), 71u);
    if (got.size() != 71u) return {};
    EXPECT_EQ(zeroSumChecksum(std::span(got).subspan(4, 66)), got.back());
    return {got.begin() + 7, got.end() - 1};
}

TEST(SimProcess, AFuelErrorShowsInTheLearnedCorrections) {
    // The static engine is a warm idle in closed loop (about 700 rpm, 5 g/s:
    // learn cell 0) that has long since learned its fuel error: byte 20, the
    // coarse correction, holds 128 x (1 + error), byte 19, the fine one, 128.
    struct Case {
        std::vector<std::string> args;
        int coarse;
    };
    const Case cases[] = {
        {{}, 128},
        {{"--fuel-error", "0-1200rpm,0-15g/s:+8%"}, 138},
        {{"--fuel-error=0-1200rpm,0-15g/s:-6%"}, 120},
        {{"--fuel-error", "0-1200rpm,0-15g/s:+5%", "--fuel-error", "600-900rpm,0-10g/s:+3%"}, 138},
        {{"--fuel-error", "2000-2800rpm,30-45g/s:+8%"}, 128},  // a region the idle is not in
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--scenario", "static"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::vector<std::uint8_t> data = oneDataStreamReply(args);
        ASSERT_EQ(data.size(), kDataBytes);
        EXPECT_TRUE(data[8] & 0x01) << "closed loop";
        EXPECT_EQ(data[43], 0) << "learn cell";
        EXPECT_EQ(data[19], c.coarse) << (c.args.empty() ? "no error" : c.args.back());
        EXPECT_EQ(data[18], 128);
    }
}

TEST(SimProcess, RefusesBadInputWithStatusTwo) {
    const std::string shortImage = tempPath("short.bin");
    std::ofstream(shortImage, std::ios::binary) << std::string(1000, 'x');
    const std::string shortLog = tempPath("short.csv");
    // The short layout: the time and the derived values, no raw bytes to replay.
    std::string heading = "Elapsed(s)", values = "1.5";
    for (int d = 1; d <= kDerivedValues; ++d) {
        heading += ",D" + std::to_string(d);
        values += "," + std::to_string(d);
    }
    std::ofstream(shortLog, std::ios::binary) << "Date:1-1-2027 Time:1:00\r\n"
                                              << heading << "\r\n"
                                              << values << "\r\n";
    struct Case {
        std::vector<std::string> args;
        const char* messageHas;
    };
    const Case cases[] = {
        {{"--polls", "0"}, "--polls"},
        {{"--frobnicate"}, "unknown option"},
        {{"--fault", "melt"}, "unknown fault kind"},
        {{"--fuel-error", "2000-2800rpm,30-45g/s:+80%"},
         "--fuel-error 2000-2800rpm,30-45g/s:+80%: the error is at most 50%"},
        {{"--fuel-error", "0-1200rpm,0-15g/s:+5%", "--packet", std::string(126, '0')},
         "give only one"},
        {{"--image", shortImage}, "65536"},
        {{"--image", tempPath("missing.bin")}, "cannot open"},
        {{"--replay", shortLog}, "raw-byte columns"},
    };
    for (const Case& c : cases) {
        SimProcess sim;
        ASSERT_TRUE(sim.start(c.args));
        EXPECT_EQ(sim.exitStatus(), 2) << c.messageHas;
        EXPECT_NE(sim.errors().find(c.messageHas), std::string::npos) << sim.errors();
    }
    SimProcess help;
    ASSERT_TRUE(help.start({"--help"}));
    EXPECT_EQ(help.firstLine(), "Usage: ecmsim [OPTIONS]");
    EXPECT_EQ(help.exitStatus(), 0);
}

TEST(SimProcess, VersionIsTheProjectsAndOpensNoLine) {
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--version"}));
    EXPECT_EQ(sim.firstLine(), std::string("ecmsim ") + ecm::kVersion);
    EXPECT_EQ(sim.exitStatus(), 0);
    EXPECT_EQ(sim.errors(), "");
}

}  // namespace
}  // namespace ecm::sim
