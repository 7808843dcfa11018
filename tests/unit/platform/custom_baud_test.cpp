#include "platform/linux/custom_baud.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "unit/platform/pty_pair.h"

namespace ecm::posix {
namespace {

using testing::PtyPair;

// A failed custom-rate call lets the port open only on a pty of a system that
// has no termios2 at all (qemu-user); a real device is refused whatever failed.
TEST(CustomBaud, OnlyAPtyWithoutTheCallGoesWithoutARate) {
    struct Case {
        int error;
        bool pseudoTerminal;
        bool openAnyway;
    };
    const Case cases[] = {
        {ENOSYS, true, true},
        // A pty that has the call but refuses the rate is a real fault.
        {EINVAL, true, false},
        {EIO, true, false},
        {ENOTTY, true, false},
        // A real device must run at 8192 baud or not at all.
        {ENOSYS, false, false},
        {EINVAL, false, false},
        {ENOTTY, false, false},
        {EPERM, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rateNotNeeded(c.error, c.pseudoTerminal), c.openAnyway)
            << "errno " << c.error << (c.pseudoTerminal ? " on a pty" : " on a device");
    }
}

// The slave side is a pty; its master, /dev/null, a plain file and a closed
// descriptor are not.
TEST(CustomBaud, TellsAPtySlaveFromOtherFiles) {
    PtyPair pty;
    const int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0) << pty.slavePath();
    EXPECT_TRUE(isPseudoTerminal(slave));
    EXPECT_FALSE(isPseudoTerminal(pty.master()));

    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(isPseudoTerminal(null));

    std::string name = ::testing::TempDir() + "ecm-plain-XXXXXX";
    const int plain = mkstemp(name.data());
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(isPseudoTerminal(plain));

    for (int fd : {slave, null, plain}) EXPECT_EQ(close(fd), 0);
    EXPECT_EQ(unlink(name.c_str()), 0);
    EXPECT_FALSE(isPseudoTerminal(slave));  // closed by now
}

}  // namespace
}  // namespace ecm::posix
