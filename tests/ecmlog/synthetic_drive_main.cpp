// ecmlog_synthetic_drive: writes the synthetic drive the tests use to a file,
// for screenshots and for trying the report by hand; with --sim, a drive of
// the simulated engine (the drive scenario) as ecmlink would log it, written
// in-process in a moment, with the simulator's own --fuel-error and --purge.
//
//   ecmlog_synthetic_drive OUT.CSV [SECONDS]
//   ecmlog_synthetic_drive --sim OUT.CSV SECONDS [--fuel-error SPEC]... [--purge KIND]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sim_drive.h"
#include "sim_options.h"
#include "synthetic_drive.h"

namespace {

constexpr const char* kUsage =
    "usage: ecmlog_synthetic_drive OUT.CSV [SECONDS]\n"
    "       ecmlog_synthetic_drive --sim OUT.CSV SECONDS [--fuel-error SPEC]... [--purge "
    "none|normal|heavy]\n";

// Seconds from 0 to a day; false for anything else.
bool readSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds > 0 && seconds < 86400;
}

bool write(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (out) return true;
    std::cerr << "ecmlog_synthetic_drive: cannot write " << path << "\n";
    return false;
}

// --sim's options after OUT.CSV and SECONDS; false with the reason told.
bool readSimOptions(const std::vector<std::string>& args, ecm::ecmlog::testing::SimDrive& drive) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::cerr << "ecmlog_synthetic_drive: " << args[i] << " needs a value\n" << kUsage;
            return false;
        }
        std::string reason = args[i] == "--purge" ? "it is none, normal or heavy" : "";
        if (args[i] == "--fuel-error") {
            const ecm::Result<ecm::sim::FuelError> error = ecm::sim::parseFuelError(args[i + 1]);
            if (error) {
                drive.fuelErrors.push_back(*error);
                continue;
            }
            reason = error.problem();
        }
        if (args[i] != "--purge" || !ecm::sim::parsePurge(args[i + 1], drive.purge)) {
            std::cerr << "ecmlog_synthetic_drive: " << args[i] << " " << args[i + 1] << ": "
                      << (reason.empty() ? "not an option of --sim" : reason) << "\n"
                      << kUsage;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    double seconds = 270;
    if (!args.empty() && args[0] == "--sim") {
        ecm::ecmlog::testing::SimDrive drive;
        if (args.size() < 3 || !readSeconds(argv[3], drive.seconds)) {
            std::cerr << kUsage;
            return 2;
        }
        if (!readSimOptions({args.begin() + 3, args.end()}, drive)) return 2;
        return write(argv[2], ecm::ecmlog::testing::simDriveLog(drive)) ? 0 : 1;
    }
    if (args.empty() || args.size() > 2) {
        std::cerr << kUsage;
        return 2;
    }
    if (args.size() == 2 && !readSeconds(argv[2], seconds)) {
        std::cerr << "ecmlog_synthetic_drive: SECONDS is a number of seconds, 0 to a day: "
                  << argv[2] << "\n";
        return 2;
    }
    return write(argv[1], ecm::ecmlog::testing::syntheticDrive(seconds)) ? 0 : 1;
}
