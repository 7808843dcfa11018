#include "platform/windows/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "fakes/succeeded.h"

namespace ecm::windows {
namespace {

using fake::createdFile;
using fake::succeeded;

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
        // Best effort: a folder left behind costs a little disk and no test.
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L".." && !DeleteFileW((path_ + L"\\" + name).c_str()))
                    static_cast<void>(RemoveDirectoryW((path_ + L"\\" + name).c_str()));
            } while (FindNextFileW(search, &found));
            static_cast<void>(FindClose(search));
        }
        static_cast<void>(RemoveDirectoryW(path_.c_str()));
    }
    std::string file(const std::string& name) const {
        std::string narrow(path_.begin(), path_.end());  // the temporary path is ASCII here
        return narrow + "\\" + name;
    }
    std::wstring wide(const std::string& name) const {
        return path_ + L"\\" + std::wstring(name.begin(), name.end());
    }

  private:
    std::wstring path_;
};

// More than any file of these tests holds.
constexpr std::size_t kLimit = 1 << 20;

struct ManualSeconds {
    double now = 0;
    SecondsSource source() {
        return [this] { return now; };
    }
};

TEST(WinFiles, WritesAFileAndReadsItBack) {
    ScratchFolder folder;
    WinFileSystem files;
    const std::string name = folder.file("log.csv");
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->append("a,b\r\n")));
    ASSERT_TRUE(succeeded(file->append(std::string(100000, 'x'))));
    ASSERT_TRUE(succeeded(file->close()));
    Result<std::string> content = files.readAll(name, kLimit);
    ASSERT_TRUE(succeeded(content));
    EXPECT_EQ(*content, "a,b\r\n" + std::string(100000, 'x'));

    // A new file of the same name is empty again.
    file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->close()));
    content = files.readAll(name, kLimit);
    ASSERT_TRUE(succeeded(content));
    EXPECT_EQ(*content, "");
}

// A log deep in folders, its full path past 260 characters: checked, made,
// written and read like any other (the adapter prefixes such paths itself).
TEST(WinFiles, APathPast260CharactersWorksLikeAnyOther) {
    ScratchFolder folder;
    const std::string part(100, 'p');
    std::wstring deep = folder.wide(part);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    deep += L"\\" + std::wstring(part.begin(), part.end());
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    const std::string name = folder.file(part + "\\" + part + "\\" + part + ".csv");
    ASSERT_GT(name.size(), 300u);
    WinFileSystem files;
    const Status usable = files.checkOutputName(name, {});
    EXPECT_TRUE(usable) << usable.problem();
    Result<std::unique_ptr<OutputFile>> file = files.create(name);
    ASSERT_TRUE(file) << file.problem();
    const Status appended = (*file)->append("a,b\r\n");
    ASSERT_TRUE(appended) << appended.problem();
    const Status closed = (*file)->close();
    ASSERT_TRUE(closed) << closed.problem();
    const Result<std::string> content = files.readAll(name, kLimit);
    ASSERT_TRUE(content) << content.problem();
    EXPECT_EQ(*content, "a,b\r\n");
    EXPECT_FALSE(files.missing(name));
    EXPECT_TRUE(DeleteFileW(
        (L"\\\\?\\" + deep + L"\\" + std::wstring(part.begin(), part.end()) + L".csv").c_str()));
    EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + deep).c_str()));
    EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + folder.wide(part)).c_str()));
}

TEST(WinFiles, FailuresNameTheFileAndTheReason) {
    ScratchFolder folder;
    WinFileSystem files;
    std::string reason = files.readAll(folder.file("missing.csv"), kLimit).problem();
    EXPECT_NE(reason.find("missing.csv"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 2)"), std::string::npos) << reason;

    // A relative name says in which folder it was looked for.
    reason = files.readAll("no-such-definitions.csv", kLimit).problem();
    EXPECT_NE(reason.find("no-such-definitions.csv (in "), std::string::npos) << reason;

    reason = files.create(folder.file("no-folder\\log.csv")).problem();
    EXPECT_NE(reason.find("no-folder\\log.csv"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 3)"), std::string::npos) << reason;
}

TEST(WinFiles, CommitsAtMostOnceASecondAndOnClose) {
    ScratchFolder folder;
    ManualSeconds clock;
    std::atomic<int> flushes{0};
    WinFileSystem files(clock.source(), [&](HANDLE) -> Status {
        ++flushes;
        return {};
    });
    auto created = createdFile(files, folder.file("log.csv"));
    ASSERT_NE(created, nullptr);
    auto& file = static_cast<WinOutputFile&>(*created);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(succeeded(file.append("row\r\n")));
    EXPECT_EQ(file.flushRequests(), 0u) << "within the first second";
    clock.now = 1.0;
    ASSERT_TRUE(succeeded(file.append("row\r\n")));
    clock.now = 1.5;
    ASSERT_TRUE(succeeded(file.append("row\r\n")));
    EXPECT_EQ(file.flushRequests(), 1u);
    ASSERT_TRUE(succeeded(file.close()));
    // The background one (done before the thread stopped, or skipped as
    // already covered) and the last one of close().
    EXPECT_EQ(file.flushesDone(), static_cast<std::uint64_t>(flushes.load()));
    EXPECT_GE(flushes.load(), 1);
}

TEST(WinFiles, AFailedCommitIsToldAtTheNextAppendOrAtClose) {
    ScratchFolder folder;
    ManualSeconds clock;
    WinFileSystem files(clock.source(), [](HANDLE) -> Status {
        return Failure{"disk full", ERROR_DISK_FULL};
    });
    auto file = createdFile(files, folder.file("log.csv"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->append("row\r\n")));
    std::string reason = file->close().problem();
    EXPECT_NE(reason.find("log.csv"), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 112)"), std::string::npos) << reason;
    reason = file->append("late\r\n").problem();
    EXPECT_NE(reason.find("closed"), std::string::npos) << reason;
}

TEST(WinFiles, TheNulDeviceTakesRowsWithoutACommitFailure) {
    WinFileSystem files;
    auto file = createdFile(files, "NUL");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->append("row\r\n")));
    EXPECT_TRUE(succeeded(file->close()));
}

std::string contentOf(WinFileSystem& files, const std::string& name) {
    const Result<std::string> content = files.readAll(name, kLimit);
    EXPECT_TRUE(succeeded(content)) << name;
    return content ? *content : std::string();
}

void writeFile(const std::string& name, const std::string& content) {
    WinFileSystem files;
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->append(content)));
    ASSERT_TRUE(succeeded(file->close()));
}

TEST(WinFiles, ASecondRunCanNeitherEmptyNorWriteAFileBeingWritten) {
    ScratchFolder folder;
    WinFileSystem files;
    const std::string name = folder.file("drive.csv");
    auto first = createdFile(files, name);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(succeeded(first->append("row 1\r\n")));

    // The check that comes before a create tells it, and the create is refused.
    const Status check = files.checkOutputName(name, {});
    EXPECT_EQ(check.code(), kNameInUse);
    EXPECT_EQ(check.problem(), name + " is in use: another ecmlink is writing it");
    EXPECT_EQ(files.create(name).problem(), name + " is in use: another ecmlink is writing it");

    // The file can still be read meanwhile, and lost nothing.
    EXPECT_EQ(contentOf(files, name), "row 1\r\n");
    ASSERT_TRUE(succeeded(first->append("row 2\r\n")));
    ASSERT_TRUE(succeeded(first->close()));
    EXPECT_EQ(contentOf(files, name), "row 1\r\nrow 2\r\n");

    // Closed, it can be made new again.
    EXPECT_TRUE(succeeded(files.checkOutputName(name, {})));
    auto again = createdFile(files, name);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(succeeded(again->close()));
    EXPECT_EQ(contentOf(files, name), "");
}

TEST(WinFiles, AFileAnotherProgramHoldsIsNamedAndLeftAlone) {
    ScratchFolder folder;
    WinFileSystem files;
    const std::string name = folder.file("open.csv");
    writeFile(name, "kept\r\n");
    // As a spreadsheet holds a file it has open: no one else may write it.
    const HANDLE other = CreateFileW(folder.wide("open.csv").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files.create(name).problem(),
              name + " is open in another program (close it there, or type another name)");
    EXPECT_TRUE(CloseHandle(other));
    EXPECT_EQ(contentOf(files, name), "kept\r\n");
}

TEST(WinFiles, NamesOfFilesTheRunUsesAreRefusedAlsoThroughAHardLink) {
    ScratchFolder folder;
    WinFileSystem files;
    const std::string definitions = folder.file("ecmdata.csv");
    writeFile(definitions, "definitions\r\n");
    ASSERT_TRUE(CreateHardLinkW(folder.wide("other-name.csv").c_str(),
                                folder.wide("ecmdata.csv").c_str(), nullptr));
    const std::vector<FileInUse> others = {{definitions, "the definition file"},
                                           {folder.file("dump.txt"), "the memory dump file"}};
    for (const std::string& name : {definitions, folder.file("other-name.csv")}) {
        const Status check = files.checkOutputName(name, others);
        EXPECT_FALSE(check.ok()) << name;
        EXPECT_EQ(check.problem(), name + " is the definition file");
    }
    // A new name and a file of its own are fine.
    EXPECT_TRUE(succeeded(files.checkOutputName(folder.file("new.csv"), others)));
    writeFile(folder.file("old.csv"), "old\r\n");
    EXPECT_TRUE(succeeded(files.checkOutputName(folder.file("old.csv"), others)));
    EXPECT_EQ(contentOf(files, definitions), "definitions\r\n");
    EXPECT_EQ(contentOf(files, folder.file("old.csv")), "old\r\n") << "a check changes nothing";
}

// The working folder changed for one test and put back at its end: the run
// names its own files without a folder.
class InFolder {
  public:
    explicit InFolder(const std::wstring& folder) {
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, before_);
        EXPECT_TRUE(length > 0 && length < MAX_PATH);
        EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    }
    ~InFolder() { static_cast<void>(SetCurrentDirectoryW(before_)); }  // that folder is still there
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    wchar_t before_[MAX_PATH] = {};
};

std::string withForwardSlashes(std::string name) {
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Every name that leads to a file the run uses is refused, whether or not the
// file is there yet: the dump file is not made until key D, and a log made
// under its name would end the run then. Windows takes names in any case,
// with either slash, and without the dots that end them.
TEST(WinFiles, NamesOfFilesTheRunUsesAreRefusedUnderEveryNameThatLeadsThere) {
    ScratchFolder folder;
    WinFileSystem files;
    writeFile(folder.file("ecmdata.csv"), "definitions\r\n");
    ASSERT_TRUE(CreateDirectoryW(folder.wide("sub").c_str(), nullptr));
    const InFolder inFolder(folder.wide(""));
    const std::vector<FileInUse> others = {{"ecmdata.csv", "the definition file"},
                                           {"dump.txt", "the memory dump file"}};
    struct Case {
        std::string name;
        const char* role;
    };
    const Case cases[] = {
        // The definition file, there all along.
        {"ecmdata.csv", "the definition file"},
        {"ECMDATA.CSV", "the definition file"},
        // The dump file's place in any case and with either slash, through
        // "." and "..", under the folder's full name, with a dot at the end.
        {"dump.txt", "the memory dump file"},
        {"DUMP.TXT", "the memory dump file"},
        {".\\dump.txt", "the memory dump file"},
        {"./Dump.Txt", "the memory dump file"},
        {"sub\\..\\dump.txt", "the memory dump file"},
        {"sub/../DUMP.txt", "the memory dump file"},
        {folder.file("dump.txt"), "the memory dump file"},
        {withForwardSlashes(folder.file("DUMP.TXT")), "the memory dump file"},
        {"dump.txt.", "the memory dump file"},
    };
    for (const bool dumpThere : {false, true}) {
        SCOPED_TRACE(dumpThere ? "dump.txt there" : "no dump.txt yet");
        if (dumpThere) writeFile(folder.file("dump.txt"), "0000,00,  0\r\n");
        for (const Case& c : cases) {
            const Status check = files.checkOutputName(c.name, others);
            EXPECT_FALSE(check.ok()) << c.name;
            EXPECT_EQ(check.problem(), c.name + " is " + c.role);
        }
        EXPECT_EQ(GetFileAttributesW(folder.wide("dump.txt").c_str()) != INVALID_FILE_ATTRIBUTES,
                  dumpThere)
            << "a check changes nothing";
    }
    // Names that only look alike lead elsewhere.
    for (const char* name : {"new.csv", "sub\\dump.txt", "sub/DUMP.TXT", "dump.txt.csv"}) {
        EXPECT_TRUE(succeeded(files.checkOutputName(name, others))) << name;
    }
}

TEST(WinFiles, FoldersAndDevicesAreRefusedWithoutOpeningThem) {
    ScratchFolder folder;
    WinFileSystem files;
    ASSERT_TRUE(CreateDirectoryW(folder.wide("logs").c_str(), nullptr));
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {folder.file("logs"), folder.file("logs") + " is a folder, not a regular file"},
        // A COM port would see its modem lines change if it were opened.
        {"COM9", "COM9 is a device, not a regular file"},
        {"CON", "CON is a device, not a regular file"},
        {folder.file("COM7"), folder.file("COM7") + " is a device, not a regular file"},
    };
    for (const Case& c : cases) {
        const Status check = files.checkOutputName(c.name, {});
        EXPECT_FALSE(check.ok()) << c.name;
        EXPECT_EQ(check.problem(), c.reason);
        EXPECT_EQ(files.create(c.name).problem(), c.reason) << c.name;
        EXPECT_EQ(files.readAll(c.name, kLimit).problem(), c.reason) << c.name;
    }
    // NUL is the one device a log may go to.
    EXPECT_TRUE(succeeded(files.checkOutputName("NUL", {})));
    const Result<std::string> nothing = files.readAll("NUL", kLimit);
    ASSERT_TRUE(succeeded(nothing));
    EXPECT_EQ(*nothing, "");
}

TEST(WinFiles, ReadAllRefusesAFileLargerThanTheLimit) {
    ScratchFolder folder;
    WinFileSystem files;
    const std::string name = folder.file("big.csv");
    writeFile(name, std::string(1000, 'x'));
    EXPECT_EQ(files.readAll(name, 999).problem(), name + " is larger than 999 bytes");
    const Result<std::string> content = files.readAll(name, 1000);
    ASSERT_TRUE(succeeded(content));
    EXPECT_EQ(content->size(), 1000u);
}

TEST(WinFiles, AFailedAppendLeavesTheLastWholeLine) {
    ScratchFolder folder;
    // The second write of a row gets half of it onto the disk, then the disk is full.
    int writes = 0;
    WinFileSystem files(monotonicSeconds, flushToDisk,
                        [&](HANDLE file, const char* data, DWORD size, DWORD* written) -> BOOL {
                            if (++writes < 2) return WriteFile(file, data, size, written, nullptr);
                            if (writes == 2)
                                return WriteFile(file, data, size / 2, written, nullptr);
                            SetLastError(ERROR_DISK_FULL);
                            return FALSE;
                        });
    const std::string name = folder.file("full.csv");
    auto file = createdFile(files, name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(succeeded(file->append("1,2,3\r\n")));
    const std::string reason = file->append("4,5,6\r\n").problem();
    EXPECT_NE(reason.find(name + ": "), std::string::npos) << reason;
    EXPECT_NE(reason.find("(error 112); the file ends with its last whole line"), std::string::npos)
        << reason;
    ASSERT_TRUE(succeeded(file->close()));
    EXPECT_EQ(contentOf(files, name), "1,2,3\r\n");
}

TEST(WinFiles, FullPathMissingAndTheShippedCopy) {
    WinFileSystem files;
    const std::string full = files.fullPath("ecmlink-test.csv");
    EXPECT_TRUE(full.size() > 3 && full[1] == ':' && full[2] == '\\') << full;
    EXPECT_TRUE(full.ends_with("\\ecmlink-test.csv")) << full;
    EXPECT_EQ(files.fullPath("NUL"), "\\\\.\\NUL");

    ScratchFolder folder;
    EXPECT_TRUE(files.missing(folder.file("nothing.csv")));
    EXPECT_TRUE(files.missing(folder.file("no-folder\\nothing.csv")));
    writeFile(folder.file("there.csv"), "");
    EXPECT_FALSE(files.missing(folder.file("there.csv")));

    // A copy beside the program is found, by its full name; none, nothing.
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    std::wstring beside(program, length);
    beside = beside.substr(0, beside.find_last_of(L'\\') + 1) + L"ecmlink-shipped-test.csv";
    const HANDLE made = CreateFileW(beside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(made));
    const std::string shipped = files.shippedCopy("ecmlink-shipped-test.csv");
    EXPECT_TRUE(DeleteFileW(beside.c_str()));
    EXPECT_EQ(shipped, std::string(beside.begin(), beside.end()));  // the build path is ASCII
    EXPECT_EQ(files.shippedCopy("ecmlink-shipped-test.csv"), "");
}

}  // namespace
}  // namespace ecm::windows
