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

#include "fakes/succeeded.h"
#include "unit/platform/pty_pair.h"

namespace ecm::posix {
namespace {

using fake::createdFile;
using fake::succeeded;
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
        std::unique_ptr<OutputFile> file = createdFile(files, name);
        EXPECT_NE(file, nullptr);
        return std::unique_ptr<PosixOutputFile>(static_cast<PosixOutputFile*>(file.release()));
    }
};

TEST_F(FilesTest, AppendsArriveExactlyWithTheirLineEnds) {
    PosixFileSystem files;
    const std::string name = path("ECMLOG.CSV");
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);

    const std::string rows[] = {"Date:2024-05-01 Time:10:11:12\r\n", "Elapsed(s), 128 ,\r\n",
                                "\r\n", std::string("a\0b\n\r", 5), "11.75, 0 \r\n"};
    std::string expected;
    for (const std::string& row : rows) {
        ASSERT_TRUE(succeeded(file->append(row)));
        expected += row;
        // Each append reaches the operating system at once, before any close.
        EXPECT_EQ(contentOf(name), expected);
    }
    EXPECT_TRUE(succeeded(file->close()));
    EXPECT_TRUE(succeeded(file->close()));  // once more: nothing left to do

    const Result<std::string> content = files.readAll(name, kLimit);
    ASSERT_TRUE(succeeded(content));
    EXPECT_EQ(*content, expected);
}

TEST_F(FilesTest, CreateReplacesAnOldFile) {
    const std::string name = path("old.csv");
    std::ofstream(name) << std::string(10000, 'x') << "\r\nold rows\r\n";
    PosixFileSystem files;
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(contentOf(name), "");
    ASSERT_TRUE(succeeded(file->append("new\r\n")));
    ASSERT_TRUE(succeeded(file->close()));
    EXPECT_EQ(contentOf(name), "new\r\n");
}

// A log of weeks of driving passes 2 GiB, and 4 GiB: on a 32-bit board too
// the next run may use its name, and replaces it like any other.
TEST_F(FilesTest, AnOldFileOfMoreThanFourGibibytesIsReplaced) {
    const std::string name = path("weeks.csv");
    std::ofstream(name) << "old rows\r\n";
    std::filesystem::resize_file(name, (4ull << 30) + 10);  // sparse
    PosixFileSystem files;
    EXPECT_TRUE(succeeded(files.checkOutputName(name, {})));
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->append("new\r\n")));
    ASSERT_TRUE(succeeded(file->close()));
    EXPECT_EQ(contentOf(name), "new\r\n");
}

TEST_F(FilesTest, FailuresNameTheFile) {
    PosixFileSystem files;
    const std::string inMissingFolder = path("no-such-folder/ECMLOG.CSV");
    EXPECT_EQ(files.create(inMissingFolder).problem(),
              inMissingFolder + ": No such file or directory");

    // A device other than /dev/null is no file to log into.
    EXPECT_EQ(files.create("/dev/full").problem(), "/dev/full is a device, not a regular file");

    auto log = createdFile(files, path("log.csv"));
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(succeeded(log->close()));
    EXPECT_EQ(log->append("row\r\n").problem(), path("log.csv") + ": the file is closed");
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
        EXPECT_EQ(files.readAll(c.name, kLimit).problem(), c.reason);
    }
}

TEST_F(FilesTest, ReadAllTakesAFileLargerThanOneRead) {
    const std::string name = path("ecmdata.csv");
    std::string written;
    for (int line = 0; line < 20000; ++line) written += std::to_string(line) + ",name\r\n";
    std::ofstream(name, std::ios::binary) << written;
    PosixFileSystem files;
    const Result<std::string> content = files.readAll(name, kLimit);
    ASSERT_TRUE(succeeded(content));
    EXPECT_EQ(*content, written);
}

TEST_F(FilesTest, CommitIsAskedAtMostOnceASecond) {
    std::atomic<int> commits{0};
    auto file = createWith(path("log.csv"), [&](int) {
        ++commits;
        return Status{};
    });
    struct Step {
        double at;
        std::uint64_t requests;
    };
    const Step steps[] = {{0.2, 0}, {0.99, 0}, {1.0, 1}, {1.5, 1}, {1.99, 1},
                          {2.0, 2}, {2.1, 2},  {9.0, 3}, {9.5, 3}};
    for (const Step& step : steps) {
        clock.now = step.at;
        ASSERT_TRUE(succeeded(file->append("row\r\n")));
        EXPECT_EQ(file->syncRequests(), step.requests) << "at " << step.at;
    }
    ASSERT_TRUE(succeeded(file->close()));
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
        return Status{};
    });
    auto appends = std::async(std::launch::async, [&] {
        bool all = true;
        for (double at : {1.0, 1.5, 2.5, 3.0, 4.0}) {
            clock.now = at;  // only this thread moves the clock while it runs
            all = file->append("row\r\n").ok() && all;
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
    EXPECT_TRUE(succeeded(file->close()));
    EXPECT_EQ(contentOf(path("log.csv")), "row\r\nrow\r\nrow\r\nrow\r\nrow\r\n");
}

TEST_F(FilesTest, FailedBackgroundCommitIsReportedByTheNextAppend) {
    std::atomic<int> calls{0};
    auto file = createWith(path("log.csv"), [&](int) {
        return ++calls == 1 ? Status{Failure{"EIO", EIO}} : Status{};
    });
    clock.now = 1.0;
    ASSERT_TRUE(succeeded(file->append("row\r\n")));
    ASSERT_TRUE(syncsReach(*file, 1));
    EXPECT_EQ(file->append("row\r\n").problem(), path("log.csv") + ": Input/output error");
    EXPECT_TRUE(succeeded(file->close()));  // told already; the last commit worked
}

TEST_F(FilesTest, FailedCommitNotYetToldIsReportedByClose) {
    std::atomic<int> calls{0};
    auto file = createWith(path("log.csv"), [&](int) {
        return ++calls == 1 ? Status{Failure{"EIO", EIO}} : Status{};
    });
    clock.now = 1.0;
    ASSERT_TRUE(succeeded(file->append("row\r\n")));
    ASSERT_TRUE(syncsReach(*file, 1));
    EXPECT_EQ(file->close().problem(), path("log.csv") + ": Input/output error");
}

TEST_F(FilesTest, FileThatCannotBeCommittedIsNoFailure) {
    // fdatasync on /dev/null gives EINVAL: a log thrown away on purpose.
    PosixFileSystem files(clock.source());
    auto file = createdFile(files, "/dev/null");
    ASSERT_NE(file, nullptr);
    auto& posixFile = static_cast<PosixOutputFile&>(*file);
    clock.now = 1.0;
    ASSERT_TRUE(succeeded(file->append("row\r\n")));
    ASSERT_TRUE(syncsReach(posixFile, 1));
    EXPECT_TRUE(succeeded(file->append("row\r\n")));
    EXPECT_TRUE(succeeded(file->close()));
}

// ---- Nothing destroyed: locks, file kinds, sizes, failed writes ----------

TEST_F(FilesTest, ASecondCreateOfAFileBeingWrittenIsRefusedAndChangesNothing) {
    PosixFileSystem files;
    const std::string name = path("ECMLOG.CSV");
    auto first = createdFile(files, name);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(succeeded(first->append("Date:x\r\nrow 1\r\n")));

    EXPECT_EQ(files.checkOutputName(name, {}).code(), kNameInUse);
    EXPECT_EQ(files.create(name).problem(), name + " is in use: another ecmlink is writing it");
    ASSERT_TRUE(succeeded(first->append("row 2\r\n")));
    EXPECT_EQ(contentOf(name), "Date:x\r\nrow 1\r\nrow 2\r\n");

    // Once closed, the lock is gone and a new run may replace the file.
    ASSERT_TRUE(succeeded(first->close()));
    EXPECT_TRUE(succeeded(files.checkOutputName(name, {})));
    auto second = createdFile(files, name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(contentOf(name), "");
    // /dev/null is shared by every run: never locked.
    auto null1 = createdFile(files, "/dev/null");
    auto null2 = createdFile(files, "/dev/null");
    EXPECT_NE(null1, nullptr);
    EXPECT_NE(null2, nullptr);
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
            const Status check = files.checkOutputName(c.name, others);
            EXPECT_FALSE(check.ok()) << c.name;
            EXPECT_EQ(check.problem(), c.name + " is " + c.role);
        }
        EXPECT_EQ(std::filesystem::exists("dump.txt"), dumpThere) << "a check changes nothing";
    }
    // Names that only look alike lead elsewhere.
    for (const char* name : {"new.csv", "sub/dump.txt", "DUMP.TXT", "dump.txt.csv"}) {
        EXPECT_TRUE(succeeded(files.checkOutputName(name, others))) << name;
    }
    EXPECT_EQ(contentOf("ecmdata.csv"), "1,a,b\n");
    // Links that lead round in a circle are followed no further than the system
    // would, and refused in its words.
    const Status loop = files.checkOutputName("loop-a.csv", others);
    EXPECT_FALSE(loop.ok());
    EXPECT_EQ(loop.problem(), "loop-a.csv (in " + std::filesystem::current_path().string() +
                                  "): Too many levels of symbolic links");
    const std::string tooLong = path(std::string(300, 'x').c_str());
    const Status longName = files.checkOutputName(tooLong, others);
    EXPECT_FALSE(longName.ok());
    EXPECT_EQ(longName.problem(), tooLong + ": File name too long");
}

TEST_F(FilesTest, FifosAndDevicesAreRefusedWithoutWaitingForThem) {
    PosixFileSystem files;
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Neither call may block: nobody ever opens the other end.
    EXPECT_EQ(files.readAll(fifo, kLimit).problem(), fifo + " is a FIFO, not a regular file");
    EXPECT_EQ(files.checkOutputName(fifo, {}).problem(), fifo + " is a FIFO, not a regular file");
    EXPECT_EQ(files.create(fifo).problem(),
              fifo + ": No such device or address");  // O_NONBLOCK, no reader
    EXPECT_EQ(files.readAll("/dev/zero", kLimit).problem(),
              "/dev/zero is a device, not a regular file");
    const Result<std::string> nothing = files.readAll("/dev/null", kLimit);
    ASSERT_TRUE(succeeded(nothing));
    EXPECT_EQ(*nothing, "");
}

TEST_F(FilesTest, ReadAllRefusesAFileLargerThanTheLimitWithoutReadingItWhole) {
    const std::string name = path("huge.csv");
    {
        std::ofstream out(name);
        out << "1,a,b\n";
    }
    std::filesystem::resize_file(name, 3ull << 30);  // 3 GiB, sparse
    PosixFileSystem files;
    // Each test runs in a process of its own: what it reads is all it holds.
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    EXPECT_EQ(files.readAll(name, kLimit).problem(), name + " is larger than 1048576 bytes");
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // Peak memory in KiB: the read stops one chunk past the limit, far short of 3 GiB.
    EXPECT_LE(after.ru_maxrss - before.ru_maxrss, 64L * 1024);
}

// The start of a file of any size, and a rename that never replaces a file.
TEST_F(FilesTest, ReadStartAndARenameThatNeverReplaces) {
    const std::string name = path("ECMLOG.CSV");
    {
        std::ofstream out(name);
        out << "Date:2027-01-04 Time:19:32:05\r\n";
    }
    std::filesystem::resize_file(name, 3ull << 30);  // 3 GiB, sparse
    PosixFileSystem files;
    const Result<std::string> start = files.readStart(name, 16);
    ASSERT_TRUE(start) << start.problem();
    EXPECT_EQ(*start, "Date:2027-01-04 ");
    EXPECT_EQ(*files.readStart("/dev/null", 16), "");
    EXPECT_FALSE(files.readStart(folder.string(), 16));

    const std::string kept = path("ECMLOG-2027-01-04-1932.CSV");
    {
        std::ofstream out(kept);
        out << "taken\n";
    }
    const Status taken = files.renameFile(name, kept);
    EXPECT_EQ(taken.code(), kNameTaken);
    EXPECT_EQ(taken.problem(), kept + " is there already");
    EXPECT_EQ(contentOf(kept), "taken\n");
    EXPECT_EQ(std::filesystem::file_size(name), 3ull << 30);

    const std::string free = path("ECMLOG-2027-01-04-1932-2.CSV");
    EXPECT_TRUE(files.renameFile(name, free));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::file_size(free), 3ull << 30);
    const Status gone = files.renameFile(name, free + ".x");
    EXPECT_EQ(gone.code(), ENOENT);
    EXPECT_NE(gone.problem().find("cannot rename " + name + ": No such file"), std::string::npos);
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
    const std::string name = path("log.csv");
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    const std::string row(38, 'r');
    EXPECT_TRUE(succeeded(file->append(row + "\r\n")));
    EXPECT_TRUE(succeeded(file->append(row + "\r\n")));
    // 120 bytes would pass the limit.
    EXPECT_EQ(file->append(row + "\r\n").problem(),
              name + ": File too large; the file ends with its last whole line");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_TRUE(succeeded(file->close()));
    EXPECT_EQ(contentOf(name), row + "\r\n" + row + "\r\n");
}

}  // namespace
}  // namespace ecm::posix
