// drawPage: the header line, the status line and the current page (1 raw bytes,
// 2 and 3 flag bits, 4 derived values and link figures, 5 memory dump, 6-8
// empty), written at fixed positions over what is on the screen. Never clears,
// never starts anything and never shows the screen: it draws from a view of
// the run that the program fills in.
#pragma once

#include <string_view>

#include "channels/channel_table.h"
#include "channels/frame_values.h"
#include "screen/console_text.h"

namespace ecm {

struct PageView {
    int page = 1;
    std::string_view logStateText;
    int logStateColour = 0;
    // Row 2, which no page uses: news about the port, or empty. Row 2 is
    // rewritten while there is news and emptied once after it ends, which
    // needs to know that it still holds a notice.
    std::string_view portNotice;
    bool portRowHoldsNotice = false;
    int lastError = 0;  // the number of the last link error, 0 for none yet
    float errorCount = 0;
    float pollCount = 0;
    float packetRate = 0;
    const ChannelTable& channels;  // labels, headings and formats
    const FlagBitTable& flags;     // bit names and source channels
    const FrameValues& values;     // what the page shows of them
    std::string_view dumpOutcome;  // how the last memory sweep ended (page 5, row 8)
    std::string_view dumpNote;     // and what to know of it (row 9), or empty
};

void drawPage(ConsoleText& screen, const PageView& view);

// Where page 5 says a sweep has started, after the page is drawn for key D.
void drawDumpStarted(ConsoleText& screen);

}  // namespace ecm
