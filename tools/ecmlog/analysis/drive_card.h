// A drive card: the drive in 80 columns of plain text for a forum post or a
// message, the figures a tuner asks for first: the PROM ID, the time in warm
// closed loop, the learn-cell correction in percent and the cells out of
// authority, the oxygen sensor's switches a second (byte 18), the warm idle's
// air valve and engine speed against the desired one (bytes 16, 25), the
// power-enrichment time, the malfunction bits set and the packets the link
// lost. The summary and the correction come from their own builders, so the
// card says what `ecmlog summary` says. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "analysis/learn_correction.h"
#include "analysis/summary.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

struct CardFigures {
    double warmClosedLoopS = 0;  // the loop closed and the closed-loop temperature reached
    // The oxygen sensor's switches (byte 18 counts them, wrapping at 256)
    // between rows that were both in closed loop, and the time between them.
    long crossCounts = 0;
    double crossSeconds = 0;
    // Warm idle: closed loop, the idle bit set, the car standing.
    int idleRows = 0;
    double idleAirSum = 0, idleRpmSum = 0, idleDesiredSum = 0;
    std::array<std::uint8_t, 5> malfunctionBits{};  // bytes 3-7: every bit ever set
};

class CardBuilder {
  public:
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    CardFigures finish() const { return figures_; }

  private:
    CardFigures figures_;
};

std::string cardText(const DriveLog& head, const DriveSummary& summary,
                     const DriveCorrection& correction, const CardFigures& figures);

}  // namespace ecm::ecmlog
