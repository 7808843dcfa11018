/*
 * Rewrites a log as CSV, putting a clock time and block number before each row's fields and moving
 * flag bits back to the row of their own packet. TidyCsvPiece turns rows into text, and
 * TidyCsvWriter writes the heading once and then the pieces in the order they are merged.
 * ClockTimeCheck goes over the same rows separately and warns where the clock-time cell stays
 * empty.
 */
#include "analysis/tidy_csv.h"

namespace ecm::ecmlog {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string csvField(std::string_view text) {
    // Only a field with a comma, quote or line break needs quoting; inside it each quote is
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void TidyCsvWriter::heading(const DriveLog& head) {
    headed_ = true;
    std::string line = "Clock time,Block";
    for (const std::string& name : head.names) line += "," + csvField(name);
    line += kLineEnd;
    out_.write(line);
}

void TidyCsvPiece::add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next) {
    if (!started_) {
        started_ = true;
        start_ = clockStart(head);
    }
    // Without a usable start the cell stays empty, but its comma is still written, so the columns
    // keep their places.
    if (start_) text_ += clockTimeText(*start_, row.elapsed);
    text_ += ',';
    text_ += std::to_string(row.block);
    // An end of 0 makes the range test below false for each field, so a log without flag columns
    // is copied straight through.
    const std::size_t bitsEnd = head.hasRawAndFlagColumns ? kFirstBitField + kFlagBits : 0;
    // The bit fields of this row's packet stand on the next row of its block.
    const bool ownBitsLogged = ownBits(head, row, next) != nullptr;
    splitFields(row.text, fields_);
    if (ownBitsLogged) splitFields(next->text, next_);
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        text_ += ',';
        if (f >= kFirstBitField && f < bitsEnd) {
            // The next row is read at this row's field index, so both must share one layout. Where
            // the packet's bits were not logged, the cell is left empty rather than filled with
            // another packet's bits.
            if (ownBitsLogged) text_ += trimBlanks(next_[f]);
        } else {
            text_ += trimBlanks(fields_[f]);
        }
    }
    text_ += kLineEnd;
}

void TidyCsvWriter::add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next) {
    rows_.add(head, row, next);
    merge(head, rows_);
    // The same piece serves each row; with its text left in, the next merge would write this row
    // again.
    rows_.clearText();
}

void TidyCsvWriter::merge(const DriveLog& head, const TidyCsvPiece& piece) {
    if (piece.text().empty()) return;  // the heading waits for the layout, known at a row
    if (!headed_) heading(head);
    out_.write(piece.text());
}

void TidyCsvWriter::finish(const DriveLog& head) {
    // A log without rows still gets its heading here.
    if (!headed_) heading(head);
}

std::string tidyCsv(const DriveLog& log) {
    StringOutput out;
    out.text.reserve(log.text.size());
    TidyCsvWriter writer(out);
    for (std::size_t i = 0; i < log.rows.size(); ++i)
        writer.add(log, log.rows[i], i + 1 < log.rows.size() ? &log.rows[i + 1] : nullptr);
    writer.finish(log);
    // The text is a member of a local object, so without the move it would be copied on return.
    return std::move(out.text);
}

void ClockTimeCheck::add(const DriveLog& head, const DriveLog::Row& row) {
    if (!started_) {
        started_ = true;
        start_ = clockStart(head);
    }
    // With no start time no row is counted, since finish then gives one warning for the whole log
    // instead.
    if (!start_ || hasClockTime(*start_, row.elapsed)) return;
    if (rows_++ == 0) firstLine_ = row.line;
}

std::vector<LogWarning> ClockTimeCheck::finish(const DriveLog& head) const {
    // Tested anew from head, so a bad date is reported even if no row was ever added.
    if (!clockStart(head)) {
        return {{1, "the date and time \"" + head.dateText + " " + head.timeText +
                        "\" are not YYYY-MM-DD HH:MM:SS; the clock-time column is left empty"}};
    }
    if (rows_ == 0) return {};
    const std::string field = "field 1 (" + head.names[0] + "): ";
    if (rows_ == 1) {
        return {{firstLine_, field + "the elapsed seconds put this row outside the years 0000 to "
                                     "9999; its clock-time cell is left empty"}};
    }
    return {{firstLine_, field + std::to_string(rows_) +
                             " rows, the first on this line, have elapsed seconds that put them "
                             "outside the years 0000 to 9999; their clock-time cells are left "
                             "empty"}};
}

std::vector<LogWarning> clockTimeWarnings(const DriveLog& log) {
    ClockTimeCheck check;
    for (const DriveLog::Row& row : log.rows) check.add(log, row);
    return check.finish(log);
}

}  // namespace ecm::ecmlog
