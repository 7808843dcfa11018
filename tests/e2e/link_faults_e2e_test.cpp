// A stray byte on the line, end to end: the echo is not compared with the
// request, so a byte ahead of it shifts the whole reply and only the checksum
// catches it; the byte left over is drained and the next poll is good again.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rig/ecm_sim.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"

namespace ecm::e2e {
namespace {

const std::string kPrompt = "Data-Log Filename (C/R='ECMLOG.CSV'): ";
const std::string kEchoAndHeader = "80,56,1,29,80,95,1,";
const std::string kDrained = " Last raw byte from COM 1 (not after 63-byte initialization): ";

// The checksum line on row 25: "Cksum:XX - Byte64:YY"; true when both agree.
std::optional<bool> checksumsAgree(const Terminal& app) {
    const std::string line = app.textAt(25, 57, 22);
    if (line.rfind("Cksum:", 0) != 0) return std::nullopt;
    const auto dash = line.find(" - Byte64:");
    if (dash == std::string::npos) return std::nullopt;
    const std::string expected = line.substr(6, dash - 6);
    std::string received = line.substr(dash + 10);
    received.erase(received.find_last_not_of(' ') + 1);
    return expected == received;
}

std::string requestsSeen(const ScratchDir& dir) {
    const std::string stats = dir.read("stats.txt");
    const auto at = stats.find("requests_data_stream=");
    if (at == std::string::npos) return "";
    return stats.substr(at + 21, stats.find('\n', at) - at - 21);
}

TEST(EcmlinkStrayByte, ShiftsOnePollAndTheNextRecovers) {
    ScratchDir dir;
    // Every second request gets an unsolicited byte ahead of its echo.
    EcmSim sim({"--scenario", "static", "--fast", "--fault", "stray:every=2", "--stats",
                dir.file("stats.txt").string()});
    Terminal app(ecmlinkOptions(dir, sim.ptyPath()));
    ASSERT_TRUE(app.waitForRow(1, kPrompt)) << app.dump();
    app.type("\r");
    ASSERT_TRUE(app.waitForRow(5, "press 1, then press 2 to enter program:")) << app.dump();

    struct Step {
        const char* requests;
        bool good;
    };
    for (const Step& step : {Step{"1", true}, Step{"2", false}, Step{"3", true}}) {
        app.type("1");
        ASSERT_TRUE(app.waitFor([&] {
            // After the shifted poll, the byte it left behind is drained before the next key.
            return requestsSeen(dir) == step.requests && checksumsAgree(app) == step.good &&
                   app.rowStartsWith(11, kEchoAndHeader) == step.good &&
                   (step.good || app.rowStartsWith(21, kDrained));
        })) << "poll " << step.requests << "\n"
            << app.dump();
    }
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

}  // namespace
}  // namespace ecm::e2e
