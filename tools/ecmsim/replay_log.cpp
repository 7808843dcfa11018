/*
 * Turns the text of a data log into packets, working on text already in memory. The text is cut
 * into lines, then the preamble and the heading row are checked, and a failure in either ends the
 * parse. After that each row stands alone: a bad one adds a warning and the rows behind it are
 * still read. Lines and fields are views into the caller's text, so that text must stay in place
 * during the call; the packets and messages handed back are copies.
 */
#include "replay_log.h"

namespace ecm::sim {

namespace {

// The lines of the text without their CR LF (a bare LF is taken too).
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line break adds no empty line: "a\nb\n" gives "a" and "b". An empty text gives no
    // lines at all, which the caller has to test before it looks at the first.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Gives at least one field, since an empty line counts as one empty field; "a,,b," gives four, the
// last one empty. Quotes mean nothing here, so a comma between quotes splits too.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        // After the last comma, npos - start is still longer than what is left, and substr cuts it
        // to the rest of the line.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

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
    // At most three digits keeps the sum below 1000, so it cannot overflow. "007" passes as 7,
    // "0007" does not.
    if (digits.empty() || digits.size() > 3) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    byte = static_cast<std::uint8_t>(value);
    return true;
}

std::string lineTag(std::size_t lineNumber) {
    return "line " + std::to_string(lineNumber) + ": ";
}

// One data row into a packet; for a damaged one, the warning text.
Result<DataBytes> readRow(std::string_view line, std::size_t lineNumber) {
    const std::vector<std::string_view> fields = splitFields(line);
    // The count must match exactly: one comma too many or too few would shift the fields behind it
    // onto the wrong bytes.
    if (fields.size() != kFullRowFields) {
        return Failure{lineTag(lineNumber) + std::to_string(fields.size()) + " fields, " +
                       std::to_string(kFullRowFields) + " expected; row skipped"};
    }
    DataBytes packet{};
    for (std::size_t i = 0; i < kDataBytes; ++i) {
        if (!readRawByte(fields[kFirstRawField + i], packet[i])) {
            return Failure{lineTag(lineNumber) + "field " + std::to_string(kFirstRawField + i + 1) +
                           " ('" + std::string(fields[kFirstRawField + i]) +
                           "') is not a raw byte 0-255; row skipped"};
        }
    }
    return packet;
}

Status checkHeading(std::string_view heading) {
    const std::size_t count = splitFields(heading).size();
    // Tested before the general check below, so that a log without raw bytes gets its own reason
    // and not "too few fields".
    if (count == kShortRowFields) {
        return Failure{"this log was written without its raw-byte columns (" +
                       std::to_string(kShortRowFields) +
                       " fields a row), so it holds no packets to replay"};
    }
    // Headings come from the definition file unchanged, so a comma inside one
    // adds fields here; fewer than a full row can only mean another file.
    if (count < kFullRowFields) {
        return Failure{"line 2 is not a data log heading row (" + std::to_string(count) +
                       " fields, at least " + std::to_string(kFullRowFields) + " expected)"};
    }
    return {};
}

}  // namespace

Result<ReplayLog> parseReplayLog(std::string_view text) {
    ReplayLog log;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte-order mark
    const std::vector<std::string_view> lines = splitLines(text);
    if (lines.empty() || !lines[0].starts_with("Date:")) {
        return Failure{"not an ecmlink data log: line 1 does not begin with \"Date:\""};
    }
    if (lines.size() < 2) return Failure{"the log ends before its heading row"};
    if (Status heading = checkHeading(lines[1]); !heading) return heading.failure();
    std::size_t shortRows = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (isBlankLine(lines[i])) continue;  // the break after a logging block
        const Result<DataBytes> packet = readRow(lines[i], i + 1);
        if (packet) {
            log.packets.push_back(*packet);
        } else {
            // Feeds the choice of the final message and nothing else; the row itself is skipped
            // either way.
            if (splitFields(lines[i]).size() == kShortRowFields) ++shortRows;
            log.warnings.push_back(packet.problem());
        }
    }
    // The failure takes the place of the log, so the warnings gathered so far are dropped with it.
    if (log.packets.empty()) {
        return Failure{shortRows > 0 ? "the log's rows have no raw-byte columns (" +
                                           std::to_string(kShortRowFields) + " fields a row)"
                                     : "the log has no usable data row"};
    }
    return log;
}

}  // namespace ecm::sim
