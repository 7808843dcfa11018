/*
 * Fills each derived channel in one pass: the label and format come from a table row found by the
 * channel's offset from kFirstDerived, the number from a switch with one formula per channel. The
 * formulas read raw channels alone and never another derived one, so the order of the pass does
 * not affect the results and a repeat with the same raw values gives the same output. The raw
 * channels must therefore hold the frame's values before the call.
 */
#include "channels/derived_values.h"

#include <iterator>
#include <string_view>

#include "channels/derived_coefficients.h"

namespace ecm {

namespace {

constexpr std::string_view kWhole = "########       ";

// Both views point at string literals, which last for the whole run, so copies of them stay valid.
struct DerivedText {
    std::string_view label;   // 45 characters, words right-aligned
    std::string_view format;  // 15 characters, trailing blanks included
};

// Channels 64 to 84 in order.
constexpr DerivedText kDerivedTexts[] = {
    {"                                      PROM ID", kWhole},
    {"                       Coolant Temperature  F", kWhole},
    {"                         Throttle Position  %", "########.##    "},
    {"                            Engine Speed  RPM", kWhole},
    {"           Time Between Reference Pulses  u-s", kWhole},
    {"                           Vehicle Speed  MPH", "########.######"},
    {"                       Oxygen Sensor Value  ?", kWhole},
    {"  Base Pulse Fuel Closed-Loop Fine Correction", kWhole},
    {"Base Pulse Fuel Closed-Loop Coarse Correction", kWhole},
    {"                      Desired Idle Speed  RPM", "########.#     "},
    {"                  Manifold Air Temperature  F", kWhole},
    {"                Manifold Air Temperature 2  F", kWhole},
    {"                       Battery Voltage  Volts", "########.#     "},
    {"          Mass Air Flow Rate Measurement  g/s", "########.##### "},
    {"       Total Spark Advance w/r/t TDC  degrees", "########.##### "},
    {"Spark Advance w/r/t/ Reference Pulse  degrees", "########.##### "},
    {"            Old Injector Base Pulse Width  ms", "########.##### "},
    {"                Total Air/Fuel Ratio Value  ?", kWhole},
    {"                      Total Fuel Delivered  ?", kWhole},
    {"               Total Distance Traveled  Miles", "########.##### "},
    {"                 Engine Running Time  seconds", kWhole},
};
// Catches a missing or extra row (84 - 64 + 1 = 21), but not two rows swapped: that would put a
// label on the wrong value.
static_assert(std::size(kDerivedTexts) == kLastDerived - kFirstDerived + 1);

// The value of derived channel n from the raw channels c(1..63). Each formula
// keeps its order of operations: the exact double results depend on it.
double derivedValue(const ChannelTable& channels, DerivedChannel n) {
    const auto c = [&channels](int raw) { return channels[raw].value; };
    switch (n) {
        case kPromId:
            // The first channel is the high byte: 18 and 52 give 256 * 18 + 52 = 4660.
            return 256 * c(1) + c(2);
        case kCoolant:
            // A raw 100 gives 135 - 40, about 95 degrees, the same as (75 - 40) * 1.8 + 32.
            return c(8) * kCoolantFactor + kCoolantOffset;
        case kThrottle:
            return c(10) / kThrottleDivisor;
        case kEngineSpeed:
            return c(11) * 25;
        case kReferencePeriod:
            return (256 * c(12) + c(13)) * kReferencePeriodFactor;
        case kVehicleSpeed:
            // Channel 15 holds the fraction in 256ths, channel 14 the whole part: 128 and 55 give
            // 55.5.
            return c(15) / 256 + c(14);
        case kOxygen:
            return c(17) * kOxygenSensorFactor;
        case kFineCorrection:
            return c(19);
        case kCoarseCorrection:
            return c(20);
        case kDesiredIdle:
            return c(25) * 12.5;
        case kAirTemperature:
            return c(29);
        case kAirTemperature2:
            return c(30);
        case kBattery:
            return c(34) * kBatteryFactor;
        case kAirFlow:
            return c(37) / 256 + c(36);
        case kSparkAdvance:
            // The 16-bit value is joined before the division: bytes 0 and 64 give 64 / 2.844,
            // about 22.5 degrees.
            return (256 * c(39) + c(40)) / kSparkDivisor;
        case kReferenceSpark:
            return (256 * c(41) + c(42)) / kSparkDivisor;
        case kPulseWidth:
            return (256 * c(45) + c(46)) * kPulseWidthFactor;
        case kAirFuelRatio:
            // The ratio falls as c48 rises; at 0 it peaks near 6,553,600, seven digits that still
            // fit the eight-digit field.
            return kAirFuelNumerator / (c(48) + kAirFuelGuard) + kAirFuelOffset;
        case kFuelTotal:
            return 256 * c(49) + c(50);
        case kDistance:
            return c(51) * kDistanceFactor;
        case kRunningTime:
            return 256 * c(52) + c(53);
    }
    return 0;  // not reached; no default above, so a channel without its case does not compile
}

}  // namespace

void computeDerivedValues(ChannelTable& channels) {
    for (int n = kFirstDerived; n <= kLastDerived; ++n) {
        // Channel 64 takes row 0 and channel 84 row 20.
        const DerivedText& text = kDerivedTexts[n - kFirstDerived];
        channels[n].displayLabel = text.label;  // replaces any label from the definition file
        channels[n].fieldFormat = text.format;
        // The cast is valid because the enumerators run without gaps from kFirstDerived to
        // kLastDerived.
        channels[n].value = derivedValue(channels, static_cast<DerivedChannel>(n));
    }
}

}  // namespace ecm
