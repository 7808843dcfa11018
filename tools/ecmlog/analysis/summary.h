// What a drive was, in figures: when it started and how long it ran, rows,
// logging periods, the packet rate, the longest gap and the packets missed
// (polls that failed, told by the gaps they left), min/mean/max of each
// derived value, and every flag bit that was set, for how long; counted row by
// row (SummaryBuilder) so that a log of any length is summed in one pass. Pure.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "read/drive_log.h"

namespace ecm::ecmlog {

struct ValueRange {
    double min = 0, mean = 0, max = 0;
};

struct FlagBitTime {
    int bit = 0;  // 0-127
    std::string name;
    int packets = 0;          // packets that had it set
    double seconds = 0;       // from each such packet to the next
    double firstElapsed = 0;  // the first packet that had it
};

struct DriveSummary {
    std::size_t rows = 0;
    int blocks = 0;
    double firstElapsed = 0, lastElapsed = 0;
    double loggedSeconds = 0;    // first to last row of each block, added up
    double averageRate = 0;      // packets a second while logging was on
    double longestGap = 0;       // between two rows of one block
    double longestGapAfter = 0;  // elapsed seconds of the row before it
    // The usual time between rows (the median), and the polls that brought no
    // row: each gap of more than half as long again counts its lost packets.
    double typicalGap = 0;
    std::size_t missedPackets = 0;
    std::array<ValueRange, kDerivedValues> derived{};
    bool hasFlagBits = false;
    std::vector<FlagBitTime> bitsSet;  // in column order
};

DriveSummary summarize(const DriveLog& log);

// The same, fed the rows as LogReader gives them.
class SummaryBuilder {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    DriveSummary finish(const DriveLog& head) const;

  private:
    DriveSummary summary_;
    std::size_t intervals_ = 0;
    std::vector<std::size_t> gapsByMs_;  // gaps of a few seconds at most, by millisecond
    std::vector<double> longGaps_;       // and the rest
    std::array<double, kDerivedValues> sums_{};
    std::array<FlagBitTime, kFlagBits> bits_{};
};

// The summary as the terminal shows it: the file name and the log's own texts
// (preamble, names) escaped as escapedForTerminal does.
std::string summaryText(const DriveLog& log, const DriveSummary& summary);

// A number as the summary and the report write it: at most two decimals, no
// trailing zeros; from 1e15 on (and inf, nan) in six figures, "1e+15".
std::string shortNumber(double value);
// Seconds as "1:02:03.4", "12:03.4" or "3.4 s", a minus in front when
// negative; from 1e15 on as shortNumber writes them, "1e+15 s".
std::string durationText(double seconds);

}  // namespace ecm::ecmlog
