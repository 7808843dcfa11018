// Everything one run of the program holds, in one place: the fixed settings, the
// run state, the channel and flag-bit tables, the link buffers, the screen
// model, the open files and the platform seams (owned by main). Only src/app
// takes it; the folders below get what one call needs (a LinkIo, a PageView,
// the tables). It lives from start-up to the end of the program.
#pragma once

#include <memory>
#include <string>

#include "app/data_log.h"
#include "app/pending_pass.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "channels/channel_table.h"
#include "link/link_buffers.h"
#include "platform/seams.h"
#include "screen/console_text.h"

namespace ecm {

struct Context {
    explicit Context(Platform p) : platform(p) {}

    Settings settings;
    RunState state;
    PendingPass pending;  // what the last pass left for the next poll
    ChannelTable channels;
    FlagBitTable flags;
    LinkBuffers link;
    ConsoleText screen;
    DataLogFile log;
    std::unique_ptr<OutputFile> dumpFile;  // open only while a memory sweep runs
    bool dumpMade = false;                 // a sweep created the dump file in this run
    long dumpLines = 0;                    // lines written to it, for the summary at the end
    std::string dumpLinesHeld;             // the block being read, until the sweep keeps it
    long dumpLinesHeldCount = 0;
    bool closed = false;  // closeAll has put the files and the port back
    Platform platform;
};

}  // namespace ecm
