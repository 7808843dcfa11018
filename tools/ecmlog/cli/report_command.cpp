/*
 * Reads the picked logs, one pass over each, and makes of them a report page or the summary's
 * text. readForReport and summariseLog work alike: readLog hands them the rows, they feed each row
 * to several builders at once, and the head it returns at the end finishes the figures. With one
 * log picked the page is written directly; with several, the drives are read in turn, their chart
 * data set aside and their fuel-trim tables added up before the page is written. A log that cannot
 * be read ends the whole command, also when earlier ones went well.
 */
#include "cli/report_command.h"

#include <memory>
#include <optional>

#include "analysis/correction_text.h"
#include "analysis/drive_card.h"
#include "analysis/drive_events.h"
#include "analysis/fuel_table.h"
#include "analysis/fuel_table_text.h"
#include "analysis/summary.h"
#include "cli/work_threads.h"
#include "report/report_assets.h"
#include "report/report_data.h"
#include "report/report_html.h"
#include "report/report_season_html.h"
#include "report/spilled_text.h"

namespace ecm::ecmlog {

namespace {

// The one status for a log that cannot be read, for no log picked and for a page that cannot be
// written; the complaint tells them apart.
constexpr int kExitFailure = 1;

// Made at the first call and kept until the program ends, so the reference may be held freely.
const ReportAssets& assetsOfThisBuild() {
    static const ReportAssets assets{assets::kChartScript, assets::kChartStyle, assets::kPageScript,
                                     assets::kPageStyle};
    return assets;
}

// One drive's figures, its data for the page and its card, in one pass.
Status readForReport(const std::string& path, const Command& command, SeasonDrive& drive,
                     ReportData& data, std::string& card, const Complain& complain) {
    SummaryBuilder summary;
    // Left empty until the first row, because the table is made from the log's head, which this
    // function first sees together with a row.
    std::optional<FuelTable> fuel;
    DriveEventsBuilder events;
    CorrectionBuilder correction(command.rules, command.grid);
    CardBuilder cardFigures;
    LogHandlers handlers;
    handlers.onRow = [&](const DriveLog& log, const DriveLog::Row& row, const DriveLog::Row* next) {
        summary.add(log, row, next);
        if (!fuel) fuel = emptyFuelTable(log, {});
        addToFuelTable(log, row, {}, *fuel);
        events.add(log, row, next);
        correction.add(log, row, next);
        cardFigures.add(log, row, next);
    };
    // The chart columns go a way of their own, piece by piece into `data`, beside the row handler
    // above that feeds the figures.
    handlers.pieceWork = reportPieceWork(data);
    Result<DriveLog> head = readLog(path, handlers, complain);
    if (!head) return head.status();
    drive.head = std::move(*head);
    // A log without rows never ran the handler, so its empty table is made here. This has to
    // follow the line above, which fills drive.head.
    drive.fuel = fuel ? std::move(*fuel) : emptyFuelTable(drive.head, {});
    drive.summary = summary.finish(drive.head);
    drive.events = events.finish(drive.head);
    drive.correction = correction.finish();
    // Comes last, as the card's text is made from the summary and correction finished above.
    card = cardText(drive.head, drive.summary, drive.correction, cardFigures.finish());
    return {};
}

// A drive's columns are packed on as many threads as its pieces were read on
// (readLog has refused a setting that does not read).
int threadsOfThisRun() {
    const Result<int> threads = readingThreads();
    return threads ? *threads : 1;
}

// The function returned holds a reference, so `threads` must outlive it.
RunTasks packingThreads(WorkThreads& threads) {
    return [&threads](const std::vector<std::function<void()>>& tasks) { threads.runAll(tasks); };
}

// Nothing goes to `out` before the log has been read to its end, so a log that fails leaves no
// part of a page there.
int reportOfOne(const std::string& path, const Command& command, TextOutput& out,
                const Complain& complain) {
    SeasonDrive drive;
    ReportData data;
    std::string card;
    if (Status read = readForReport(path, command, drive, data, card, complain); !read) {
        complain(read.problem());
        return kExitFailure;
    }
    WorkThreads threads(threadsOfThisRun());
    const Status written = writeReportHtml(
        {drive.head, drive.summary, drive.fuel, drive.events, drive.correction, card}, data,
        assetsOfThisBuild(), out, packingThreads(threads));
    if (!written) {
        complain("cannot write the report: " + written.problem());
        return kExitFailure;
    }
    return 0;
}

// The page needs all the drives and their summed table, so it is written after the loop; until
// then the chart data waits in `data`.
int reportOfSeveral(const std::vector<std::string>& paths, const Command& command, TextOutput& out,
                    const Complain& complain) {
    std::vector<SeasonDrive> drives;
    std::optional<FuelTable> together;
    SpilledText data;
    WorkThreads threads(threadsOfThisRun());
    for (const std::string& path : paths) {
        SeasonDrive drive;
        ReportData rows;   // its temporary files go once its data is written
        std::string card;  // the season's page has none
        if (Status read = readForReport(path, command, drive, rows, card, complain); !read) {
            complain(read.problem());
            return kExitFailure;
        }
        // A comma goes before each drive's data but the first: three drives give a,b,c with none
        // left over at the end. `drives` grows at the foot of the loop, so it is still empty for
        // the first.
        if (!drives.empty()) data.write(",");
        if (Status written = rows.write(drive.head, drive.events, data, packingThreads(threads));
            !written) {
            complain("cannot write the report: " + written.problem());
            return kExitFailure;
        }
        // The first table is copied, not moved, because the drive keeps its own for the page; the
        // later ones are added to the copy.
        if (!together)
            together = drive.fuel;
        else
            addFuelTable(*together, drive.fuel);
        // Moved away only now, since the lines above still read the drive's head, events and
        // table.
        drives.push_back(std::move(drive));
    }
    // `together` is set by now, as the caller passes more than one path and a failed read has
    // already returned.
    const Status written = writeSeasonHtml(
        drives, *together, [&data](TextOutput& page) { return data.copyTo(page); },
        assetsOfThisBuild(), out);
    if (!written) {
        complain("cannot write the report: " + written.problem());
        return kExitFailure;
    }
    return 0;
}

// Keeps the order of the command line. When nothing is left it has already complained, so the
// callers just return the failure status.
std::vector<std::string> pickedLogs(const Command& command, const Complain& complain) {
    std::vector<std::string> paths;
    for (const std::string& path : command.logPaths)
        if (picked(command, path, complain)) paths.push_back(path);
    if (paths.empty()) complain(pickedNothing(command));
    return paths;
}

}  // namespace

std::function<PieceWork()> reportPieceWork(ReportData& data) {
    return [&data] {
        // The three handlers below share one piece, and std::function needs captures that can be
        // copied, hence the shared_ptr; the piece lives until the last handler is gone. `data` is
        // held by reference and must outlive them all.
        auto piece = std::make_shared<ReportPiece>(data.nextPiece());
        return PieceWork{[piece](const DriveLog& log, const DriveLog::Row& row,
                                 const DriveLog::Row* next) { piece->add(log, row, next); },
                         [piece, &data](const DriveLog& log) { data.merge(log, *piece); },
                         [piece](const DriveLog& log) { piece->finish(log); }};
    };
}

Status summariseLog(const std::string& path, const Command& command, DriveFigures& figures,
                    const Complain& complain) {
    FuelFilter filter;
    // takeAllSamples, which sets allSamples, also loosens command.rules, so the table here and the
    // correction below open together.
    filter.closedLoopOnly = !command.allSamples;
    SummaryBuilder summary;
    std::optional<FuelTable> fuel;
    CorrectionBuilder correction(command.rules, command.grid);
    CardBuilder card;
    const auto onRow = [&](const DriveLog& log, const DriveLog::Row& row,
                           const DriveLog::Row* next) {
        summary.add(log, row, next);
        if (!fuel) fuel = emptyFuelTable(log, filter);
        addToFuelTable(log, row, filter, *fuel);
        correction.add(log, row, next);
        card.add(log, row, next);
    };
    // A plain row handler is enough: the summary draws no charts, so there is no piece work to
    // give.
    Result<DriveLog> head = readLog(path, onRow, complain);
    if (!head) return head.status();
    figures.head = std::move(*head);
    figures.summary = summary.finish(figures.head);
    figures.fuel = fuel ? std::move(*fuel) : emptyFuelTable(figures.head, filter);
    figures.correction = correction.finish();
    figures.card = card.finish();
    return {};
}

// The number of logs picked decides, not the number given: `report a b --since DATE` with one
// drive left by the date makes the single page.
int reportCommand(const Command& command, TextOutput& out, const Complain& complain) {
    const std::vector<std::string> paths = pickedLogs(command, complain);
    if (paths.empty()) return kExitFailure;
    return paths.size() == 1 ? reportOfOne(paths.front(), command, out, complain)
                             : reportOfSeveral(paths, command, out, complain);
}

int summaryCommand(const Command& command, std::string& text, const Complain& complain) {
    FuelFilter filter;
    filter.closedLoopOnly = !command.allSamples;
    const std::vector<std::string> paths = pickedLogs(command, complain);
    if (paths.empty()) return kExitFailure;
    std::optional<DriveFigures> all;  // the first drive's head, every drive's table
    // Each drive's own correction is kept apart, because the one in `all` grows into the sum.
    std::vector<DriveCorrection> each;
    for (const std::string& path : paths) {
        DriveFigures drive;
        if (Status read = summariseLog(path, command, drive, complain); !read) {
            complain(read.problem());
            return kExitFailure;
        }
        if (all) text += "\n";
        text += summaryText(drive.head, drive.summary) + "\n" +
                correctionText(drive.head, drive.correction) + "\n" +
                fuelTableText(drive.head, drive.fuel, filter);
        // Must come before the move below, which would take the correction away.
        each.push_back(drive.correction);
        if (!all) {
            all = std::move(drive);
        } else {
            // The sums go into the first drive's figures; its head stays as it was and stands for
            // all the drives in the text below.
            addFuelTable(all->fuel, drive.fuel);
            addCorrection(all->correction, drive.correction);
        }
    }
    if (paths.size() > 1) {
        std::vector<NamedCorrection> named;
        // paths[d] and each[d] belong together, as the loop above added one correction a path or
        // returned. The pointers stay valid because `each` grows no more.
        for (std::size_t d = 0; d < paths.size(); ++d) named.push_back({paths[d], &each[d]});
        text += "\nAll " + std::to_string(paths.size()) + " drives together\n" +
                correctionText(all->head, all->correction) + "\n" +
                seasonCellsText(named, all->correction) + "\n" +
                fuelTableText(all->head, all->fuel, filter);
    }
    return 0;
}

}  // namespace ecm::ecmlog
