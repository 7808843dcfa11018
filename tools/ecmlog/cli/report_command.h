// `ecmlog report` and `ecmlog summary`, each log read in one pass. A report
// of one drive is the single page; of several (as picked by --since and
// --until), the season's page, each drive's data kept in a temporary file
// while the next is read, so memory does not grow with the drives. A summary
// of several prints each drive's, then one fuel-trim table over all of them.
// Exit status 0, or 1 with the trouble told.
#pragma once

#include "analysis/drive_card.h"
#include "analysis/fuel_table.h"
#include "analysis/learn_correction.h"
#include "analysis/summary.h"
#include "cli/log_reading.h"
#include "cli/options.h"
#include "report/report_data.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

int reportCommand(const Command& command, TextOutput& out, const Complain& complain);

// The report's data for a log read in pieces (readLog's LogHandlers::pieceWork):
// each piece's columns made on its own thread, merged into `data` in file order.
std::function<PieceWork()> reportPieceWork(ReportData& data);

// The summary's text in `text`.
int summaryCommand(const Command& command, std::string& text, const Complain& complain);

// One drive's summary, fuel-trim table, fuel correction and card figures,
// read in one pass with the command's rules; the Failure when it cannot be
// read (its warnings told).
struct DriveFigures {
    DriveLog head;
    DriveSummary summary;
    FuelTable fuel;
    DriveCorrection correction;
    CardFigures card;
};
Status summariseLog(const std::string& path, const Command& command, DriveFigures& figures,
                    const Complain& complain);

}  // namespace ecm::ecmlog
