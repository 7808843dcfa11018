// A season's page: several drives in one self-contained page. A list of the
// drives picks the one the summary, time charts, events, scatter plot,
// histogram and flag bits show (each drive's sections wait in templates); one
// fuel-trim table counts every drive's samples; and an overlay draws one value
// of every drive on time from each one's start. Each drive's data is the
// single page's (ReportData), written by the caller in order. Pure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/drive_events.h"
#include "analysis/fuel_table.h"
#include "analysis/learn_correction.h"
#include "analysis/summary.h"
#include "platform/failure.h"
#include "read/drive_log.h"
#include "report/report_html.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

// One drive's figures, made as its log was read.
struct SeasonDrive {
    DriveLog head;  // without its rows
    DriveSummary summary;
    FuelTable fuel;
    std::vector<DriveEvent> events;
    DriveCorrection correction;
};

// `drivesData` writes each drive's data object, in the drives' order, with a
// comma between them; its failure ends the page.
Status writeSeasonHtml(const std::vector<SeasonDrive>& drives, const FuelTable& together,
                       const std::function<Status(TextOutput&)>& drivesData,
                       const ReportAssets& assets, TextOutput& out);

}  // namespace ecm::ecmlog
