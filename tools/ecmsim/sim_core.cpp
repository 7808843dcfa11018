#include "sim_core.h"

#include <utility>

namespace ecm::sim {

namespace {

constexpr double kNsPerSecond = 1e9;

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

void queueReply(SimCore& core, const std::vector<std::uint8_t>& reply, std::int64_t nowNs) {
    for (std::size_t i = 0; i < reply.size(); ++i) {
        OutByte out;
        out.value = reply[i];
        out.readyNs = nowNs;
        out.gapNs = i == 0 ? core.config.latencyNs : 0;
        out.endsReply = i + 1 == reply.size();
        out.endsExchange = out.endsReply;
        core.replies.push_back(out);
    }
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

// A whole request with a good checksum: count it, then answer it unless a
// fault keeps the ECM quiet. True when a reply was queued.
bool answer(SimCore& core, RequestKind kind, std::uint16_t address, std::int64_t nowNs) {
    core.requestsHandled += 1;
    if (kind == RequestKind::DataStream)
        core.stats.dataStreamRequests += 1;
    else
        core.stats.memoryReadRequests += 1;
    const RequestFaults& faults = core.pending;
    if (faults.dead || faults.silent) {
        countFault(core.stats, faults.dead ? FaultKind::Dead : FaultKind::Silent);
        return false;
    }
    std::vector<std::uint8_t> reply = buildReply(core, kind, address, nowNs);
    const bool hasChecksum = kind == RequestKind::DataStream || core.config.trailingChecksum;
    countEffects(core.stats, shapeReply(reply, hasChecksum, faults));
    if (reply.empty()) return false;
    queueReply(core, reply, nowNs);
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

const OutByte& outputAt(const SimCore& core, std::size_t i) {
    return i < core.echoes.size() ? core.echoes[i] : core.replies[i - core.echoes.size()];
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

bool quietLine(const SimCore& core) {
    return core.parser.state == ParseState::Idle && !outputPending(core);
}

}  // namespace

DataSource engineSource(Scenario scenario, std::int64_t startNs) {
    DataSource source;
    source.kind = DataSource::Kind::Engine;
    source.engine = startEngine(scenario);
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
    core.lastActivityNs = nowNs;
    return core;
}

void receiveByte(SimCore& core, std::uint8_t byte, std::int64_t nowNs) {
    core.stats.bytesReceived += 1;
    core.lastActivityNs = nowNs;
    const ParseStep step = feedByte(core.parser, byte);
    core.stats.unknownBytes += static_cast<std::uint64_t>(step.droppedBytes);
    if (step.startedRequest) {
        // Faults are chosen for the request this 0x80 may open, numbered as
        // the next whole request, so the choice does not depend on garbage.
        core.pending =
            decideRequestFaults(core.config.faults, core.config.seed, core.requestsHandled + 1);
        if (core.pending.stray) {
            core.echoes.push_back({strayByte(core.pending), nowNs, 0, false, false});
            countFault(core.stats, FaultKind::Stray);
        }
    }
    const bool deadLine = step.partOfRequest && core.pending.dead;
    const bool echoed = core.config.echo && !deadLine;
    if (echoed) core.echoes.push_back({byte, nowNs, 0, true, false});
    if (step.badChecksum) core.stats.badChecksumRequests += 1;
    bool replied = false;
    if (step.completed != RequestKind::None)
        replied = answer(core, step.completed, step.address, nowNs);
    if (step.badChecksum || step.completed != RequestKind::None) {
        if (!replied) endWithoutReply(core, echoed);
        core.pending = RequestFaults{};
    }
}

void idleTick(SimCore& core, std::int64_t nowNs) {
    if (!hasChatter(core.config) || !quietLine(core)) return;
    if (nowNs < core.lastActivityNs + kChatterIntervalNs) return;
    core.lastActivityNs = nowNs;
    core.chatterTicks += 1;
    if (!chatterStrikes(core.config.faults, core.config.seed, core.chatterTicks)) return;
    core.replies.push_back(
        {chatterByte(core.config.seed, core.chatterTicks), nowNs, 0, false, false});
    countFault(core.stats, FaultKind::Chatter);
}

bool outputPending(const SimCore& core) {
    return !core.echoes.empty() || !core.replies.empty();
}

bool nextByteEndsExchange(const SimCore& core) {
    return outputPending(core) && outputAt(core, 0).endsExchange;
}

std::optional<std::int64_t> nextWakeNs(const SimCore& core) {
    if (outputPending(core)) {
        const OutByte& head = outputAt(core, 0);
        return nextDeadline(core.pacer, head.readyNs, head.gapNs);
    }
    if (hasChatter(core.config) && core.parser.state == ParseState::Idle) {
        return core.lastActivityNs + kChatterIntervalNs;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> dueOutput(const SimCore& core, std::int64_t nowNs) {
    std::vector<std::uint8_t> due;
    Pacer trial = core.pacer;
    const std::size_t total = core.echoes.size() + core.replies.size();
    for (std::size_t i = 0; i < total; ++i) {
        const OutByte& out = outputAt(core, i);
        if (nextDeadline(trial, out.readyNs, out.gapNs) > nowNs) break;
        commitByte(trial, out.readyNs, out.gapNs);
        due.push_back(out.value);
    }
    return due;
}

void markSent(SimCore& core, std::size_t count) {
    for (std::size_t i = 0; i < count && outputPending(core); ++i) {
        std::deque<OutByte>& queue = core.echoes.empty() ? core.replies : core.echoes;
        const OutByte out = queue.front();
        queue.pop_front();
        commitByte(core.pacer, out.readyNs, out.gapNs);
        account(core.stats, out);
        core.lastActivityNs = core.pacer.lineFreeNs;
        if (out.endsExchange) core.statsDue = true;
    }
}

}  // namespace ecm::sim
