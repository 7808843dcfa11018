// What the screen says about the port, the sound and the definition file's
// texts, end to end: row 23 of the link-test screen follows the port, each
// exchange is numbered, row 2 of the pages tells of a lost port, the tones are
// really played (through ALSA's file plugin) or the bell is named, and labels
// beyond ASCII take one cell each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ecmlink_fixture.h"

namespace ecm::e2e {
namespace {

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool goodExchange(const Terminal& app) {
    const std::string line = app.textAt(25, 57, 24);
    return line.starts_with("Cksum:") && line.substr(6, 2) == line.substr(18, 2);
}

TEST(EcmlinkHonestScreen, Row23FollowsThePortAndEachExchangeIsNumbered) {
    ScratchDir dir;
    const std::string device = dir.file("adapter").string();
    Terminal app(ecmlinkOptions(dir, device));
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    ASSERT_TRUE(app.waitForRow(23, "Serial port: " + device + ": No such file or directory"))
        << app.dump();

    // Plugged in: the reopen succeeds and row 23 no longer tells of the port
    // (an open port's notes may wrap onto it: under qemu-user, the custom
    // rate's, with the long scratch path, takes two rows).
    std::optional<EcmSim> sim;
    sim.emplace(std::vector<std::string>{"--scenario", "idle", "--fast", "--link", device});
    ASSERT_TRUE(app.waitFor([&] { return !app.rowStartsWith(23, "Serial port:"); })) << app.dump();
    app.type("1");
    ASSERT_TRUE(app.waitFor([&] { return goodExchange(app); })) << app.dump();
    EXPECT_TRUE(app.rowStartsWith(25, "Exchange     1")) << app.dump();
    const std::string goodBytes = app.rowText(14);

    // Pulled out: the next press is a new exchange, numbered, with the device
    // and the reason on row 23; the old bytes stay as they were.
    sim.reset();
    ASSERT_TRUE(app.waitFor([&] { return app.rowStartsWith(23, "Serial port: " + device); }))
        << app.dump();
    app.type("1");
    ASSERT_TRUE(app.waitForRow(25, "Exchange     2")) << app.dump();
    EXPECT_EQ(app.rowText(14), goodBytes);
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

// A port that does not open is named with what to do about it: on rows 23 and
// 24 of the link-test screen, on row 2 of the pages ("cannot open", never
// "lost", for a port that never was open) and in the summary at the end. The
// program's own terminal is refused as the port, so Q still reaches it.
TEST(EcmlinkHonestScreen, APortThatDoesNotOpenIsNamedWithWhatToDo) {
    struct Case {
        const char* port;
        std::string reason;
        std::string advice;
    };
    const Case cases[] = {
        {"ttyUSB9", "ttyUSB9: No such file or directory",
         "Did you mean /dev/ttyUSB9? Plugged in? See ls /dev/serial/by-id/"},
        {"/dev/tty", "/dev/tty is ecmlink's own terminal",
         "Set ECM_PORT to the adapter's device, e.g. ECM_PORT=/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        ScratchDir dir;
        Terminal app(ecmlinkOptions(dir, c.port));
        ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
        ASSERT_TRUE(app.waitForRow(23, "Serial port: " + c.reason)) << app.dump();
        ASSERT_TRUE(app.waitForRow(24, c.advice)) << app.dump();
        app.type("2");
        ASSERT_TRUE(app.waitForRow(2, "Serial port cannot open: " + c.reason + " - retrying"))
            << app.dump();
        app.type("q");
        EXPECT_EQ(app.waitForExit(), 0) << app.dump();
        const std::string text = app.screenText();
        EXPECT_NE(text.find("Serial port never opened: " + c.reason), std::string::npos)
            << app.dump();
        EXPECT_NE(text.find(c.advice), std::string::npos) << app.dump();
    }
}

TEST(EcmlinkHonestScreen, Row2OfThePagesTellsOfALostPortAndOfItsReturn) {
    ScratchDir dir;
    const std::string device = dir.file("adapter").string();
    std::optional<EcmSim> sim;
    sim.emplace(std::vector<std::string>{"--scenario", "idle", "--fast", "--link", device});
    Terminal app(ecmlinkOptions(dir, device));
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    ASSERT_NO_FATAL_FAILURE(enterPagesIn(app));
    EXPECT_TRUE(trimmed(app.rowText(2)).empty()) << app.dump();

    sim.reset();
    ASSERT_TRUE(app.waitForRow(2, "Serial port lost: " + device)) << app.dump();
    sim.emplace(std::vector<std::string>{"--scenario", "idle", "--fast", "--link", device});
    ASSERT_TRUE(app.waitForRow(2, "Serial port " + device + " is open again (1 loss)"))
        << app.dump();
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

// ---- The tones ------------------------------------------------------------

constexpr int kRate = 22050;
constexpr double kToneSeconds = 5 / 18.2;
const auto kToneSamples = static_cast<size_t>(std::lround(kToneSeconds * kRate));

std::vector<std::int16_t> samplesOf(const std::string& raw) {
    std::vector<std::int16_t> samples(raw.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                               static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    return samples;
}

// Frequency by upward zero crossings over a stretch of samples.
double frequencyOf(const std::vector<std::int16_t>& samples, size_t first, size_t count) {
    int crossings = 0;
    for (size_t i = first + 1; i < first + count; ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    return crossings / (static_cast<double>(count) / kRate);
}

// A good packet on the link-test screen plays 1200 Hz then 1400 Hz, five
// clock ticks each. ALSA's file plugin, named by ALSA_CONFIG_PATH, writes what
// a sound card would have played into a file.
TEST(EcmlinkTones, AGoodPacketPlaysTheTwoTonesThroughAlsa) {
    ScratchDir dir;
    const std::string raw = dir.file("tones.raw").string();
    {
        std::ofstream config(dir.file("asound.conf"));
        config << "</usr/share/alsa/alsa.conf>\n"
               << "pcm.!default { type file slave.pcm \"null\" file \"" << raw
               << "\" format \"raw\" }\n";
    }
    EcmSim sim({"--scenario", "idle", "--fast"});
    TerminalOptions options = ecmlinkOptions(dir, sim.ptyPath());
    options.env.push_back({"ALSA_CONFIG_PATH", dir.file("asound.conf").string()});
    Terminal app(options);
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    EXPECT_TRUE(trimmed(app.rowText(22)).empty()) << app.dump();  // no fallback to name
    app.type("1");
    ASSERT_TRUE(app.waitFor([&] { return goodExchange(app); })) << app.dump();
    // The plugin writes what has passed its buffer (50 ms, about 2,200 bytes);
    // the rest comes when the device is closed at the end.
    const size_t handedOver = 4 * kToneSamples - 2 * 2 * 2205;
    ASSERT_TRUE(app.waitFor([&] { return dir.read("tones.raw").size() >= handedOver; }))
        << dir.read("tones.raw").size() << " bytes\n"
        << app.dump();
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();

    const std::vector<std::int16_t> samples = samplesOf(dir.read("tones.raw"));
    ASSERT_EQ(samples.size(), 2 * kToneSamples);
    EXPECT_NEAR(frequencyOf(samples, 0, kToneSamples), 1200, 15);
    EXPECT_NEAR(frequencyOf(samples, kToneSamples, kToneSamples), 1400, 15);
    // Each tone fills its whole length: loud a few milliseconds from either end.
    for (size_t start : {size_t{0}, kToneSamples}) {
        int peak = 0;
        for (size_t i = start + 200; i < start + 400; ++i)
            peak = std::max(peak, std::abs(int{samples[i]}));
        EXPECT_GT(peak, 8000) << "tone at sample " << start;
        peak = 0;
        for (size_t i = start + kToneSamples - 400; i < start + kToneSamples - 200; ++i)
            peak = std::max(peak, std::abs(int{samples[i]}));
        EXPECT_GT(peak, 8000) << "end of tone at sample " << start;
    }
}

TEST(EcmlinkTones, WithoutASoundDeviceTheBellIsNamed) {
    ScratchDir dir;
    {
        std::ofstream config(dir.file("asound.conf"));
        config << "</usr/share/alsa/alsa.conf>\npcm.!default { type hw card 99 }\n";
    }
    EcmSim sim({"--scenario", "idle", "--fast"});
    TerminalOptions options = ecmlinkOptions(dir, sim.ptyPath());
    options.env.push_back({"ALSA_CONFIG_PATH", dir.file("asound.conf").string()});
    Terminal app(options);
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    EXPECT_TRUE(app.waitForRow(22, "tones: terminal bell, no sound device")) << app.dump();
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

// ---- Texts beyond ASCII -----------------------------------------------------

// A label with a UTF-8 degree sign shows it in one cell on a UTF-8 terminal;
// a Latin-1 one shows '?'; the columns stay where they belong and the log
// carries the bytes as they were.
TEST(EcmlinkTexts, LabelsBeyondAsciiTakeOneCellEachAndReachTheLogUnchanged) {
    ScratchDir dir;
    std::string definitions = dir.read("ecmdata.csv");
    const std::string utf8Label =
        "Temp \xC2\xB0"
        "F";
    const std::string latin1Heading = "Deg\xB0";
    // Records 1 and 2 are the first two lines.
    const std::string lineEnd = definitions.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const auto second = definitions.find(lineEnd) + lineEnd.size();
    const auto third = definitions.find(lineEnd, second);
    definitions.replace(0, third,
                        "1," + latin1Heading + "," + utf8Label + lineEnd + "2,B2," + latin1Heading);
    { std::ofstream(dir.file("ecmdata.csv"), std::ios::binary) << definitions; }
    EcmSim sim({"--scenario", "idle", "--fast"});
    TerminalOptions options = ecmlinkOptions(dir, sim.ptyPath());
    options.env.push_back({"LC_ALL", "C.UTF-8"});
    Terminal app(options);
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    ASSERT_NO_FATAL_FAILURE(enterPagesIn(app));
    ASSERT_TRUE(app.waitFor([&] {
        return app.rowStartsWith(3, utf8Label + ":") && app.rowStartsWith(4, "Deg?:") &&
               app.cell(4, 26).ch != U' ';
    })) << app.dump();
    EXPECT_EQ(app.cell(3, 6).ch, U'\u00B0');
    EXPECT_EQ(app.cell(3, 8).ch, U':');
    EXPECT_NE(app.cell(3, 26).ch, U' ');  // the values stay in their column
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
    const std::string log = dir.read("ECMLOG.CSV");
    EXPECT_NE(log.find("\r\nElapsed(s)," + latin1Heading + ","), std::string::npos)
        << log.substr(0, 200);
}

}  // namespace
}  // namespace ecm::e2e
