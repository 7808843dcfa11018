#include "platform/linux/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "unit/platform/pty_pair.h"

namespace ecm::posix {
namespace {

using testing::ManualSeconds;

constexpr std::size_t kLimit = 1 << 20;

std::string contentOf(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) until the background committer has run `count` times.
bool syncsReach(const PosixOutputFile& file, std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (file.syncsDone() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class FilesTest : public ::testing::Test {
  protected:
    std::filesystem::path folder;
    ManualSeconds clock;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "ecm-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const char* name) const { return (folder / name).string(); }

    // An output file whose commits go to `sync`, timed by the manual clock.
    std::unique_ptr<PosixOutputFile> createWith(const std::string& name, SyncCall sync) {
        PosixFileSystem files(clock.source(), std::move(sync));
        std::string reason;
        std::unique_ptr<OutputFile> file = files.create(name, reason);
        EXPECT_NE(file, nullptr) << reason;
        return std::unique_ptr<PosixOutputFile>(static_cast<PosixOutputFile*>(file.release()));
    }
};

TEST_F(FilesTest, AppendsArriveExactlyWithTheirLineEnds) {
    PosixFileSystem files;
    std::string reason;
    const std::string name = path("ECMLOG.CSV");
    auto file = files.create(name, reason);
    ASSERT_NE(file, nullptr) << reason;

    const std::string rows[] = {"Date:2024-05-01 Time:10:11:12\r\n", "Elapsed(s), 128 ,\r\n",
                                "\r\n", std::string("a\0b\n\r", 5), "11.75, 0 \r\n"};
    std::string expected;
    for (const std::string& row : rows) {
        ASSERT_TRUE(file->append(row, reason)) << reason;
        expected += row;
        // Each append reaches the operating system at once, before any close.
        EXPECT_EQ(contentOf(name), expected);
    }
    EXPECT_TRUE(file->close(reason)) << reason;
    EXPECT_TRUE(file->close(reason));  // once more: nothing left to do

    std::string content;
    ASSERT_TRUE(files.readAll(name, content, reason, kLimit)) << reason;
    EXPECT_EQ(content, expected);
}

TEST_F(FilesTest, CreateReplacesAnOldFile) {
    const std::string name = path("old.csv");
    std::ofstream(name) << std::string(10000, 'x') << "\r\nold rows\r\n";
    PosixFileSystem files;
    std::string reason;
    auto file = files.create(name, reason);
    ASSERT_NE(file, nullptr) << reason;
    EXPECT_EQ(contentOf(name), "");
    ASSERT_TRUE(file->append("new\r\n", reason));
    ASSERT_TRUE(file->close(reason));
    EXPECT_EQ(contentOf(name), "new\r\n");
}

// A log of weeks of driving passes 2 GiB, and 4 GiB: on a 32-bit board too
// the next run may use its name, and replaces it like any other.
TEST_F(FilesTest, AnOldFileOfMoreThanFourGibibytesIsReplaced) {
    const std::string name = path("weeks.csv");
    std::ofstream(name) << "old rows\r\n";
    std::filesystem::resize_file(name, (4ull << 30) + 10);  // sparse
    PosixFileSystem files;
    const OutputNameCheck check = files.checkOutputName(name, {});
    EXPECT_EQ(check.verdict, OutputNameCheck::Verdict::Usable) << check.reason;
    std::string reason;
    auto file = files.create(name, reason);
    ASSERT_NE(file, nullptr) << reason;
    ASSERT_TRUE(file->append("new\r\n", reason)) << reason;
    ASSERT_TRUE(file->close(reason)) << reason;
    EXPECT_EQ(contentOf(name), "new\r\n");
}

TEST_F(FilesTest, FailuresNameTheFile) {
    PosixFileSystem files;
    std::string reason;
    const std::string inMissingFolder = path("no-such-folder/ECMLOG.CSV");
    EXPECT_EQ(files.create(inMissingFolder, reason), nullptr);
    EXPECT_EQ(reason, inMissingFolder + ": No such file or directory");

    // A device other than /dev/null is no file to log into.
    EXPECT_EQ(files.create("/dev/full", reason), nullptr);
    EXPECT_EQ(reason, "/dev/full is a device, not a regular file");

    auto log = files.create(path("log.csv"), reason);
    ASSERT_NE(log, nullptr) << reason;
    EXPECT_TRUE(log->close(reason)) << reason;
    EXPECT_FALSE(log->append("row\r\n", reason));
    EXPECT_EQ(reason, path("log.csv") + ": the file is closed");
}

TEST_F(FilesTest, ReadAllNamesWhatItCannotRead) {
    PosixFileSystem files;
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {path("ecmdata.csv"), path("ecmdata.csv") + ": No such file or directory"},
        {folder.string(), folder.string() + " is a folder, not a regular file"},
        // A name without a folder says where it was looked for.
        {"no-such-definitions.csv", "no-such-definitions.csv (in " +
                                        std::filesystem::current_path().string() +
                                        "): No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string content, reason;
        EXPECT_FALSE(files.readAll(c.name, content, reason, kLimit));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(FilesTest, ReadAllTakesAFileLargerThanOneRead) {
    const std::string name = path("ecmdata.csv");
    std::string written;
    for (int line = 0; line < 20000; ++line) written += std::to_string(line) + ",name\r\n";
    std::ofstream(name, std::ios::binary) << written;
    PosixFileSystem files;
    std::string content, reason;
    ASSERT_TRUE(files.readAll(name, content, reason, kLimit)) << reason;
    EXPECT_EQ(content, written);
}

TEST_F(FilesTest, CommitIsAskedAtMostOnceASecond) {
    std::atomic<int> commits{0};
    auto file = createWith(path("log.csv"), [&](int) {
        ++commits;
        return 0;
    });
    std::string reason;
    struct Step {
        double at;
        std::uint64_t requests;
    };
    const Step steps[] = {{0.2, 0}, {0.99, 0}, {1.0, 1}, {1.5, 1}, {1.99, 1},
                          {2.0, 2}, {2.1, 2},  {9.0, 3}, {9.5, 3}};
    for (const Step& step : steps) {
        clock.now = step.at;
        ASSERT_TRUE(file->append("row\r\n", reason)) << reason;
        EXPECT_EQ(file->syncRequests(), step.requests) << "at " << step.at;
    }
    ASSERT_TRUE(file->close(reason)) << reason;
    // Requests that came while one ran are served by one commit; close() adds the last.
    EXPECT_GE(commits.load(), 1);
    EXPECT_LE(commits.load(), 4);
    EXPECT_EQ(file->syncsDone(), static_cast<std::uint64_t>(commits.load()));
}

// A commit that takes as long as a slow disk: the appends go on meanwhile.
TEST_F(FilesTest, AppendDoesNotWaitForTheCommit) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    auto file = createWith(path("log.csv"), [&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return release; });
        return 0;
    });
    auto appends = std::async(std::launch::async, [&] {
        std::string reason;
        bool all = true;
        for (double at : {1.0, 1.5, 2.5, 3.0, 4.0}) {
            clock.now = at;  // only this thread moves the clock while it runs
            all = file->append("row\r\n", reason) && all;
        }
        return all;
    });
    const bool finished = appends.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(finished) << "append waited for the commit";
    EXPECT_TRUE(appends.get());
    std::string reason;
    EXPECT_TRUE(file->close(reason)) << reason;
    EXPECT_EQ(contentOf(path("log.csv")), "row\r\nrow\r\nrow\r\nrow\r\nrow\r\n");
}

TEST_F(FilesTest, FailedBackgroundCommitIsReportedByTheNextAppend) {
    std::atomic<int> calls{0};
    auto file = createWith(path("log.csv"), [&](int) { return ++calls == 1 ? EIO : 0; });
    std::string reason;
    clock.now = 1.0;
    ASSERT_TRUE(file->append("row\r\n", reason)) << reason;
    ASSERT_TRUE(syncsReach(*file, 1));
    EXPECT_FALSE(file->append("row\r\n", reason));
    EXPECT_EQ(reason, path("log.csv") + ": Input/output error");
    reason.clear();
    EXPECT_TRUE(file->close(reason)) << reason;  // told already; the last commit worked
}

TEST_F(FilesTest, FailedCommitNotYetToldIsReportedByClose) {
    std::atomic<int> calls{0};
    auto file = createWith(path("log.csv"), [&](int) { return ++calls == 1 ? EIO : 0; });
    std::string reason;
    clock.now = 1.0;
    ASSERT_TRUE(file->append("row\r\n", reason)) << reason;
    ASSERT_TRUE(syncsReach(*file, 1));
    EXPECT_FALSE(file->close(reason));
    EXPECT_EQ(reason, path("log.csv") + ": Input/output error");
}

TEST_F(FilesTest, FileThatCannotBeCommittedIsNoFailure) {
    // fdatasync on /dev/null gives EINVAL: a log thrown away on purpose.
    PosixFileSystem files(clock.source());
    std::string reason;
    auto file = files.create("/dev/null", reason);
    ASSERT_NE(file, nullptr) << reason;
    auto& posixFile = static_cast<PosixOutputFile&>(*file);
    clock.now = 1.0;
    ASSERT_TRUE(file->append("row\r\n", reason)) << reason;
    ASSERT_TRUE(syncsReach(posixFile, 1));
    EXPECT_TRUE(file->append("row\r\n", reason)) << reason;
    EXPECT_TRUE(file->close(reason)) << reason;
}

// ---- Nothing destroyed: locks, file kinds, sizes, failed writes ----------

TEST_F(FilesTest, ASecondCreateOfAFileBeingWrittenIsRefusedAndChangesNothing) {
    PosixFileSystem files;
    std::string reason;
    const std::string name = path("ECMLOG.CSV");
    auto first = files.create(name, reason);
    ASSERT_NE(first, nullptr) << reason;
    ASSERT_TRUE(first->append("Date:x\r\nrow 1\r\n", reason)) << reason;

    EXPECT_EQ(files.checkOutputName(name, {}).verdict, OutputNameCheck::Verdict::InUse);
    EXPECT_EQ(files.create(name, reason), nullptr);
    EXPECT_EQ(reason, name + " is in use: another ecmlink is writing it");
    ASSERT_TRUE(first->append("row 2\r\n", reason)) << reason;
    EXPECT_EQ(contentOf(name), "Date:x\r\nrow 1\r\nrow 2\r\n");

    // Once closed, the lock is gone and a new run may replace the file.
    ASSERT_TRUE(first->close(reason)) << reason;
    EXPECT_EQ(files.checkOutputName(name, {}).verdict, OutputNameCheck::Verdict::Usable);
    auto second = files.create(name, reason);
    ASSERT_NE(second, nullptr) << reason;
    EXPECT_EQ(contentOf(name), "");
    // /dev/null is shared by every run: never locked.
    auto null1 = files.create("/dev/null", reason);
    auto null2 = files.create("/dev/null", reason);
    EXPECT_NE(null1, nullptr);
    EXPECT_NE(null2, nullptr) << reason;
}

// The working folder changed for one test and put back at its end: the run
// names its own files without a folder.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& folder)
        : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() {
        std::error_code ignored;  // the folder it was started in is still there
        std::filesystem::current_path(before_, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    std::filesystem::path before_;
};

// Every name that leads to a file the run uses is refused, whether or not the
// file is there yet: the dump file is not made until key D, and a log made
// under its name would end the run then.
TEST_F(FilesTest, NamesOfFilesTheRunUsesAreRefusedUnderEveryNameThatLeadsThere) {
    PosixFileSystem files;
    std::ofstream(path("ecmdata.csv")) << "1,a,b\n";
    std::filesystem::create_directory(path("sub"));
    std::filesystem::create_symlink(path("ecmdata.csv"), path("link.csv"));
    std::filesystem::create_hard_link(path("ecmdata.csv"), path("hard.csv"));
    std::filesystem::create_symlink("dump.txt", path("dangling.csv"));
    std::filesystem::create_symlink("dangling.csv", path("chain.csv"));
    std::filesystem::create_symlink("../dump.txt", path("sub/up.csv"));
    std::filesystem::create_directory_symlink(".", path("here"));
    std::filesystem::create_symlink("loop-b.csv", path("loop-a.csv"));
    std::filesystem::create_symlink("loop-a.csv", path("loop-b.csv"));
    const InFolder inFolder(folder);
    const std::vector<FileInUse> others = {{"ecmdata.csv", "the definition file"},
                                           {"dump.txt", "the memory dump file"}};
    struct Case {
        std::string name;
        const char* role;
    };
    const Case cases[] = {
        // The definition file: by its name, through a link, as a hard link.
        {"ecmdata.csv", "the definition file"},
        {"link.csv", "the definition file"},
        {"hard.csv", "the definition file"},
        // The dump file's place: "." and "..", the folder's absolute name and
        // a folder reached through a link.
        {"dump.txt", "the memory dump file"},
        {"./dump.txt", "the memory dump file"},
        {"sub/../dump.txt", "the memory dump file"},
        {path("dump.txt"), "the memory dump file"},
        {"here/dump.txt", "the memory dump file"},
        // Links to it, whose target is missing until the dump is made: from
        // this folder, through another link, and from another folder.
        {"dangling.csv", "the memory dump file"},
        {"chain.csv", "the memory dump file"},
        {"sub/up.csv", "the memory dump file"},
    };
    for (const bool dumpThere : {false, true}) {
        SCOPED_TRACE(dumpThere ? "dump.txt there" : "no dump.txt yet");
        if (dumpThere) std::ofstream("dump.txt") << "0000,00,  0\r\n";
        for (const Case& c : cases) {
            const OutputNameCheck check = files.checkOutputName(c.name, others);
            EXPECT_EQ(check.verdict, OutputNameCheck::Verdict::Refused) << c.name;
            EXPECT_EQ(check.reason, c.name + " is " + c.role);
        }
        EXPECT_EQ(std::filesystem::exists("dump.txt"), dumpThere) << "a check changes nothing";
    }
    // Names that only look alike lead elsewhere.
    for (const char* name : {"new.csv", "sub/dump.txt", "DUMP.TXT", "dump.txt.csv"}) {
        EXPECT_EQ(files.checkOutputName(name, others).verdict, OutputNameCheck::Verdict::Usable)
            << name;
    }
    EXPECT_EQ(contentOf("ecmdata.csv"), "1,a,b\n");
    // Links that lead round in a circle are followed no further than the system
    // would, and refused in its words.
    const OutputNameCheck loop = files.checkOutputName("loop-a.csv", others);
    EXPECT_EQ(loop.verdict, OutputNameCheck::Verdict::Refused);
    EXPECT_EQ(loop.reason, "loop-a.csv (in " + std::filesystem::current_path().string() +
                               "): Too many levels of symbolic links");
    const std::string tooLong = path(std::string(300, 'x').c_str());
    const OutputNameCheck longName = files.checkOutputName(tooLong, others);
    EXPECT_EQ(longName.verdict, OutputNameCheck::Verdict::Refused);
    EXPECT_EQ(longName.reason, tooLong + ": File name too long");
}

TEST_F(FilesTest, FifosAndDevicesAreRefusedWithoutWaitingForThem) {
    PosixFileSystem files;
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string content, reason;
    // Neither call may block: nobody ever opens the other end.
    EXPECT_FALSE(files.readAll(fifo, content, reason, kLimit));
    EXPECT_EQ(reason, fifo + " is a FIFO, not a regular file");
    EXPECT_EQ(files.checkOutputName(fifo, {}).reason, fifo + " is a FIFO, not a regular file");
    EXPECT_EQ(files.create(fifo, reason), nullptr);
    EXPECT_EQ(reason, fifo + ": No such device or address");  // O_NONBLOCK, no reader
    EXPECT_FALSE(files.readAll("/dev/zero", content, reason, kLimit));
    EXPECT_EQ(reason, "/dev/zero is a device, not a regular file");
    EXPECT_TRUE(files.readAll("/dev/null", content, reason, kLimit)) << reason;
    EXPECT_EQ(content, "");
}

TEST_F(FilesTest, ReadAllRefusesAFileLargerThanTheLimitWithoutReadingItWhole) {
    const std::string name = path("huge.csv");
    {
        std::ofstream out(name);
        out << "1,a,b\n";
    }
    std::filesystem::resize_file(name, 3ull << 30);  // 3 GiB, sparse
    PosixFileSystem files;
    std::string content, reason;
    EXPECT_FALSE(files.readAll(name, content, reason, kLimit));
    EXPECT_EQ(reason, name + " is larger than 1048576 bytes");
    EXPECT_LE(content.size(), kLimit + 65536);
}

TEST_F(FilesTest, AWriteBeyondTheFileSizeLimitLeavesTheLastWholeLine) {
    // Each test runs in a process of its own: the limit goes with it.
    ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    PosixFileSystem files;
    std::string reason;
    const std::string name = path("log.csv");
    auto file = files.create(name, reason);
    ASSERT_NE(file, nullptr) << reason;
    const std::string row(38, 'r');
    EXPECT_TRUE(file->append(row + "\r\n", reason)) << reason;
    EXPECT_TRUE(file->append(row + "\r\n", reason)) << reason;
    EXPECT_FALSE(file->append(row + "\r\n", reason));  // 120 bytes would pass the limit
    EXPECT_EQ(reason, name + ": File too large; the file ends with its last whole line");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_TRUE(file->close(reason)) << reason;
    EXPECT_EQ(contentOf(name), row + "\r\n" + row + "\r\n");
}

}  // namespace
}  // namespace ecm::posix
