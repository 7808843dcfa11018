// A whole run on the fakes of fakes/fake_platform.h: the one fixture that
// builds a Context, so only the program's own tests (tests/unit/app) depend
// on it and the fakes stay free of the program.
#pragma once

#include "app/context.h"
#include "fakes/fake_platform.h"

namespace ecm::fake {

// A context on fresh fakes. No log file is open: a test that logs creates one
// (createLogFile, then writeLogHeading), as start-up does.
struct FakeRun {
    FakePlatform fakes;
    Context ctx{fakes.platform()};
};

}  // namespace ecm::fake
