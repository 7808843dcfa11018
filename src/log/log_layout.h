// Where each field of a data-log row stands: the elapsed seconds first; then,
// in the full layout, the raw bytes of channels 1-63 and the 16 flag bytes'
// bits; then the derived values of channels 64-84. The row writer and ecmlog's
// reader both count by these, so a channel added to the tables moves both.
#pragma once

#include <cstddef>
#include <string_view>

#include "channels/channel_table.h"

namespace ecm {

// Which columns a row has: every raw byte and flag bit before the derived
// values, or the derived values alone.
struct LogColumns {
    bool rawAndFlags = true;
};

// The heading of the first field, which also marks the heading row.
inline constexpr std::string_view kElapsedHeading = "Elapsed(s)";

inline constexpr int kRawBytes = kRawChannels;
inline constexpr int kFlagBits = 8 * kFlagBytes;  // flag byte 1 first, least significant bit first
inline constexpr int kDerivedValues = kLastDerived - kFirstDerived + 1;

// Field indexes, from 0, in a row of the full layout.
inline constexpr std::size_t kFirstRawField = 1;
inline constexpr std::size_t kFirstBitField = kFirstRawField + kRawBytes;
inline constexpr std::size_t kFullRowFields = kFirstBitField + kFlagBits + kDerivedValues;
// Without the raw and flag columns: the elapsed seconds and the derived values.
inline constexpr std::size_t kShortRowFields = 1 + kDerivedValues;

constexpr std::size_t logRowFields(LogColumns columns) {
    return columns.rawAndFlags ? kFullRowFields : kShortRowFields;
}

// The field of derived channel `channel` (64-84), from 0, in either layout:
// the derived values always close the row.
constexpr std::size_t derivedLogField(int channel, LogColumns columns) {
    return logRowFields(columns) - kDerivedValues +
           static_cast<std::size_t>(channel - kFirstDerived);
}

}  // namespace ecm
