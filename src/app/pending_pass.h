// What a main-loop pass leaves for the next poll, and the one place that
// finishes it. The next request goes out as soon as a reply is in, so a good
// frame is held: it counts only once the next request's echo and reply header
// have followed it with nothing between (or the line has stayed quiet). Then,
// while the next reply's data are on their way, its bytes become the
// channels, a copy of the values is taken, and the row and the page are made
// from that copy, in that order; the flag bits are decoded after them, for
// the row that follows. Whatever else would observe the frame settles it
// first: the log writer before any other line or its close, and a sweep
// before its first request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "channels/frame_values.h"
#include "platform/failure.h"

namespace ecm {

struct Context;

// A frame that checked out, held until the line shows it ended where it
// should. Only then do its bytes become the channels, the row and the page.
struct HeldFrame {
    std::array<std::uint8_t, 65> packet{};  // 1-63 data bytes, 64 the checksum
    std::optional<float> logRowTime;        // the row it gives, with its time
    // The next request's echo tells how it ended; without one the line is
    // watched when the frame is settled.
    bool watchedByPoll = false;
    // Bytes taken from the line between the polls, which followed it.
    std::vector<std::uint8_t> drained;
};

struct PendingPass {
    std::optional<HeldFrame> frame;
    bool pageDue = false;   // the page is drawn at the next settling
    bool valuesDue = true;  // a new pass: the copy is taken and the bits decoded once
    FrameValues shown;      // what the page and the row read
};

// A good poll's frame, held with the row it gives (none when no row is due).
void holdFrame(Context& ctx, const std::array<std::uint8_t, 65>& packet,
               std::optional<float> logRowTime);
// The next pass begins: its settling takes the copy and decodes the bits.
void startPendingPass(Context& ctx);
// The page is drawn at the next settling, from the copy.
void drawPageWhenSettled(Context& ctx);
// The next request is out: its echo tells how the held frame ended.
void heldFrameWatchedByPoll(Context& ctx);
// A byte taken from the line between polls follows the held frame: it is
// judged with what the next request's echo shows (the ECM's tail, or void).
void byteFollowedHeldFrame(Context& ctx, std::uint8_t byte);

// Judges the held frame (watching the line a few milliseconds when no request
// followed it), then does what is due, each once: the row, the page, the
// bits. A row that cannot be written throws FatalError.
void settlePendingPass(Context& ctx);
// At the end of the program: the held frame judged and its row written,
// nothing else. Never throws: a row that cannot be written is the Failure.
Status settlePendingRow(Context& ctx);

}  // namespace ecm
