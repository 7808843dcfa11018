/*
 * Turns a log's rows into a list of events sorted by time, in one pass. Each call to add takes a
 * row and the one after it: it records a gap at once, then reads the raw bytes for malfunction
 * bits gained, loop changes and the spans of two status bits. Alongside, it strikes out the flag
 * bytes that differed from a watched data byte. Once the rows are in, finish picks a flag byte for
 * each watched byte, writes the texts and sorts. Rows must come in log order, because each is
 * compared with the state the row before it left behind.
 */
#include "analysis/drive_events.h"

#include <algorithm>
#include <array>

#include "analysis/summary.h"
#include "log/log_layout.h"
#include "read/engine_bytes.h"

namespace ecm::ecmlog {

namespace {

// Data bytes are numbered from 1 and the array from 0: byte 1 is raw[0], so `byte` must be at
// least 1.
std::uint8_t rawByte(const DriveLog::Row& row, int byte) {
    return row.raw[static_cast<std::size_t>(byte - 1)];
}

// The names of the bits set in `value`, from the heading where the flag byte
// is known, "bit 3" where not.
std::string bitNames(const DriveLog& log, int flagByte, std::uint8_t value) {
    std::string names;
    // The fallback counts bits from 1: value 5 with flagByte -1 gives "bit 1, bit 3". With
    // flagByte 2 the same value takes the names at kFirstBitField + 16 and + 18.
    for (int k = 0; k < 8; ++k) {
        if ((value >> k & 1) == 0) continue;
        if (!names.empty()) names += ", ";
        names += flagByte < 0
                     ? "bit " + std::to_string(k + 1)
                     : log.names[kFirstBitField + static_cast<std::size_t>(flagByte * 8 + k)];
    }
    return names;
}

}  // namespace

void DriveEventsBuilder::add(const DriveLog& head, const DriveLog::Row& row,
                             const DriveLog::Row* next) {
    // The gaps: logging switched off, and a link that stalled.
    if (next != nullptr) {
        const double gap = next->elapsed - row.elapsed;
        // The block is compared before the length, so a pause between two logging periods is
        // reported however short it is and is not taken for a stall.
        if (next->block != row.block) {
            gaps_.push_back({row.elapsed, next->elapsed, EventKind::Gap,
                             "Logging off for " + durationText(gap)});
        } else if (gap > kStallSeconds) {
            gaps_.push_back(
                {row.elapsed, next->elapsed, EventKind::Gap, "No packet for " + durationText(gap)});
        }
    }
    // The gaps need only the rows' times, so they are recorded before this return; the rest reads
    // raw bytes.
    if (!head.hasRawAndFlagColumns) return;
    if (rows_++ == 0) {
        // Every flag byte starts as a candidate for every slot, and rows can only strike
        // candidates out. The loop state is seeded from the first row, so a log that begins in
        // closed loop gives no event for it; before_ starts at zero, so malfunction bits already
        // set in the first row do count as gained.
        for (auto& slot : follows_) slot.fill(true);
        lastClosed_ = rawByte(row, kStatusByte) & kClosedLoopBit;
    }
    // The log keeps no note of which flag byte decodes which data byte, so it
    // is found by what they held: on their own packet, equal on every row.
    if (const auto* own = ownBits(head, row, next)) {
        // Until one row has been compared, the untouched candidates all look like matches; this
        // tells the two cases apart.
        ownBitsSeen_ = true;
        for (int slot = 0; slot <= kStatusSlot; ++slot) {
            const int byte = slot == kStatusSlot ? kStatusByte : kFirstMalfunctionByte + slot;
            for (std::size_t g = 0; g < kFlagBytes; ++g)
                if ((*own)[g] != rawByte(row, byte))
                    follows_[static_cast<std::size_t>(slot)][g] = false;
        }
    }
    // A malfunction byte gaining a bit.
    for (int slot = 0; slot < kMalfunctionBytes; ++slot) {
        const std::size_t s = static_cast<std::size_t>(slot);
        const std::uint8_t value = rawByte(row, kFirstMalfunctionByte + slot);
        // The bits set now that were clear in the row before: 5 after 1 gives 4. before_ also
        // follows bits that clear, so a bit that goes and comes back gives a second event.
        const auto gained = static_cast<std::uint8_t>(value & ~before_[s]);
        before_[s] = value;
        if (gained != 0) gained_[s].push_back({row.elapsed, value, gained});
    }
    // The loop closing and opening.
    const bool closed = rawByte(row, kStatusByte) & kClosedLoopBit;
    if (closed != lastClosed_) loopChanges_.emplace_back(row.elapsed, closed);
    lastClosed_ = closed;
    addSpan(row, next, kPowerEnrichmentBit, enrichment_);
    addSpan(row, next, kFuelCutBit, fuelCut_);
}

// A status bit's spans: from the row it is first set to the row it is clear
// again, or the last row of the logging period.
void DriveEventsBuilder::addSpan(const DriveLog::Row& row, const DriveLog::Row* next,
                                 std::uint8_t mask, Spans& state) {
    if ((rawByte(row, kStatusByte) & mask) == 0) return;
    // The whole state is replaced, so the finished spans are moved into the new value to keep
    // them.
    if (!state.open) state = {true, row.elapsed, std::move(state.spans)};
    const bool nextInBlock = next != nullptr && next->block == row.block;
    if (nextInBlock && (rawByte(*next, kStatusByte) & mask) != 0) return;
    // The end is found by looking ahead from the last set row: set at 10.0 and 10.2, clear at 10.4
    // gives 10.0 to 10.4. Where the block or the log ends first, the span stops at this row, so
    // one lone set row there has length zero.
    state.spans.push_back({state.from, nextInBlock ? next->elapsed : row.elapsed});
    state.open = false;
}

// The first flag byte not yet taken that followed the watched byte, or -1.
int DriveEventsBuilder::followingFlagByte(int slot, std::array<bool, kFlagBytes>& taken) const {
    if (!ownBitsSeen_) return -1;
    // Several flag bytes can match one data byte, for instance when all stayed zero. The lowest
    // free one wins and is marked taken, so two watched bytes do not share a flag byte.
    for (std::size_t g = 0; g < kFlagBytes; ++g) {
        if (taken[g] || !follows_[static_cast<std::size_t>(slot)][g]) continue;
        taken[g] = true;
        return static_cast<int>(g);
    }
    return -1;
}

std::vector<DriveEvent> DriveEventsBuilder::finish(const DriveLog& head) const {
    std::vector<DriveEvent> events = gaps_;
    if (head.hasRawAndFlagColumns && rows_ > 0) {
        std::array<bool, kFlagBytes> taken{};
        for (int slot = 0; slot < kMalfunctionBytes; ++slot) {
            const int byte = kFirstMalfunctionByte + slot;
            // Asked for every slot, even one that gained no bit, because a slot has to take its
            // flag byte before the later slots and the status byte choose theirs.
            const int flagByte = followingFlagByte(slot, taken);
            const std::string& byteName =
                head.names[kFirstRawField + static_cast<std::size_t>(byte - 1)];
            for (const Gained& g : gained_[static_cast<std::size_t>(slot)]) {
                events.push_back({g.elapsed, g.elapsed, EventKind::Malfunction,
                                  byteName + " (byte " + std::to_string(byte) +
                                      ") = " + std::to_string(g.value) + ": " +
                                      bitNames(head, flagByte, g.gained)});
            }
        }
        const int status = followingFlagByte(kStatusSlot, taken);
        const auto statusBit = [&](std::uint8_t mask, const char* fallback) {
            return status < 0 ? std::string(fallback) : bitNames(head, status, mask);
        };
        const std::string loop = statusBit(kClosedLoopBit, "Closed loop");
        for (const auto& [at, closed] : loopChanges_) {
            events.push_back(
                {at, at, closed ? EventKind::LoopClosed : EventKind::LoopOpened,
                 loop + (closed ? " set: the loop closed" : " clear: the loop opened")});
        }
        const auto addSpans = [&events](const Spans& state, EventKind kind,
                                        const std::string& name) {
            for (const Span& span : state.spans)
                events.push_back({span.from, span.until, kind,
                                  name + " for " + durationText(span.until - span.from)});
        };
        addSpans(enrichment_, EventKind::PowerEnrichment,
                 statusBit(kPowerEnrichmentBit, "Power enrichment"));
        addSpans(fuelCut_, EventKind::FuelCut, statusBit(kFuelCutBit, "Fuel cut"));
    }
    // The events were added kind by kind. The stable sort keeps that order at equal times: gaps,
    // malfunctions, loop changes, enrichment, fuel cut.
    std::stable_sort(events.begin(), events.end(), [](const DriveEvent& a, const DriveEvent& b) {
        return a.elapsed < b.elapsed;
    });
    return events;
}

std::vector<DriveEvent> driveEvents(const DriveLog& log) {
    DriveEventsBuilder builder;
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        builder.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    return builder.finish(log);
}

const char* eventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::LoopClosed:
            return "loop-closed";
        case EventKind::LoopOpened:
            return "loop-opened";
        case EventKind::PowerEnrichment:
            return "power-enrichment";
        case EventKind::FuelCut:
            return "fuel-cut";
        case EventKind::Malfunction:
            return "malfunction";
        case EventKind::Gap:
            return "gap";
    }
    // Reached only by a value outside the enumeration.
    return "gap";
}

}  // namespace ecm::ecmlog
