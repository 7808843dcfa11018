// ecmlog: what a drive's data log holds, as a summary on the terminal, a tidy
// CSV or an HTML report. Reads the log in one pass, in pieces (a regular file
// only, nothing that could feed it without end), hands each row to the pure
// core's builders and writes what they make as it is made; an output file is
// written beside its final name and renamed into place, so a failed run never
// leaves half a file. A summary or a report may read several logs, or a folder
// of them (log_folder.h), picked by date (report_command.h). What it prints to
// the terminal itself (the summary, every message) has the log's and the file
// names' control bytes escaped.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/tidy_csv.h"
#include "cli/correction_command.h"
#include "cli/follow_command.h"
#include "cli/help_text.h"
#include "cli/log_folder.h"
#include "cli/log_reading.h"
#include "cli/options.h"
#include "cli/posix_file.h"
#include "cli/report_command.h"
#include "ecm_version.h"
#include "image/image_command.h"
#include "report/report_assets.h"
#include "text/terminal_text.h"
#include "text/text_output.h"

namespace {

using namespace ecm::ecmlog;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Every message quotes a file name or a log's text somewhere, so each one is
// escaped whole: a shared log cannot reach the terminal through an error.
void complain(const std::string& message) {
    std::cerr << "ecmlog: " << escapedForTerminal(message) << "\n";
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ignored;  // a missing output is simply not the log
    return std::filesystem::equivalent(a, b, ignored);
}

// An output file written as it is made, beside its final name; commit()
// renames it into place, and without that it is removed.
class FileOutput final : public TextOutput {
  public:
    explicit FileOutput(std::string path)
        : path_(std::move(path)),
          temporary_(path_ + ".part"),
          out_(temporary_, std::ios::binary | std::ios::trunc) {
        if (!out_) failed_ = std::strerror(errno);
    }
    ~FileOutput() override {
        if (committed_) return;
        out_.close();
        std::error_code ignored;  // nothing more to tell than the failure already told
        std::filesystem::remove(temporary_, ignored);
    }
    void write(std::string_view text) override {
        if (failed_.empty()) out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    bool commit() {
        if (failed_.empty()) {
            out_.close();
            if (!out_) failed_ = std::strerror(errno);
        }
        if (!failed_.empty()) {
            complain("cannot write " + path_ + ": " + failed_);
            return false;
        }
        std::error_code error;
        std::filesystem::rename(temporary_, path_, error);
        if (error) {
            complain("cannot write " + path_ + ": " + error.message());
            return false;
        }
        committed_ = true;
        return true;
    }
    bool opened() const { return failed_.empty(); }

  private:
    std::string path_, temporary_;
    std::ofstream out_;
    std::string failed_;
    bool committed_ = false;
};

class StandardOutput final : public TextOutput {
  public:
    void write(std::string_view text) override {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    bool commit() {
        std::cout.flush();
        if (!std::cout) complain("cannot write to standard output");
        return static_cast<bool>(std::cout);
    }
};

bool writeOutput(const std::string& path, const std::string& text) {
    FileOutput out(path);
    out.write(text);
    return out.commit();
}

bool writeStandardOutput(const std::string& text) {
    StandardOutput out;
    out.write(text);
    return out.commit();
}

// The pieces' CSV rows, handed out again once merged: a piece's text is made
// in the memory a piece before used, not in memory asked of the system anew
// (and cleared by it) for every piece.
class CsvPieces {
  public:
    std::shared_ptr<TidyCsvPiece> take() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty()) return std::make_shared<TidyCsvPiece>();
        std::shared_ptr<TidyCsvPiece> piece = std::move(spare_.back());
        spare_.pop_back();
        return piece;
    }
    void giveBack(std::shared_ptr<TidyCsvPiece> piece) {
        piece->clearText();
        const std::lock_guard lock(mutex_);
        if (spare_.size() < kMostSpare) spare_.push_back(std::move(piece));
    }

  private:
    static constexpr std::size_t kMostSpare = 4;
    std::mutex mutex_;
    std::vector<std::shared_ptr<TidyCsvPiece>> spare_;
};

int csvCommand(const Command& command, TextOutput& out) {
    TidyCsvWriter csv(out);
    ClockTimeCheck clock;
    CsvPieces pieces;
    LogHandlers handlers;
    handlers.onRow = [&clock](const DriveLog& log, const DriveLog::Row& row, const DriveLog::Row*) {
        clock.add(log, row);
    };
    // The rows' text, most of the command's work, made on the pieces' threads.
    handlers.pieceWork = [&csv, &pieces] {
        std::shared_ptr<TidyCsvPiece> rows = pieces.take();
        return PieceWork{[rows](const DriveLog& log, const DriveLog::Row& row,
                                const DriveLog::Row* next) { rows->add(log, row, next); },
                         [rows, &csv, &pieces](const DriveLog& log) {
                             csv.merge(log, *rows);
                             pieces.giveBack(rows);
                         },
                         {}};
    };
    const ecm::Result<DriveLog> head = readLog(command.logPath, handlers, complain);
    if (!head) {
        complain(head.problem());
        return kExitFailure;
    }
    csv.finish(*head);
    for (const LogWarning& warning : clock.finish(*head)) {
        complain("warning: " + command.logPath + ":" + std::to_string(warning.line) + ": " +
                 warning.message);
    }
    return 0;
}

// The output, to its file or to standard output, kept only when all went well.
template <typename Write>
int withOutput(const Command& command, Write write) {
    if (writesToStandardOutput(command)) {
        StandardOutput out;
        const int status = write(out);
        return out.commit() ? status : kExitFailure;
    }
    FileOutput out(command.outputPath);
    if (!out.opened()) return out.commit() ? 0 : kExitFailure;
    const int status = write(out);
    if (status != 0) return status;
    return out.commit() ? 0 : kExitFailure;
}

int run(const Command& command) {
    if (command.kind == CommandKind::Help) {
        std::cout << usageText();
        return 0;
    }
    if (command.kind == CommandKind::Version) {
        std::cout << "ecmlog " << ecm::kVersion << "\n";
        return 0;
    }
    if (command.kind == CommandKind::Report && assets::kChartScript.empty()) {
        complain(
            "this ecmlog was built without the HTML report (npm was missing when it was "
            "configured); "
            "install npm and build again, or use summary and csv");
        return kExitFailure;
    }
    for (const std::string& log : command.logPaths) {
        if (!writesToStandardOutput(command) && sameFile(command.outputPath, log)) {
            complain("the output " + command.outputPath +
                     " is the log itself; choose another name");
            return kExitFailure;
        }
    }
    switch (command.kind) {
        case CommandKind::Summary: {
            std::string text;
            const int status = summaryCommand(command, text, complain);
            return status == 0 && writeStandardOutput(text) ? 0 : kExitFailure;
        }
        case CommandKind::Compare:
            if (!command.outputPath.empty()) {
                return withOutput(command, [&](TextOutput& out) {
                    std::string page;
                    const int status = compareCommand(command, page, complain);
                    out.write(page);
                    return status;
                });
            }
            [[fallthrough]];
        case CommandKind::Card: {
            std::string text;
            const int status = command.kind == CommandKind::Compare
                                   ? compareCommand(command, text, complain)
                                   : cardCommand(command, text, complain);
            return status == 0 && writeStandardOutput(text) ? 0 : kExitFailure;
        }
        case CommandKind::Csv:
            return withOutput(command, [&](TextOutput& out) { return csvCommand(command, out); });
        case CommandKind::Report:
            return withOutput(
                command, [&](TextOutput& out) { return reportCommand(command, out, complain); });
        default:
            return kExitFailure;
    }
}

// summary and report take a folder of logs as well as the logs themselves.
ecm::Status openFolders(Command& command) {
    if (command.kind != CommandKind::Summary && command.kind != CommandKind::Report) return {};
    ecm::Result<std::vector<std::string>> paths = withFoldersOpened(command.logPaths, complain);
    if (!paths) return paths.status();
    command.logPaths = std::move(*paths);
    command.logPath = command.logPaths.front();
    return {};
}

// The image command's files: the dumps read as the log is, the image written
// as any output is.
ImageIo imageIo() {
    return ImageIo{
        .read = [](const std::string& path) { return readRegularFile(path, kDumpFile); },
        .write =
            [](const std::string& path, const std::string& bytes) {
                return path == "-" ? writeStandardOutput(bytes) : writeOutput(path, bytes);
            },
        .complain = complain,
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto help = helpAskedFor(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cout << *help;
        return std::cout.flush() ? 0 : kExitFailure;
    }
    if (argc > 1 && std::string(argv[1]) == "image")
        return runImageCommand(std::vector<std::string>(argv + 2, argv + argc), imageIo());
    if (argc > 1 && std::string(argv[1]) == "follow")
        return runFollowCommand(std::vector<std::string>(argv + 2, argv + argc), complain);
    ecm::Result<Command> command = parseCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (!command) {
        complain(command.problem());
        std::cerr << usageText();
        return kExitUsage;
    }
    if (const ecm::Status opened = openFolders(*command); !opened) {
        complain(opened.problem());
        return kExitFailure;
    }
    return run(*command);
}
