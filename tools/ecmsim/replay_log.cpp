/*
 * Turns the text of a data log into packets of raw bytes plus a warning for each row it skips. The
 * first line and the heading row are checked before any data row, so a wrong file is refused with
 * one reason instead of a long list of warnings. Lines and fields are views into the caller's
 * text, which must stay alive during the call; packets and warnings are copies and outlive it.
 */
#include "replay_log.h"

namespace ecm::sim {

namespace {

// The lines of the text without their CR LF (a bare LF is taken too).
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // The last line may lack its LF. Without this break, end + 1 would overflow to 0, nothing
        // would be removed and the loop would never end. Text that does end in LF yields no extra
        // empty line.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Yields at least one field, even for an empty line, and keeps empty ones: "a,,b" gives three
    // and "a," gives two. Quotes have no special meaning.
    while (true) {
        const std::size_t comma = line.find(',', start);
        // Without a further comma the length is huge, and substr cuts it to what remains.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

// Strips spaces only; a tab stays and makes a raw-byte field invalid.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool isBlankLine(std::string_view line) {
    return trimBlanks(line).empty();
}

// A raw-byte field: digits between optional blanks, 0 to 255.
bool readRawByte(std::string_view field, std::uint8_t& byte) {
    const std::string_view digits = trimBlanks(field);
    // Three digits at most keep the value below 1000, so it cannot overflow. The limit also
    // refuses "0128", although its value would fit.
    if (digits.empty() || digits.size() > 3) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        // For " 128 " the value goes 1, 12, 128.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    byte = static_cast<std::uint8_t>(value);
    return true;
}

std::string lineTag(std::size_t lineNumber) {
    return "line " + std::to_string(lineNumber) + ": ";
}

// One data row into a packet; false with the warning text when it is damaged.
bool readRow(std::string_view line, std::size_t lineNumber, DataBytes& packet,
             std::string& warning) {
    const std::vector<std::string_view> fields = splitFields(line);
    // Rows must match the count exactly, unlike the heading, because one field too many or too few
    // would shift bytes to wrong places in the packet.
    if (fields.size() != kFullRowFields) {
        warning = lineTag(lineNumber) + std::to_string(fields.size()) + " fields, " +
                  std::to_string(kFullRowFields) + " expected; row skipped";
        return false;
    }
    for (std::size_t i = 0; i < kDataBytes; ++i) {
        // A bad field leaves the packet partly filled, so the caller may use it only when this
        // returns true.
        if (!readRawByte(fields[kFirstRawField + i], packet[i])) {
            // Field numbers in messages count from 1, the array index from 0, hence the + 1.
            warning = lineTag(lineNumber) + "field " + std::to_string(kFirstRawField + i + 1) +
                      " ('" + std::string(fields[kFirstRawField + i]) +
                      "') is not a raw byte 0-255; row skipped";
            return false;
        }
    }
    return true;
}

bool checkHeading(std::string_view heading, std::string& reason) {
    const std::size_t count = splitFields(heading).size();
    // Tested first so that a log of this layout gets its own explanation rather than the general
    // one below.
    if (count == kShortRowFields) {
        reason = "this log was written without its raw-byte columns (" +
                 std::to_string(kShortRowFields) +
                 " fields a row), so it holds no packets to replay";
        return false;
    }
    // Headings come from the definition file unchanged, so a comma inside one
    // adds fields here; fewer than a full row can only mean another file.
    if (count < kFullRowFields) {
        reason = "line 2 is not a data log heading row (" + std::to_string(count) +
                 " fields, at least " + std::to_string(kFullRowFields) + " expected)";
        return false;
    }
    return true;
}

}  // namespace

bool parseReplayLog(std::string_view text, ReplayLog& log, std::string& reason) {
    // Results of an earlier call are cleared, even if this one fails. Warnings gathered before a
    // late failure stay in the log for the caller.
    log = ReplayLog{};
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte-order mark
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || !lines[0].starts_with("Date:")) {
        reason = "not an ecmlink data log: line 1 does not begin with \"Date:\"";
        return false;
    }
    if (lines.size() < 2) {
        reason = "the log ends before its heading row";
        return false;
    }
    if (!checkHeading(lines[1], reason)) return false;
    std::size_t shortRows = 0;
    // Index 2 is the first row after the heading; i + 1 gives the line number as an editor shows
    // it, here 3.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (isBlankLine(lines[i])) continue;  // the break after a logging block
        DataBytes packet{};
        std::string warning;
        if (readRow(lines[i], i + 1, packet, warning)) {
            log.packets.push_back(packet);
        } else {
            // Counted only for the reason given below: the heading can be full while the rows are
            // short.
            if (splitFields(lines[i]).size() == kShortRowFields) ++shortRows;
            log.warnings.push_back(warning);
        }
    }
    // One good row is enough to accept the log, however many others were skipped.
    if (log.packets.empty()) {
        reason = shortRows > 0 ? "the log's rows have no raw-byte columns (" +
                                     std::to_string(kShortRowFields) + " fields a row)"
                               : "the log has no usable data row";
        return false;
    }
    return true;
}

}  // namespace ecm::sim
