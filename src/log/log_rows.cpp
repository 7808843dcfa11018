/*
 * Builds the lines of the data log as strings, touching neither file nor clock. logHeadingRow and
 * logDataRow add their fields in the same order, elapsed time, raw bytes, flag bits, derived
 * values, so both must be given the same LogColumns for headings and values to line up. That order
 * is also what the field indexes in log_layout.h count on, so a change to one needs the same
 * change in the other.
 */
#include "log/log_rows.h"

#include "screen/console_text.h"
#include "screen/number_text.h"

namespace ecm {

namespace {

// A derived channel's heading is its display label without the leading blanks.
std::string derivedHeading(const Channel& channel) {
    const auto first = channel.displayLabel.find_first_not_of(' ');
    // An empty or all-blank label gives an empty heading; passing npos to substr would throw.
    return first == std::string::npos ? std::string() : channel.displayLabel.substr(first);
}

}  // namespace

std::string logPreamble(std::string_view date, std::string_view time) {
    return "Date:" + std::string(date) + " Time:" + std::string(time) + std::string(kFileLineEnd);
}

std::string logHeadingRow(const ChannelTable& channels, const FlagBitTable& flags,
                          LogColumns columns) {
    std::string row = std::string(kElapsedHeading) + ",";
    if (columns.rawAndFlags) {
        for (int n = 1; n <= kRawChannels; ++n) row += channels[n].logHeading + ",";
        for (int i = 1; i <= kFlagBytes; ++i) {
            for (int k = 1; k <= 8; ++k) row += flags[i].bitName[k] + ",";
        }
    }
    // The derived values close the row in both layouts, and the last takes the line end instead of
    // a comma. Channel 64 is therefore field 192 of the full row and field 1 of the short one.
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        row += derivedHeading(channels[n]);
        row += n < kLastDerived ? "," : kFileLineEnd;
    }
    return row;
}

std::string logDataRow(const FrameValues& values, float elapsed, LogColumns columns) {
    std::string row = elapsedText(elapsed) + ",";
    if (columns.rawAndFlags) {
        for (int n = 1; n <= kRawChannels; ++n) {
            row += numberItem(values.channel[n], Precision::Double) + ",";
        }
        for (int i = 1; i <= kFlagBytes; ++i) {
            for (int k = 1; k <= 8; ++k)
                row += numberItem(values.bit[i][k], Precision::Single) + ",";
        }
    }
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        row += logValueText(values.channel[n]);
        row += n < kLastDerived ? "," : kFileLineEnd;
    }
    return row;
}

// Copies the tables into a FrameValues and uses the overload above, so live and stored values give
// the same text.
std::string logDataRow(const ChannelTable& channels, const FlagBitTable& flags, float elapsed,
                       LogColumns columns) {
    return logDataRow(frameValuesOf(channels, flags), elapsed, columns);
}

std::string logBreak() {
    return std::string(kFileLineEnd);
}

std::string elapsedText(float seconds) {
    const std::string text = numberText(seconds, Precision::Single);
    const auto point = text.find('.');
    if (point == std::string::npos) return text.substr(1);
    // Index 0 is the sign column and is left out: " 7.891" has its point at 2, so four characters
    // from index 1 give "7.89".
    return text.substr(1, point + 2);  // up to two digits after the point, cut, not rounded
}

std::string logValueText(double value) {
    const std::string cut = numberText(value, Precision::Double).substr(0, 9);
    // Reading the cut text back and formatting it again gives the shortened number its normal
    // form. The sign column is then dropped, and a minus is put back from the original value.
    const std::string digits = numberText(leadingNumber(cut), Precision::Double).substr(1, 8);
    return value < 0 ? "-" + digits : digits;
}

}  // namespace ecm
