// The data log end to end: ecmlink in the main loop against the simulated ECM
// (paced at the line's rate), logging switched on and off with L, the file read
// back from disk, field by field, against the packets the ECM sent. Also what a
// termination signal leaves in the log, and page 4's figures for a known packet.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channels/derived_values.h"
#include "ecmlink_fixture.h"
#include "log/log_layout.h"

namespace ecm::e2e {
namespace {

using Packet = std::array<int, 63>;  // data bytes 1-63, index 0 is byte 1

const std::string kLogName = "ECMLOG.CSV";
// Where the fields stand (0-based), as ecmlink lays a full row out.
constexpr size_t kFields = kFullRowFields;
constexpr size_t kFirstDerivedField = derivedLogField(kFirstDerived, {});

// 63 different bytes: 37 is odd, so i -> 37 i + seed is one to one mod 256.
Packet distinctPacket(int seed) {
    Packet packet{};
    for (int i = 1; i <= 63; ++i) packet[static_cast<size_t>(i - 1)] = (37 * i + seed) % 256;
    return packet;
}

int byteOf(const Packet& packet, int channel) {
    return packet[static_cast<size_t>(channel - 1)];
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

std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

std::string numberItem(int value) {
    return " " + std::to_string(value) + " ";
}

// The complete lines of a file being written: everything up to its last CR LF.
std::vector<std::string> completeLines(const std::string& text) {
    const auto end = text.rfind("\r\n");
    if (end == std::string::npos) return {};
    return crlfLines(text.substr(0, end + 2));
}

// Source channels of the 16 flag bytes: the first field of the definition
// file's last 16 records (one record a line).
std::vector<int> flagSourceChannels(const std::filesystem::path& definitionFile) {
    std::ifstream in(definitionFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "\r") lines.push_back(line);
    std::vector<int> sources;
    for (size_t i = lines.size() - 16; i < lines.size(); ++i)
        sources.push_back(std::stoi(lines[i].substr(0, lines[i].find(','))));
    return sources;
}

// The 128 bit fields a row shows for a packet's flag bytes, least significant
// bit first.
std::vector<std::string> bitItems(const Packet& packet, const std::vector<int>& sources) {
    std::vector<std::string> items;
    for (int source : sources)
        for (int bit = 0; bit < 8; ++bit)
            items.push_back(numberItem((byteOf(packet, source) >> bit) & 1));
    return items;
}

std::vector<std::string> rawItems(const Packet& packet) {
    std::vector<std::string> items;
    for (int byte : packet) items.push_back(numberItem(byte));
    return items;
}

std::vector<std::string> slice(const std::vector<std::string>& fields, size_t first, size_t count) {
    return {fields.begin() + static_cast<long>(first),
            fields.begin() + static_cast<long>(first + count)};
}

// A log that ecmlink could have written, for the simulator to replay: the
// preamble, a heading and one row per packet.
std::string replayLog(const std::vector<Packet>& packets) {
    std::string text = "Date:01-01-2000 Time:12:00:00\r\nElapsed(s)";
    for (size_t f = 2; f <= kFields; ++f) text += ",F" + std::to_string(f);
    text += "\r\n";
    for (const Packet& packet : packets) {
        text += "1.5,";
        for (int byte : packet) text += numberItem(byte) + ",";
        for (int bit = 0; bit < 128; ++bit) text += " 0 ,";
        for (int derived = kFirstDerived; derived <= kLastDerived; ++derived)
            text += derived < kLastDerived ? "0," : "0\r\n";
    }
    return text;
}

class EcmlinkLog : public EcmlinkTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EcmlinkTest::SetUp());
        ASSERT_TRUE(std::filesystem::exists(ecmsimPath())) << ecmsimPath() << " is not built";
    }

    // The simulated ECM sending `packet` every time.
    std::string startFixedPacketSim(const Packet& packet) {
        sim.emplace(std::vector<std::string>{"--packet", packetHex(packet)});
        return sim->ptyPath();
    }

    std::string startReplaySim(const std::filesystem::path& log) {
        sim.emplace(std::vector<std::string>{"--replay", log.string()});
        return sim->ptyPath();
    }

    // Program on `port`, Enter at the prompt, key 2: page 1 is drawn, and it
    // shows the bytes of one of `packets` (a good packet has been taken in).
    void enterMainLoop(const std::string& port, const std::vector<Packet>& packets) {
        startApp(port);
        ASSERT_NO_FATAL_FAILURE(answerPrompt());
        app->type("2");
        ASSERT_TRUE(app->waitFor([&] {
            if (app->rowText(1) != pageHeader(1)) return false;
            for (const Packet& packet : packets)
                if (pageOneShows(packet)) return true;
            return false;
        })) << app->dump();
    }

    // Page 1: channel n's value ("###") at row 2 + i, column 27 j - 3.
    bool pageOneShows(const Packet& packet) const {
        for (int n = 1; n <= 63; ++n) {
            const int i = (n - 1) % 21 + 1, j = (n - 1) / 21 + 1;
            std::string value = std::to_string(byteOf(packet, n));
            value.insert(0, 3 - value.size(), ' ');
            if (app->textAt(i + 2, 27 * j - 3, 3) != value) return false;
        }
        return true;
    }

    void toggleLogging(const std::string& shown) {
        app->type("L");
        ASSERT_TRUE(app->waitFor([&] { return app->textAt(25, 25, 3) == shown; })) << app->dump();
    }

    // Complete rows in the log on disk, while the program runs.
    size_t rowsOnDisk() const {
        const auto lines = completeLines(dir.read(kLogName));
        return lines.size() < 2 ? 0 : lines.size() - 2;
    }

    void waitForRowsOnDisk(size_t rows) {
        ASSERT_TRUE(app->waitFor([&] { return rowsOnDisk() >= rows; })) << rowsOnDisk() << " rows\n"
                                                                        << app->dump();
    }

    // Preamble, heading of a full row, then the lines that follow it.
    std::vector<std::string> logBody() {
        const std::string text = dir.read(kLogName);
        EXPECT_TRUE(text.ends_with("\r\n")) << "last line incomplete";
        const auto lines = crlfLines(text);
        if (lines.size() < 2) {
            ADD_FAILURE() << "no heading:\n" << text;
            return {};
        }
        EXPECT_TRUE(lines[0].starts_with("Date:")) << lines[0];
        const auto heading = fieldsOf(lines[1]);
        EXPECT_EQ(heading.size(), kFields) << lines[1];
        if (heading.size() == kFields) {
            EXPECT_EQ(heading[0], "Elapsed(s)");
            EXPECT_EQ(heading[kFirstRawField], "PromIdHi");
            EXPECT_EQ(heading[kFirstDerivedField + 3], "Engine Speed  RPM");
            EXPECT_EQ(heading[derivedLogField(kRunningTime, {})], "Engine Running Time  seconds");
        }
        return {lines.begin() + 2, lines.end()};
    }

    // Every row: a full row's fields, no trailing comma, the elapsed seconds rising.
    void expectWellFormedRows(const std::vector<std::string>& rows) {
        double lastElapsed = -1;
        for (size_t r = 0; r < rows.size(); ++r) {
            const auto fields = fieldsOf(rows[r]);
            ASSERT_EQ(fields.size(), kFields) << "row " << r + 1 << ": " << rows[r];
            EXPECT_NE(rows[r].back(), ',') << "row " << r + 1;
            const double elapsed = std::stod(fields[0]);
            EXPECT_GT(elapsed, lastElapsed) << "row " << r + 1 << ": " << fields[0];
            lastElapsed = elapsed;
        }
    }
};

// --- One fixed packet ----------------------------------------------------------

TEST_F(EcmlinkLog, RowsHoldTheFixedPacketTheEcmSent) {
    const Packet packet = distinctPacket(11);
    ASSERT_NO_FATAL_FAILURE(enterMainLoop(startFixedPacketSim(packet), {packet}));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("ON "));
    ASSERT_NO_FATAL_FAILURE(waitForRowsOnDisk(10));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("OFF"));
    ASSERT_NO_FATAL_FAILURE(quit());

    auto body = logBody();
    // The rows of the one logging period, then the empty line of its switch-off.
    ASSERT_GE(body.size(), 11u);
    EXPECT_EQ(body.back(), "") << "no empty line after switching off";
    body.pop_back();
    ASSERT_NO_FATAL_FAILURE(expectWellFormedRows(body));

    // Page 1 showed the packet before L, so even the first row's flag bits,
    // decoded from the packet before it, are this packet's.
    const auto bits = bitItems(packet, flagSourceChannels(dir.file("ecmdata.csv")));
    for (size_t r = 0; r < body.size(); ++r) {
        const auto fields = fieldsOf(body[r]);
        EXPECT_EQ(slice(fields, kFirstRawField, 63), rawItems(packet)) << "row " << r + 1;
        EXPECT_EQ(slice(fields, kFirstBitField, 128), bits) << "row " << r + 1;
        // Derived values of the same packet: PROM ID, engine speed, running time.
        EXPECT_EQ(fields[kFirstDerivedField],
                  std::to_string(256 * byteOf(packet, 1) + byteOf(packet, 2)));
        EXPECT_EQ(fields[kFirstDerivedField + 3], std::to_string(25 * byteOf(packet, 11)));
        EXPECT_EQ(fields[derivedLogField(kRunningTime, {})],
                  std::to_string(256 * byteOf(packet, 52) + byteOf(packet, 53)));
    }
}

// --- Replayed packets: each row is the next one, its bits those of the one before

TEST_F(EcmlinkLog, RowsFollowTheReplayedPacketsInOrderWithBitsOnePacketBehind) {
    std::vector<Packet> packets;
    for (int seed : {3, 90, 141, 200, 250}) packets.push_back(distinctPacket(seed));
    {
        std::ofstream replay(dir.file("replay.csv"), std::ios::binary);
        replay << replayLog(packets);
    }
    const std::string port = startReplaySim(dir.file("replay.csv"));
    ASSERT_NO_FATAL_FAILURE(enterMainLoop(port, packets));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("ON "));
    ASSERT_NO_FATAL_FAILURE(waitForRowsOnDisk(2 * packets.size() + 2));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("OFF"));
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(sim->stop(), 0) << sim->output();

    auto body = logBody();
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), "");
    body.pop_back();
    ASSERT_NO_FATAL_FAILURE(expectWellFormedRows(body));

    const auto sources = flagSourceChannels(dir.file("ecmdata.csv"));
    const auto firstRaw = slice(fieldsOf(body[0]), kFirstRawField, 63);
    size_t start = packets.size();
    for (size_t p = 0; p < packets.size(); ++p)
        if (rawItems(packets[p]) == firstRaw) start = p;
    ASSERT_LT(start, packets.size()) << "first row is no replayed packet: " << body[0];
    // Every poll is good, so the packet before the first logged one is the one
    // the ECM sent before it: the bits lag by one packet from the first row on.
    for (size_t r = 0; r < body.size(); ++r) {
        const Packet& now = packets[(start + r) % packets.size()];
        const Packet& before = packets[(start + r + packets.size() - 1) % packets.size()];
        const auto fields = fieldsOf(body[r]);
        ASSERT_EQ(slice(fields, kFirstRawField, 63), rawItems(now))
            << "row " << r + 1 << " out of order";
        EXPECT_EQ(slice(fields, kFirstBitField, 128), bitItems(before, sources)) << "row " << r + 1;
        EXPECT_EQ(fields[kFirstDerivedField + 3], std::to_string(25 * byteOf(now, 11)))
            << "row " << r + 1;
    }
}

// --- A termination signal while logging -------------------------------------------

TEST_F(EcmlinkLog, SigtermKeepsEveryRowWrittenBeforeIt) {
    const Packet packet = distinctPacket(11);
    ASSERT_NO_FATAL_FAILURE(enterMainLoop(startFixedPacketSim(packet), {packet}));
    ASSERT_NO_FATAL_FAILURE(toggleLogging("ON "));
    ASSERT_NO_FATAL_FAILURE(waitForRowsOnDisk(5));
    const std::string before = dir.read(kLogName);
    const std::string heldBefore = before.substr(0, before.rfind("\r\n") + 2);

    ASSERT_TRUE(app->kill(SIGTERM));
    const auto status = app->waitForExit();
    ASSERT_TRUE(status.has_value()) << app->dump();
    EXPECT_TRUE(*status == 0 || *status == 128 + SIGTERM) << "status " << *status;
    EXPECT_TRUE(app->altScreenUsed()) << app->dump();
    EXPECT_FALSE(app->altScreenActive()) << "terminal not restored\n" << app->dump();

    const std::string after = dir.read(kLogName);
    EXPECT_TRUE(after.starts_with(heldBefore)) << "rows lost or changed";
    const auto body = logBody();
    EXPECT_GE(body.size(), 5u);
    ASSERT_NO_FATAL_FAILURE(expectWellFormedRows(body));
    for (const auto& row : body)
        EXPECT_EQ(slice(fieldsOf(row), kFirstRawField, 63), rawItems(packet));
}

// --- Page 4 for a known packet ---------------------------------------------------------

TEST_F(EcmlinkLog, PageFourShowsTheDerivedValuesAndTheRate) {
    const Packet packet = distinctPacket(11);
    ASSERT_NO_FATAL_FAILURE(enterMainLoop(startFixedPacketSim(packet), {packet}));
    app->type("4");
    // A whole number in "########       ": right-aligned in 8, then 7 blanks.
    const auto wholeField = [](int value) {
        std::string digits = std::to_string(value);
        return std::string(8 - digits.size(), ' ') + digits + std::string(7, ' ');
    };
    struct Row {
        int row;
        std::string label;
        std::string value;
    };
    const std::vector<Row> rows = {
        {3, "                                      PROM ID: ",
         wholeField(256 * byteOf(packet, 1) + byteOf(packet, 2))},
        {6, "                            Engine Speed  RPM: ", wholeField(25 * byteOf(packet, 11))},
        {23, "                 Engine Running Time  seconds: ",
         wholeField(256 * byteOf(packet, 52) + byteOf(packet, 53))},
    };
    const std::string noErrors = "Error: 0  Error Count:     0  Err %:   0.0";
    // All of it at once: a page may reach the terminal in more than one piece.
    ASSERT_TRUE(app->waitFor([&] {
        if (app->rowText(1) != pageHeader(4) || app->textAt(24, 1, 42) != noErrors) return false;
        for (const Row& r : rows)
            if (app->textAt(r.row, 3, 47) != r.label || app->textAt(r.row, 50, 15) != r.value)
                return false;
        return true;
    })) << app->dump();

    // The rate is worked out every 3 s; until then it reads 0.00.
    double rate = 0;
    ASSERT_TRUE(app->waitFor([&] {
        const std::string text = app->textAt(24, 57, 16);
        if (!text.starts_with("Data at ") || !text.ends_with(" Hz")) return false;
        rate = std::stod(text.substr(8, 5));
        return rate > 0;
    })) << app->dump();
    EXPECT_EQ(app->textAt(24, 1, 42), noErrors) << app->dump();
    ASSERT_NO_FATAL_FAILURE(quit());
}

}  // namespace
}  // namespace ecm::e2e
