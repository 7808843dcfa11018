// ecmlog: what a drive's data log holds, as a summary on the terminal, a tidy
// CSV or an HTML report. Reads the whole log (a regular file only, nothing
// that could feed it without end), hands it to the pure core and writes the
// result; an output file is written beside its final name and renamed into
// place, so a failed run never leaves half a file. What it prints to the
// terminal itself (the summary, every message) has the log's and the file
// names' control bytes escaped.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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

bool writeOutput(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            complain("cannot write " + path + ": " + std::strerror(errno));
            return false;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            complain("cannot write " + path + ": " + std::strerror(errno));
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        complain("cannot write " + path + ": " + error.message());
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool writeStandardOutput(const std::string& text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (!std::cout) complain("cannot write to standard output");
    return static_cast<bool>(std::cout);
}

bool loadLog(const std::string& path, DriveLog& log) {
    std::string text, reason;
    if (!readRegularFile(path, text, reason)) {
        complain(reason);
        return false;
    }
    LogError error;
    if (!readDriveLog(path, std::move(text), log, error)) {
        complain(path + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) + ": " +
                 error.message);
        return false;
    }
    const std::string warningPrefix = "warning: " + path + ": ";
    for (const std::string& warning : log.warnings) complain(warningPrefix + warning);
    return true;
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
    DriveLog log;
    if (!loadLog(command.logPath, log)) return kExitFailure;

    std::string output;
    switch (command.kind) {
        case CommandKind::Summary: {
            FuelFilter filter;
            filter.closedLoopOnly = !command.allSamples;
            const std::string text = summaryText(log, summarize(log)) + "\n" +
                                     fuelTableText(log, fuelTrimTable(log, filter), filter);
            return writeStandardOutput(text) ? 0 : kExitFailure;
        }
        case CommandKind::Csv:
            for (const LogError& warning : clockTimeWarnings(log)) {
                complain("warning: " + command.logPath + ":" + std::to_string(warning.line) + ": " +
                         warning.message);
            }
            output = tidyCsv(log);
            break;
        case CommandKind::Report:
            output = reportHtml(log, summarize(log), fuelTrimTable(log), driveEvents(log),
                                {assets::kChartScript, assets::kChartStyle, assets::kPageScript,
                                 assets::kPageStyle});
            break;
        default:
            return kExitFailure;
    }
    if (writesToStandardOutput(command)) return writeStandardOutput(output) ? 0 : kExitFailure;
    return writeOutput(command.outputPath, output) ? 0 : kExitFailure;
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
