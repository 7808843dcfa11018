// The events of a drive: loop changes, power enrichment and fuel cut spans,
// trouble-code bits as they appear (named by the heading's flag byte that
// follows their data byte), and the gaps; and a column's unit from its heading.
#include "analysis/drive_events.h"

#include <gtest/gtest.h>

#include "log_writer.h"
#include "report/column_unit.h"

namespace ecm::ecmlog {
namespace {

using testing::EngineMoment;
using testing::enginePacket;
using testing::LogWriter;
using testing::shippedDefinitions;

// A text that does not parse fails the test but still returns a log, an empty one, so the caller
// goes on to compare events against no rows.
DriveLog read(const std::string& text) {
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", text);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    if (parsed) log = std::move(*parsed);
    return log;
}

// An event as the test wants it; one that happens at a moment has the same time in both fields,
// while a span or gap has its start and end.
struct Expected {
    double at, until;
    EventKind kind;
    const char* text;
};

void expectEvents(const std::vector<DriveEvent>& events, const std::vector<Expected>& expected) {
    // A fatal check, since the loop indexes both lists by the same number. It leaves only this
    // function, which has to return void for it to compile.
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(events[i].elapsed, expected[i].at, 1e-6) << i;
        EXPECT_NEAR(events[i].until, expected[i].until, 1e-6) << i;
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].text, expected[i].text) << i;
    }
}

TEST(DriveEvents, TheLoopEnrichmentFuelCutTroubleCodesAndGaps) {
    // One row a second; what each row's packet says, in order.
    struct Step {
        // The malfunction byte is given as its full value at that second, not as the bits added,
        // so going from 4 to 6 means one new bit.
        float at;
        bool closed, enrichment, cut;
        std::uint8_t malf2;
    };
    // Row 6 ends its block and so has no next row to carry its flag bits, yet the loop and fuel
    // cut events at 6 are expected: they have to come from the raw bytes.
    const std::vector<Step> block1 = {
        {1, false, false, false, 0}, {2, true, false, false, 0}, {3, false, true, false, 0},
        {4, false, true, false, 4},  {5, true, false, false, 6}, {6, false, false, true, 6},
    };
    // Opens with the state block 1 ended in, so the loop and the trouble codes give no event at
    // 20. The jump from 21 to 24 happens with logging on and is a gap of another wording.
    const std::vector<Step> block2 = {
        {20, false, false, true, 6}, {21, true, false, false, 6}, {24, true, false, false, 6}};
    LogWriter writer(shippedDefinitions());
    // Holds the writer by reference, so both calls append to one log, each as a block of its own.
    const auto write = [&writer](const std::vector<Step>& steps) {
        writer.loggingOn();
        for (const Step& s : steps) {
            // Made anew for each step, so no flag lingers from the step before.
            EngineMoment engine;
            engine.closedLoop = s.closed;
            engine.powerEnrichment = s.enrichment;
            engine.fuelCut = s.cut;
            engine.malfunction[1] = s.malf2;
            writer.packet(s.at, enginePacket(engine));
        }
        writer.loggingOff();
    };
    write(block1);
    write(block2);
    // Order counts, as the lists are compared place by place. Enrichment is set on rows 3 and 4
    // and clear on row 5, which gives a span of 5 - 3 = 2.0 s. The open loop of row 1 is only the
    // starting state, not an event.
    expectEvents(driveEvents(read(writer.text())),
                 {
                     {2, 2, EventKind::LoopClosed, "Closed loop set: the loop closed"},
                     {3, 3, EventKind::LoopOpened, "Closed loop clear: the loop opened"},
                     {3, 5, EventKind::PowerEnrichment, "Power enrichment for 2.0 s"},
                     {4, 4, EventKind::Malfunction, "Malf2 (byte 4) = 4: unknown byte4 b3"},
                     // At one moment: gaps, trouble codes, the loop, enrichment, fuel cut.
                     {5, 5, EventKind::Malfunction, "Malf2 (byte 4) = 6: unknown byte4 b2"},
                     {5, 5, EventKind::LoopClosed, "Closed loop set: the loop closed"},
                     {6, 20, EventKind::Gap, "Logging off for 14.0 s"},
                     {6, 6, EventKind::LoopOpened, "Closed loop clear: the loop opened"},
                     // A span ends with its logging period.
                     {6, 6, EventKind::FuelCut, "Fuel cut for 0.0 s"},
                     {20, 21, EventKind::FuelCut, "Fuel cut for 1.0 s"},
                     {21, 24, EventKind::Gap, "No packet for 3.0 s"},
                     {21, 21, EventKind::LoopClosed, "Closed loop set: the loop closed"},
                 });
}

TEST(DriveEvents, WithoutRawColumnsOnlyTheGaps) {
    // False leaves out the raw and flag columns, so the cleared loop bit of the first packet
    // cannot show up as an event.
    LogWriter writer(shippedDefinitions(), false);
    writer.loggingOn();
    EngineMoment open;
    open.closedLoop = false;
    writer.packet(1, enginePacket(open));
    writer.packet(2, enginePacket(EngineMoment{}));
    // The step from 2 to 3.5 is reported as a gap of 1.5 s, the one second between the first two
    // rows is not.
    writer.packet(3.5f, enginePacket(EngineMoment{}));
    expectEvents(driveEvents(read(writer.text())),
                 {{2, 3.5, EventKind::Gap, "No packet for 1.5 s"}});
}

TEST(ColumnUnit, TheWordsAfterTwoBlanksUnlessUnknown) {
    struct Case {
        const char* heading;
        const char* unit;
    };
    // Blanks at the start must not be taken for the separator, and those after the unit are
    // trimmed. Single blanks do not separate, so the RPM of the raw byte's label is not a unit.
    const std::vector<Case> cases = {
        {"Engine Speed  RPM", "RPM"},
        {"  Mass Air Flow Rate Measurement  g/s ", "g/s"},
        {"Oxygen Sensor Value  ?", ""},                       // not known
        {"Base Pulse Fuel Closed-Loop Fine Correction", ""},  // none given
        {"Engine speed /25 RPM", ""},                         // a raw byte's label
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(columnUnit(c.heading), c.unit) << c.heading;
}

}  // namespace
}  // namespace ecm::ecmlog
