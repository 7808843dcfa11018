// The simulated ECM without any I/O: bytes received go in with the time they
// arrived, and the bytes to send come out with the time they are due. Echoes
// go out first (the wire echoes every byte at once, even during a reply),
// then replies after the ECM's turnaround, each byte paced at the line rate.
// Chatter bytes come due on a fixed 100 ms tick and wait for the end of the
// exchange going out; so does a trailing byte after a data-stream reply. The I/O loop only moves
// bytes and reads the clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "engine_model.h"
#include "faults.h"
#include "ignition.h"
#include "memory_image.h"
#include "pacing.h"
#include "protocol.h"
#include "sim_stats.h"

namespace ecm::sim {

// Chatter considers sending a byte once every this long, busy line or not.
inline constexpr std::int64_t kChatterIntervalNs = 100'000'000;

struct SimConfig {
    bool echo = true;
    unsigned baud = kLineBaud;      // 0: unpaced (--fast)
    std::int64_t latencyNs = 0;     // turnaround between a request and its reply
    bool trailingChecksum = false;  // memory-read replies end in a checksum
    // A byte after every data-stream reply (--trailing-byte), ahead of any
    // later echo, as an ECM or an adapter with that habit sends it.
    std::optional<std::uint8_t> trailingByte;
    // --memory-cut: the first read of one block gets its header and `kept`
    // data bytes, and from then on the ECM answers nothing.
    std::optional<MemoryCut> memoryCut;
    // Another ECM's reply headers (--header, --memory-header); nothing: the '165's.
    std::optional<std::array<std::uint8_t, 3>> dataStreamHeader;
    std::optional<std::array<std::uint8_t, 3>> memoryReadHeader;
    bool mirrorRam = true;  // built-in image: RAM follows the data bytes
    std::vector<FaultRule> faults;
    std::uint64_t seed = 1;
    std::optional<IgnitionSchedule> ignition;  // none: the key stays on
};

// Where the 63 data bytes come from.
struct DataSource {
    enum class Kind { Engine, Fixed, Replay } kind = Kind::Engine;
    EngineState engine;
    DataBytes fixed{};
    std::vector<DataBytes> rows;  // replay rows, served in turn and looping
    std::size_t nextRow = 0;
    std::size_t lastRow = 0;      // the row a memory read mirrors into RAM
    std::int64_t lastStepNs = 0;  // engine time already simulated
};

DataSource engineSource(Scenario scenario, std::int64_t startNs,
                        std::vector<FuelError> fuelErrors = {}, Purge purge = Purge::Normal);
DataSource fixedSource(const DataBytes& packet);
DataSource replaySource(std::vector<DataBytes> rows);

// The bytes the source would send first (for the image's PROM ID).
DataBytes firstDataBytes(const DataSource& source);

struct OutByte {
    std::uint8_t value = 0;
    std::int64_t readyNs = 0;  // not before this time
    std::int64_t gapNs = 0;    // quiet line wanted before it (turnaround)
    bool echo = false;
    bool endsReply = false;
    bool endsExchange = false;   // the last byte of a request's exchange (reply, or echo if none)
    bool trailing = false;       // --trailing-byte's, queued with the chatter but no fault
    std::uint64_t queuedAs = 0;  // its place in the order bytes were queued (from 1)
};

struct SimCore {
    SimConfig config;
    DataSource source;
    MemoryImage image{};
    Pacer pacer;
    RequestParser parser;
    SimStats stats;
    std::deque<OutByte> echoes;
    std::deque<OutByte> replies;
    std::deque<OutByte> chatter;        // chatter bytes in tick order
    std::size_t chatterFree = 0;        // how many at the front of `chatter` may go now
    std::uint64_t bytesQueued = 0;      // the last OutByte::queuedAs given
    RequestFaults pending;              // faults chosen for the request in progress
    std::uint64_t requestsHandled = 0;  // whole requests with a good checksum
    std::int64_t chatterStartNs = 0;    // tick n is due n intervals after this
    std::uint64_t chatterTicks = 0;     // ticks looked at so far
    bool statsDue = false;              // an exchange ended on the line: the loop rewrites stats
    std::int64_t startNs = 0;           // the ignition schedule counts from here
    bool stoppedByCut = false;          // --memory-cut's block was cut: no more replies
};

SimCore makeCore(SimConfig config, DataSource source, const MemoryImage& image, std::int64_t nowNs);

// One byte from the monitor, received at `nowNs`.
void receiveByte(SimCore& core, std::uint8_t byte, std::int64_t nowNs);

// Chatter: each tick due by `nowNs` may queue a byte. On a quiet line it may
// go at once; while an exchange is going out it waits for that exchange's
// last byte (a reply's, or the last echo of a request that gets no reply) and
// then goes before any later echo or reply, so never inside a reply.
void chatterTick(SimCore& core, std::int64_t nowNs);

// A byte may go now or later (chatter waiting for an exchange's end does not count).
bool outputPending(const SimCore& core);

// The next byte to send is the last of its exchange.
bool nextByteEndsExchange(const SimCore& core);

// When the next byte to send is due, or when chatter should next be looked
// at; nothing when the sim can wait for input alone.
std::optional<std::int64_t> nextWakeNs(const SimCore& core);

// The bytes that are due by `nowNs`, in order (chatter that may go, then
// echoes, then replies). Changes nothing.
std::vector<std::uint8_t> dueOutput(const SimCore& core, std::int64_t nowNs);

// The first `count` bytes of dueOutput went onto the line. When one of them
// ended an exchange, statsDue is set: the stats are written after the bytes,
// never between them, and count every request handled so far, even while the
// next one's reply is still to come.
void markSent(SimCore& core, std::size_t count);

}  // namespace ecm::sim
