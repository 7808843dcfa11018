// An adapter pulled out and put back while the program runs: the polls fail
// (counted on page 4), nothing crashes or hangs, and the program opens the
// same device again when it comes back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ecmlink_fixture.h"

namespace ecm::e2e {
namespace {

int figure(const std::string& stats, const std::string& name) {
    const auto at = stats.find(name + "=");
    if (at == std::string::npos) return 0;
    return std::stoi(stats.substr(at + name.size() + 1));
}

TEST(EcmlinkUnplugged, PollsFailWhileTheDeviceIsGoneAndResumeWhenItIsBack) {
    ScratchDir dir;
    const std::string device = dir.file("adapter").string();  // a link to whichever pty serves
    std::optional<EcmSim> sim;
    sim.emplace(std::vector<std::string>{"--scenario", "idle", "--fast", "--link", device});
    Terminal app(ecmlinkOptions(dir, device));
    ASSERT_NO_FATAL_FAILURE(answerPromptIn(app));
    app.type("2");
    app.type("4");
    ASSERT_TRUE(app.waitForRow(24, "Error: 0  Error Count:     0")) << app.dump();

    // Pulled out: every poll fails, and the program keeps going.
    sim->stop();
    ASSERT_TRUE(app.waitFor([&] {
        return app.rowStartsWith(24, "Error: 1  Error Count:") &&
               !app.rowStartsWith(24, "Error: 1  Error Count:     1 ");
    })) << app.dump();
    EXPECT_TRUE(app.running()) << app.dump();

    // Put back: a new pty behind the same name, and the polls are answered again.
    const std::string stats = dir.file("stats.txt").string();
    sim.emplace(std::vector<std::string>{"--scenario", "idle", "--fast", "--link", device,
                                         "--stats", stats});
    ASSERT_TRUE(app.waitFor([&] { return figure(dir.read("stats.txt"), "replies_sent") >= 5; }))
        << app.dump() << sim->output();
    app.type("q");
    EXPECT_EQ(app.waitForExit(), 0) << app.dump();
}

}  // namespace
}  // namespace ecm::e2e
