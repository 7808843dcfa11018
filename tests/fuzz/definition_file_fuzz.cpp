// Any bytes as a definition file: the reader either fills the tables with
// plain short texts and channel numbers within the table, or refuses the file
// with a message that names it and leaves both tables as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channels/definition_file.h"
#include "fuzz_check.h"

namespace {

using ecm::fuzz::require;

bool isPrintable(std::string_view text) {
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool isPlainText(const std::string& text) {
    return text.size() <= 255 && isPrintable(text);
}

// Texts a file cannot hold (a control byte), so any change shows.
void markTables(ecm::ChannelTable& channels, ecm::FlagBitTable& flags) {
    for (int n = 0; n <= ecm::kLastChannel; ++n) {
        channels[n].logHeading = "\x01head" + std::to_string(n);
        channels[n].displayLabel = "\x01label" + std::to_string(n);
    }
    for (int i = 1; i <= ecm::kFlagBytes; ++i) {
        flags[i].sourceChannel = -1.5F;
        for (int k = 1; k <= 8; ++k) flags[i].bitName[k] = "\x01" + std::to_string(i * 10 + k);
    }
}

bool sameTables(const ecm::ChannelTable& a, const ecm::FlagBitTable& fa, const ecm::ChannelTable& b,
                const ecm::FlagBitTable& fb) {
    for (int n = 0; n <= ecm::kLastChannel; ++n) {
        if (a[n].logHeading != b[n].logHeading || a[n].displayLabel != b[n].displayLabel ||
            a[n].fieldFormat != b[n].fieldFormat || a[n].value != b[n].value) {
            return false;
        }
    }
    for (int i = 1; i <= ecm::kFlagBytes; ++i) {
        if (fa[i].sourceChannel != fb[i].sourceChannel || fa[i].bitName != fb[i].bitName ||
            fa[i].bitValue != fb[i].bitValue) {
            return false;
        }
    }
    return true;
}

void checkReadTables(const ecm::ChannelTable& channels, const ecm::FlagBitTable& flags) {
    for (int i = 1; i <= ecm::kFlagBytes; ++i) {
        const float source = flags[i].sourceChannel;
        require(source >= 0 && source <= ecm::kLastChannel && source == static_cast<int>(source),
                "a flag byte's source is a whole channel number within the table");
        for (int k = 1; k <= 8; ++k) {
            require(isPlainText(flags[i].bitName[k]), "bit names are plain short text");
        }
    }
    for (int n = 0; n <= ecm::kLastChannel; ++n) {
        const bool named = channels[n].logHeading.empty() || channels[n].logHeading[0] != '\x01';
        if (named) {
            require(isPlainText(channels[n].logHeading) && isPlainText(channels[n].displayLabel),
                    "a named channel's texts are plain short text");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    ecm::ChannelTable channels;
    ecm::FlagBitTable flags;
    markTables(channels, flags);
    const ecm::ChannelTable channelsBefore = channels;
    const ecm::FlagBitTable flagsBefore = flags;

    const ecm::DefinitionError error =
        ecm::parseChannelDefinitions(content, "fuzz.csv", channels, flags);
    if (error.failed) {
        require(error.message.starts_with("fuzz.csv, line "), "a refusal names the file and line");
        require(isPrintable(error.message), "a refusal is plain text the screen can show");
        require(sameTables(channels, flags, channelsBefore, flagsBefore),
                "a refused file leaves the tables as they were");
    } else {
        require(error.message.empty(), "a file that reads gives no message");
        checkReadTables(channels, flags);
    }
    return 0;
}
