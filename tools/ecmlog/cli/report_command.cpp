#include "cli/report_command.h"

#include <optional>

#include "analysis/drive_events.h"
#include "analysis/fuel_table.h"
#include "analysis/fuel_table_text.h"
#include "analysis/summary.h"
#include "report/report_assets.h"
#include "report/report_data.h"
#include "report/report_html.h"
#include "report/report_season_html.h"
#include "report/spilled_text.h"

namespace ecm::ecmlog {

namespace {

constexpr int kExitFailure = 1;

const ReportAssets& assetsOfThisBuild() {
    static const ReportAssets assets{assets::kChartScript, assets::kChartStyle, assets::kPageScript,
                                     assets::kPageStyle};
    return assets;
}

// One drive's figures and its data for the page, in one pass.
Status readForReport(const std::string& path, SeasonDrive& drive, ReportData& data,
                     const Complain& complain) {
    SummaryBuilder summary;
    std::optional<FuelTable> fuel;
    DriveEventsBuilder events;
    const auto onRow = [&](const DriveLog& log, const DriveLog::Row& row,
                           const DriveLog::Row* next) {
        summary.add(log, row, next);
        if (!fuel) fuel = emptyFuelTable(log, {});
        addToFuelTable(log, row, {}, *fuel);
        events.add(log, row, next);
        data.add(log, row, next);
    };
    Result<DriveLog> head = readLog(path, onRow, complain);
    if (!head) return head.status();
    drive.head = std::move(*head);
    drive.fuel = fuel ? std::move(*fuel) : emptyFuelTable(drive.head, {});
    drive.summary = summary.finish(drive.head);
    drive.events = events.finish(drive.head);
    return {};
}

int reportOfOne(const std::string& path, TextOutput& out, const Complain& complain) {
    SeasonDrive drive;
    ReportData data;
    if (Status read = readForReport(path, drive, data, complain); !read) {
        complain(read.problem());
        return kExitFailure;
    }
    const Status written = writeReportHtml({drive.head, drive.summary, drive.fuel, drive.events},
                                           data, assetsOfThisBuild(), out);
    if (!written) {
        complain("cannot write the report: " + written.problem());
        return kExitFailure;
    }
    return 0;
}

int reportOfSeveral(const std::vector<std::string>& paths, TextOutput& out,
                    const Complain& complain) {
    std::vector<SeasonDrive> drives;
    std::optional<FuelTable> together;
    SpilledText data;
    for (const std::string& path : paths) {
        SeasonDrive drive;
        ReportData rows;  // its temporary files go once its data is written
        if (Status read = readForReport(path, drive, rows, complain); !read) {
            complain(read.problem());
            return kExitFailure;
        }
        if (!drives.empty()) data.write(",");
        if (Status written = rows.write(drive.head, drive.events, data); !written) {
            complain("cannot write the report: " + written.problem());
            return kExitFailure;
        }
        if (!together)
            together = drive.fuel;
        else
            addFuelTable(*together, drive.fuel);
        drives.push_back(std::move(drive));
    }
    const Status written = writeSeasonHtml(
        drives, *together, [&data](TextOutput& page) { return data.copyTo(page); },
        assetsOfThisBuild(), out);
    if (!written) {
        complain("cannot write the report: " + written.problem());
        return kExitFailure;
    }
    return 0;
}

std::vector<std::string> pickedLogs(const Command& command, const Complain& complain) {
    std::vector<std::string> paths;
    for (const std::string& path : command.logPaths)
        if (picked(command, path, complain)) paths.push_back(path);
    if (paths.empty()) complain(pickedNothing(command));
    return paths;
}

// One drive's summary and fuel-trim table, read in one pass.
struct DriveFigures {
    DriveLog head;
    DriveSummary summary;
    FuelTable fuel;
};

Status summariseLog(const std::string& path, const FuelFilter& filter, DriveFigures& figures,
                    const Complain& complain) {
    SummaryBuilder summary;
    std::optional<FuelTable> fuel;
    const auto onRow = [&](const DriveLog& log, const DriveLog::Row& row,
                           const DriveLog::Row* next) {
        summary.add(log, row, next);
        if (!fuel) fuel = emptyFuelTable(log, filter);
        addToFuelTable(log, row, filter, *fuel);
    };
    Result<DriveLog> head = readLog(path, onRow, complain);
    if (!head) return head.status();
    figures.head = std::move(*head);
    figures.summary = summary.finish(figures.head);
    figures.fuel = fuel ? std::move(*fuel) : emptyFuelTable(figures.head, filter);
    return {};
}

}  // namespace

int reportCommand(const Command& command, TextOutput& out, const Complain& complain) {
    const std::vector<std::string> paths = pickedLogs(command, complain);
    if (paths.empty()) return kExitFailure;
    return paths.size() == 1 ? reportOfOne(paths.front(), out, complain)
                             : reportOfSeveral(paths, out, complain);
}

int summaryCommand(const Command& command, std::string& text, const Complain& complain) {
    FuelFilter filter;
    filter.closedLoopOnly = !command.allSamples;
    const std::vector<std::string> paths = pickedLogs(command, complain);
    if (paths.empty()) return kExitFailure;
    std::optional<DriveFigures> all;  // the first drive's head, every drive's table
    for (const std::string& path : paths) {
        DriveFigures drive;
        if (Status read = summariseLog(path, filter, drive, complain); !read) {
            complain(read.problem());
            return kExitFailure;
        }
        if (all) text += "\n";
        text += summaryText(drive.head, drive.summary) + "\n" +
                fuelTableText(drive.head, drive.fuel, filter);
        if (!all)
            all = std::move(drive);
        else
            addFuelTable(all->fuel, drive.fuel);
    }
    if (paths.size() > 1) {
        text += "\nAll " + std::to_string(paths.size()) + " drives together\n" +
                fuelTableText(all->head, all->fuel, filter);
    }
    return 0;
}

}  // namespace ecm::ecmlog
