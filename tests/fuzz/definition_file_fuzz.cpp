// Any bytes as a definition file: the reader either fills the tables with
// short texts (any byte but NUL, kept as read) and channel numbers within the
// table, or refuses the file with a message that names it, cannot drive the
// terminal once escaped for the report as ecmlink prints it, and leaves both
// tables as they were.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "channels/definition_file.h"
#include "fuzz_check.h"
#include "screen/display_text.h"

namespace {

using ecm::fuzz::require;

bool hasControlByte(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

// What a file may give a text: at most 255 bytes, any but NUL.
bool isStoredText(const std::string& text) {
    return text.size() <= 255 && text.find('\0') == std::string::npos;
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
            require(isStoredText(flags[i].bitName[k]), "bit names are short and hold no NUL");
        }
    }
    for (int n = 0; n <= ecm::kLastChannel; ++n) {
        const bool named = channels[n].logHeading.empty() || channels[n].logHeading[0] != '\x01';
        if (named) {
            require(isStoredText(channels[n].logHeading) && isStoredText(channels[n].displayLabel),
                    "a named channel's texts are short and hold no NUL");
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

    const ecm::Status parsed = ecm::parseChannelDefinitions(content, "fuzz.csv", channels, flags);
    if (!parsed) {
        require(parsed.problem().starts_with("fuzz.csv, line "),
                "a refusal names the file and line");
        // The message quotes the field as read; the report escapes what a terminal would act on.
        require(!hasControlByte(ecm::escapedForReport(parsed.problem())),
                "a refusal, as the report prints it, holds no control byte");
        require(sameTables(channels, flags, channelsBefore, flagsBefore),
                "a refused file leaves the tables as they were");
    } else {
        require(parsed.problem().empty(), "a file that reads gives no message");
        checkReadTables(channels, flags);
    }
    return 0;
}
