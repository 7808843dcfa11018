// The 21 engineering values in channels 64-84, computed from the raw bytes in
// channels 1-63, with their 45-character labels and 15-character field formats.
// Each has a name here, for the code that reads one of them by its number.
#pragma once

#include "channels/channel_table.h"

namespace ecm {

// The derived channels by number, in channel order.
enum DerivedChannel : int {
    kPromId = kFirstDerived,
    kCoolant,
    kThrottle,
    kEngineSpeed,
    kReferencePeriod,
    kVehicleSpeed,
    kOxygen,
    kFineCorrection,
    kCoarseCorrection,
    kDesiredIdle,
    kAirTemperature,
    kAirTemperature2,
    kBattery,
    kAirFlow,
    kSparkAdvance,
    kReferenceSpark,
    kPulseWidth,
    kAirFuelRatio,
    kFuelTotal,
    kDistance,
    kRunningTime
};
// A channel added to the table needs its name here, last.
static_assert(kRunningTime == kLastDerived, "one name per derived channel, the last one last");

void computeDerivedValues(ChannelTable& channels);

}  // namespace ecm
