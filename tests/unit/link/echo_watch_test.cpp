// The search for a request's echo and the reply header in what comes back,
// and what it tells of the frame before: only bytes passed over on the way
// say that frame did not end where it should.
#include "link/echo_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes/fake_platform.h"

namespace ecm {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EchoWatch, FindsTheEchoAndTheHeaderAndKeepsWhatWasPassedOver) {
    const Bytes poll{0x80, 0x56, 0x01, 0x29};
    const Bytes pollHeader{0x80, 0x95, 0x01};
    // Block 0x8000's request holds its own first byte again.
    const Bytes read8000{0x80, 0x58, 0x02, 0x80, 0x00, 0xA6};
    const Bytes readHeader{0x80, 0x95, 0x02};
    struct Case {
        const char* what;
        Bytes request;
        Bytes header;
        Bytes line;
        bool whole;
        Bytes passedOver;
        LineAfterFrame lineAfterFrame;  // once the line has fallen silent
    };
    const Case cases[] = {
        // What a good exchange brings.
        {"echo and header",
         poll,
         pollHeader,
         {0x80, 0x56, 0x01, 0x29, 0x80, 0x95, 0x01},
         true,
         {},
         LineAfterFrame::Clean},
        {"nothing at all", poll, pollHeader, {}, false, {}, LineAfterFrame::Clean},
        {"the echo's start, then silence",
         poll,
         pollHeader,
         {0x80, 0x56},
         false,
         {},
         LineAfterFrame::Clean},
        {"the echo, then silence",
         poll,
         pollHeader,
         {0x80, 0x56, 0x01, 0x29},
         false,
         {},
         LineAfterFrame::Clean},
        // A byte a frame pushed out, or noise: ahead of the echo, or between
        // the echo and the header, where an echo cut into a reply.
        {"one byte first",
         poll,
         pollHeader,
         {0xB1, 0x80, 0x56, 0x01, 0x29, 0x80, 0x95, 0x01},
         true,
         {0xB1},
         LineAfterFrame::BytesFollowed},
        {"a first byte that is the echo's",
         poll,
         pollHeader,
         {0x80, 0x80, 0x56, 0x01, 0x29, 0x80, 0x95, 0x01},
         true,
         {0x80},
         LineAfterFrame::BytesFollowed},
        {"a byte between echo and header",
         poll,
         pollHeader,
         {0x80, 0x56, 0x01, 0x29, 0xB1, 0x80, 0x95, 0x01},
         true,
         {0xB1},
         LineAfterFrame::BytesFollowed},
        {"an echo broken on the line",
         poll,
         pollHeader,
         {0x80, 0x57, 0x01, 0x29},
         false,
         {0x80, 0x57, 0x01, 0x29},
         LineAfterFrame::BytesFollowed},
        {"a false start inside a request",
         read8000,
         readHeader,
         {0x80, 0x58, 0x02, 0x80, 0x58, 0x02, 0x80, 0x00, 0xA6, 0x80, 0x95, 0x02},
         true,
         {0x80, 0x58, 0x02},
         LineAfterFrame::BytesFollowed},
        // No request: any byte follows the frame.
        {"a quiet line", {}, {}, {}, false, {}, LineAfterFrame::Clean},
        {"a byte on a line with no request",
         {},
         {},
         {0x80},
         false,
         {0x80},
         LineAfterFrame::BytesFollowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoWatch watch;
        startEchoWatch(watch, c.request, c.header);
        bool whole = false;
        for (std::uint8_t b : c.line) whole = takeEchoByte(watch, b);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(watch.passedOver, c.passedOver);
        echoWaitEnded(watch);
        EXPECT_EQ(watch.lineAfterFrame, c.lineAfterFrame);
    }
}

TEST(EchoWatch, WatchingTheLineTakesWhatComesUntilItIsQuiet) {
    fake::FakePort port;
    fake::FakePacer pacer;
    LinkIo io{port, pacer, {}, 200, 0, {}};
    EchoWatch watch;
    startEchoWatch(watch, {}, {});
    EXPECT_EQ(watchLineAfterFrame(io, watch), LineAfterFrame::Clean);
    EXPECT_EQ(pacer.waits, 3);  // a few silent checks are a quiet line

    port.receive(0xB1, 2);  // a trailing byte, two byte times late
    startEchoWatch(watch, {}, {});
    EXPECT_EQ(watchLineAfterFrame(io, watch), LineAfterFrame::BytesFollowed);
    EXPECT_TRUE(port.inbound.empty());
}

}  // namespace
}  // namespace ecm
