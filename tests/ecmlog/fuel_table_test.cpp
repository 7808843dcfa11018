// The fuel-trim table: cells by engine speed and air flow, open-ended at the
// top, and exact means for rows that all carry the same packet.
#include "fuel_table.h"

#include <gtest/gtest.h>

#include "log_writer.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::Packet;
using testing::shippedDefinitions;

TEST(FuelTable, CellIndexCutsAtEachStepAndKeepsTheEnds) {
    struct Case {
        double value;
        int cell;
    };
    const std::vector<Case> cases = {{-5, 0},    {0, 0},     {399.9, 0}, {400, 1},
                                     {5999, 14}, {6000, 15}, {1e9, 15}};
    for (const Case& c : cases) EXPECT_EQ(cellIndex(c.value, 400, 16), c.cell) << c.value;
}

// Engine speed byte 11 (25 rpm), air flow bytes 36-37 (g/s and 1/256), corrections 19 and 20.
Packet fuelPacket(int rpm, double airFlow, int fine, int coarse) {
    Packet packet = distinctPacket(3);
    packet[10] = static_cast<std::uint8_t>(rpm / 25);
    packet[35] = static_cast<std::uint8_t>(airFlow);
    packet[36] = static_cast<std::uint8_t>((airFlow - static_cast<int>(airFlow)) * 256);
    packet[18] = static_cast<std::uint8_t>(fine);
    packet[19] = static_cast<std::uint8_t>(coarse);
    return packet;
}

TEST(FuelTable, MeansAndCountsPerCell) {
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    float t = 1;
    for (int i = 0; i < 12; ++i) writer.packet(t += 0.1f, fuelPacket(800, 7.5, 131, 125));  // idle
    writer.packet(t += 0.1f, fuelPacket(2500, 40, 120, 130));     // cruise
    writer.packet(t += 0.1f, fuelPacket(2575, 47.75, 124, 132));  // same cell
    writer.packet(t += 0.1f, fuelPacket(6350, 250, 128, 128));    // the far corner
    DriveLog log;
    LogError error;
    ASSERT_TRUE(readDriveLog("ECMLOG.CSV", writer.text(), log, error)) << error.message;

    const FuelTable table = fuelTrimTable(log);
    int total = 0;
    for (const FuelCell& cell : table.cells) total += cell.samples;
    EXPECT_EQ(total, 15);

    const FuelCell& idle = table.at(2, 0);  // 800-1200 rpm, 0-8 g/s
    EXPECT_EQ(idle.samples, 12);
    EXPECT_EQ(idle.fineMean(), 131);
    EXPECT_EQ(idle.coarseMean(), 125);

    const FuelCell& cruise = table.at(6, 5);  // 2400-2800 rpm, 40-48 g/s
    EXPECT_EQ(cruise.samples, 2);
    EXPECT_EQ(cruise.fineMean(), 122);
    EXPECT_EQ(cruise.coarseMean(), 131);

    const FuelCell& corner = table.at(FuelTable::kRpmCells - 1, FuelTable::kAirFlowCells - 1);
    EXPECT_EQ(corner.samples, 1);
    EXPECT_EQ(corner.fineMean(), 128);
}

}  // namespace
}  // namespace ecm::ecmlog
