// A data log as ecmlink writes it, read by position: the "Date: Time:"
// preamble, the heading row, then rows in one of the two layouts of
// log/log_layout.h (elapsed seconds, raw bytes, flag bits one packet behind
// their bytes, derived values; or elapsed and derived only), with an empty
// line wherever logging was switched off. Names come from the heading only
// where its fields line up with the rows (a name may hold a comma; nothing is
// quoted). Pure: text in, table out; the reading itself is LogReader's
// (read/log_reader.h), which a log of any length is fed to in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/derived_values.h"
#include "log/log_layout.h"
#include "platform/failure.h"

namespace ecm::ecmlog {

// The layout and the derived channels' names (kEngineSpeed, ...) are the
// program's own (log/log_layout.h, channels/derived_values.h). The tests know
// the first derived channel by this older name; it is the table's, not a copy.
inline constexpr int kFirstDerivedChannel = kFirstDerived;

struct DriveLog {
    struct Row {
        int line = 0;   // in the file, from 1
        int block = 0;  // logging period, from 1
        double elapsed = 0;
        std::string_view text;                              // the whole line, without its line end
        std::array<std::uint8_t, kRawBytes> raw{};          // bytes 1-63 (full layout only)
        std::array<std::uint8_t, kFlagBytes> loggedBits{};  // as logged: the packet before's
        std::array<double, kDerivedValues> derived{};       // channels 64-84

        double value(int channel) const {
            return derived[static_cast<std::size_t>(channel - kFirstDerived)];
        }
    };

    std::string fileName;
    std::string text;                // the file's contents; Row::text points into it
    std::string dateText, timeText;  // the preamble's, as written
    bool hasRawAndFlagColumns = true;
    // One name per field of a row, in file order.
    std::vector<std::string> names;
    std::vector<Row> rows;
    int blocks = 0;
    std::vector<std::string> warnings;  // each a whole sentence, with its line where it has one

    LogColumns columns() const { return {hasRawAndFlagColumns}; }
    std::size_t fieldCount() const { return logRowFields(columns()); }
    // Field index (0-based, in a row) of derived channel 64-84.
    std::size_t derivedField(int channel) const { return derivedLogField(channel, columns()); }
};

// A warning about one line of a log (0: the file as a whole): the log is
// read all the same.
struct LogWarning {
    int line = 0;
    std::string message;
};

// Reads `text` (the contents of `fileName`) whole, by LogReader: takes the
// text over; the Failure (naming the file and line) of the first fault when
// the file is not a data log or a row is damaged. A last line without its
// line end (a program killed mid-row) is left out with a warning.
Result<DriveLog> readDriveLog(std::string fileName, std::string text);

// Whether the row's own packet's flag bits are logged: the next row, of its block.
inline const std::array<std::uint8_t, kFlagBytes>* ownBits(const DriveLog& head,
                                                           const DriveLog::Row& row,
                                                           const DriveLog::Row* next) {
    if (!head.hasRawAndFlagColumns || next == nullptr || next->block != row.block) return nullptr;
    return &next->loggedBits;
}

// Bit `index` (0-127: flag byte index / 8, least significant bit first) of a bit set.
inline bool bitOf(const std::array<std::uint8_t, kFlagBytes>& bits, int index) {
    return (bits[static_cast<std::size_t>(index / 8)] >> (index % 8)) & 1;
}

// The flag bits of row `i`'s own packet: they were logged on the next row of the
// same block. None for the last row of a block (or a log without bit columns).
const std::array<std::uint8_t, kFlagBytes>* ownBits(const DriveLog& log, std::size_t i);

// The preamble's date and time, when they read as YYYY-MM-DD and HH:MM:SS.
struct ClockStart {
    int year, month, day;
    int secondsOfDay;
};
std::optional<ClockStart> clockStart(const DriveLog& log);
// ISO 8601 local time, to the hundredth, of a moment `elapsed` seconds after
// `start` (which may go back: a negative `elapsed`). Empty where the moment
// has none: an elapsed time that is not finite, or one that puts it outside
// the years 0000 to 9999, the ones ISO 8601 writes with four digits.
std::string clockTimeText(const ClockStart& start, double elapsed);
bool hasClockTime(const ClockStart& start, double elapsed);

// Splits a line at every comma; blanks kept.
std::vector<std::string_view> splitFields(std::string_view line);
void splitFields(std::string_view line, std::vector<std::string_view>& fields);
std::string_view trimBlanks(std::string_view text);

}  // namespace ecm::ecmlog
