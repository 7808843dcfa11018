// Sample definition-file contents for the channel tests: a valid set of 333
// fields with distinct texts, laid out in different ways, and a comparison of
// whole tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channels/channel_table.h"

namespace ecm::test {

// Field f (1-based) is element f-1: record r names channel r with the texts
// "Head r" and "Label r"; flag byte i has source channel 20+i and bit names
// "Fi bit k".
inline std::vector<std::string> sampleFields() {
    std::vector<std::string> fields;
    for (int r = 1; r <= kRawChannels; ++r) {
        fields.push_back(std::to_string(r));
        fields.push_back("Head " + std::to_string(r));
        fields.push_back("Label " + std::to_string(r));
    }
    for (int i = 1; i <= kFlagBytes; ++i) {
        fields.push_back(std::to_string(20 + i));
        for (int k = 1; k <= 8; ++k) {
            fields.push_back("F" + std::to_string(i) + " bit " + std::to_string(k));
        }
    }
    return fields;
}

// One record per line: 63 lines of three fields, then 16 lines of nine.
inline std::string oneRecordPerLine(const std::vector<std::string>& fields,
                                    const std::string& lineEnd = "\n") {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool record = i < 3 * kRawChannels;
        const std::size_t first = record ? i % 3 : (i - 3 * kRawChannels) % 9;
        const std::size_t last = record ? 2 : 8;
        text += fields[i];
        text += first == last || i + 1 == fields.size() ? lineEnd : ",";
    }
    return text;
}

// The line that field f (1-333) stands on in oneRecordPerLine.
inline int recordLine(int f) {
    return f <= 3 * kRawChannels ? (f - 1) / 3 + 1 : kRawChannels + (f - 190) / 9 + 1;
}

inline std::string allOnOneLine(const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "," : "") + fields[i];
    return text;
}

inline ::testing::AssertionResult sameTables(const ChannelTable& a, const FlagBitTable& fa,
                                             const ChannelTable& b, const FlagBitTable& fb) {
    for (int n = 0; n <= kLastChannel; ++n) {
        if (a[n].value != b[n].value || a[n].logHeading != b[n].logHeading ||
            a[n].displayLabel != b[n].displayLabel || a[n].fieldFormat != b[n].fieldFormat) {
            return ::testing::AssertionFailure()
                   << "channel " << n << ": \"" << a[n].logHeading << "\"/\"" << a[n].displayLabel
                   << "\" vs \"" << b[n].logHeading << "\"/\"" << b[n].displayLabel << "\"";
        }
    }
    for (int i = 1; i <= kFlagBytes; ++i) {
        if (fa[i].sourceChannel != fb[i].sourceChannel) {
            return ::testing::AssertionFailure()
                   << "flag byte " << i << " source " << fa[i].sourceChannel << " vs "
                   << fb[i].sourceChannel;
        }
        for (int k = 1; k <= 8; ++k) {
            if (fa[i].bitName[k] != fb[i].bitName[k] || fa[i].bitValue[k] != fb[i].bitValue[k]) {
                return ::testing::AssertionFailure()
                       << "flag byte " << i << " bit " << k << ": \"" << fa[i].bitName[k]
                       << "\" vs \"" << fb[i].bitName[k] << "\"";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Tables with a mark in every entry, to show that a failed read changes nothing.
inline void markTables(ChannelTable& channels, FlagBitTable& flags) {
    for (int n = 0; n <= kLastChannel; ++n) {
        channels[n] = {n + 0.25, "old head", "old label", "old format"};
    }
    for (int i = 1; i <= kFlagBytes; ++i) {
        flags[i].sourceChannel = 50;
        for (int k = 1; k <= 8; ++k) {
            flags[i].bitName[k] = "old bit";
            flags[i].bitValue[k] = 1;
        }
    }
}

}  // namespace ecm::test
