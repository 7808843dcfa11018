// ecmlog: what a drive's data log holds, as a summary on the terminal, a tidy
// CSV or an HTML report. Reads the log in one pass, in pieces (a regular file
// only, nothing that could feed it without end), hands each row to the pure
// core's builders and writes what they make as it is made; an output file is
// written beside its final name and renamed into place, so a failed run never
// leaves half a file. A summary may read several logs, picked by date. What it
// prints to the terminal itself (the summary, every message) has the log's and
// the file names' control bytes escaped.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "drive_events.h"
#include "drive_log.h"
#include "ecm_version.h"
#include "follow_command.h"
#include "fuel_table.h"
#include "fuel_table_text.h"
#include "image_command.h"
#include "options.h"
#include "posix_file.h"
#include "report_assets.h"
#include "report_html.h"
#include "summary.h"
#include "terminal_text.h"
#include "text_output.h"
#include "tidy_csv.h"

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

// The log in one pass, each row to `onRow`; its head (names, layout, warnings,
// told here) in `head`. False, told, when it cannot be read or is no log.
bool readLog(const std::string& path, const LogReader::RowHandler& onRow, DriveLog& head) {
    LogReader reader(path, onRow);
    LogError error;
    bool parsed = true;
    const ecm::Status read = readRegularFileInPieces(path, [&](std::string_view piece) {
        parsed = reader.feed(piece, error);
        return parsed;
    });
    if (!read) {
        complain(read.problem());
        return false;
    }
    if (parsed) parsed = reader.finish(error);
    if (!parsed) {
        complain(path + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) + ": " +
                 error.message);
        return false;
    }
    head = reader.head();
    const std::string warningPrefix = "warning: " + path + ": ";
    for (const std::string& warning : head.warnings) complain(warningPrefix + warning);
    return true;
}

// One drive's summary and fuel-trim table, read in one pass.
struct DriveFigures {
    DriveLog head;
    DriveSummary summary;
    FuelTable fuel;
};

bool summariseLog(const std::string& path, const FuelFilter& filter, DriveFigures& figures) {
    SummaryBuilder summary;
    std::optional<FuelTable> fuel;
    const auto onRow = [&](const DriveLog& log, const DriveLog::Row& row,
                           const DriveLog::Row* next) {
        summary.add(log, row, next);
        if (!fuel) fuel = emptyFuelTable(log, filter);
        addToFuelTable(log, row, filter, *fuel);
    };
    if (!readLog(path, onRow, figures.head)) return false;
    figures.summary = summary.finish(figures.head);
    figures.fuel = fuel ? std::move(*fuel) : emptyFuelTable(figures.head, filter);
    return true;
}

// The date of a log's preamble, from its first piece only: empty when it has
// none that reads as YYYY-MM-DD. Whether the log itself reads is told when it is read.
std::string preambleDate(const std::string& path) {
    LogReader reader(path, [](const DriveLog&, const DriveLog::Row&, const DriveLog::Row*) {});
    LogError ignored;  // a fault is found again, and told, by the whole read
    const ecm::Status read = readRegularFileInPieces(path, [&](std::string_view piece) {
        static_cast<void>(reader.feed(piece, ignored));
        return false;
    });
    if (!read || !clockStart(reader.head())) return {};
    return reader.head().dateText;
}

// Whether the log is one of the drives --since and --until pick.
bool picked(const Command& command, const std::string& path) {
    if (command.since.empty() && command.until.empty()) return true;
    const std::string date = preambleDate(path);
    if (date.empty()) {
        complain("warning: " + path + ": no date as YYYY-MM-DD in its first line; left out");
        return false;
    }
    return date >= command.since && (command.until.empty() || date <= command.until);
}

int summaryCommand(const Command& command) {
    FuelFilter filter;
    filter.closedLoopOnly = !command.allSamples;
    std::string text;
    std::optional<DriveFigures> all;  // the first drive's head, every drive's table
    std::size_t drives = 0;
    for (const std::string& path : command.logPaths) {
        if (!picked(command, path)) continue;
        DriveFigures drive;
        if (!summariseLog(path, filter, drive)) return kExitFailure;
        if (drives++ > 0) text += "\n";
        text += summaryText(drive.head, drive.summary) + "\n" +
                fuelTableText(drive.head, drive.fuel, filter);
        if (!all)
            all = std::move(drive);
        else
            addFuelTable(all->fuel, drive.fuel);
    }
    if (drives == 0) {
        complain("no log given starts between " +
                 (command.since.empty() ? std::string("any date") : command.since) + " and " +
                 (command.until.empty() ? std::string("any date") : command.until));
        return kExitFailure;
    }
    if (drives > 1) {
        text += "\nAll " + std::to_string(drives) + " drives together\n" +
                fuelTableText(all->head, all->fuel, filter);
    }
    return writeStandardOutput(text) ? 0 : kExitFailure;
}

int csvCommand(const Command& command, TextOutput& out) {
    TidyCsvWriter csv(out);
    ClockTimeCheck clock;
    DriveLog head;
    const auto onRow = [&](const DriveLog& log, const DriveLog::Row& row,
                           const DriveLog::Row* next) {
        csv.add(log, row, next);
        clock.add(log, row);
    };
    if (!readLog(command.logPath, onRow, head)) return kExitFailure;
    csv.finish(head);
    for (const LogError& warning : clock.finish(head)) {
        complain("warning: " + command.logPath + ":" + std::to_string(warning.line) + ": " +
                 warning.message);
    }
    return 0;
}

int reportCommand(const Command& command, TextOutput& out) {
    SummaryBuilder summary;
    std::optional<FuelTable> fuel;
    DriveEventsBuilder events;
    ReportData data;
    DriveLog head;
    const auto onRow = [&](const DriveLog& log, const DriveLog::Row& row,
                           const DriveLog::Row* next) {
        summary.add(log, row, next);
        if (!fuel) fuel = emptyFuelTable(log, {});
        addToFuelTable(log, row, {}, *fuel);
        events.add(log, row, next);
        data.add(log, row, next);
    };
    if (!readLog(command.logPath, onRow, head)) return kExitFailure;
    if (!fuel) fuel = emptyFuelTable(head, {});
    const DriveSummary figures = summary.finish(head);
    const std::vector<DriveEvent> marked = events.finish(head);
    const ecm::Status written = writeReportHtml(
        {head, figures, *fuel, marked}, data,
        {assets::kChartScript, assets::kChartStyle, assets::kPageScript, assets::kPageStyle}, out);
    if (!written) {
        complain("cannot write " + command.outputPath + ": " + written.problem());
        return kExitFailure;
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
    if (!writesToStandardOutput(command) && sameFile(command.outputPath, command.logPath)) {
        complain("the output " + command.outputPath + " is the log itself; choose another name");
        return kExitFailure;
    }
    switch (command.kind) {
        case CommandKind::Summary:
            return summaryCommand(command);
        case CommandKind::Csv:
            return withOutput(command, [&](TextOutput& out) { return csvCommand(command, out); });
        case CommandKind::Report:
            return withOutput(command,
                              [&](TextOutput& out) { return reportCommand(command, out); });
        default:
            return kExitFailure;
    }
}

// The image command's files: the dumps read as the log is, the image written
// as any output is.
ImageIo imageIo() {
    return ImageIo{
        .read = readRegularFile,
        .write =
            [](const std::string& path, const std::string& bytes) {
                return path == "-" ? writeStandardOutput(bytes) : writeOutput(path, bytes);
            },
        .complain = complain,
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "image")
        return runImageCommand(std::vector<std::string>(argv + 2, argv + argc), imageIo());
    if (argc > 1 && std::string(argv[1]) == "follow")
        return runFollowCommand(std::vector<std::string>(argv + 2, argv + argc), complain);
    Command command;
    std::string error;
    if (!parseCommand(std::vector<std::string>(argv + 1, argv + argc), command, error)) {
        complain(error);
        std::cerr << usageText();
        return kExitUsage;
    }
    return run(command);
}
