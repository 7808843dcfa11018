#include "follow/follow_rows.h"

#include <charconv>

#include "read/drive_log.h"
#include "read/engine_bytes.h"

namespace ecm::ecmlog {

namespace {

bool numberOf(std::string_view field, double& value) {
    const std::string_view digits = trimBlanks(field);
    if (digits.empty()) return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc{} && end == digits.data() + digits.size();
}

FollowEvent badLine(std::string problem) {
    FollowEvent event;
    event.kind = FollowEvent::Kind::BadLine;
    event.problem = std::move(problem);
    return event;
}

}  // namespace

ColumnName splitColumnHeading(std::string_view heading) {
    heading = trimBlanks(heading);
    const std::size_t gap = heading.rfind("  ");
    if (gap == std::string_view::npos) return {std::string(heading), {}};
    return {std::string(trimBlanks(heading.substr(0, gap))),
            std::string(trimBlanks(heading.substr(gap + 2)))};
}

std::vector<FollowEvent> RowReader::feed(std::string_view chunk) {
    std::vector<FollowEvent> events;
    while (!chunk.empty()) {
        const std::size_t end = chunk.find('\n');
        if (end == std::string_view::npos) {
            // Wait for the rest, unless no row is this long.
            if (!skippingLongLine_) pending_.append(chunk);
            if (pending_.size() > kLongestLine) {
                pending_.clear();
                skippingLongLine_ = true;
            }
            break;
        }
        if (skippingLongLine_) {
            skippingLongLine_ = false;
            events.push_back(badLine("a line longer than any row was skipped"));
        } else {
            pending_.append(chunk.substr(0, end));
            if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
            takeLine(pending_, events);
        }
        pending_.clear();
        chunk.remove_prefix(end + 1);
    }
    return events;
}

void RowReader::restart() {
    pending_.clear();
    skippingLongLine_ = false;
    hasHeading_ = false;
    layoutKnown_ = false;
    troubleFields_.clear();
}

void RowReader::takeLine(std::string_view line, std::vector<FollowEvent>& events) {
    if (line.starts_with("Date:")) return;  // the next drive's heading follows
    if (line.starts_with(kElapsedHeading)) {
        if (!takeHeading(line, events)) events.push_back(badLine("a heading of no known layout"));
        return;
    }
    if (!hasHeading_) return;  // rows of a drive whose heading was not seen
    if (trimBlanks(line).empty()) {
        FollowEvent off;
        off.kind = FollowEvent::Kind::LoggingOff;
        events.push_back(std::move(off));
        return;
    }
    const std::vector<std::string_view> fields = splitFields(line);
    if (!layoutKnown_ && (fields.size() == kFullRowFields || fields.size() == kShortRowFields)) {
        layout_.rawAndFlags = fields.size() == kFullRowFields;
        layoutKnown_ = true;
    }
    if (fields.size() != logRowFields(layout_)) {
        events.push_back(badLine("a row of " + std::to_string(fields.size()) + " fields, not " +
                                 std::to_string(logRowFields(layout_))));
        return;
    }
    FollowEvent row;
    if (!numberOf(fields[0], row.elapsed)) {
        events.push_back(badLine("a row whose elapsed time is no number"));
        return;
    }
    for (int i = 0; i < kDerivedValues; ++i) {
        const std::size_t field = derivedLogField(kFirstDerived + i, layout_);
        if (!numberOf(fields[field], row.derived[static_cast<std::size_t>(i)])) {
            events.push_back(badLine("a row with a value that is no number"));
            return;
        }
    }
    for (std::size_t field : troubleFields_) {
        double value = 0;
        row.troubleValues.push_back(numberOf(fields[field], value) ? static_cast<int>(value) : 0);
    }
    if (layout_.rawAndFlags) {
        for (int bit = 0; bit < kFlagBits; ++bit) {
            if (trimBlanks(fields[kFirstBitField + static_cast<std::size_t>(bit)]) == "1")
                row.flagBytes[static_cast<std::size_t>(bit / 8)] |=
                    static_cast<std::uint8_t>(1u << (bit % 8));
        }
    }
    events.push_back(row);
}

bool RowReader::takeHeading(std::string_view line, std::vector<FollowEvent>& events) {
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() < kShortRowFields) {
        hasHeading_ = false;
        return false;
    }
    // A raw byte's name may hold a comma, so the heading may have more fields
    // than the rows: then the first row tells the layout. The derived values'
    // names, the program's own and comma-free, always close the heading.
    layoutKnown_ = fields.size() == kFullRowFields || fields.size() == kShortRowFields;
    layout_.rawAndFlags = fields.size() != kShortRowFields;
    FollowEvent event;
    event.kind = FollowEvent::Kind::NewDrive;
    event.layout = layout_;
    for (std::size_t i = fields.size() - kDerivedValues; i < fields.size(); ++i)
        event.columns.push_back(splitColumnHeading(fields[i]));
    troubleFields_.clear();
    if (fields.size() == kFullRowFields) {
        // The malfunction flag bytes by their place in the data stream, as
        // the report finds them; their names come from the heading.
        for (int byte = kFirstMalfunctionByte; byte <= kLastMalfunctionByte; ++byte) {
            const std::size_t i = kFirstRawField + static_cast<std::size_t>(byte) - 1;
            troubleFields_.push_back(i);
            event.troubleBytes.emplace_back(trimBlanks(fields[i]));
        }
    }
    hasHeading_ = true;
    events.push_back(std::move(event));
    return true;
}

bool fileWasReplaced(const FileStamp& before, const FileStamp& now, std::uint64_t offsetRead) {
    return now.device != before.device || now.inode != before.inode || now.size < offsetRead;
}

}  // namespace ecm::ecmlog
