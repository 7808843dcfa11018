// bench_bare_client: the rig's ceiling for the data-stream rate. It polls the
// simulated ECM on its pseudo-terminal as fast as the line allows and nothing
// else: one write of the four request bytes, blocking reads until the echo
// and the 67-byte reply are in (71 bytes), the next request at once. No
// screen, no log, no checks beyond the byte count.
//
//   bench_bare_client PTY SECONDS
//
// Prints "exchanges N seconds S" (S from the end of the first exchange to the
// end of the last, so the figure is a rate of whole exchanges). Exit status
// 0, or 2 when the line cannot be opened or a reply does not come.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::array<unsigned char, 4> kRequest{0x80, 0x56, 0x01, 0x29};
constexpr int kExchangeBytes = 71;  // the echo (4), the header (3), the data (64)
constexpr int kReplyWaitMs = 2'000;

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool openRaw(const char* path, int& fd) {
    fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// One exchange; false when the line fails or falls silent.
bool exchange(int fd) {
    if (write(fd, kRequest.data(), kRequest.size()) != static_cast<ssize_t>(kRequest.size()))
        return false;
    std::array<unsigned char, 256> bytes{};
    int got = 0;
    while (got < kExchangeBytes) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, kReplyWaitMs) <= 0) return false;
        const ssize_t count = read(fd, bytes.data(), kExchangeBytes - got);
        if (count <= 0 && errno != EINTR) return false;
        if (count > 0) got += static_cast<int>(count);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atof(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: bench_bare_client PTY SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    int fd = -1;
    if (!openRaw(argv[1], fd)) {
        std::fprintf(stderr, "bench_bare_client: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    if (!exchange(fd)) {
        std::fprintf(stderr, "bench_bare_client: %s: no reply\n", argv[1]);
        return 2;
    }
    const double start = now();
    double end = start;
    long exchanges = 0;
    while (end - start < seconds) {
        if (!exchange(fd)) {
            std::fprintf(stderr, "bench_bare_client: %s: a reply stopped\n", argv[1]);
            return 2;
        }
        end = now();
        exchanges += 1;
    }
    std::printf("exchanges %ld seconds %.6f\n", exchanges, end - start);
    close(fd);
    return 0;
}
