#include "sim_core.h"

#include <algorithm>
#include <utility>

namespace ecm::sim {

namespace {

constexpr double kNsPerSecond = 1e9;
constexpr int kMemoryBlockBytes = 64;
constexpr std::size_t kReplyHeaderBytes = 3;

// Runs the engine up to `nowNs` and returns its bytes; other sources do not
// move with time.
DataBytes bytesNow(DataSource& source, std::int64_t nowNs) {
    switch (source.kind) {
        case DataSource::Kind::Engine:
            advanceEngine(source.engine,
                          static_cast<double>(nowNs - source.lastStepNs) / kNsPerSecond);
            source.lastStepNs = nowNs;
            return encodeEngine(source.engine);
        case DataSource::Kind::Fixed:
            return source.fixed;
        case DataSource::Kind::Replay:
            return source.rows[source.lastRow];  // the first row before any was served
    }
    return {};
}

// The bytes for a data-stream reply: a replay moves on one row per reply.
DataBytes nextPacket(DataSource& source, std::int64_t nowNs) {
    if (source.kind != DataSource::Kind::Replay) return bytesNow(source, nowNs);
    source.lastRow = source.nextRow;
    source.nextRow = (source.nextRow + 1) % source.rows.size();
    return source.rows[source.lastRow];
}

void queueByte(SimCore& core, std::deque<OutByte>& queue, OutByte out) {
    core.bytesQueued += 1;
    out.queuedAs = core.bytesQueued;
    queue.push_back(out);
}

void queueReply(SimCore& core, const std::vector<std::uint8_t>& reply, std::int64_t nowNs) {
    for (std::size_t i = 0; i < reply.size(); ++i) {
        OutByte out;
        out.value = reply[i];
        out.readyNs = nowNs;
        out.gapNs = i == 0 ? core.config.latencyNs : 0;
        out.endsReply = i + 1 == reply.size();
        out.endsExchange = out.endsReply;
        queueByte(core, core.replies, out);
    }
}

// A byte that goes out as soon as the line is free: an echo, a stray byte.
OutByte atOnce(std::uint8_t value, std::int64_t nowNs, bool echo) {
    OutByte out;
    out.value = value;
    out.readyNs = nowNs;
    out.echo = echo;
    return out;
}

void countFault(SimStats& stats, FaultKind kind) {
    stats.faults[static_cast<std::size_t>(kind)] += 1;
}

void countEffects(SimStats& stats, const ReplyEffects& effects) {
    if (effects.badChecksum) countFault(stats, FaultKind::BadChecksum);
    if (effects.truncated) countFault(stats, FaultKind::Truncate);
    if (effects.garbled) countFault(stats, FaultKind::Garble);
    if (effects.inserted) countFault(stats, FaultKind::Insert);
}

std::vector<std::uint8_t> buildReply(SimCore& core, RequestKind kind, std::uint16_t address,
                                     std::int64_t nowNs) {
    if (kind == RequestKind::DataStream) {
        const DataBytes data = nextPacket(core.source, nowNs);
        if (core.config.mirrorRam) mirrorDataBytes(core.image, data);
        return dataStreamReply(data);
    }
    if (core.config.mirrorRam) mirrorDataBytes(core.image, bytesNow(core.source, nowNs));
    return memoryReadReply(core.image, address, core.config.trailingChecksum);
}

// With the key off the ECM is unpowered: no reply, whatever was asked.
bool keyIsOff(SimCore& core, std::int64_t nowNs) {
    if (!core.config.ignition) return false;
    if (keyOnPeriod(*core.config.ignition, nowNs - core.startNs) != 0) return false;
    core.stats.keyOffRequests += 1;
    return true;
}

// A data-stream reply counted in the key-on period it went out in.
void countKeyOnReply(SimCore& core, RequestKind kind, std::int64_t nowNs) {
    if (!core.config.ignition || kind != RequestKind::DataStream) return;
    const std::uint64_t period = keyOnPeriod(*core.config.ignition, nowNs - core.startNs);
    std::vector<std::uint64_t>& replies = core.stats.keyOnReplies;
    if (replies.size() < period) replies.resize(period, 0);
    replies[period - 1] += 1;
}

// The reply header of another ECM, where the options gave one.
void useConfiguredHeader(const SimConfig& config, RequestKind kind,
                         std::vector<std::uint8_t>& reply, bool hasChecksum) {
    const auto& header =
        kind == RequestKind::DataStream ? config.dataStreamHeader : config.memoryReadHeader;
    if (header) replaceReplyHeader(reply, *header, hasChecksum);
}

// --memory-cut: the block's first read keeps its header and the data bytes
// given, and the ECM falls silent after it.
void cutMemoryReply(SimCore& core, RequestKind kind, std::uint16_t address,
                    std::vector<std::uint8_t>& reply) {
    const std::optional<MemoryCut>& cut = core.config.memoryCut;
    if (!cut || kind != RequestKind::MemoryRead || address != cut->block * kMemoryBlockBytes)
        return;
    reply.resize(std::min(reply.size(), kReplyHeaderBytes + static_cast<std::size_t>(cut->kept)));
    core.stoppedByCut = true;
}

// A whole request with a good checksum: count it, then answer it unless a
// fault keeps the ECM quiet. True when a reply was queued.
bool answer(SimCore& core, RequestKind kind, std::uint16_t address, std::int64_t nowNs) {
    core.requestsHandled += 1;
    if (kind == RequestKind::DataStream)
        core.stats.dataStreamRequests += 1;
    else
        core.stats.memoryReadRequests += 1;
    if (keyIsOff(core, nowNs) || core.stoppedByCut) return false;
    const RequestFaults& faults = core.pending;
    if (faults.dead || faults.silent) {
        countFault(core.stats, faults.dead ? FaultKind::Dead : FaultKind::Silent);
        return false;
    }
    std::vector<std::uint8_t> reply = buildReply(core, kind, address, nowNs);
    const bool hasChecksum = kind == RequestKind::DataStream || core.config.trailingChecksum;
    useConfiguredHeader(core.config, kind, reply, hasChecksum);
    countEffects(core.stats, shapeReply(reply, hasChecksum, faults));
    cutMemoryReply(core, kind, address, reply);
    if (reply.empty()) return false;
    queueReply(core, reply, nowNs);
    if (core.config.trailingByte && kind == RequestKind::DataStream) {
        // Waits with the chatter for the reply's last byte, then goes first.
        OutByte out = atOnce(*core.config.trailingByte, nowNs, false);
        out.trailing = true;
        queueByte(core, core.chatter, out);
    }
    countKeyOnReply(core, kind, nowNs);
    return true;
}

// An exchange that queued no reply ends with the echo of its last byte, or at
// once when that byte is not echoed.
void endWithoutReply(SimCore& core, bool echoed) {
    if (echoed)
        core.echoes.back().endsExchange = true;
    else
        core.statsDue = true;
}

// How far sending has got into the queues. markSent moves through the
// core's own queues and dueOutput through the same ones on a copy, so both
// follow one order.
struct SendCursor {
    std::size_t chatter = 0;
    std::size_t echoes = 0;
    std::size_t replies = 0;
    std::size_t chatterFree = 0;  // chatter bytes before this index may go
};

SendCursor sendStart(const SimCore& core) {
    SendCursor at;
    at.chatterFree = core.chatterFree;
    return at;
}

enum class Queue { None, Chatter, Echoes, Replies };

// Chatter that may go came due before whatever is queued behind it; echoes
// go ahead of replies, since the wire echoes at once, even during a reply.
Queue nextQueue(const SimCore& core, const SendCursor& at) {
    if (at.chatter < at.chatterFree) return Queue::Chatter;
    if (at.echoes < core.echoes.size()) return Queue::Echoes;
    if (at.replies < core.replies.size()) return Queue::Replies;
    return Queue::None;
}

// The next byte of `queue`, which is not None.
const OutByte& byteIn(const SimCore& core, Queue queue, const SendCursor& at) {
    switch (queue) {
        case Queue::Chatter:
            return core.chatter[at.chatter];
        case Queue::Echoes:
            return core.echoes[at.echoes];
        case Queue::None:
        case Queue::Replies:
            break;
    }
    return core.replies[at.replies];
}

// A request is half received, or bytes of an exchange are still to go.
bool exchangeGoingOut(const SimCore& core, const SendCursor& at) {
    return core.parser.state != ParseState::Idle || at.echoes < core.echoes.size() ||
           at.replies < core.replies.size();
}

// Moves past `out`, the byte just sent from `queue`. Waiting chatter may go
// next when that byte ended an exchange and no reply queued before it is
// still to go (so never inside a reply, nor before an older request's
// reply), or when nothing of any exchange is left.
void passByte(const SimCore& core, SendCursor& at, Queue queue, const OutByte& out) {
    switch (queue) {
        case Queue::Chatter:
            at.chatter += 1;
            break;
        case Queue::Echoes:
            at.echoes += 1;
            break;
        case Queue::Replies:
            at.replies += 1;
            break;
        case Queue::None:
            return;
    }
    const bool olderReplyLeft =
        at.replies < core.replies.size() && core.replies[at.replies].queuedAs < out.queuedAs;
    if ((out.endsExchange && !olderReplyLeft) || !exchangeGoingOut(core, at)) {
        at.chatterFree = core.chatter.size();
    }
}

// Forgets the bytes `at` has moved past.
void dropSent(SimCore& core, const SendCursor& at) {
    const auto drop = [](std::deque<OutByte>& queue, std::size_t count) {
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
    };
    drop(core.chatter, at.chatter);
    drop(core.echoes, at.echoes);
    drop(core.replies, at.replies);
    core.chatterFree = at.chatterFree - at.chatter;
}

void freeChatterIfQuiet(SimCore& core) {
    if (!exchangeGoingOut(core, sendStart(core))) core.chatterFree = core.chatter.size();
}

void account(SimStats& stats, const OutByte& out) {
    stats.bytesSent += 1;
    if (out.echo) stats.echoBytesSent += 1;
    if (out.endsReply) stats.repliesSent += 1;
}

bool hasChatter(const SimConfig& config) {
    for (const FaultRule& rule : config.faults) {
        if (rule.kind == FaultKind::Chatter) return true;
    }
    return false;
}

std::int64_t tickDueNs(const SimCore& core, std::uint64_t tick) {
    return core.chatterStartNs + static_cast<std::int64_t>(tick) * kChatterIntervalNs;
}

}  // namespace

DataSource engineSource(Scenario scenario, std::int64_t startNs, std::vector<FuelError> fuelErrors,
                        Purge purge) {
    DataSource source;
    source.kind = DataSource::Kind::Engine;
    source.engine = startEngine(scenario, std::move(fuelErrors), purge);
    source.lastStepNs = startNs;
    return source;
}

DataSource fixedSource(const DataBytes& packet) {
    DataSource source;
    source.kind = DataSource::Kind::Fixed;
    source.fixed = packet;
    return source;
}

DataSource replaySource(std::vector<DataBytes> rows) {
    DataSource source;
    source.kind = DataSource::Kind::Replay;
    source.rows = std::move(rows);
    return source;
}

DataBytes firstDataBytes(const DataSource& source) {
    switch (source.kind) {
        case DataSource::Kind::Engine:
            return encodeEngine(source.engine);
        case DataSource::Kind::Fixed:
            return source.fixed;
        case DataSource::Kind::Replay:
            return source.rows.front();
    }
    return {};
}

SimCore makeCore(SimConfig config, DataSource source, const MemoryImage& image,
                 std::int64_t nowNs) {
    SimCore core;
    core.pacer.baud = config.baud;
    core.config = std::move(config);
    core.source = std::move(source);
    core.image = image;
    core.chatterStartNs = nowNs;
    core.startNs = nowNs;
    // The key is on from the start: the first period's count is there at once.
    if (core.config.ignition) core.stats.keyOnReplies.push_back(0);
    return core;
}

void receiveByte(SimCore& core, std::uint8_t byte, std::int64_t nowNs) {
    core.stats.bytesReceived += 1;
    const ParseStep step = feedByte(core.parser, byte);
    core.stats.unknownBytes += static_cast<std::uint64_t>(step.droppedBytes);
    if (step.startedRequest) {
        // Faults are chosen for the request this 0x80 may open, numbered as
        // the next whole request, so the choice does not depend on garbage.
        core.pending =
            decideRequestFaults(core.config.faults, core.config.seed, core.requestsHandled + 1);
        if (core.pending.stray) {
            queueByte(core, core.echoes, atOnce(strayByte(core.pending), nowNs, false));
            countFault(core.stats, FaultKind::Stray);
        }
    }
    const bool deadLine = step.partOfRequest && core.pending.dead;
    const bool echoed = core.config.echo && !deadLine;
    if (echoed) queueByte(core, core.echoes, atOnce(byte, nowNs, true));
    if (step.badChecksum) core.stats.badChecksumRequests += 1;
    bool replied = false;
    if (step.completed != RequestKind::None)
        replied = answer(core, step.completed, step.address, nowNs);
    if (step.badChecksum || step.completed != RequestKind::None) {
        if (!replied) endWithoutReply(core, echoed);
        core.pending = RequestFaults{};
    }
    freeChatterIfQuiet(core);  // a request that ended without a byte to send
}

void chatterTick(SimCore& core, std::int64_t nowNs) {
    if (!hasChatter(core.config)) return;
    // Every tick due is looked at, so a late wake-up changes no choice.
    while (tickDueNs(core, core.chatterTicks + 1) <= nowNs) {
        core.chatterTicks += 1;
        if (!chatterStrikes(core.config.faults, core.config.seed, core.chatterTicks)) continue;
        OutByte out;
        out.value = chatterByte(core.config.seed, core.chatterTicks);
        out.readyNs = tickDueNs(core, core.chatterTicks);
        queueByte(core, core.chatter, out);
    }
    freeChatterIfQuiet(core);
}

bool outputPending(const SimCore& core) {
    return nextQueue(core, sendStart(core)) != Queue::None;
}

bool nextByteEndsExchange(const SimCore& core) {
    const SendCursor at = sendStart(core);
    const Queue queue = nextQueue(core, at);
    return queue != Queue::None && byteIn(core, queue, at).endsExchange;
}

std::optional<std::int64_t> nextWakeNs(const SimCore& core) {
    std::optional<std::int64_t> wake;
    const SendCursor at = sendStart(core);
    if (const Queue queue = nextQueue(core, at); queue != Queue::None) {
        const OutByte& head = byteIn(core, queue, at);
        wake = nextDeadline(core.pacer, head.readyNs, head.gapNs);
    }
    if (hasChatter(core.config)) {
        const std::int64_t tick = tickDueNs(core, core.chatterTicks + 1);
        wake = wake ? std::min(*wake, tick) : tick;
    }
    return wake;
}

std::vector<std::uint8_t> dueOutput(const SimCore& core, std::int64_t nowNs) {
    std::vector<std::uint8_t> due;
    Pacer trial = core.pacer;
    SendCursor at = sendStart(core);
    for (Queue queue = nextQueue(core, at); queue != Queue::None; queue = nextQueue(core, at)) {
        const OutByte& out = byteIn(core, queue, at);
        if (nextDeadline(trial, out.readyNs, out.gapNs) > nowNs) break;
        commitByte(trial, out.readyNs, out.gapNs);
        due.push_back(out.value);
        passByte(core, at, queue, out);
    }
    return due;
}

void markSent(SimCore& core, std::size_t count) {
    SendCursor at = sendStart(core);
    for (std::size_t i = 0; i < count; ++i) {
        const Queue queue = nextQueue(core, at);
        if (queue == Queue::None) break;
        const OutByte& out = byteIn(core, queue, at);
        commitByte(core.pacer, out.readyNs, out.gapNs);
        account(core.stats, out);
        if (queue == Queue::Chatter && !out.trailing) countFault(core.stats, FaultKind::Chatter);
        if (out.endsExchange) core.statsDue = true;
        passByte(core, at, queue, out);
    }
    dropSent(core, at);
}

}  // namespace ecm::sim
