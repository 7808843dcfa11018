// The search for a request's echo in what comes back, and what it tells of
// the frame before: only bytes ahead of the echo say that frame did not end
// where it should.
#include "link/echo_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_platform.h"

namespace ecm {
namespace {

TEST(EchoWatch, FindsTheEchoAndCountsTheBytesAheadOfIt) {
    const std::vector<std::uint8_t> poll{0x80, 0x56, 0x01, 0x29};
    // Block 0x8000's request holds its own first byte again.
    const std::vector<std::uint8_t> read8000{0x80, 0x58, 0x02, 0x80, 0x00, 0xA6};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> request;
        std::vector<std::uint8_t> line;
        bool whole;
        int bytesBefore;
        LineAfterFrame lineAfterFrame;  // once the line has fallen silent
    };
    const Case cases[] = {
        // What a good exchange brings.
        {"the echo alone", poll, {0x80, 0x56, 0x01, 0x29}, true, 0, LineAfterFrame::Clean},
        {"nothing at all", poll, {}, false, 0, LineAfterFrame::Clean},
        {"the echo's start, then silence", poll, {0x80, 0x56}, false, 0, LineAfterFrame::Clean},
        // A byte a frame pushed out, or noise, ahead of the echo.
        {"one byte first",
         poll,
         {0xB1, 0x80, 0x56, 0x01, 0x29},
         true,
         1,
         LineAfterFrame::BytesFollowed},
        {"a first byte that is the echo's",
         poll,
         {0x80, 0x80, 0x56, 0x01, 0x29},
         true,
         1,
         LineAfterFrame::BytesFollowed},
        {"an echo broken on the line",
         poll,
         {0x80, 0x57, 0x01, 0x29},
         false,
         4,
         LineAfterFrame::BytesFollowed},
        {"a false start inside a request",
         read8000,
         {0x80, 0x58, 0x02, 0x80, 0x58, 0x02, 0x80, 0x00, 0xA6},
         true,
         3,
         LineAfterFrame::BytesFollowed},
        // No request: any byte follows the frame.
        {"a quiet line", {}, {}, false, 0, LineAfterFrame::Clean},
        {"a byte on a line with no request", {}, {0x80}, false, 1, LineAfterFrame::BytesFollowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoWatch watch;
        startEchoWatch(watch, c.request);
        bool whole = false;
        for (std::uint8_t b : c.line) whole = takeEchoByte(watch, b);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(watch.bytesBefore, c.bytesBefore);
        echoWaitEnded(watch);
        EXPECT_EQ(watch.lineAfterFrame, c.lineAfterFrame);
    }
}

TEST(EchoWatch, WatchingTheLineTakesWhatComesUntilItIsQuiet) {
    fake::FakePort port;
    fake::FakePacer pacer;
    LinkIo io{port, pacer, {}, 200, 0, {}};
    EchoWatch watch;
    startEchoWatch(watch, {});
    EXPECT_EQ(watchLineAfterFrame(io, watch), LineAfterFrame::Clean);
    EXPECT_EQ(pacer.waits, 3);  // a few silent checks are a quiet line

    port.receive(0xB1, 2);  // a trailing byte, two byte times late
    startEchoWatch(watch, {});
    EXPECT_EQ(watchLineAfterFrame(io, watch), LineAfterFrame::BytesFollowed);
    EXPECT_TRUE(port.inbound.empty());
}

}  // namespace
}  // namespace ecm
