/*
 * Steps the engine model one packet interval at a time and hands each encoded state, stamped with
 * the poll's time, to LogWriter.
 */
#include "sim_drive.h"

#include "log_writer.h"

namespace ecm::ecmlog::testing {

namespace {

constexpr double kPacketSeconds = 1 / 11.54;  // the line's full rate

}  // namespace

std::string simDriveLog(const SimDrive& drive) {
    LogWriter writer(shippedDefinitions(), true, drive.date);
    writer.loggingOn();
    sim::EngineState engine = sim::startEngine(sim::Scenario::Drive, drive.fuelErrors, drive.purge);
    const int polls = static_cast<int>(drive.seconds / kPacketSeconds);
    for (int poll = 1; poll <= polls; ++poll) {
        sim::advanceEngine(engine, kPacketSeconds);
        // The engine has already advanced, so a dropped poll leaves a gap in the rows, not in
        // engine time.
        if (drive.dropEvery > 0 && poll % drive.dropEvery == 0) continue;
        writer.packet(static_cast<float>(poll * kPacketSeconds), sim::encodeEngine(engine));
    }
    return writer.text();
}

}  // namespace ecm::ecmlog::testing
