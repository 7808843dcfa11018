/*
 * Turns the rows of a drive log into one list of events ordered by start time. Gaps come from the
 * rows' times and block numbers alone; the other kinds compare bits of the raw bytes from row to
 * row and need the raw and flag columns. To name a bit, the flag byte that mirrors its data byte
 * is looked up first, and the lookups share `taken`, so the malfunction bytes choose before the
 * status byte does.
 */
#include "drive_events.h"

#include <algorithm>
#include <array>

#include "engine_bytes.h"
#include "log/log_layout.h"
#include "summary.h"

namespace ecm::ecmlog {

namespace {

std::uint8_t rawByte(const DriveLog::Row& row, int byte) {
    // Data bytes are numbered from 1, so byte 1 is raw[0] and `byte` must never be 0.
    return row.raw[static_cast<std::size_t>(byte - 1)];
}

// The log keeps no note of which data byte each flag byte decodes, so it is
// found by what they held: the first flag byte not yet taken whose bits, on
// their own packet, equal data byte `byte` on every row. -1 when none does.
int flagByteFollowing(const DriveLog& log, int byte, std::array<bool, kFlagBytes>& taken) {
    for (int g = 0; g < kFlagBytes; ++g) {
        if (taken[static_cast<std::size_t>(g)]) continue;
        bool seen = false, follows = true;
        for (std::size_t i = 0; i < log.rows.size() && follows; ++i) {
            const auto* own = ownBits(log, i);
            if (own == nullptr) continue;
            seen = true;
            follows = (*own)[static_cast<std::size_t>(g)] == rawByte(log.rows[i], byte);
        }
        // Without `seen`, a log where no row has bits of its own would match the first free flag
        // byte, as nothing contradicts it.
        if (seen && follows) {
            // Two data bytes that are alike on every row, both zero say, fit the same flag bytes;
            // taking one leaves the next to the later caller, so matches go in the order asked.
            taken[static_cast<std::size_t>(g)] = true;
            return g;
        }
    }
    return -1;
}

// The names of the bits set in `value`, from the heading where the flag byte
// is known, "bit 3" where not.
std::string bitNames(const DriveLog& log, int flagByte, std::uint8_t value) {
    std::string names;
    for (int k = 0; k < 8; ++k) {
        // Bits are numbered from 1 in the text: value 5 with no flag byte gives "bit 1, bit 3".
        if ((value >> k & 1) == 0) continue;
        if (!names.empty()) names += ", ";
        names += flagByte < 0
                     ? "bit " + std::to_string(k + 1)
                     : log.names[kFirstBitField + static_cast<std::size_t>(flagByte * 8 + k)];
    }
    return names;
}

// A status bit's spans: from the row it is first set to the row it is clear
// again, or the last row of the logging period.
void addSpans(const DriveLog& log, std::uint8_t mask, EventKind kind, const std::string& name,
              std::vector<DriveEvent>& events) {
    const auto& rows = log.rows;
    for (std::size_t i = 0; i < rows.size();) {
        if ((rawByte(rows[i], kStatusByte) & mask) == 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1].block == rows[i].block &&
               (rawByte(rows[j + 1], kStatusByte) & mask) != 0)
            ++j;
        // With the bit set on rows 4 to 6 and clear on row 7 of the same block, j is 6 and the
        // span ends at row 7. If row 7 belongs to another block, it ends at row 6.
        const std::size_t end =
            j + 1 < rows.size() && rows[j + 1].block == rows[i].block ? j + 1 : j;
        events.push_back({rows[i].elapsed, rows[end].elapsed, kind,
                          name + " for " + durationText(rows[end].elapsed - rows[i].elapsed)});
        // Goes on from j + 1 rather than `end`: where a block ends with the bit set, `end` is j
        // itself and the same row would start a span again and again.
        i = j + 1;
    }
}

void addLoopChanges(const DriveLog& log, const std::string& name, std::vector<DriveEvent>& events) {
    // Starts at the second row, so the state the log opens with makes no event.
    for (std::size_t i = 1; i < log.rows.size(); ++i) {
        const bool was = rawByte(log.rows[i - 1], kStatusByte) & kClosedLoopBit;
        const bool is = rawByte(log.rows[i], kStatusByte) & kClosedLoopBit;
        if (was == is) continue;
        const double at = log.rows[i].elapsed;
        events.push_back({at, at, is ? EventKind::LoopClosed : EventKind::LoopOpened,
                          name + (is ? " set: the loop closed" : " clear: the loop opened")});
    }
}

void addMalfunctions(const DriveLog& log, std::array<bool, kFlagBytes>& taken,
                     std::vector<DriveEvent>& events) {
    for (int byte = kFirstMalfunctionByte; byte <= kLastMalfunctionByte; ++byte) {
        const int flagByte = flagByteFollowing(log, byte, taken);
        const std::string& byteName =
            log.names[kFirstRawField + static_cast<std::size_t>(byte - 1)];
        // Starting from 0 makes bits already set on the first row count as gained there.
        std::uint8_t before = 0;
        for (const auto& row : log.rows) {
            const std::uint8_t value = rawByte(row, byte);
            // From 5 to 6 the gained bits are 6 & ~5 = 2, so the text shows the whole value 6 but
            // names only the second bit. A bit that clears makes no event, yet is reported again
            // if it returns.
            const auto gained = static_cast<std::uint8_t>(value & ~before);
            before = value;
            if (gained == 0) continue;
            events.push_back({row.elapsed, row.elapsed, EventKind::Malfunction,
                              byteName + " (byte " + std::to_string(byte) + ") = " +
                                  std::to_string(value) + ": " + bitNames(log, flagByte, gained)});
        }
    }
}

void addGaps(const DriveLog& log, std::vector<DriveEvent>& events) {
    for (std::size_t i = 1; i < log.rows.size(); ++i) {
        const DriveLog::Row &before = log.rows[i - 1], &after = log.rows[i];
        const double gap = after.elapsed - before.elapsed;
        // Tested before the length, so a change of block counts as logging off however short it
        // is.
        if (after.block != before.block) {
            events.push_back({before.elapsed, after.elapsed, EventKind::Gap,
                              "Logging off for " + durationText(gap)});
        } else if (gap > kStallSeconds) {
            events.push_back({before.elapsed, after.elapsed, EventKind::Gap,
                              "No packet for " + durationText(gap)});
        }
    }
}

}  // namespace

std::vector<DriveEvent> driveEvents(const DriveLog& log) {
    std::vector<DriveEvent> events;
    addGaps(log, events);
    if (log.hasRawAndFlagColumns && !log.rows.empty()) {
        std::array<bool, kFlagBytes> taken{};
        addMalfunctions(log, taken, events);
        const int status = flagByteFollowing(log, kStatusByte, taken);
        const auto statusBit = [&](std::uint8_t mask, const char* fallback) {
            return status < 0 ? std::string(fallback) : bitNames(log, status, mask);
        };
        addLoopChanges(log, statusBit(kClosedLoopBit, "Closed loop"), events);
        addSpans(log, kPowerEnrichmentBit, EventKind::PowerEnrichment,
                 statusBit(kPowerEnrichmentBit, "Power enrichment"), events);
        addSpans(log, kFuelCutBit, EventKind::FuelCut, statusBit(kFuelCutBit, "Fuel cut"), events);
    }
    // Stable, so events with the same start keep the order they were added in, gaps first.
    std::stable_sort(events.begin(), events.end(), [](const DriveEvent& a, const DriveEvent& b) {
        return a.elapsed < b.elapsed;
    });
    return events;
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
    // Reached only by a value outside the enumerators, as each of those returns above.
    return "gap";
}

}  // namespace ecm::ecmlog
