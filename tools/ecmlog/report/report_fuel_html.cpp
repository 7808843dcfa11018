/*
 * Builds the HTML of the fuel-trim section as one string from a finished FuelTable. fuelSection
 * puts together the switches, the legend and the tables; gridTable and, where there are learn
 * cells, learnTable hand their cells to cellHtml, which writes the figures both as text and as
 * data attributes and asks cellColour for the background. Nothing is kept between calls. Legend
 * and cells take their thresholds from the same constants, so the explanation follows when one is
 * changed.
 */
#include "report/report_fuel_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/fuel_table_text.h"
#include "analysis/learn_correction.h"
#include "analysis/summary.h"
#include "log/log_layout.h"
#include "report/report_html.h"

namespace ecm::ecmlog {

namespace {

// Further from 128, stronger: red where the ECM adds fuel, blue where it takes it away;
// none where fine x coarse is within the neutral band (a count or two of the
// fine correction's swing is no error).
std::string cellColour(const FuelCell& cell) {
    // The two corrections multiply, so they are judged together: with 128 as neutral, fine 132 and
    // coarse 124 give 16368 / 16384, about 0.1 % below 1, although each mean is 4 away.
    const double product =
        cell.fineMean() * cell.coarseMean() / (kNeutralCorrection * kNeutralCorrection);
    if (std::abs(product - 1) * 100 <= kNeutralPercent) return "";
    const double fine = cell.fineMean() - kNeutralCorrection,
                 coarse = cell.coarseMean() - kNeutralCorrection;
    // The sign is kept, since it picks the hue; on a tie the fine mean wins. Fine 130 with coarse
    // 120 gives 2 and -8, so off is -8 and the cell turns blue.
    const double off = std::abs(fine) >= std::abs(coarse) ? fine : coarse;
    // Capped at 1, so that a mean beyond kFullColourAway gets no darker: strength 0 gives a
    // lightness of 97 %, 0.5 gives 77 % and 1 gives 57 %.
    const double strength = std::min(std::abs(off) / kFullColourAway, 1.0);
    char style[64];
    std::snprintf(style, sizeof style, "background:hsl(%d,75%%,%.0f%%)", off >= 0 ? 0 : 215,
                  97 - 40 * strength);
    return style;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A cell as both tables show it; `place` holds its data attributes of position.
std::string cellHtml(const FuelCell& cell, const std::string& place) {
    const std::string samples = " data-samples=\"" + std::to_string(cell.samples) + "\"";
    // Leaves before a mean is asked for, as no samples have no mean; the cell still carries its
    // position and a count of 0.
    if (cell.samples == 0) return "<td class=\"empty\"" + place + samples + "></td>";
    // A cell with few samples keeps its figures and tooltip but gets no inline colour, which would
    // win over an ordinary background rule for its class in the style sheet.
    const bool few = cell.samples < FuelTable::kFewSamples;
    const std::string tip =
        "fine " + oneDecimal(cell.fineMean()) + " ± " + oneDecimal(cell.fineSpread()) +
        ", coarse " + oneDecimal(cell.coarseMean()) + " ± " + oneDecimal(cell.coarseSpread()) +
        ", " + std::to_string(cell.samples) + (cell.samples == 1 ? " sample" : " samples");
    // The attributes are joined as they are, so `place` has to start with its own space, as both
    // callers' strings do.
    return "<td class=\"" + std::string(few ? "cell few" : "cell") + "\"" + place + samples +
           " data-fine=\"" + shortNumber(cell.fineMean()) + "\" data-coarse=\"" +
           shortNumber(cell.coarseMean()) + "\" data-fine-spread=\"" +
           shortNumber(cell.fineSpread()) + "\" data-coarse-spread=\"" +
           shortNumber(cell.coarseSpread()) + "\" title=\"" + tip + "\"" +
           (few || cellColour(cell).empty() ? std::string()
                                            : " style=\"" + cellColour(cell) + "\"") +
           "><b>" + oneDecimal(cell.fineMean()) + "</b> / <b>" + oneDecimal(cell.coarseMean()) +
           "</b><small>" + std::to_string(cell.samples) + "</small></td>";
}

// Heading and rows run over the same air flow index, so the columns line up. Positions without
// samples get a cell too, so the grid keeps its shape for any drive.
std::string gridTable(const FuelTable& fuel) {
    std::string table = "<table id=\"fuel-table\"><tr><th class=\"corner\">rpm \\ g/s</th>";
    for (int a = 0; a < FuelTable::kAirFlowCells; ++a)
        table += "<th data-air-cell=\"" + std::to_string(a) + "\">" +
                 cellRangeText(a, FuelTable::kAirFlowStep, FuelTable::kAirFlowCells) + "</th>";
    table += "</tr>";
    for (int r = 0; r < FuelTable::kRpmCells; ++r) {
        table += "<tr data-rpm-cell=\"" + std::to_string(r) + "\"><th>" +
                 cellRangeText(r, FuelTable::kRpmStep, FuelTable::kRpmCells) + "</th>";
        for (int a = 0; a < FuelTable::kAirFlowCells; ++a) {
            table += cellHtml(fuel.at(r, a), " data-rpm-cell=\"" + std::to_string(r) +
                                                 "\" data-air-cell=\"" + std::to_string(a) + "\"");
        }
        table += "</tr>";
    }
    return table + "</table>";
}

// One row per learn cell the drive visited at all, so that a zoomed range
// only changes the figures, never the rows.
std::string learnTable(const FuelTable& fuel) {
    // Being visited is separate from the sample count: a visited cell with no row counted still
    // gets its row, with an empty figure cell. The heading is the cell's own index, so visits to 3
    // and 7 give rows headed 3 and 7.
    const std::vector<bool>& visited = fuel.learnCellsSeen;
    std::string table =
        "<table id=\"fuel-learn\"><tr><th>learn cell</th><th>fine / coarse, samples</th></tr>";
    for (int c = 0; c < FuelTable::kLearnCells; ++c) {
        if (!visited[static_cast<std::size_t>(c)]) continue;
        table += "<tr><th>" + std::to_string(c) + "</th>" +
                 cellHtml(fuel.learnCells[static_cast<std::size_t>(c)],
                          " data-learn-cell=\"" + std::to_string(c) + "\"") +
                 "</tr>";
    }
    return table + "</table>";
}

std::string countedText(const FuelTable& fuel) {
    return std::to_string(fuel.rowsCounted) + " of " + std::to_string(fuel.rowsInRange) +
           " rows counted";
}

}  // namespace

// `everyDrive` adds a switch and changes the legend, not the figures: the tables show whatever
// `fuel` was counted from, so the caller has to pass the table that fits it.
std::string fuelSection(const DriveLog& log, const FuelTable& fuel, bool everyDrive) {
    const std::string warm = shortNumber(kClosedLoopCoolantF);
    std::string controls = "<div class=\"controls\">";
    if (everyDrive) {
        controls +=
            "<span class=\"views\">Rows of: <label><input type=\"radio\" name=\"fuel-rows\" "
            "id=\"fuel-every-drive\" value=\"every\" checked> every drive</label> <label><input "
            "type=\"radio\" name=\"fuel-rows\" value=\"shown\"> the drive shown, in "
            "view</label></span> ";
    }
    controls +=
        "<label><input type=\"checkbox\" id=\"fuel-all\"> every row "
        "(open loop and warm-up too)</label>";
    if (fuel.hasLearnCells) {
        // Byte numbers count from 1 here, so byte 1's name would be at kFirstRawField itself;
        // hence the 1 taken off.
        const std::string& name = log.names[kFirstRawField + kFuelCellByte - 1];
        controls +=
            " <span class=\"views\">View: <label><input type=\"radio\" name=\"fuel-view\" "
            "value=\"grid\" checked> engine speed × air flow</label> <label><input "
            "type=\"radio\" name=\"fuel-view\" value=\"learn\"> the ECM's learn cells (byte " +
            std::to_string(kFuelCellByte) + ", " + htmlEscape(name) + ")</label></span>";
    }
    controls += "</div>";
    // The casts drop a fraction, so the two steps and kFullColourAway have to be whole numbers for
    // the legend to be exact.
    const std::string legend =
        "<p>Each cell: mean fine / mean coarse correction and, below, the number of samples; "
        "its tooltip (or a tap) adds the spread. Only warm closed-loop rows count unless the "
        "switch says otherwise: the loop bit set and the coolant at " +
        warm +
        " °F or more; the corrections mean nothing in open loop. Rows: engine speed in steps of " +
        std::to_string(static_cast<int>(FuelTable::kRpmStep)) +
        " rpm; columns: air flow in steps of " +
        std::to_string(static_cast<int>(FuelTable::kAirFlowStep)) +
        " g/s; the last row and column take everything above. 128 is neutral, and so is a cell "
        "whose fine × coarse is within ±" +
        shortNumber(kNeutralPercent) +
        " % of it (uncoloured); the colour shows how far the further of the two means lies from "
        "it: <span class=\"lean\">red, the ECM "
        "adds fuel (the engine runs lean there)</span>, <span class=\"rich\">blue, it takes fuel "
        "away (rich)</span>; full colour at " +
        std::to_string(static_cast<int>(kFullColourAway)) + " away. Cells with fewer than " +
        std::to_string(FuelTable::kFewSamples) + " samples are grey. " +
        (everyDrive ? std::string("Over every drive, each cell holds all their samples; for the "
                                  "drive shown, the table follows the time charts' zoom.</p>")
                    : std::string("The table follows the time charts' zoom.</p>"));
    const std::string noLoopBit =
        log.hasRawAndFlagColumns
            ? ""
            : " (this log has no raw columns, so no loop bit: only warm-up is left out)";
    std::string body = "<p id=\"fuel-counted\">" + countedText(fuel) + noLoopBit + "</p>" +
                       controls + legend + "<p id=\"fuel-detail\" class=\"hint\"></p>" +
                       "<div class=\"table-scroll\" id=\"fuel-grid-box\"><p id=\"fuel-hidden\" "
                       "class=\"hint\"></p>" +
                       gridTable(fuel) + "</div>";
    // The same condition as the view switch above, so the switch and its second table come
    // together. The box starts hidden because the grid's radio button is the one checked.
    if (fuel.hasLearnCells)
        body += "<div class=\"table-scroll\" id=\"fuel-learn-box\" hidden>" + learnTable(fuel) +
                "</div>";
    return "<section id=\"fuel\"><h2>Fuel-trim table</h2>" + body + "</section>";
}

}  // namespace ecm::ecmlog
