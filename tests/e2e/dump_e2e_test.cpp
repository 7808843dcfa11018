// The memory dump end to end: ecmlink on page 5 against the simulated ECM, the
// key D, and dump.txt compared line by line with the memory image the
// simulator serves (and, made into a binary image by ecmlog, byte for byte). A fast ECM gives the
// whole 64 KiB in seconds, with and without a checksum byte after each block; a paced one shows the
// progress line while it runs and is quit in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "ecmlink_fixture.h"

namespace ecm::e2e {
namespace {

const std::string kDumpPrompt =
    "Hit 'D' to dump contents of ECM memory 0000-FFFF to file 'dump.txt'...";
constexpr int kMemorySize = 65536;
constexpr int kBlockBytes = 64;
// The data stream the simulator's RAM mirrors: 63 bytes, all different
// (37 i + 42 mod 256).
const std::string kPacket =
    "4F7499BEE3082D52779CC1E60B30557A9FC4E90E33587DA2C7EC11365B80A5CA"
    "EF14395E83A8CDF2173C6186ABD0F51A3F6489AED3F81D42678CB1D6FB2045";

// The dump line of one address: hex address without leading zeros, the byte
// as two hex digits and in decimal right-aligned in 3, CR LF.
std::string dumpLine(int address, unsigned char byte) {
    char text[24];
    std::snprintf(text, sizeof text, "%X,%02X,%3d\r\n", address, byte, byte);
    return text;
}

class EcmlinkDump : public EcmlinkTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EcmlinkTest::SetUp());
        ASSERT_TRUE(std::filesystem::exists(ecmsimPath())) << ecmsimPath() << " is not built";
    }

    // The image a simulator with these options serves, as the lines a whole
    // dump of it gives. Its RAM mirrors the data stream, so the options send
    // one fixed packet.
    void loadImage(const std::vector<std::string>& simOptions) {
        const std::string file = dir.file("image.bin").string();
        std::vector<std::string> argv = commandFor(ecmsimPath(), simOptions);
        argv.insert(argv.end(), {"--dump-image", file});
        Terminal writer({argv, {}, dir.path().string()});
        ASSERT_EQ(writer.waitForExit(), 0) << writer.dump();
        std::ifstream in(file, std::ios::binary);
        image = std::string{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(image.size(), static_cast<size_t>(kMemorySize));
        for (int address = 0; address < kMemorySize; ++address) {
            imageLines.push_back(
                dumpLine(address, static_cast<unsigned char>(image[static_cast<size_t>(address)])));
            imageSize += imageLines.back().size();
        }
    }

    // The image, then simulator, program, Enter, key 2, page 1, key 5: page
    // 5's prompt.
    void enterPageFive(const std::vector<std::string>& simOptions) {
        ASSERT_NO_FATAL_FAILURE(loadImage(simOptions));
        ASSERT_NO_FATAL_FAILURE(enterLinkTest(simOptions));
        ASSERT_NO_FATAL_FAILURE(enterPages());
        app->type("5");
        ASSERT_TRUE(app->waitFor([&] {
            return app->textAt(5, 5, kDumpPrompt.size()) == kDumpPrompt;
        })) << app->dump();
    }

    // dump.txt has the lines of the image from address 0, whole lines only.
    void expectDumpMatchesImage(size_t atLeastLines) {
        const std::string dump = dir.read("dump.txt");
        EXPECT_TRUE(dump.empty() || dump.ends_with("\r\n")) << "a line is cut";
        const auto lines = crlfLines(dump);
        ASSERT_GE(lines.size(), atLeastLines);
        ASSERT_LE(lines.size(), imageLines.size());
        for (size_t a = 0; a < lines.size(); ++a) {
            const std::string& expected = imageLines[a];
            ASSERT_EQ(lines[a], expected.substr(0, expected.size() - 2))
                << "address " << std::hex << a;
        }
    }

    // The dump turned into a binary image by ecmlog equals the image the
    // simulator serves, byte for byte.
    void expectEcmlogImageEqualsTheSimulators() {
        const std::string bin = dir.file("ecm.bin").string();
        Terminal ecmlog({commandFor(buildDir() / "ecmlog", {"image", "dump.txt", "-o", bin}),
                         {},
                         dir.path().string()});
        ASSERT_EQ(ecmlog.waitForExit(), 0) << ecmlog.dump();
        std::ifstream in(bin, std::ios::binary);
        const std::string made{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(made.size(), image.size());
        EXPECT_TRUE(made == image) << "the image ecmlog made differs from the simulator's";
    }

    std::string image;
    std::vector<std::string> imageLines;
    size_t imageSize = 0;
};

// --- A whole sweep --------------------------------------------------------------

class EcmlinkWholeDump : public EcmlinkDump, public ::testing::WithParamInterface<bool> {};

TEST_P(EcmlinkWholeDump, EqualsTheImageLineByLine) {
    std::vector<std::string> simOptions = {"--packet", kPacket, "--fast"};
    if (GetParam()) simOptions.push_back("--trailing-checksum");
    ASSERT_NO_FATAL_FAILURE(enterPageFive(simOptions));
    app->type("D");

    const auto dumpSize = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(dir.file("dump.txt"), error);
        return error ? 0 : size;
    };
    // The last line is in once the file has the image's size. Each wait is
    // for the file to grow: a slow build takes longer than one wait to sweep.
    for (auto size = dumpSize(); size < imageSize; size = dumpSize())
        ASSERT_TRUE(app->waitFor([&] { return dumpSize() > size; }))
            << "stuck at " << size << " of " << imageSize << " bytes\n"
            << app->dump();
    // Then the screen is cleared and page 5 drawn again; row 8 says the sweep
    // is complete, with the file and its lines, and whether every block came
    // with a checksum; row 9 says what a dump without one cannot see.
    const std::string complete = GetParam()
                                     ? " Dump complete: 65536 lines in dump.txt, every block's "
                                       "checksum right"
                                     : " Dump complete: 65536 lines in dump.txt";
    const std::string note =
        GetParam()
            ? ""
            : " No checksum from this ECM: a second dump compared with it shows flipped bits";
    ASSERT_TRUE(app->waitFor([&] {
        return app->textAt(5, 5, kDumpPrompt.size()) == kDumpPrompt &&
               app->rowText(8) == complete + std::string(80 - complete.size(), ' ') &&
               app->rowText(9) == note + std::string(80 - note.size(), ' ') &&
               app->rowText(10).find_first_not_of(' ') == std::string::npos;
    })) << app->dump();

    EXPECT_EQ(dumpSize(), imageSize);
    ASSERT_NO_FATAL_FAILURE(expectDumpMatchesImage(imageLines.size()));
    ASSERT_NO_FATAL_FAILURE(quit());
    ASSERT_NO_FATAL_FAILURE(expectEcmlogImageEqualsTheSimulators());
}

INSTANTIATE_TEST_SUITE_P(Replies, EcmlinkWholeDump, ::testing::Values(false, true),
                         [](const auto& param_info) {
                             return param_info.param ? "WithTrailingChecksum" : "Plain";
                         });

// --- Replies that a single read cannot take at their word ----------------------------

// Bytes inserted inside some replies (of the value that makes a shifted block
// check out), or garbled bytes with a checksum after every block: the blocks
// that do not end right are asked for again, and the dump equals the image.
TEST_F(EcmlinkDump, RepliesThatDoNotEndRightAreAskedForAgain) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"inserted bytes", {"--fault", "insert=20:every=97"}},
        {"garbled bytes and a checksum", {"--trailing-checksum", "--fault", "garble:every=89"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = {"--packet", kPacket, "--fast", "--stats",
                                            dir.file("stats.txt").string()};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        imageLines.clear();
        imageSize = 0;
        ASSERT_NO_FATAL_FAILURE(enterPageFive(options));
        app->type("D");
        ASSERT_TRUE(app->waitFor(
            [&] {
                return app->rowText(8).rfind(" Dump complete: 65536 lines in dump.txt", 0) == 0 ||
                       app->rowText(8).rfind(" Stopped", 0) == 0;
            },
            std::chrono::seconds(120)))
            << app->dump();
        ASSERT_EQ(app->rowText(8).find("Stopped"), std::string::npos) << app->dump();
        ASSERT_NO_FATAL_FAILURE(expectDumpMatchesImage(imageLines.size()));
        ASSERT_NO_FATAL_FAILURE(quit());
        const std::string figures = dir.read("stats.txt");
        EXPECT_EQ(figures.find("\nfaults_injected=0\n"), std::string::npos) << figures;
        app.reset();
        sim.reset();
    }
}

// A reply that stops after K data bytes, every time: the sweep stops in block
// 1, and the file holds the K bytes the screen shows.
TEST_F(EcmlinkDump, ACutReplyLeavesTheBytesTheScreenShows) {
    for (const int kept : {0, 1, 20, 63}) {
        SCOPED_TRACE(kept);
        imageLines.clear();
        imageSize = 0;
        ASSERT_NO_FATAL_FAILURE(enterPageFive(
            {"--packet", kPacket, "--fast", "--fault", "truncate=" + std::to_string(kept)}));
        app->type("D");
        ASSERT_TRUE(app->waitFor([&] {
            return app->rowText(8).rfind(" Stopped at block 1 ", 0) == 0;
        })) << app->dump();
        ASSERT_NO_FATAL_FAILURE(expectDumpMatchesImage(static_cast<size_t>(kept)));
        EXPECT_EQ(crlfLines(dir.read("dump.txt")).size(), static_cast<size_t>(kept));
        // The screen's entries "kk:vvv" from row 12, ten to a row.
        for (int k = 1; k <= kept; ++k) {
            const int byte = std::stoi(imageLines[static_cast<size_t>(k - 1)].substr(
                imageLines[static_cast<size_t>(k - 1)].rfind(',') + 1));
            char entry[16];
            std::snprintf(entry, sizeof entry, "%2d:%3d", k, byte);
            ASSERT_EQ(app->textAt(12 + (k - 1) / 10, 1 + (k - 1) % 10 * 8, 6), entry)
                << app->dump();
        }
        ASSERT_NO_FATAL_FAILURE(quit());
        app.reset();
        sim.reset();
    }
}

// An ECM that dies in a memory read: block 5's first try gets K bytes and its
// retries nothing. dump.txt holds the blocks before it and the K bytes, and
// those are what rows 12 to 18 show, nothing more.
TEST_F(EcmlinkDump, ABlockCutThenSilentLeavesInTheFileWhatTheScreenShows) {
    constexpr int kBlock = 5;
    for (const int kept : {1, 11, 63}) {
        SCOPED_TRACE(kept);
        imageLines.clear();
        imageSize = 0;
        ASSERT_NO_FATAL_FAILURE(
            enterPageFive({"--packet", kPacket, "--fast", "--memory-cut",
                           std::to_string(kBlock) + ":" + std::to_string(kept)}));
        app->type("D");
        const std::string stopped =
            " Stopped at block " + std::to_string(kBlock + 1) + " of 1024: ";
        ASSERT_TRUE(app->waitFor([&] { return app->rowText(8).rfind(stopped, 0) == 0; }))
            << app->dump();
        const size_t lines = static_cast<size_t>(kBlockBytes * kBlock + kept);
        ASSERT_NO_FATAL_FAILURE(expectDumpMatchesImage(lines));
        EXPECT_EQ(crlfLines(dir.read("dump.txt")).size(), lines);
        EXPECT_NE(app->rowText(8).find("; " + std::to_string(lines) + " lines in dump.txt"),
                  std::string::npos)
            << app->dump();
        // The screen's entries "kk:vvv" from row 12, ten to a row: the block's
        // bytes in the file, and blanks after them.
        for (int k = 1; k <= kBlockBytes; ++k) {
            const int row = 12 + (k - 1) / 10;
            const int column = 1 + (k - 1) % 10 * 8;
            if (k > kept) {
                ASSERT_EQ(app->textAt(row, column, 6), std::string(6, ' ')) << k << app->dump();
                continue;
            }
            const std::string& line = imageLines[lines - static_cast<size_t>(kept - k) - 1];
            char entry[16];
            std::snprintf(entry, sizeof entry, "%2d:%3d", k,
                          std::stoi(line.substr(line.rfind(',') + 1)));
            ASSERT_EQ(app->textAt(row, column, 6), entry) << app->dump();
        }
        ASSERT_NO_FATAL_FAILURE(quit());
        app.reset();
        sim.reset();
    }
}

// --- A late ECM at the line's pace ---------------------------------------------------

// Each block's reply starts 150 ms after its request and comes at 8192 baud:
// about four minutes for the whole image. The dump must equal the image, and
// nearly every block be read at the first request (a machine busy with other
// work may hold up a reply past the wait now and then: that block is asked
// again).
TEST_F(EcmlinkDump, LongRunALateEcmAtTheLineRateGivesTheWholeImage) {
    const std::string stats = dir.file("stats.txt").string();
    ASSERT_NO_FATAL_FAILURE(
        enterPageFive({"--packet", kPacket, "--latency-ms", "150", "--stats", stats}));
    app->type("D");
    const std::string complete = " Dump complete: 65536 lines in dump.txt";
    const auto dumpLines = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(dir.file("dump.txt"), error);
        return error ? 0 : size;
    };
    // Each wait is for the file to grow or the sweep to end.
    for (auto size = dumpLines(); app->rowText(8).rfind(complete, 0) != 0; size = dumpLines()) {
        ASSERT_TRUE(app->waitFor([&] {
            return dumpLines() > size || app->rowText(8).rfind(complete, 0) == 0;
        })) << "stuck at "
            << size << " bytes\n"
            << app->dump();
        ASSERT_EQ(app->rowText(8).find("Stopped"), std::string::npos) << app->dump();
    }
    ASSERT_NO_FATAL_FAILURE(expectDumpMatchesImage(imageLines.size()));
    ASSERT_NO_FATAL_FAILURE(quit());
    sim->stop();
    const std::string figures = dir.read("stats.txt");
    const std::string key = "requests_memory_read=";
    const auto at = figures.find(key);
    ASSERT_NE(at, std::string::npos) << figures;
    const int requests = std::stoi(figures.substr(at + key.size()));
    EXPECT_GE(requests, 1024) << figures;
    EXPECT_LE(requests, 1024 + 8) << figures;
}

// --- Progress at the line's pace, and Q in the middle ------------------------------

TEST_F(EcmlinkDump, ShowsProgressAndQuitKeepsTheBytesRead) {
    ASSERT_NO_FATAL_FAILURE(enterPageFive({"--packet", kPacket}));
    app->type("D");

    // "Reading XXXX  block #### of 1024  ###.#% done" from column 2: the
    // address and number of the block being read, the share of blocks done.
    // Wait for a consistent line: the row may reach the terminal in pieces.
    const std::regex progress(
        R"( Reading ([0-9A-F]{4})  block ([ \d]{4}) of 1024  ([ \d]{3}\.\d)% done *)");
    int block = 0;
    ASSERT_TRUE(app->waitFor([&] {
        std::smatch m;
        const std::string row = app->rowText(8);
        if (!std::regex_match(row, m, progress)) return false;
        block = std::stoi(m[2]);
        char address[8];
        std::snprintf(address, sizeof address, "%04X", (block - 1) * kBlockBytes);
        return block >= 3 && m[1] == address &&
               std::fabs(std::stod(m[3]) - 100.0 * (block - 1) / 1024) <= 0.05;
    })) << app->dump();

    ASSERT_NO_FATAL_FAILURE(quit());
    // Blocks before the one on the screen were complete; the one being read
    // adds the lines it had read.
    const size_t blocksDone = static_cast<size_t>(block - 1);
    ASSERT_NO_FATAL_FAILURE(expectDumpMatchesImage(blocksDone * kBlockBytes));
    EXPECT_LT(crlfLines(dir.read("dump.txt")).size(), imageLines.size())
        << "the sweep was not cut short";
}

// --- A dump file that cannot be made -----------------------------------------------

// The dump is an extra, the log is the drive: whatever keeps dump.txt from
// being made, row 8 says why, and polling and logging go on.
TEST_F(EcmlinkDump, ADumpFileThatCannotBeMadeLeavesLoggingRunning) {
    struct Case {
        const char* what;
        std::function<int(const ScratchDir&)> spoil;  // a descriptor to close at the end, or -1
        const char* notice;                           // how row 8 begins
    };
    const Case cases[] = {
        {"a folder of that name",
         [](const ScratchDir& d) {
             std::filesystem::create_directory(d.file("dump.txt"));
             return -1;
         },
         " Dump not made: "},
        {"the log itself, by a hard link",
         [](const ScratchDir& d) {
             std::filesystem::create_hard_link(d.file("ECMLOG.CSV"), d.file("dump.txt"));
             return -1;
         },
         " Dump not made: dump.txt is in use"},
        {"another run writing it",
         [](const ScratchDir& d) {
             std::ofstream(d.file("dump.txt")) << "";
             const int fd = ::open(d.file("dump.txt").c_str(), O_RDONLY | O_CLOEXEC);
             EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as a sweep of that run holds it
             return fd;
         },
         " Dump not made: dump.txt is in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir one;
        EcmSim ecm({"--packet", kPacket, "--fast"});
        Terminal run(ecmlinkOptions(one, ecm.ptyPath()));
        ASSERT_NO_FATAL_FAILURE(answerPromptIn(run));
        ASSERT_NO_FATAL_FAILURE(enterPagesIn(run));
        run.type("L");
        ASSERT_TRUE(run.waitFor([&] { return run.textAt(25, 25, 3) == "ON "; })) << run.dump();
        const int held = c.spoil(one);
        run.type("5");
        ASSERT_TRUE(run.waitFor([&] {
            return run.textAt(5, 5, kDumpPrompt.size()) == kDumpPrompt;
        })) << run.dump();
        run.type("D");
        const std::string notice = c.notice;
        ASSERT_TRUE(run.waitFor([&] { return run.rowText(8).rfind(notice, 0) == 0; }))
            << run.dump();
        const auto rows = [&] { return crlfLines(one.read("ECMLOG.CSV")).size(); };
        const size_t rowsAtNotice = rows();
        EXPECT_TRUE(run.waitFor([&] { return rows() > rowsAtNotice + 5; })) << run.dump();
        EXPECT_NO_FATAL_FAILURE(quitIn(run));
        if (held >= 0) ::close(held);
    }
}

}  // namespace
}  // namespace ecm::e2e
