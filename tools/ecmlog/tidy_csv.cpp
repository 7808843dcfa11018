/*
 * Turns a parsed log into CSV text and reports the rows that get no clock time. Both passes over
 * the log take the start moment from clockStart: without one, the table leaves its first column
 * empty and the warnings shrink to a single entry. The table pass keeps two field lists, the
 * current row's and the following row's.
 */
#include "tidy_csv.h"

namespace ecm::ecmlog {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        // An inner quote is doubled: a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string tidyCsv(const DriveLog& log) {
    std::string out;
    out.reserve(log.text.size());
    out += "Clock time,Block";
    for (const std::string& name : log.names) out += "," + csvField(name);
    out += kLineEnd;

    const auto start = clockStart(log);
    // With 0 as the end, no index passes the range test below, so each cell comes from its own
    // row.
    const std::size_t bitsEnd = log.hasRawAndFlagColumns ? kFirstBitField + kFlagBits : 0;
    std::vector<std::string_view> fields, next;
    if (!log.rows.empty()) fields = splitFields(log.rows[0].text);
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        const DriveLog::Row& row = log.rows[i];
        if (start) out += clockTimeText(*start, row.elapsed);
        out += ',';
        out += std::to_string(row.block);
        // The bit fields of this row's packet stand on the next row of its block.
        const bool ownBitsLogged = ownBits(log, i) != nullptr;
        // Not refilled on the last row, so reading next there relies on ownBits returning null.
        if (i + 1 < log.rows.size()) next = splitFields(log.rows[i + 1].text);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            out += ',';
            if (f >= kFirstBitField && f < bitsEnd) {
                if (ownBitsLogged) out += trimBlanks(next[f]);
            } else {
                out += trimBlanks(fields[f]);
            }
        }
        out += kLineEnd;
        // The following row is already split, so it becomes the current one without a second
        // split.
        fields.swap(next);
    }
    return out;
}

std::vector<LogError> clockTimeWarnings(const DriveLog& log) {
    const auto start = clockStart(log);
    if (!start) {
        return {{1, "the date and time \"" + log.dateText + " " + log.timeText +
                        "\" are not YYYY-MM-DD HH:MM:SS; the clock-time column is left empty"}};
    }
    std::size_t rows = 0;
    int firstLine = 0;
    for (const DriveLog::Row& row : log.rows) {
        if (hasClockTime(*start, row.elapsed)) continue;
        if (rows++ == 0) firstLine = row.line;
    }
    if (rows == 0) return {};
    const std::string field = "field 1 (" + log.names[0] + "): ";
    if (rows == 1) {
        return {{firstLine, field +
                                "the elapsed seconds put this row outside the years 0000 to 9999; "
                                "its clock-time cell is left empty"}};
    }
    return {{firstLine, field + std::to_string(rows) +
                            " rows, the first on this line, have elapsed seconds that put them "
                            "outside the years 0000 to 9999; their clock-time cells are left "
                            "empty"}};
}

}  // namespace ecm::ecmlog
