#include "platform/windows/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace ecm::windows {
namespace {

// A folder of its own under the temporary folder, removed with what it holds.
class ScratchFolder {
  public:
    ScratchFolder() {
        wchar_t base[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, base);
        EXPECT_GT(length, 0u);
        path_ = std::wstring(base, length) + L"ecmlink-files-test-" +
                std::to_wstring(GetCurrentProcessId());
        EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS);
    }
    ~ScratchFolder() {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    (void)DeleteFileW((path_ + L"\\" + name).c_str());
            } while (FindNextFileW(search, &found));
            (void)FindClose(search);
        }
        (void)RemoveDirectoryW(path_.c_str());
    }
    std::string file(const std::string& name) const {
        std::string narrow(path_.begin(), path_.end());  // the temporary path is ASCII here
        return narrow + "\\" + name;
    }

  private:
    std::wstring path_;
};

struct ManualSeconds {
    double now = 0;
    SecondsSource source() {
        return [this] { return now; };
    }
};

TEST(WinFiles, WritesAFileAndReadsItBack) {
    ScratchFolder folder;
    WinFileSystem files;
    std::string reason;
    const std::string name = folder.file("log.csv");
    auto file = files.create(name, reason);
    ASSERT_NE(file, nullptr) << reason;
    ASSERT_TRUE(file->append("a,b\r\n", reason)) << reason;
    ASSERT_TRUE(file->append(std::string(100000, 'x'), reason)) << reason;
    ASSERT_TRUE(file->close(reason)) << reason;
    std::string content;
    ASSERT_TRUE(files.readAll(name, content, reason)) << reason;
    EXPECT_EQ(content, "a,b\r\n" + std::string(100000, 'x'));

    // A new file of the same name is empty again.
    file = files.create(name, reason);
    ASSERT_NE(file, nullptr) << reason;
    ASSERT_TRUE(file->close(reason)) << reason;
    ASSERT_TRUE(files.readAll(name, content, reason)) << reason;
    EXPECT_EQ(content, "");
}

TEST(WinFiles, FailuresNameTheFileAndTheReason) {
    ScratchFolder folder;
    WinFileSystem files;
    std::string reason;
    std::string content;
    EXPECT_FALSE(files.readAll(folder.file("missing.csv"), content, reason));
    EXPECT_NE(reason.find("missing.csv"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 2)"), std::string::npos) << reason;

    // A relative name says in which folder it was looked for.
    EXPECT_FALSE(files.readAll("no-such-definitions.csv", content, reason));
    EXPECT_NE(reason.find("no-such-definitions.csv (in "), std::string::npos) << reason;

    EXPECT_EQ(files.create(folder.file("no-folder\\log.csv"), reason), nullptr);
    EXPECT_NE(reason.find("no-folder\\log.csv"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 3)"), std::string::npos) << reason;
}

TEST(WinFiles, CommitsAtMostOnceASecondAndOnClose) {
    ScratchFolder folder;
    ManualSeconds clock;
    std::atomic<int> flushes{0};
    WinFileSystem files(clock.source(), [&](HANDLE) -> DWORD {
        ++flushes;
        return 0;
    });
    std::string reason;
    auto created = files.create(folder.file("log.csv"), reason);
    ASSERT_NE(created, nullptr) << reason;
    auto& file = static_cast<WinOutputFile&>(*created);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(file.append("row\r\n", reason)) << reason;
    EXPECT_EQ(file.flushRequests(), 0u) << "within the first second";
    clock.now = 1.0;
    ASSERT_TRUE(file.append("row\r\n", reason)) << reason;
    clock.now = 1.5;
    ASSERT_TRUE(file.append("row\r\n", reason)) << reason;
    EXPECT_EQ(file.flushRequests(), 1u);
    ASSERT_TRUE(file.close(reason)) << reason;
    // The background one (done before the thread stopped, or skipped as
    // already covered) and the last one of close().
    EXPECT_EQ(file.flushesDone(), static_cast<std::uint64_t>(flushes.load()));
    EXPECT_GE(flushes.load(), 1);
}

TEST(WinFiles, AFailedCommitIsToldAtTheNextAppendOrAtClose) {
    ScratchFolder folder;
    ManualSeconds clock;
    WinFileSystem files(clock.source(), [](HANDLE) -> DWORD { return ERROR_DISK_FULL; });
    std::string reason;
    auto file = files.create(folder.file("log.csv"), reason);
    ASSERT_NE(file, nullptr) << reason;
    ASSERT_TRUE(file->append("row\r\n", reason));
    EXPECT_FALSE(file->close(reason));
    EXPECT_NE(reason.find("log.csv"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 112)"), std::string::npos) << reason;
    EXPECT_FALSE(file->append("late\r\n", reason));
    EXPECT_NE(reason.find("closed"), std::string::npos) << reason;
}

TEST(WinFiles, TheNulDeviceTakesRowsWithoutACommitFailure) {
    WinFileSystem files;
    std::string reason;
    auto file = files.create("NUL", reason);
    ASSERT_NE(file, nullptr) << reason;
    ASSERT_TRUE(file->append("row\r\n", reason)) << reason;
    EXPECT_TRUE(file->close(reason)) << reason;
}

}  // namespace
}  // namespace ecm::windows
