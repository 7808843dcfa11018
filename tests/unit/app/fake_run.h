// A whole run on the fakes of fakes/fake_platform.h: the one fixture that
// builds a Context, so only the program's own tests (tests/unit/app) depend
// on it and the fakes stay free of the program.
#pragma once

#include <optional>

#include "app/context.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "fakes/fake_platform.h"

namespace ecm::fake {

// A context on fresh fakes. No log file is open: a test that logs creates one
// (createLogFile, then writeLogHeading), as start-up does.
struct FakeRun {
    FakePlatform fakes;
    Context ctx{fakes.platform()};
};

// `call`, ended as the program ends it: a quit it throws is taken as runToEnd
// takes it (endRun: everything closed, the exit message shown). Gives how the
// run ended, or nothing when `call` returned.
template <typename Call>
std::optional<RunEnd> endedAsTheProgramEnds(Context& ctx, Call call) {
    try {
        call();
    } catch (const ProgramEnd& quit) {
        return endRun(ctx, RunEnd{.exitStatus = quit.exitStatus, .quit = true, .error = {}});
    }
    return std::nullopt;
}

}  // namespace ecm::fake
