// Drives the simulated ECM's engine model (tools/ecmsim) in-process and
// writes what ecmlink would log of it, row by row at the line's rate, through
// LogWriter: minutes of driving in milliseconds, with the fuel errors, purge
// and dropped packets a test asks for. Equal drives give equal logs.
#pragma once

#include <string>
#include <vector>

#include "engine_model.h"
#include "fuel_learning.h"

namespace ecm::ecmlog::testing {

struct SimDrive {
    double seconds = 600;  // of engine time, logged from the start
    std::vector<sim::FuelError> fuelErrors;
    sim::Purge purge = sim::Purge::Normal;
    int dropEvery = 0;  // every Nth poll fails (a bad checksum): no row for it
    std::string date = "2026-05-01";
};

// The log ecmlink would write of the drive, with the shipped definition file.
std::string simDriveLog(const SimDrive& drive);

}  // namespace ecm::ecmlog::testing
