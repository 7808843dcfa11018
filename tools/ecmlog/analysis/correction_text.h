// The fuel correction as text, for the terminal, scripts and a forum post:
// which rows counted and why the others did not, the learn-cell table in
// percent (each cell with the range its rows covered, its seconds, standard
// error, and whether it is thin, neutral or out of authority), the limits the
// corrections reached, the verdict, and the grid as a second view. The
// season's table sets each drive's figure beside their sum. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/learn_correction.h"
#include "read/drive_log.h"

namespace ecm::ecmlog {

// The whole section `ecmlog summary` prints: the rows, the learn cells, the
// limits, the verdict, the grid.
std::string correctionText(const DriveLog& head, const DriveCorrection& correction);

// The learn-cell table alone, 80 columns wide.
std::string learnCellTable(const DriveCorrection& correction);

// "Limits reached: fine 118-137 of 100-156, coarse 128-150 of 108-150."
std::string limitsText(const DriveCorrection& correction);

// What the rules were, in a few words: "where loop closed, purge off,
// learning, warm and 2 s in the cell", or "every row".
std::string rulesText(const LearnRules& rules);

// The range a cell's rows covered, each end rounded to `step`: "2100-2150",
// the dash alone where no row counted.
std::string spanText(const Span& span, double step, std::string_view dash = "-");

// Words run on in lines of at most `width` columns, each ended.
std::string wrapped(const std::string& text, std::size_t width = 80);

// One drive's cell figure, for a season: its name and its figures.
struct NamedCorrection {
    std::string name;
    const DriveCorrection* correction = nullptr;
};

// Each trusted cell of the season: every drive's figure beside the sum, and a
// warning where two drives disagree by more than twice their combined error.
std::string seasonCellsText(const std::vector<NamedCorrection>& drives,
                            const DriveCorrection& together);

// "0-400", "1200-1600", "6000+": cell `index` of an axis with `edges`.
std::string edgeLabel(const std::vector<double>& edges, int index);
// The grid's rows (or, `byColumn`, its columns) that hold a counted row.
std::vector<int> filledLines(const DriveCorrection& correction, bool byColumn);

// Whether two figures differ by more than twice their combined standard error.
bool differSignificantly(const Correction& a, const Correction& b);

}  // namespace ecm::ecmlog
