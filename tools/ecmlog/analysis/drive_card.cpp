/*
 * Sums up a log row by row and prints the result as a short card. CardBuilder::add takes a row
 * together with the one after it, because how long a row lasted and how many O2 switches it saw
 * are known only from the next. It keeps plain sums in figures_, and cardText divides them at the
 * end and sets them beside the summary and the correction, which it receives ready made. The
 * helpers in between each word one line of the card, including what it says when there is nothing
 * to report.
 */
#include "analysis/drive_card.h"

#include <cstdio>

#include "analysis/correction_text.h"
#include "log/log_layout.h"
#include "read/engine_bytes.h"
#include "text/fixed_text.h"
#include "text/terminal_text.h"

namespace ecm::ecmlog {

namespace {

// A row's time stands for at most this long, as the correction counts it.
constexpr double kLongestRowS = 1;
// Compared whole with the bit's name once its blanks are trimmed, so spelling and case must agree.
constexpr std::string_view kPowerEnrichmentName = "Power enrichment";

// Bytes are numbered from 1; a 0 passed here would index far outside the row.
std::uint8_t rawByte(const DriveLog::Row& row, int byte) {
    return row.raw[static_cast<std::size_t>(byte - 1)];
}

bool closedLoop(const DriveLog::Row& row) {
    return (rawByte(row, kStatusByte) & kClosedLoopBit) != 0;
}

std::string promText(const DriveCorrection& correction) {
    if (!correction.promId) return "none (no rows)";
    char text[48];
    std::snprintf(text, sizeof text, "%d (0x%04X)", *correction.promId, *correction.promId);
    return std::string(text) + (correction.promIdChanged ? ", changed during the log" : "");
}

std::string idleText(const CardFigures& f) {
    // Also keeps the averages below from dividing by zero.
    if (f.idleRows == 0) return "none in warm closed loop";
    const double n = f.idleRows;
    return "air valve " + fixed(f.idleAirSum / n, 0) + " (byte " + std::to_string(kIdleAirByte) +
           "), " + fixed(f.idleRpmSum / n, 0) + " rpm against " + fixed(f.idleDesiredSum / n, 0) +
           " desired";
}

std::string powerEnrichmentText(const DriveSummary& summary) {
    for (const FlagBitTime& bit : summary.bitsSet)
        if (trimBlanks(bit.name) == kPowerEnrichmentName) return durationText(bit.seconds);
    // No match means "none" only where the log has flag bits at all; otherwise the time cannot be
    // known.
    return summary.hasFlagBits ? "none" : "unknown (no flag bits in the log)";
}

std::string malfunctionText(const DriveLog& head, const CardFigures& f) {
    std::string out;
    for (int byte = kFirstMalfunctionByte; byte <= kLastMalfunctionByte; ++byte) {
        const std::uint8_t bits =
            f.malfunctionBits[static_cast<std::size_t>(byte - kFirstMalfunctionByte)];
        // Bits are printed from 1, lowest first: a byte of 0x05 is told as bit 1 and bit 3.
        for (int bit = 0; bit < 8; ++bit) {
            if (((bits >> bit) & 1) == 0) continue;
            if (!out.empty()) out += ", ";
            out += escapedForTerminal(trimBlanks(
                       head.names[kFirstRawField + static_cast<std::size_t>(byte - 1)])) +
                   " bit " + std::to_string(bit + 1);
        }
    }
    return out.empty() ? "none set" : out;
}

std::string authorityText(const DriveCorrection& correction) {
    std::string out;
    for (std::size_t c = 0; c < correction.learnCells.size(); ++c) {
        const Correction& cell = correction.learnCells[c];
        if (cell.samples == 0 || !cell.outOfAuthority()) continue;
        out += (out.empty() ? "cell " : ", ") + std::to_string(c);
    }
    return out.empty() ? "none" : out;
}

}  // namespace

void CardBuilder::add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next) {
    if (!head.hasRawAndFlagColumns) return;
    // Comes before the tests on time, so a bit set in a single row, even the last one, is kept.
    // Since the bits are only ever added, the card tells what was set at any time in the log.
    for (int byte = kFirstMalfunctionByte; byte <= kLastMalfunctionByte; ++byte)
        figures_.malfunctionBits[static_cast<std::size_t>(byte - kFirstMalfunctionByte)] |=
            rawByte(row, byte);
    // The last row, and the last row of a block, have no following row to measure their time by.
    if (next == nullptr || next->block != row.block || !closedLoop(row)) return;
    // A gap of 5 s to the next row counts as 1 s.
    const double seconds = std::min(next->elapsed - row.elapsed, kLongestRowS);
    // Written this way round so that a time that is not a number is dropped too, along with zero
    // and backward steps.
    if (!(seconds > 0)) return;
    const bool warm = (rawByte(row, kStatus3Byte) & kClosedLoopTempBit) != 0;
    if (warm) figures_.warmClosedLoopS += seconds;
    if (closedLoop(*next)) {
        // The counter is one byte and wraps: from 250 to 4 gives 4 - 250 + 256 = 10 switches, and
        // from 10 to 14 the final % 256 brings 260 back to 4. Both rows must be in closed loop,
        // but need not be warm.
        figures_.crossCounts +=
            (rawByte(*next, kO2SwitchesByte) - rawByte(row, kO2SwitchesByte) + 256) % 256;
        figures_.crossSeconds += seconds;
    }
    const bool idle = (rawByte(row, kStatusByte) & kIdleBit) != 0 && row.value(kVehicleSpeed) < 1;
    // Idle averages are taken per row, not weighted by time, so the three sums are divided by
    // idleRows.
    if (warm && idle) {
        ++figures_.idleRows;
        figures_.idleAirSum += rawByte(row, kIdleAirByte);
        figures_.idleRpmSum += row.value(kEngineSpeed);
        figures_.idleDesiredSum += row.value(kDesiredIdle);
    }
}

std::string cardText(const DriveLog& head, const DriveSummary& summary,
                     const DriveCorrection& correction, const CardFigures& figures) {
    std::string out = "Drive card: " + escapedForTerminal(head.fileName) + ", " +
                      escapedForTerminal(head.dateText + " " + head.timeText) + ", " +
                      durationText(summary.lastElapsed - summary.firstElapsed) + "\n";
    const auto line = [&out](const std::string& label, const std::string& value) {
        // Values start in column 20: "PROM ID" gets 12 blanks after it. A label of 19 characters
        // or more still gets one.
        out += label + std::string(label.size() < 19 ? 19 - label.size() : 1, ' ') + value + "\n";
    };
    line("PROM ID", promText(correction));
    // On a log without raw columns add returns at once, so a time printed here would look measured
    // when it was not.
    line("Warm closed loop", head.hasRawAndFlagColumns ? durationText(figures.warmClosedLoopS)
                                                       : "unknown (no raw columns in the log)");
    out += "\n" + wrapped("Fuel correction by learn cell, " + rulesText(correction.rules) + ":");
    out += correction.hasLearnCells ? learnCellTable(correction)
                                    : "  this log has no learn-cell byte\n";
    out += "Verdict: " + verdictText(correction) + "\n\n";
    line("Out of authority", authorityText(correction));
    // The seconds are tested first because they are the divisor of the rate.
    line("O2 cross counts", figures.crossSeconds > 0
                                ? fixed(figures.crossCounts / figures.crossSeconds, 2) +
                                      " a second in closed loop (byte " +
                                      std::to_string(kO2SwitchesByte) + ")"
                                : "no closed loop");
    line("Warm idle", idleText(figures));
    line("Power enrichment", powerEnrichmentText(summary));
    line("Malfunction bits", malfunctionText(head, figures));
    line("Link errors", std::to_string(summary.missedPackets) + " missed packets, from the gaps (" +
                            std::to_string(summary.rows) + " rows)");
    return out;
}

}  // namespace ecm::ecmlog
