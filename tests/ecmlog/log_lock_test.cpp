// The writer's lock on a log, seen from outside: the kernel's list of locks
// read for a flock() on the file's device and inode, and a real lock taken
// and dropped on a scratch file, which the check sees without taking one.
#include "cli/log_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ecm::ecmlog {
namespace {

TEST(LogLock, TheListOfLocksIsReadForAFlockOnTheFile) {
    const std::string list =
        "1: POSIX  ADVISORY  WRITE 300 fe:00:77 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 12142 fe:00:10953875 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 400 00:1e:4 0 EOF\n"
        "3: -> FLOCK  ADVISORY  WRITE 401 08:01:99 0 EOF\n";
    struct Case {
        unsigned major, minor;
        std::uint64_t inode;
        bool held;
    };
    const Case cases[] = {
        {0xfe, 0, 10953875, true},  {0, 0x1e, 4, true},
        {0xfe, 0, 1095387, false},                         // a prefix of an inode is another file
        {0xfe, 1, 10953875, false}, {0xfe, 0, 77, false},  // a record lock is no writer's flock
        {8, 1, 99, false},                                 // waiting for a lock is not holding one
    };
    for (const Case& c : cases)
        EXPECT_EQ(locksListHolds(list, c.major, c.minor, c.inode), c.held) << c.inode;
    EXPECT_FALSE(locksListHolds("", 0xfe, 0, 10953875));
}

TEST(LogLock, ALockHeldIsSeenAndOneDroppedIsGone) {
    if (!std::filesystem::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks here";
    const std::string path = ::testing::TempDir() + "log_lock_test.csv";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    const FileStamp stamp{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino), 0};
    EXPECT_EQ(writerLockOf(stamp), WriterLock::Gone) << "not locked yet";
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(writerLockOf(stamp), WriterLock::Held);
    // Looking took no lock: another exclusive one still cannot be had.
    const int second = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(second, 0);
    EXPECT_NE(::flock(second, LOCK_EX | LOCK_NB), 0);
    ::close(second);
    ::close(fd);
    EXPECT_EQ(writerLockOf(stamp), WriterLock::Gone) << "the lock went with the close";
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace ecm::ecmlog
