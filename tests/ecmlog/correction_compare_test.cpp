// Before and after, and the drive card, on drives of the simulated engine:
// a change of error shows as a significant change in its cell and nowhere
// else, the same drive twice as nothing; a card tells the packets a faulty
// link lost and says what the summary says.
#include "analysis/correction_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "analysis/correction_text.h"
#include "analysis/drive_card.h"
#include "analysis/summary.h"
#include "log_writer.h"
#include "report/report_compare_html.h"
#include "report/report_correction_html.h"
#include "sim_drive.h"

namespace ecm::ecmlog {
namespace {

using testing::SimDrive;
using testing::simDriveLog;

// What one log text yields when read once, kept together so that a test can hold the card, the
// summary and the correction of the same rows against each other.
struct Read {
    DriveLog log;
    DriveSummary summary;
    DriveCorrection correction;
    CardFigures card;
};

// Parses the text, then feeds each row to both builders in order; the summary is taken from the
// finished log instead. A text that does not parse is recorded as a test failure but does not stop
// the caller: the log then stays empty and the figures are those of no rows.
Read readAll(const std::string& text) {
    Read r;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", text);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    if (parsed) r.log = std::move(*parsed);
    CorrectionBuilder correction;
    CardBuilder card;
    for (std::size_t i = 0; i < r.log.rows.size(); ++i) {
        // A logged row carries the flag bits of the packet before it, so a row's own bits stand on
        // the row after; the builders are therefore handed both. The last row has no follower and
        // gets null. Testing i + 1 against the size keeps the index in range.
        const DriveLog::Row* next = i + 1 < r.log.rows.size() ? &r.log.rows[i + 1] : nullptr;
        correction.add(r.log, r.log.rows[i], next);
        card.add(r.log, r.log.rows[i], next);
    }
    r.summary = summarize(r.log);
    r.correction = correction.finish();
    r.card = card.finish();
    return r;
}

// A drive with one fuel error, confined to the region the first four numbers bound. The tests find
// it in cell 10: a percent of 8 reads there as +8.x, one of 3 as +3.x.
SimDrive leanAt60(double percent) {
    SimDrive drive;
    drive.fuelErrors = {{2000, 2800, 30, 45, percent}};
    return drive;
}

// Points into the caller's vector, so that vector must outlive the result; passing a temporary
// would leave it dangling. Null when no entry has that cell, which is why the tests assert on it
// before using it.
const CellChange* changeOf(const std::vector<CellChange>& changes, int cell) {
    for (const CellChange& c : changes)
        if (c.cell == cell) return &c;
    return nullptr;
}

TEST(CorrectionCompare, AChangeOfErrorIsSignificantInItsCellAndNowhereElse) {
    const Read before = readAll(simDriveLog(leanAt60(8)));
    const Read after = readAll(simDriveLog(leanAt60(3)));
    const std::vector<CellChange> changes = compareCorrections(before.correction, after.correction);
    const CellChange* cell10 = changeOf(changes, 10);
    ASSERT_NE(cell10, nullptr);
    // The change is after minus before: 3 - 8 = -5 percent, accepted from -5.7 to -4.3.
    EXPECT_NEAR(cell10->change, -5, 0.7);
    EXPECT_TRUE(cell10->significant);
    EXPECT_LT(cell10->error, 0.5);
    int trustedElsewhere = 0;
    for (const CellChange& c : changes) {
        // Cell 10 was judged above, and a cell lacking a figure from either drive has nothing to
        // compare.
        if (c.cell == 10 || !c.before || !c.after) continue;
        ++trustedElsewhere;
        EXPECT_NEAR(c.change, 0, 0.5) << "cell " << c.cell;
        EXPECT_FALSE(c.significant) << "cell " << c.cell;
    }
    // Keeps the loop from passing merely because it skipped every cell.
    EXPECT_GE(trustedElsewhere, 2);
    const std::string text =
        compareText("before.csv", before.correction, "after.csv", after.correction);
    EXPECT_NE(text.find("1 cell changed significantly."), std::string::npos) << text;
    EXPECT_NE(text.find("PROM ID 6231 (0x1857)"), std::string::npos) << text;
    // Both drives report the same PROM ID, so a calibration notice here would be a false alarm.
    EXPECT_EQ(text.find("The calibration changed"), std::string::npos) << text;
}

TEST(CorrectionCompare, ThePageSaysWhatTheTextSays) {
    const Read before = readAll(simDriveLog(leanAt60(8)));
    const Read after = readAll(simDriveLog(leanAt60(3)));
    // The angle brackets in the first name are there to show that file names are escaped before
    // they reach the markup.
    const std::string page = compareHtml("before <1>.csv", before.correction, "after.csv",
                                         after.correction, {{}, {}, {}, "/* style */"});
    EXPECT_NE(page.find("<p id=\"verdict\">1 cell changed significantly.</p>"), std::string::npos);
    // Cell 10 lost fuel: a significant change, drawn blue; cell 0 did not change.
    const std::regex cell10(R"(<tr data-cell="10" class="takes"><th>10</th><td>\+8\.\d %</td>)"
                            R"(<td>\+3\.\d %</td><td>-4\.\d %</td><td>± 0\.\d</td>)"
                            R"(<td>significant learning reset</td></tr>)");
    // The last digits are left open because the simulated figures are not round, but the change
    // must print between -4.0 and -4.9, a narrower band than the text test above allows.
    EXPECT_TRUE(std::regex_search(page, cell10)) << page;
    // The tag closes right after the cell number, so the row of an unchanged cell carries no
    // class.
    EXPECT_NE(page.find("<tr data-cell=\"0\"><th>0</th>"), std::string::npos);
    EXPECT_NE(page.find("before &lt;1&gt;.csv"), std::string::npos);  // names stay text
    EXPECT_NE(page.find("<style>/* style */</style>"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</body></html>\n"));
}

TEST(CorrectionCompare, TheSameDriveTwiceChangesNothing) {
    const Read drive = readAll(simDriveLog(leanAt60(8)));
    for (const CellChange& c : compareCorrections(drive.correction, drive.correction)) {
        // Exact equality, with no tolerance: both sides are the same object, so rounding cannot
        // set them apart.
        EXPECT_EQ(c.change, 0) << "cell " << c.cell;
        EXPECT_FALSE(c.significant) << "cell " << c.cell;
    }
    EXPECT_NE(compareText("a", drive.correction, "a", drive.correction)
                  .find("No cell changed significantly."),
              std::string::npos);
}

TEST(CorrectionCompare, ANewCalibrationAndAClearedMemoryAreNamed) {
    // The second drive's ECM reports another PROM ID; its memory starts at 128.
    const Read before = readAll(simDriveLog(leanAt60(8)));
    // A copy that can be altered, unlike the const results elsewhere, so that the next line can
    // give the same drive another PROM ID. 0x1858 is 6232, one above the first drive's 6231.
    DriveCorrection after = readAll(simDriveLog(leanAt60(8))).correction;
    after.promId = 0x1858;
    const std::vector<CellChange> changes = compareCorrections(before.correction, after);
    ASSERT_NE(changeOf(changes, 10), nullptr);
    EXPECT_TRUE(changeOf(changes, 10)->reset);  // learned 138, started again at 128
    ASSERT_NE(changeOf(changes, 0), nullptr);
    EXPECT_FALSE(changeOf(changes, 0)->reset);  // never learned anything
    const std::string text = compareText("a", before.correction, "b", after);
    EXPECT_NE(text.find("The calibration changed: the PROM ID went from 6231 to 6232."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Cell 10 lost its learning"), std::string::npos) << text;
}

TEST(CorrectionSeason, DrivesThatDisagreeAreWarnedOf) {
    const Read a = readAll(simDriveLog(leanAt60(8)));
    const Read b = readAll(simDriveLog(leanAt60(3)));
    // The sum starts as a copy of the first drive and takes the second in place, leaving both
    // originals untouched for the comparison drive by drive.
    DriveCorrection together = a.correction;
    addCorrection(together, b.correction);
    // Merging weights each drive by its samples instead of averaging the two percentages. For
    // example, 100 samples at 8 and 300 at 3 give (800 + 900) / 400 = 4.25, not 5.5.
    EXPECT_NEAR(together.learnCells[10].percent(),
                (a.correction.learnCells[10].sum + b.correction.learnCells[10].sum) /
                    (a.correction.learnCells[10].samples + b.correction.learnCells[10].samples),
                1e-9);
    const std::string text =
        seasonCellsText({{"a.csv", &a.correction}, {"b.csv", &b.correction}}, together);
    EXPECT_NE(text.find("Cell 10: drives #1 (+8."), std::string::npos) << text;
    EXPECT_NE(text.find("disagree by more than their errors"), std::string::npos);
    EXPECT_EQ(text.find("Cell 0:"), std::string::npos) << text;
    // The total still holds both drives while the list names one drive twice, so the warning has
    // to depend on the drives listed and not on the total.
    const std::string same =
        seasonCellsText({{"a.csv", &a.correction}, {"a.csv", &a.correction}}, together);
    EXPECT_EQ(same.find("disagree"), std::string::npos) << same;
    // The season's page says the same.
    const std::string page = seasonCorrectionSection({&a.correction, &b.correction}, together);
    EXPECT_NE(page.find("<ul id=\"season-disagree\" class=\"lean\"><li>Cell 10: drive 1 (+8."),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("copy-card"), std::string::npos);  // no card of a season
    EXPECT_EQ(
        seasonCorrectionSection({&a.correction, &a.correction}, together).find("season-disagree"),
        std::string::npos);
}

// A figure of the card's line `label`, as text.
std::string cardLine(const std::string& card, const std::string& label) {
    // Returns the whole line, label included, of the first line that begins with the label; a
    // label further along a line does not count.
    std::istringstream lines(card);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(label, 0) == 0) return line;
    // An empty string finds nothing, so a missing line fails the caller's check instead of
    // crashing it.
    return "";
}

TEST(DriveCard, TellsTheLostPacketsAndAgreesWithTheSummary) {
    // Every 50th poll fails its checksum: no row, so a gap of two rows.
    SimDrive drive = leanAt60(8);
    drive.seconds = 300;
    drive.dropEvery = 50;
    const Read r = readAll(simDriveLog(drive));
    // Each poll either became a row or was lost. At about 11.54 polls a second, 300 seconds give
    // some 3462 polls, and 3462 / 50 in whole numbers is 69 lost.
    const std::size_t polls = r.summary.rows + r.summary.missedPackets;
    EXPECT_EQ(r.summary.missedPackets, polls / 50);
    const std::string card = cardText(r.log, r.summary, r.correction, r.card);
    const std::string summary = summaryText(r.log, r.summary);
    EXPECT_NE(cardLine(card, "Link errors")
                  .find(std::to_string(r.summary.missedPackets) + " missed packets"),
              std::string::npos)
        << card;
    EXPECT_NE(summary.find("Missed        " + std::to_string(r.summary.missedPackets) + " packets"),
              std::string::npos)
        << summary;
    // The power-enrichment time is the summary's time of that bit.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(summary, m, std::regex(R"(Power enrichment +(\S+ s))")))
        << summary;
    // Compares the full line, so the card must print the same digits and unit that the summary
    // gave.
    EXPECT_EQ(cardLine(card, "Power enrichment"), "Power enrichment   " + m[1].str());
    EXPECT_NE(cardLine(card, "PROM ID").find("6231 (0x1857)"), std::string::npos);
    EXPECT_NE(card.find("Verdict: Cell 10 ("), std::string::npos) << card;
    EXPECT_NE(cardLine(card, "Warm idle").find("rpm against 700 desired"), std::string::npos)
        << card;
    EXPECT_NE(cardLine(card, "Malfunction bits"), "");
    const double crosses = r.card.crossCounts / r.card.crossSeconds;
    EXPECT_GT(crosses, 1);  // the fine correction swings about twice a second
    EXPECT_LT(crosses, 3);
    std::istringstream lines(card);
    // The size counts bytes, so a character outside ASCII takes up more than one of the 80.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(DriveCard, AWholeLinkLosesNothing) {
    SimDrive drive;
    drive.seconds = 120;
    const Read r = readAll(simDriveLog(drive));
    EXPECT_EQ(r.summary.missedPackets, 0u);
    // 1 / 11.54 is 0.0867 s, so the band runs from 0.0817 to 0.0917: a gap of 0.09 fits, one of
    // 0.08 does not.
    EXPECT_NEAR(r.summary.typicalGap, 1 / 11.54, 0.005);  // the log cuts seconds to hundredths
}

TEST(DriveCard, MalfunctionBitsAreNamedByTheirByte) {
    testing::LogWriter writer(testing::shippedDefinitions());
    writer.loggingOn();
    testing::EngineMoment e;
    e.malfunction = {0, 0b100, 0, 0, 0};  // byte 4, bit 3
    // Twenty packets an eighth of a second apart, a step that a float holds exactly, all with the
    // same bit set.
    for (int i = 1; i <= 20; ++i)
        writer.packet(0.125f * static_cast<float>(i), testing::enginePacket(e));
    const Read r = readAll(writer.text());
    const std::string card = cardText(r.log, r.summary, r.correction, r.card);
    // The bit must be named once although every row has it, and no other byte may be listed; bits
    // count from 1 at the lowest, so 0b100 is bit 3.
    EXPECT_EQ(cardLine(card, "Malfunction bits"), "Malfunction bits   Malf2 bit 3") << card;
}

}  // namespace
}  // namespace ecm::ecmlog
