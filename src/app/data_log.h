// The data log file of a run: created at start-up under the name the user
// typed, the preamble line and the heading row, one row per good packet while
// logging is on, an empty line at each switch-off. Each row goes to the
// operating system as one write, so nothing of a drive is lost.
// The texts come from log/log_rows.h. The row the last pass left (see
// app/pending_pass.h) is written before any other line and before the close,
// so the log keeps the order of the passes whoever writes to it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "channels/frame_values.h"
#include "platform/failure.h"
#include "platform/seams.h"

namespace ecm {

struct Context;

struct DataLogFile {
    std::unique_ptr<OutputFile> file;  // named by RunState::logFileName
    float lastRowTime = 0;
    long rowsWritten = 0;  // data rows, for the summary at the end
};

// The file name an answer to the prompt stands for (empty: the default).
std::string logFileNameFor(const Context& ctx, const std::string& answer);
// Makes a new empty file of the answer's name, held for this run alone, and
// keeps it open. An old file of that name that holds a drive is first kept
// under a name that tells the drive (RunState::keptDrive says which); one
// with only a preamble and a heading row is replaced. On failure the Failure
// names the file, and the old one is where it was or kept.
Status createLogFile(Context& ctx, const std::string& answer);
// Preamble line and heading row; runs computeDerivedValues on the way.
void writeLogHeading(Context& ctx);
// The time a row for the current packet gets, while logging is on and a row
// is due (it then counts as made); none otherwise.
std::optional<float> logRowDue(Context& ctx);
// A frame's row, with the time logRowDue gave it (for the pending pass alone).
Status writeLogRow(Context& ctx, float rowTime, const FrameValues& values);
// The empty line written when logging is switched off.
void writeLogBreak(Context& ctx);
// Completes and closes the file; a second call does nothing. A Failure when
// the file could not be completed, naming it.
Status closeLogFile(Context& ctx);

}  // namespace ecm
