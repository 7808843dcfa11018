// The gate before the token: deadlines for the whole request, and strangers
// who make way for each other, by address and in all.
#include "live/live_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace ecm::ecmlog {
namespace {

const LiveGate::Ready kNoneReady = [](LiveGate::Id) { return false; };

TEST(LiveGate, AConnectionHasItsWholeRequestDeadlineHoweverItDribbles) {
    LiveGate gate;
    EXPECT_TRUE(gate.admit(1, "10.0.0.2", 100.0, kNoneReady).empty());
    EXPECT_TRUE(gate.admit(2, "10.0.0.2", 101.0, kNoneReady).empty());
    EXPECT_DOUBLE_EQ(gate.nextDeadline(), 100.0 + kShowTokenSeconds);
    EXPECT_TRUE(gate.overdue(100.0 + kShowTokenSeconds - 0.01).empty());
    EXPECT_EQ(gate.overdue(100.0 + kShowTokenSeconds), (std::vector<LiveGate::Id>{1}));
    gate.shown(2);  // showed the token in time: no deadline any more
    EXPECT_TRUE(gate.overdue(1000.0).empty());
    EXPECT_LT(gate.nextDeadline(), 0);
}

TEST(LiveGate, TheOldestOfAnAddressMakesWayAndOthersAreUntouched) {
    LiveGate gate;
    EXPECT_TRUE(gate.admit(1000, "10.0.0.3", 0.0, kNoneReady).empty()) << "the phone";
    for (LiveGate::Id id = 1; id <= kUnshownPerAddress; ++id)
        EXPECT_TRUE(gate.admit(id, "10.0.0.2", 0.1, kNoneReady).empty());
    for (LiveGate::Id id = kUnshownPerAddress + 1; id <= 3 * kUnshownPerAddress; ++id)
        EXPECT_EQ(gate.admit(id, "10.0.0.2", 0.2, kNoneReady),
                  (std::vector<LiveGate::Id>{id - kUnshownPerAddress}));
    EXPECT_EQ(gate.unshown(), kUnshownPerAddress + 1) << "the phone is still waiting";
    gate.gone(1000);
    EXPECT_EQ(gate.unshown(), kUnshownPerAddress);
}

TEST(LiveGate, InAllTheOldestMakesWayForANewcomer) {
    LiveGate gate;
    for (LiveGate::Id id = 0; id < kUnshownInAll; ++id)
        EXPECT_TRUE(gate.admit(id, "10.1.0." + std::to_string(id), 0.0, kNoneReady).empty());
    EXPECT_EQ(gate.admit(500, "10.2.0.1", 0.5, kNoneReady), (std::vector<LiveGate::Id>{0}));
    EXPECT_EQ(gate.unshown(), kUnshownInAll);
    gate.gone(12345);  // one the gate never saw: nothing changes
    EXPECT_EQ(gate.unshown(), kUnshownInAll);
}

// A phone among the strangers' own address whose request is in is passed
// over: the next oldest stranger makes way, and with none the newcomer waits
// beside them.
TEST(LiveGate, OneWhoseRequestIsInNeverMakesWay) {
    LiveGate gate;
    EXPECT_TRUE(gate.admit(1, "10.0.0.2", 0.0, kNoneReady).empty()) << "the phone";
    for (LiveGate::Id id = 2; id <= kUnshownPerAddress; ++id)
        EXPECT_TRUE(gate.admit(id, "10.0.0.2", 0.1, kNoneReady).empty());
    const LiveGate::Ready phoneReady = [](LiveGate::Id id) { return id == 1; };
    EXPECT_EQ(gate.admit(100, "10.0.0.2", 0.2, phoneReady), (std::vector<LiveGate::Id>{2}));
    const LiveGate::Ready allReady = [](LiveGate::Id) { return true; };
    EXPECT_TRUE(gate.admit(101, "10.0.0.2", 0.3, allReady).empty());
    EXPECT_EQ(gate.unshown(), kUnshownPerAddress + 1);
}

}  // namespace
}  // namespace ecm::ecmlog
