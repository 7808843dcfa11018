// The set-up most end-to-end tests share: a scratch folder holding the
// definition file, the simulated ECM, ecmlink in an 80x25 terminal on its
// port, and the steps from the log file prompt to page 1 and out again, each
// a fatal failure (with the screen) when the program does not get there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig/ecm_sim.h"
#include "rig/ecmlink_session.h"
#include "rig/programs.h"
#include "rig/scratch_dir.h"
#include "rig/terminal.h"

namespace ecm::e2e {

// The steps for a test that keeps a terminal of its own.
inline void answerPromptIn(Terminal& app, const std::string& answer = "") {
    ASSERT_TRUE(answerPrompt(app, answer)) << app.dump();
}
inline void enterPagesIn(Terminal& app) {
    ASSERT_TRUE(enterPages(app)) << app.dump();
}
inline void quitIn(Terminal& app, const std::string& key = "q") {
    app.type(key);
    ASSERT_EQ(app.waitForExit(), 0) << app.dump();
}

class EcmlinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.hasDefinitionFile()) << dir.definitionSource() << " is missing";
        ASSERT_TRUE(std::filesystem::exists(ecmlinkPath())) << ecmlinkPath() << " is not built";
    }

    void startSim(const std::vector<std::string>& options) {
        ASSERT_TRUE(std::filesystem::exists(ecmsimPath())) << ecmsimPath() << " is not built";
        sim.emplace(options);
    }

    // ecmlink in the scratch folder with ECM_PORT=`port`, or the simulator's.
    TerminalOptions appOptions(const std::string& port) const { return ecmlinkOptions(dir, port); }
    TerminalOptions appOptions() const { return appOptions(sim ? sim->ptyPath() : ""); }

    void startApp(const TerminalOptions& options) { app = std::make_unique<Terminal>(options); }
    void startApp(const std::string& port) { startApp(appOptions(port)); }
    void startApp() { startApp(appOptions()); }

    // The prompt answered with `answer`: the link-test screen shows.
    void answerPrompt(const std::string& answer = "") { answerPromptIn(*app, answer); }

    // Simulator, program, Enter at the prompt: the link-test screen shows.
    void enterLinkTest(const std::vector<std::string>& simOptions) {
        ASSERT_NO_FATAL_FAILURE(startSim(simOptions));
        startApp();
        ASSERT_NO_FATAL_FAILURE(answerPrompt());
    }

    // Key 2 on the link-test screen: page 1 shows.
    void enterPages() { enterPagesIn(*app); }

    // The quit key; the program ends with status 0.
    void quit(const std::string& key = "q") { quitIn(*app, key); }

    ScratchDir dir;
    std::optional<EcmSim> sim;  // declared before app: the program ends first
    std::unique_ptr<Terminal> app;
};

}  // namespace ecm::e2e
