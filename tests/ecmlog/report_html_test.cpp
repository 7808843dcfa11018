// The report page as text: the assets embedded (and unable to close their
// script early), the summary, the fuel-table cells, the flag bits, and the
// drive's columns in the JSON the page script reads. What the browser makes
// of it is the browser test's business.
#include "report/report_html.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "log/log_layout.h"
#include "log_writer.h"
#include "packed_reader.h"
#include "report/report_data.h"
#include "synthetic_drive.h"

namespace ecm::ecmlog {
namespace {

using testing::distinctPacket;
using testing::LogWriter;
using testing::Packet;
using testing::shippedDefinitions;

const ReportAssets kStubAssets = {"/*chart lib*/ var s = '</script>';", ".u-legend{}",
                                  "/*page script*/", "body{}"};

std::string pageFor(const std::string& logText, DriveLog& log) {
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", logText);
    EXPECT_TRUE(parsed.ok()) << parsed.problem();
    if (parsed) log = std::move(*parsed);
    Result<std::string> page =
        reportHtml(log, summarize(log), fuelTrimTable(log), driveEvents(log), kStubAssets);
    EXPECT_TRUE(page.ok()) << page.problem();
    return page ? std::move(*page) : std::string();
}

std::string dataOf(const DriveLog& log) {
    Result<std::string> data = reportData(log, driveEvents(log));
    EXPECT_TRUE(data.ok()) << data.problem();
    return data ? std::move(*data) : std::string();
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

TEST(ReportHtml, OnePageWithEverythingInIt) {
    Packet packet = distinctPacket(9);
    packet[10] = 32;   // 800 rpm
    packet[35] = 6;    // 6 g/s
    packet[18] = 131;  // fine
    packet[19] = 126;  // coarse
    packet[8] = 0b1;   // Status1 bit 1: Closed loop
    packet[7] = 160;   // coolant 176 F: warm
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    for (int i = 0; i < 12; ++i) writer.packet(10 + 0.1f * static_cast<float>(i), packet);
    writer.loggingOff();
    writer.loggingOn();
    for (int i = 0; i < 3; ++i) writer.packet(40 + 0.1f * static_cast<float>(i), packet);
    DriveLog log;
    const std::string page = pageFor(writer.text(), log);

    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_NE(page.find("<title>Drive of 2026-05-01 10:00:00 — ECMLOG.CSV</title>"),
              std::string::npos);
    // The assets, each once; the library's "</script>" cannot end its element.
    EXPECT_EQ(count(page, "/*chart lib*/"), 1u);
    EXPECT_NE(page.find("var s = '<\\/script>';"), std::string::npos);
    EXPECT_EQ(count(page, "/*page script*/"), 1u);
    EXPECT_EQ(count(page, "<style>.u-legend{}</style>"), 1u);
    // Summary, fuel table (one filled cell of 15 samples, exact means), flag bits.
    EXPECT_NE(page.find("<th>Rows</th><td>15 in 2 blocks</td>"), std::string::npos);
    EXPECT_EQ(count(page, "<td class=\"cell\""), 2u);  // one in each view
    EXPECT_EQ(count(page, "<td class=\"empty\""), 16u * 16u - 1u);
    // The learn cells: the one the drive visited (byte 44 of the packet), as full.
    EXPECT_NE(page.find("<tr><th>" + std::to_string(packet[43]) +
                        "</th><td class=\"cell\" data-learn-cell=\"" + std::to_string(packet[43]) +
                        "\" data-samples=\"15\""),
              std::string::npos);
    EXPECT_NE(page.find("title=\"fine 131.0 ± 0.0, coarse 126.0 ± 0.0, 15 samples\""),
              std::string::npos);
    // The figures in view start as the whole drive's, beside them.
    EXPECT_NE(page.find("<td>Engine Speed  RPM</td><td>800</td><td>800</td><td>800</td><td "
                        "class=\"in-view\">800</td>"),
              std::string::npos);
    // The one gap is an event, in the list and in the data.
    EXPECT_NE(page.find("<tr class=\"event gap\" data-at=\"11.1\" data-until=\"40\"><td>11.1 "
                        "s</td><td>Logging off for 28.9 s</td></tr>"),
              std::string::npos);
    EXPECT_NE(
        page.find("data-rpm-cell=\"2\" data-air-cell=\"0\" data-samples=\"15\" data-fine=\"131\" "
                  "data-coarse=\"126\""),
        std::string::npos);
    EXPECT_NE(page.find("<tr data-bit=\"40\"><td>Closed loop</td>"), std::string::npos);
    // The data: 15 times, the second block from row 12, every column but the time.
    const std::string data = dataOf(log);
    EXPECT_TRUE(
        data.starts_with("{\"rows\":15,\"date\":\"2026-05-01 10:00:00\",\"file\":"
                         "\"ECMLOG.CSV\",\"x\":{\"hundredths\":\""))
        << data.substr(0, 90);
    const std::vector<double> times = testing::timeValues(data);
    ASSERT_EQ(times.size(), 15u);
    for (std::size_t row = 0; row < times.size(); ++row)
        EXPECT_EQ(times[row], log.rows[row].elapsed);
    EXPECT_NE(data.find("},\"breaks\":[12],\"clock\":36000,\"columns\":["), std::string::npos);
    EXPECT_EQ(count(data, "{\"name\":"), kFullRowFields - 1);
    EXPECT_NE(data.find("{\"name\":\"Engine Speed  RPM\",\"kind\":\"derived\",\"unit\":\"RPM\","),
              std::string::npos);
    EXPECT_EQ(testing::namedColumnValues(data, "Engine Speed  RPM"), testing::Values(15, 800.0));
    // A bit's last row in each block is unknown: no packet came after it.
    testing::Values closedLoop(15, 1.0);
    closedLoop[11] = closedLoop[14] = std::nullopt;
    EXPECT_EQ(testing::namedColumnValues(data, "Closed loop"), closedLoop);
    EXPECT_NE(data.find("[11.1,40,\"gap\",\"Logging off for 28.9 s\"]"), std::string::npos);
    // The fuel rules the page recounts by, and the columns they read.
    EXPECT_NE(data.find("\"fuel\":{\"rpm\":194,\"air\":204,\"fine\":198,\"coarse\":199,"
                        "\"coolant\":192,\"status\":8,\"learnCell\":43,\"closedLoopBit\":1,"
                        "\"warmFrom\":150,"),
              std::string::npos)
        << data.substr(data.find("\"fuel\""));
    EXPECT_NE(data.find("{\"title\":\"Engine speed\",\"columns\":[194]}"), std::string::npos);
}

TEST(ReportHtml, FewSamplesGreyAndNamesEscaped) {
    std::string definitions = shippedDefinitions();
    definitions.replace(definitions.find("1,PromIdHi,"), 11, "1,<b>&Hi</script>,");
    LogWriter writer(definitions);
    writer.loggingOn();
    for (int seed : {1, 2}) {
        Packet packet = distinctPacket(seed);
        packet[7] = 160;  // warm
        packet[8] = 1;    // in closed loop
        writer.packet(static_cast<float>(seed), packet);
    }
    DriveLog log;
    const std::string page = pageFor(writer.text(), log);
    EXPECT_EQ(count(page, "<td class=\"cell few\""), 3u);  // one grid cell, and a learn cell each
    EXPECT_EQ(page.find("<b>&Hi"), std::string::npos);
    EXPECT_NE(page.find("{\"name\":\"\\u003cb\\u003e\\u0026Hi\\u003c/script\\u003e\""),
              std::string::npos);
    EXPECT_EQ(htmlEscape("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
}

// A preamble without a readable date has no clock time to offer; a log
// without the raw columns has no learn cells and no status byte to read.
TEST(ReportHtml, WhatALogLacksIsNotOffered) {
    LogWriter writer(shippedDefinitions(), false, "someday", "noon");
    writer.loggingOn();
    writer.packet(1, testing::enginePacket({}));
    DriveLog log;
    const std::string page = pageFor(writer.text(), log);
    EXPECT_EQ(page.find("value=\"clock\""), std::string::npos);
    EXPECT_NE(page.find("<option value=\"elapsed\">"), std::string::npos);
    EXPECT_EQ(page.find("id=\"fuel-learn\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"fuel-view\""), std::string::npos);
    EXPECT_NE(page.find("no loop bit: only warm-up is left out"), std::string::npos);
    const std::string data = dataOf(log);
    EXPECT_NE(data.find("\"clock\":null"), std::string::npos);
    EXPECT_NE(data.find("\"status\":-1,\"learnCell\":-1,"), std::string::npos);
    EXPECT_NE(data.find("\"events\":[]"), std::string::npos);
}

// Every value of every column of a whole drive, read back as the page reads
// it, is the one logged: raw bytes, the flag bits on their own packet's row,
// and each derived value, whichever way it was packed.
TEST(ReportData, EveryColumnReadsBackAsLogged) {
    DriveLog log;
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", testing::syntheticDrive());
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    log = std::move(*parsed);
    const std::string data = dataOf(log);
    const std::vector<double> times = testing::timeValues(data);
    ASSERT_EQ(times.size(), log.rows.size());
    std::vector<std::size_t> columns;
    for (std::size_t at = data.find("\"columns\":[");
         (at = data.find("{\"name\":", at)) != std::string::npos; ++at)
        columns.push_back(at);
    ASSERT_EQ(columns.size() + 1, log.fieldCount());
    std::size_t packedAsByteFunctions = 0;
    for (std::size_t f = 1; f < log.fieldCount(); ++f) {
        const testing::Values values = testing::columnValues(data, columns[f - 1]);
        ASSERT_EQ(values.size(), log.rows.size()) << log.names[f];
        const std::string head =
            data.substr(columns[f - 1], data.find('}', columns[f - 1]) - columns[f - 1]);
        packedAsByteFunctions += head.find("\"kind\":\"derived\"") != std::string::npos &&
                                 head.find("\"of\":") != std::string::npos;
        for (std::size_t r = 0; r < log.rows.size(); ++r) {
            const DriveLog::Row& row = log.rows[r];
            std::optional<double> logged;
            if (f < kFirstBitField) {
                logged = row.raw[f - kFirstRawField];
            } else if (f < kFirstBitField + kFlagBits) {
                if (const auto* own = ownBits(log, r))
                    logged = bitOf(*own, static_cast<int>(f - kFirstBitField)) ? 1 : 0;
            } else {
                logged = row.derived[f - log.derivedField(kFirstDerived)];
            }
            ASSERT_EQ(values[r], logged) << log.names[f] << " at row " << r;
            EXPECT_EQ(times[r], row.elapsed);
        }
    }
    // Most derived values follow one raw byte and cost the page no row of their own.
    EXPECT_GE(packedAsByteFunctions, 12u);
}

// A derived value held as a raw byte's table while it follows the byte, with
// 0 and -0 for one byte value, then too many values for a dictionary: read in
// two pieces, its -0 comes back as -0 among the numbers written as they are.
TEST(ReportData, AHeldValueComesBackExactlyWhenItStopsFollowingItsByte) {
    LogWriter writer(shippedDefinitions());
    writer.loggingOn();
    writer.packet(10, Packet{});
    Result<DriveLog> parsed = readDriveLog("ECMLOG.CSV", writer.text());
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    DriveLog log = std::move(*parsed);
    const DriveLog::Row first = log.rows.front();
    log.rows.clear();
    constexpr std::size_t kFollowing = 10, kRows = 70'000;  // more values than a code of two bytes
    for (std::size_t r = 0; r < kRows; ++r) {
        DriveLog::Row row = first;
        row.line = static_cast<int>(r) + 3;
        row.elapsed = 10 + 0.1 * static_cast<double>(r);
        row.raw[0] = r % 2 == 0 ? 1 : 2;
        if (r < kFollowing)
            row.derived[0] = r % 2 == 0 ? (r == 4 ? -0.0 : 0.0) : 5;
        else
            row.derived[0] = 0.123456789 + 1e-9 * static_cast<double>(r);
        log.rows.push_back(row);
    }
    const Result<std::string> whole = reportData(log, {});
    ASSERT_TRUE(whole.ok()) << whole.problem();
    ASSERT_NE(whole->find("\"f64\""), std::string::npos);
    ReportData data;
    for (const auto& [from, to] :
         {std::pair{std::size_t{0}, kFollowing}, std::pair{kFollowing, kRows}}) {
        ReportPiece piece = data.nextPiece();
        for (std::size_t r = from; r < to; ++r)
            piece.add(log, log.rows[r], r + 1 < kRows ? &log.rows[r + 1] : nullptr);
        piece.finish(log);
        data.merge(log, piece);
    }
    StringOutput pieced;
    ASSERT_TRUE(data.write(log, {}, pieced).ok());
    EXPECT_TRUE(pieced.text == *whole);
    const testing::Values values =
        testing::namedColumnValues(pieced.text, log.names[log.derivedField(kFirstDerived)]);
    ASSERT_EQ(values.size(), kRows);
    ASSERT_TRUE(values[4].has_value());
    EXPECT_TRUE(std::signbit(*values[4]));
    EXPECT_FALSE(std::signbit(*values[2]));
}

}  // namespace
}  // namespace ecm::ecmlog
