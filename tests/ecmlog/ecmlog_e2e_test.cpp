// ecmlog on logs the real ecmlink wrote against the simulated ECM in the
// end-to-end rig: a fixed packet over two logging periods and a replay of
// known packets go through summary, csv and report, and every value is checked
// against the packets the simulator sent (the fuel table's means for a fixed
// packet are exact). Then the program's answers to bad input and bad usage.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fuel_table.h"
#include "channels/derived_values.h"
#include "ecm_version.h"
#include "ecmlink_fixture.h"
#include "log/log_layout.h"
#include "program_run.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {
namespace {

using e2e::ScratchDir;
using testing::runProgram;

using Packet = std::array<int, 63>;  // data bytes 1-63, index 0 is byte 1

const std::string kLogName = "ECMLOG.CSV";
// Source bytes of the 16 flag bytes in the shipped definition file.
const std::vector<int> kFlagSources = {3, 4, 5, 6, 7, 9, 21, 22, 23, 24, 26, 27, 28, 31, 32, 33};

std::string ecmlogPath() {
    return (e2e::buildDir() / "ecmlog").string();
}

// ecmlog with `args`: behind the emulator in a cross build, like ecmlink.
std::vector<std::string> ecmlogCommand(const std::vector<std::string>& args) {
    return e2e::commandFor(ecmlogPath(), args);
}

Packet distinctPacket(int seed) {
    Packet packet{};
    for (int i = 1; i <= 63; ++i) packet[static_cast<size_t>(i - 1)] = (37 * i + seed) % 256;
    return packet;
}

int byteOf(const Packet& packet, int n) {
    return packet[static_cast<size_t>(n - 1)];
}

std::string packetHex(const Packet& packet) {
    std::string hex;
    for (int byte : packet) {
        const char digits[] = "0123456789ABCDEF";
        hex += digits[byte / 16];
        hex += digits[byte % 16];
    }
    return hex;
}

// The 128 bits of a packet's flag bytes as the tidy CSV writes them.
std::vector<std::string> bitTexts(const Packet& packet) {
    std::vector<std::string> bits;
    for (int source : kFlagSources)
        for (int k = 0; k < 8; ++k)
            bits.push_back(std::to_string((byteOf(packet, source) >> k) & 1));
    return bits;
}

std::vector<std::string> csvLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    for (auto f : splitFields(line)) out.emplace_back(f);
    return out;
}

std::vector<std::string> slice(const std::vector<std::string>& v, size_t first, size_t n) {
    return {v.begin() + static_cast<long>(first), v.begin() + static_cast<long>(first + n)};
}

class EcmlogOnRealLogs : public e2e::EcmlinkTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EcmlinkTest::SetUp());
        for (const auto& program : {e2e::ecmsimPath(), std::filesystem::path(ecmlogPath())})
            ASSERT_TRUE(std::filesystem::exists(program)) << program << " is not built";
    }

    void startEcmlink(const std::vector<std::string>& simOptions) {
        ASSERT_NO_FATAL_FAILURE(enterLinkTest(simOptions));
        ASSERT_NO_FATAL_FAILURE(enterPages());
    }

    void toggleLogging(const std::string& shown) {
        app->type("L");
        ASSERT_TRUE(app->waitFor([&] { return app->textAt(25, 25, 3) == shown; })) << app->dump();
    }

    size_t completeRows() const {
        const std::string text = dir.read(kLogName);
        size_t lines = 0;
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
        return lines;
    }

    // Logging on until `rows` more lines are on disk, then off.
    void logBlock(size_t rows) {
        ASSERT_NO_FATAL_FAILURE(toggleLogging("ON "));
        const size_t target = completeRows() + rows;
        ASSERT_TRUE(app->waitFor([&] { return completeRows() >= target; })) << app->dump();
        ASSERT_NO_FATAL_FAILURE(toggleLogging("OFF"));
    }

    testing::ProgramResult ecmlog(const std::vector<std::string>& args) {
        return runProgram(ecmlogCommand(args), dir.path().string());
    }

    // The tidy CSV's heading and rows.
    std::vector<std::vector<std::string>> tidyRows() {
        const auto run = ecmlog({"csv", kLogName, "-o", "tidy.csv"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::vector<std::string>> rows;
        for (const auto& line : csvLines(dir.read("tidy.csv"))) rows.push_back(fieldsOf(line));
        return rows;
    }
};

// --- One fixed packet over two logging periods --------------------------------------

TEST_F(EcmlogOnRealLogs, AFixedPacketThroughAllThreeCommands) {
    Packet packet = distinctPacket(11);
    packet[8] = 0b10100101;  // Status1: four bits set, closed loop among them
    packet[7] = 160;         // coolant 176 F: warm, so the fuel table counts the rows
    ASSERT_NO_FATAL_FAILURE(startEcmlink({"--packet", packetHex(packet)}));
    ASSERT_NO_FATAL_FAILURE(logBlock(8));
    ASSERT_NO_FATAL_FAILURE(logBlock(6));
    ASSERT_NO_FATAL_FAILURE(quit());
    const size_t rows = completeRows() - 2 - 2;  // preamble, heading, two empty lines

    // csv: every row is the packet, its own bits except on a block's last row.
    const auto tidy = tidyRows();
    ASSERT_EQ(tidy.size(), rows + 1);
    ASSERT_EQ(tidy[0].size(), 2 + kFullRowFields);  // clock time and block in front
    std::vector<int> lastOfBlock;
    for (size_t r = 1; r < tidy.size(); ++r) {
        const auto& row = tidy[r];
        ASSERT_EQ(row.size(), 2 + kFullRowFields) << r;
        EXPECT_TRUE(std::regex_match(row[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\d)")))
            << row[0];
        const bool last = r + 1 == tidy.size() || tidy[r + 1][1] != row[1];
        if (last) lastOfBlock.push_back(std::stoi(row[1]));
        for (int b = 1; b <= 63; ++b)
            EXPECT_EQ(row[2 + static_cast<size_t>(b)], std::to_string(byteOf(packet, b)));
        EXPECT_EQ(slice(row, 66, 128), last ? std::vector<std::string>(128, "") : bitTexts(packet))
            << "row " << r;
        EXPECT_EQ(row[66 + 128 + 3], std::to_string(25 * byteOf(packet, 11)));  // engine speed
    }
    EXPECT_EQ(lastOfBlock, (std::vector<int>{1, 2}));

    // summary: the rows and blocks, constant values, the bits that were set.
    const auto summary = ecmlog({"summary", kLogName});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("Rows          " + std::to_string(rows) + " in 2 blocks"),
              std::string::npos)
        << summary.out;
    const std::string speed = std::to_string(25 * byteOf(packet, 11));
    EXPECT_TRUE(std::regex_search(
        summary.out, std::regex("Engine Speed  RPM +" + speed + " +" + speed + " +" + speed)))
        << summary.out;
    std::set<std::string> expectedBits;
    for (size_t f = 0; f < kFlagSources.size(); ++f)
        for (int k = 0; k < 8; ++k)
            if ((byteOf(packet, kFlagSources[f]) >> k) & 1)
                expectedBits.insert(tidy[0][66 + f * 8 + static_cast<size_t>(k)]);
    EXPECT_TRUE(expectedBits.contains("Closed loop"));  // Status1 bit 1
    for (const auto& name : expectedBits)
        EXPECT_NE(summary.out.find("  " + name + " "), std::string::npos) << name;
    EXPECT_EQ(summary.out.find("  Rich "), std::string::npos) << summary.out;  // Status1 bit 2
    // The fuel-trim table as text, every row warm and in closed loop.
    const std::string counted = std::to_string(rows) + " of " + std::to_string(rows) + " rows";
    EXPECT_NE(summary.out.find("Fuel trim: " + counted + ", closed loop"), std::string::npos)
        << summary.out;
    const auto all = ecmlog({"summary", kLogName, "--all-samples"});
    EXPECT_NE(all.out.find("Fuel trim: " + counted + ", every row"), std::string::npos) << all.out;

    // report: one fuel-table cell holds every row, with the packet's corrections
    // exactly, and so does one learn cell.
    const auto report = ecmlog({"report", kLogName, "-o", "drive.html"});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string page = dir.read("drive.html");
    const int rpmCell =
        cellIndex(25.0 * byteOf(packet, 11), FuelTable::kRpmStep, FuelTable::kRpmCells);
    const int airCell = cellIndex(byteOf(packet, 36) + byteOf(packet, 37) / 256.0,
                                  FuelTable::kAirFlowStep, FuelTable::kAirFlowCells);
    const std::string cell = "data-rpm-cell=\"" + std::to_string(rpmCell) + "\" data-air-cell=\"" +
                             std::to_string(airCell) + "\" data-samples=\"" + std::to_string(rows) +
                             "\" data-fine=\"" + std::to_string(byteOf(packet, 19)) +
                             "\" data-coarse=\"" + std::to_string(byteOf(packet, 20)) + "\"";
    EXPECT_NE(page.find(cell), std::string::npos) << cell;
    EXPECT_EQ(std::regex_search(page, std::regex("data-samples=\"[1-9]")), true);
    size_t filled = 0;
    for (size_t at = 0; (at = page.find("<td class=\"cell", at)) != std::string::npos; ++at)
        ++filled;
    EXPECT_EQ(filled, 2u);
    EXPECT_NE(page.find("<tr data-bit=\"40\"><td>Closed loop</td>"), std::string::npos);
}

// --- Replayed packets: the bits go back onto their own packet's row -----------------

// A drive with a fault to find: the simulated engine runs 8 % lean at 2000-
// 2800 rpm and 30-45 g/s, and the ECM learns it. Recorded by ecmlink and read
// by ecmlog, the fuel correction of that region's learn cell (10) reads +8 %
// and every other trusted cell none; the fuel-trim table of counts holds the
// coarse correction near 128 x 1.08 there and 128 elsewhere. About four
// minutes: the engine is warm enough for closed loop some 110 s after the
// start, then passes through the region twice (from about 121 s and 201 s).
TEST_F(EcmlogOnRealLogs, LongRunAFuelErrorStandsOutInTheLearnCells) {
    ASSERT_NO_FATAL_FAILURE(startEcmlink({"--fuel-error", "2000-2800rpm,30-45g/s:+8%"}));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("ON "));
    constexpr size_t kRows = 2600;  // 226 s at the line's 11.5 rows a second
    ASSERT_TRUE(app->waitFor([&] { return completeRows() >= kRows; }, std::chrono::minutes(6)))
        << completeRows() << " lines\n"
        << app->dump();
    ASSERT_NO_FATAL_FAILURE(quit());

    const auto summary = ecmlog({"summary", kLogName});
    ASSERT_EQ(summary.status, 0) << summary.err;
    // The correction: "  10  2100-2150  30-38      +8.1 %   1.081    0.3    53.8   620".
    const std::size_t corrections = summary.out.find("By the ECM's learn cells");
    ASSERT_NE(corrections, std::string::npos) << summary.out;
    const std::regex correctionLine(
        R"( +(\d+) +\S+ +\S+ +([-+][\d.]+) % +[\d.]+ +[\d.]+ +([\d.]+) +\d+.*)");
    std::istringstream table(
        summary.out.substr(corrections, summary.out.find("Limits reached") - corrections));
    double regionSeconds = 0;
    for (std::string line; std::getline(table, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, correctionLine)) continue;
        const double seconds = std::stod(m[3]);
        if (seconds < 5) continue;  // thin
        if (std::stoi(m[1]) == 10) {
            regionSeconds = seconds;
            EXPECT_NEAR(std::stod(m[2]), 8, 0.7) << line;
        } else {
            EXPECT_NEAR(std::stod(m[2]), 0, 0.5) << line;
        }
    }
    EXPECT_GE(regionSeconds, 15) << summary.out;
    EXPECT_NE(summary.out.find("Verdict: Cell 10 ("), std::string::npos) << summary.out;

    const std::size_t cells = summary.out.find("ECM learn cells");
    ASSERT_NE(cells, std::string::npos) << summary.out;
    // "  cell  samples    fine  spread  coarse  spread", then one line a cell.
    const std::regex cellLine(R"( +(\d+) +(\d+) +([\d.]+) +[\d.]+ +([\d.]+) +[\d.]+)");
    std::istringstream lines(summary.out.substr(cells));
    int regionSamples = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, cellLine)) continue;
        const int cell = std::stoi(m[1]);
        const int samples = std::stoi(m[2]);
        const double coarse = std::stod(m[4]);
        if (samples < FuelTable::kFewSamples) continue;
        if (cell == 10) {
            regionSamples = samples;
            // The first visit learns for about fifteen seconds; the rest reads 138.
            EXPECT_NEAR(coarse, 128 * 1.08, 4) << line;
        } else {
            EXPECT_NEAR(coarse, 128, 1) << line;
        }
    }
    EXPECT_GE(regionSamples, 300) << summary.out;
}

// A link that fails one poll in fifty (a bad checksum): ecmlink writes no row
// for it, and the card tells the packets lost from the gaps they left, as the
// summary does.
TEST_F(EcmlogOnRealLogs, TheCardTellsTheLinkErrorsTheSummaryCounts) {
    ASSERT_NO_FATAL_FAILURE(startEcmlink({"--fault", "bad-checksum:every=50"}));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("ON "));
    constexpr size_t kRows = 300;  // 26 s at the line's 11.5 rows a second
    ASSERT_TRUE(app->waitFor([&] { return completeRows() >= kRows; }, std::chrono::seconds(90)))
        << completeRows() << " lines\n"
        << app->dump();
    ASSERT_NO_FATAL_FAILURE(quit());
    const auto summary = ecmlog({"summary", kLogName});
    const auto card = ecmlog({"card", kLogName});
    ASSERT_EQ(summary.status, 0) << summary.err;
    ASSERT_EQ(card.status, 0) << card.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(summary.out, m, std::regex(R"(Missed +(\d+) packets)")))
        << summary.out;
    const int missed = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(summary.out, m, std::regex(R"(Rows +(\d+) in)"))) << summary.out;
    const int rows = std::stoi(m[1]);
    // One poll in fifty failed: about a packet lost for each 49 rows.
    EXPECT_NEAR(missed, rows / 49.0, 2) << summary.out;
    EXPECT_NE(card.out.find("Link errors        " + std::to_string(missed) + " missed packets"),
              std::string::npos)
        << card.out;
    EXPECT_NE(card.out.find("PROM ID            6231 (0x1857)"), std::string::npos) << card.out;
    std::istringstream lines(card.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(EcmlogOnRealLogs, ReplayedPacketsGetTheirOwnBitsBack) {
    std::vector<Packet> packets;
    for (int seed : {3, 90, 141, 200, 250}) packets.push_back(distinctPacket(seed));
    {
        std::string text = "Date:2000-01-01 Time:12:00:00\r\nElapsed(s)";
        for (size_t f = 2; f <= kFullRowFields; ++f) text += ",F" + std::to_string(f);
        text += "\r\n";
        for (const Packet& p : packets) {
            text += "1.5,";
            for (int byte : p) text += " " + std::to_string(byte) + " ,";
            for (int bit = 0; bit < 128; ++bit) text += " 0 ,";
            for (int d = kFirstDerived; d <= kLastDerived; ++d)
                text += d < kLastDerived ? "0," : "0\r\n";
        }
        std::ofstream(dir.file("replay.csv"), std::ios::binary) << text;
    }
    ASSERT_NO_FATAL_FAILURE(startEcmlink({"--replay", dir.file("replay.csv").string()}));
    ASSERT_NO_FATAL_FAILURE(logBlock(2 * packets.size() + 2));
    ASSERT_NO_FATAL_FAILURE(quit());

    const auto tidy = tidyRows();
    ASSERT_GT(tidy.size(), 2 * packets.size());
    const auto rawOf = [](const Packet& p) {
        std::vector<std::string> raw;
        for (int byte : p) raw.push_back(std::to_string(byte));
        return raw;
    };
    size_t start = packets.size();
    for (size_t p = 0; p < packets.size(); ++p)
        if (slice(tidy[1], 3, 63) == rawOf(packets[p])) start = p;
    ASSERT_LT(start, packets.size()) << "the first row is no replayed packet";
    for (size_t r = 1; r < tidy.size(); ++r) {
        const Packet& now = packets[(start + r - 1) % packets.size()];
        ASSERT_EQ(slice(tidy[r], 3, 63), rawOf(now)) << "row " << r;
        const auto expected =
            r + 1 == tidy.size() ? std::vector<std::string>(128, "") : bitTexts(now);
        EXPECT_EQ(slice(tidy[r], 66, 128), expected) << "row " << r;
    }

    // The summary counts each bit on its packet: a bit set in some of the
    // packets is listed, one set in none is not.
    const auto summary = ecmlog({"summary", kLogName});
    ASSERT_EQ(summary.status, 0) << summary.err;
    for (size_t f = 0; f < kFlagSources.size(); ++f) {
        for (int k = 0; k < 8; ++k) {
            bool set = false;
            for (const Packet& p : packets) set = set || ((byteOf(p, kFlagSources[f]) >> k) & 1);
            const std::string name = tidy[0][66 + f * 8 + static_cast<size_t>(k)];
            EXPECT_EQ(summary.out.find("  " + name + " ") != std::string::npos, set) << name;
        }
    }
}

// --- A definition file with a comma in a name ----------------------------------------

TEST_F(EcmlogOnRealLogs, NamesWithCommasStillReadByPosition) {
    std::string definitions = dir.read("ecmdata.csv");
    definitions.replace(definitions.find("8,Coolant,"), 10, "8,\"Coolant, raw\",");
    std::ofstream(dir.file("ecmdata.csv"), std::ios::binary | std::ios::trunc) << definitions;
    const Packet packet = distinctPacket(40);
    ASSERT_NO_FATAL_FAILURE(startEcmlink({"--packet", packetHex(packet)}));
    ASSERT_NO_FATAL_FAILURE(logBlock(3));
    ASSERT_NO_FATAL_FAILURE(quit());

    const auto run = ecmlog({"csv", kLogName, "-o", "tidy.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("warning: ECMLOG.CSV: line 2: the heading has " +
                           std::to_string(kFullRowFields + 1) + " fields where the rows have " +
                           std::to_string(kFullRowFields)),
              std::string::npos)
        << run.err;
    const auto lines = csvLines(dir.read("tidy.csv"));
    ASSERT_GE(lines.size(), 4u);
    const auto heading = fieldsOf(lines[0]);
    ASSERT_EQ(heading.size(), 2 + kFullRowFields);
    EXPECT_EQ(heading[2 + 8], "Byte 8");
    EXPECT_EQ(heading[2 + derivedLogField(kRunningTime, {})], "Engine Running Time  seconds");
    EXPECT_EQ(fieldsOf(lines[1])[2 + 8], std::to_string(byteOf(packet, 8)));
}

// --- Bad input and bad usage ---------------------------------------------------------

TEST(EcmlogProgram, BadInputGetsItsFileAndLineAndStatusOne) {
    ScratchDir dir;
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    };
    std::string row = "1.5";
    for (size_t f = 2; f <= kFullRowFields; ++f)
        row += f <= kFirstBitField + kFlagBits ? ", 0 " : ",0";
    const std::string header = "Date:2026-05-01 Time:10:00:00\r\nElapsed(s)" +
                               std::string(kFullRowFields - 1, ',') + "\r\n";
    write("good-then-bad.csv",
          header + row + "\r\n" + "1.6" + row.substr(3, row.size() - 5) + ",x\r\n");
    write("cut.csv", header + row + "\r\n" + row.substr(0, 200));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"summary", "ecmdata.csv"},
         1,
         "ecmlog: ecmdata.csv:1: not a data log written by ecmlink: the first line should begin "
         "with \"Date:\"\n"},
        {{"csv", "good-then-bad.csv"},
         1,
         "ecmlog: good-then-bad.csv:4: field " + std::to_string(kFullRowFields) +
             " (): \"x\" is not a number\n"},
        {{"summary", "missing.csv"},
         1,
         "ecmlog: cannot open missing.csv: No such file or directory\n"},
        {{"csv", "cut.csv", "-o", "cut.csv"},
         1,
         "ecmlog: the output cut.csv is the log itself; choose another name\n"},
        {{"report", "cut.csv"}, 2, "ecmlog: report needs -o FILE.html, the page to write\n"},
    };
    for (const Case& c : cases) {
        const auto run = runProgram(ecmlogCommand(c.args), dir.path().string());
        EXPECT_EQ(run.status, c.status) << c.args[1];
        EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        EXPECT_EQ(run.out, "") << c.args[1];
    }
    EXPECT_TRUE(dir.read("cut.csv").ends_with(row.substr(0, 200))) << "the log was changed";

    // Cut off mid-row: read up to the last whole row, with a warning, and done.
    const auto cut = runProgram(ecmlogCommand({"summary", "cut.csv"}), dir.path().string());
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(cut.err,
              "ecmlog: warning: cut.csv: line 4 is cut off (the log ends in the middle of a row); "
              "read up "
              "to line 3\n");
    EXPECT_NE(cut.out.find("Rows          1 in 1 block"), std::string::npos) << cut.out;

    const auto version = runProgram(ecmlogCommand({"--version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("ecmlog ") + ecm::kVersion + "\n");
    const auto help = runProgram(ecmlogCommand({"--help"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: ecmlog summary LOG [--all-samples]\n")) << help.out;
}

}  // namespace
}  // namespace ecm::ecmlog
