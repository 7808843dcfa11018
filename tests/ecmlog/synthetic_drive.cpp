#include "synthetic_drive.h"

#include <algorithm>
#include <cmath>

#include "log_writer.h"

namespace ecm::ecmlog::testing {

namespace {

constexpr double kPacketSeconds = 1 / 11.54;  // the line's full rate
constexpr double kRoundSeconds = 40;
constexpr double kColdF = 60, kWarmF = 150, kHotF = 195;

// Where a round of driving is at `t` seconds into it: engine speed, throttle, speed.
struct Phase {
    double rpm, throttlePct, mph;
    bool coast;
};
Phase roundPhase(double t) {
    if (t < 6) return {800, 0, 0, false};                                             // stopped
    if (t < 14) return {1200 + 200 * (t - 6), 25 + 2 * (t - 6), 5 * (t - 6), false};  // pull away
    if (t < 26) return {2400 + 40 * std::sin(t), 25, 40, false};  // cruise, in the lean region
    if (t < 30) return {3200 + 500 * (t - 26), 85, 40 + 5 * (t - 26), false};  // overtake
    if (t < 36) return {2600 - 250 * (t - 30), 0, 60 - 6 * (t - 30), true};    // coast
    return {900, 0, 10, false};
}

// The ECM's own learn cell: four engine-speed bands by four load bands.
int learnCellOf(double rpm, double airFlow) {
    const int speed = std::min(3, static_cast<int>(rpm / 1000));
    const int load = std::min(3, static_cast<int>(airFlow / 12));
    return 4 * speed + load;
}

bool inLeanRegion(double rpm, double airFlow) {
    return rpm >= kLeanRpmFrom && rpm < kLeanRpmTo && airFlow >= kLeanAirFrom &&
           airFlow < kLeanAirTo;
}

EngineMoment momentAt(double t, int packet) {
    EngineMoment e;
    e.coolantF = t < kWarmAtSeconds ? kColdF + (kWarmF - kColdF) * t / kWarmAtSeconds
                                    : std::min(kHotF, kWarmF + (t - kWarmAtSeconds) * 0.5);
    const Phase phase = t < kWarmAtSeconds
                            ? Phase{1100 - 4 * t, 0, 0, false}
                            : roundPhase(std::fmod(t - kWarmAtSeconds, kRoundSeconds));
    e.rpm = phase.rpm;
    e.throttlePct = phase.throttlePct;
    e.mph = phase.mph;
    // Load varies a little at one throttle (hills, wind), so the points make a cloud.
    const double load = 1 + 0.12 * std::sin(packet * 0.071) * std::sin(packet * 0.013);
    e.airFlow = e.rpm / 1000 * (4 + e.throttlePct * 0.5) * (phase.coast ? 0.5 : load);
    e.fuelCut = phase.coast && e.rpm > 1200;
    e.powerEnrichment = e.throttlePct >= 60;
    e.closedLoop = e.coolantF >= kWarmF && !e.fuelCut && !e.powerEnrichment;
    e.learnCell = learnCellOf(e.rpm, e.airFlow);
    if (e.closedLoop) {
        // The fine correction swings about the coarse one's correction; a
        // little deterministic wobble gives the cells a spread.
        e.fine = packet / 4 % 2 == 0 ? 124 : 132;
        e.coarse = inLeanRegion(e.rpm, e.airFlow) ? kLeanCoarse
                   : e.rpm < kIdleRpm             ? kIdleCoarse
                                                  : 127 + packet % 3;
    }
    if (t >= kTroubleAtSeconds) e.malfunction[1] = 0b100;
    return e;
}

}  // namespace

std::string syntheticDrive(double seconds) {
    LogWriter writer(shippedDefinitions(), true, "2026-05-01", "10:00:00");
    bool on = false;
    int packet = 0;
    for (double t = 0; t < seconds; t += kPacketSeconds, ++packet) {
        const bool wanted =
            t < kLoggingOffAtSeconds || t >= kLoggingOffAtSeconds + kLoggingOffSeconds;
        if (wanted && !on) writer.loggingOn();
        if (!wanted && on) writer.loggingOff();
        on = wanted;
        writer.packet(static_cast<float>(t + 5), enginePacket(momentAt(t, packet)));
    }
    writer.loggingOff();
    return writer.text();
}

}  // namespace ecm::ecmlog::testing
