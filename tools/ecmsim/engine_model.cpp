#include "engine_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <utility>

namespace ecm::sim {

namespace {

constexpr double kStepS = 0.05;      // largest internal step
constexpr double kDriveRoundS = 80;  // one round of the drive scenario
constexpr double kThermostatF = 195;
constexpr double kColdStartF = 60;
constexpr double kKeyOnAirF = 75;
constexpr double kStoichiometric = 14.7;
constexpr double kClosedLoopF = 150;  // coolant the loop may close at
constexpr double kPurgeFromF = 170;   // coolant the canister may purge from

struct Point {
    double t;
    double value;
};

// Linear between the points; the points span one drive round.
double piecewise(const Point* points, std::size_t count, double t) {
    for (std::size_t i = 1; i < count; ++i) {
        if (t <= points[i].t) {
            const Point& a = points[i - 1];
            const Point& b = points[i];
            return a.value + (b.value - a.value) * (t - a.t) / (b.t - a.t);
        }
    }
    return points[count - 1].value;
}

// Pull away, cruise at 45, overtake to 60 and cruise there (20 s at about
// 2150 rpm and 36 g/s, a steady closed-loop stretch inside learn cell 10),
// coast down to a stop, idle.
constexpr Point kDriveSpeed[] = {{0, 0},   {8, 0},   {18, 45}, {35, 45},
                                 {42, 60}, {62, 60}, {74, 0},  {80, 0}};
constexpr Point kDriveThrottle[] = {{0, 2},    {8, 2},     {8.5, 35}, {17, 35}, {18, 14},
                                    {35, 14},  {35.5, 60}, {41, 60},  {42, 18}, {62, 18},
                                    {62.5, 0}, {74, 0},    {74.5, 2}, {80, 2}};

double wave(double t, double hz) {
    return std::sin(2 * std::numbers::pi * hz * t);
}

double lag(double value, double target, double dt, double tau) {
    return value + (target - value) * std::min(1.0, dt / tau);
}

// Road speed and pedal the scenario asks for at its clock.
void scenarioTargets(const EngineState& s, double& mph, double& throttle) {
    if (s.scenario != Scenario::Drive) {
        mph = 0;
        throttle = 2;
        return;
    }
    const double t = std::fmod(s.clockS, kDriveRoundS);
    mph = piecewise(kDriveSpeed, std::size(kDriveSpeed), t);
    throttle = piecewise(kDriveThrottle, std::size(kDriveThrottle), t);
    if (throttle > 5) throttle += wave(s.clockS, 0.3);  // a foot is never still
}

// Cold engines idle faster; the ECM brings the idle down as it warms.
double idleTargetRpm(double coolantF) {
    return 700 + 400 * std::clamp((160 - coolantF) / 100, 0.0, 1.0);
}

int gearFor(double mph) {
    if (mph < 14) return 1;
    if (mph < 26) return 2;
    if (mph < 40) return 3;
    return 4;
}

double engineTargetRpm(const EngineState& s) {
    constexpr std::array<double, 5> kRpmPerMph{0, 105, 62, 40, 32};
    const double idle = idleTargetRpm(s.coolantF);
    if (s.mph < 1) return idle + std::max(0.0, s.throttlePct - 2) * 30;
    return std::max(idle,
                    s.mph * kRpmPerMph[static_cast<std::size_t>(s.gear)] + s.throttlePct * 12);
}

// The purge valve: open in warm closed loop off idle, for part of each cycle.
bool purgeOpen(const EngineState& s) {
    const PurgeShape shape = purgeShape(s.purge);
    return s.closedLoop && s.coolantF >= kPurgeFromF && s.throttlePct >= 3 &&
           std::fmod(s.clockS, kPurgeCycleS) < shape.onS;
}

// Fuel mixture: cut on a closed-throttle coast, rich at full load, rich when
// cold, and, once the loop is closed, swinging about stoichiometric as the
// learning corrects it. The engine gets 1 / (1 + error) of the fuel the ECM
// means to give it: an error makes every mixture that much leaner or richer.
// The purge's vapour makes it richer again while the valve is open; the ECM
// holds its block learn meanwhile, so only the fine correction answers it.
void mixture(EngineState& s, double dt) {
    s.closedLoop =
        s.coolantF >= kClosedLoopF && s.clockS >= 30 && !s.decelCut && s.throttlePct < 50;
    s.purging = purgeOpen(s);
    s.mixtureError = mixtureErrorAt(s.fuelErrors, s.rpm, s.airFlowGs);
    const double vapour = s.purging ? purgeShape(s.purge).extraFuel : 0;
    const double seen = (1 + s.mixtureError) / (1 + vapour) - 1;  // what the sensor answers
    stepLearning(s.learning, s.closedLoop, s.closedLoop && !s.purging,
                 learnCell(s.rpm, s.airFlowGs), seen, dt);
    const bool wasRich = s.rich;
    if (s.decelCut) {
        s.commandedAirFuel = 25;
        s.airFuel = 25;
        s.oxygenMv = 60;
        s.rich = false;
    } else if (s.throttlePct >= 50) {
        s.commandedAirFuel = 12.5;
        s.airFuel = s.commandedAirFuel * (1 + s.mixtureError);
        s.rich = s.airFuel < kStoichiometric;
        s.oxygenMv = s.rich ? 880 : 100;
    } else if (!s.closedLoop) {
        s.commandedAirFuel = std::min(14.5, 13.0 + (s.coolantF - kColdStartF) / 90 * 1.5);
        s.airFuel = s.commandedAirFuel * (1 + s.mixtureError);
        s.oxygenMv = 450;  // a cold sensor sits at its bias voltage
        s.rich = false;
    } else {
        s.commandedAirFuel = kStoichiometric / correctionFactor(s.learning);
        s.airFuel = s.commandedAirFuel * (1 + seen);
        s.rich = s.learning.rich;
        s.oxygenMv = (s.rich ? 780 : 120) + 20 * wave(s.clockS, 3.1);
    }
    if (s.rich != wasRich) s.crossCounts = (s.crossCounts + 1) % 256;
}

void step(EngineState& s, double dt) {
    s.clockS += dt;
    s.coolantF = lag(s.coolantF, kThermostatF, dt, s.scenario == Scenario::Drive ? 100 : 150);
    s.airTempF = lag(s.airTempF, kKeyOnAirF + (s.mph < 5 ? 30 : 5), dt, 60);
    double mphTarget = 0;
    double throttle = 0;
    scenarioTargets(s, mphTarget, throttle);
    s.throttlePct = std::clamp(throttle, 0.0, 100.0);
    s.mph = lag(s.mph, mphTarget, dt, 1.0);
    s.gear = gearFor(s.mph);
    s.rpmBase = lag(s.rpmBase, engineTargetRpm(s), dt, 0.3);
    s.rpm = s.rpmBase + 12 * wave(s.clockS, 0.8);
    s.decelCut = s.throttlePct < 1 && s.mph > 20;
    s.airFlowGs = s.rpm / 1000 * (6 + s.throttlePct * 0.6) * (s.decelCut ? 0.6 : 1.0);
    mixture(s, dt);
    s.airConditioning = std::fmod(s.clockS, 40) >= 20;
    s.sparkDeg = std::clamp(10 + s.rpm / 100 - s.throttlePct * 0.25, 5.0, 45.0);
    // Air per revolution over the mixture, shared by 8 injectors of 2.77 g/s,
    // plus 0.9 ms of opening time.
    s.pulseMs =
        s.decelCut ? 0 : 0.9 + 1000 * (s.airFlowGs * 60 / s.rpm) / s.commandedAirFuel / 8 / 2.77;
    s.batteryV = 14.1 + 0.05 * wave(s.clockS, 0.1) - (s.airConditioning ? 0.1 : 0);
    s.distanceMiles += s.mph * dt / 3600;
    s.fuelUnits = std::fmod(s.fuelUnits + s.airFlowGs / s.airFuel * dt * 100, 65536);
}

std::uint8_t byteOf(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// A value split over two bytes, high first, kept within 0..65535.
void putWord(DataBytes& d, int channel, double value) {
    const long word = std::clamp(std::lround(value), 0L, 65535L);
    d[static_cast<std::size_t>(channel - 1)] = static_cast<std::uint8_t>(word >> 8);
    d[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(word & 0xFF);
}

void put(DataBytes& d, int channel, double value) {
    d[static_cast<std::size_t>(channel - 1)] = byteOf(value);
}

std::uint8_t bits(std::initializer_list<bool> flags) {
    unsigned value = 0;
    unsigned weight = 1;
    for (bool flag : flags) {
        if (flag) value |= weight;
        weight <<= 1;
    }
    return static_cast<std::uint8_t>(value);
}

bool egrOn(const EngineState& s) {
    return s.closedLoop && s.throttlePct > 5 && s.throttlePct < 40;
}

// Sensor voltage of a thermistor input, as 0..255 for 0..5 V: hot reads low.
double thermistorCounts(double tempF) {
    return (4.5 - (tempF + 40) / 300 * 4) * 51;
}

// The status bytes at the places the shipped definition file names them
// (9, 21 and 22 carry bits; 23 ticks once a second); bits least significant first.
void encodeFlags(const EngineState& s, DataBytes& d) {
    const bool running = s.rpm > 300;
    put(d, 9,
        bits({s.closedLoop, s.rich,
              s.throttlePct<3, s.decelCut, s.throttlePct >= 50, s.airConditioning, s.coolantF> 220,
              running}));
    put(d, 21,
        bits({s.gear == 4 && s.throttlePct < 30 && s.mph > 40, s.mph < 1, s.gear == 4, s.gear == 3,
              egrOn(s), s.purging, s.closedLoop && !s.purging, false}));
    put(d, 22,
        bits({s.coolantF >= kClosedLoopF, s.rich, s.airConditioning && running, s.gear >= 2,
              s.rpm > 1500, s.mph >= 1}));
    put(d, 23, bits({static_cast<long>(std::floor(s.clockS)) % 2 == 1}));
}

}  // namespace

bool parseScenario(std::string_view text, Scenario& scenario) {
    if (text == "idle")
        scenario = Scenario::Idle;
    else if (text == "drive")
        scenario = Scenario::Drive;
    else if (text == "static")
        scenario = Scenario::Static;
    else
        return false;
    return true;
}

bool parsePurge(std::string_view text, Purge& purge) {
    if (text == "none")
        purge = Purge::None;
    else if (text == "normal")
        purge = Purge::Normal;
    else if (text == "heavy")
        purge = Purge::Heavy;
    else
        return false;
    return true;
}

PurgeShape purgeShape(Purge purge) {
    switch (purge) {
        case Purge::Normal:
            return {.onS = 6, .extraFuel = 0.03, .dutyPct = 25};
        case Purge::Heavy:
            return {.onS = 11, .extraFuel = 0.10, .dutyPct = 60};
        case Purge::None:
            break;
    }
    return {};
}

EngineState startEngine(Scenario scenario, std::vector<FuelError> fuelErrors, Purge purge) {
    EngineState s;
    s.scenario = scenario;
    s.purge = purge;
    s.fuelErrors = std::move(fuelErrors);
    s.airTempF = kKeyOnAirF;
    if (scenario == Scenario::Static) {
        s.coolantF = kThermostatF;
        s.clockS = 120;  // long enough for a closed loop
    } else {
        s.coolantF = kColdStartF;
    }
    s.rpmBase = idleTargetRpm(s.coolantF);
    step(s, 0);
    if (scenario == Scenario::Static && s.closedLoop) {
        settleLearning(s.learning, s.learning.cell, s.mixtureError);
        step(s, 0);  // the mixture and the sensor as the learned corrections leave them
    }
    return s;
}

void advanceEngine(EngineState& state, double seconds) {
    if (state.scenario == Scenario::Static || !(seconds > 0)) return;
    // Long pauses between polls are taken in bounded steps; beyond a minute
    // the model simply skips ahead, as a car left idling would have.
    double left = std::min(seconds, 60.0);
    while (left > 0) {
        const double dt = std::min(left, kStepS);
        step(state, dt);
        left -= dt;
    }
}

DataBytes encodeEngine(const EngineState& s) {
    DataBytes d{};
    d[0] = kPromIdHigh;
    d[1] = kPromIdLow;
    // Bytes 3-7 are the trouble-code flags: an engine without faults sets none.
    encodeFlags(s, d);
    put(d, 8, (s.coolantF + 40) / 1.35);
    put(d, 10, s.throttlePct * 2.56);
    put(d, 11, s.rpm / 25);
    putWord(d, 12, s.rpm > 0 ? 60e6 / (s.rpm * 4) / 15.26 : 65535);  // 4 reference pulses a turn
    putWord(d, 14, std::floor(s.mph * 256));
    put(d, 16,
        s.mph < 1 ? 30 + 40 * std::clamp((160 - s.coolantF) / 100, 0.0, 1.0) : 60);  // idle air
    put(d, 17, s.oxygenMv / 4.42);
    put(d, 18, s.crossCounts);
    put(d, 19, fineCounts(s.learning));
    put(d, 20, coarseCounts(s.learning));
    put(d, 25, idleTargetRpm(s.coolantF) / 12.5);
    put(d, 29, s.airTempF);
    put(d, 30, s.airTempF + 3);
    put(d, 34, s.batteryV * 10);
    put(d, 35, (kColdStartF + 40) / 1.35);  // coolant at start-up
    putWord(d, 36, std::floor(s.airFlowGs * 256));
    put(d, 38, s.airFlowGs * 3);
    putWord(d, 39, s.sparkDeg * 2.844);
    putWord(d, 41, std::max(0.0, s.sparkDeg - 10) * 2.844);
    put(d, 44, s.learning.cell);  // fuel-correction (learn) cell
    putWord(d, 45, s.pulseMs / 0.015258788);
    put(d, 47, 128 + (s.rpm - idleTargetRpm(s.coolantF)) / 12.5);  // idle speed error
    put(d, 48, s.airFuel * 10);
    putWord(d, 49, std::floor(s.fuelUnits));
    put(d, 51, std::fmod(std::floor(s.distanceMiles / 0.0005), 256));
    putWord(d, 52, std::fmod(std::floor(s.clockS), 65536));
    put(d, 54, s.gear);
    put(d, 55, egrOn(s) ? 40 * 2.55 : 0);                            // EGR duty
    put(d, 56, s.purging ? purgeShape(s.purge).dutyPct * 2.55 : 0);  // purge duty
    put(d, 57, thermistorCounts(s.coolantF));
    put(d, 58, (0.5 + s.throttlePct * 0.04) * 51);  // throttle sensor volts
    put(d, 59, thermistorCounts(s.airTempF));
    put(d, 60, 200);  // barometer
    return d;
}

}  // namespace ecm::sim
