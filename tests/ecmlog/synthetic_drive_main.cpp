// ecmlog_synthetic_drive: writes the synthetic drive the tests use to a file,
// for screenshots and for trying the report by hand.
//
//   ecmlog_synthetic_drive OUT.CSV [SECONDS]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "synthetic_drive.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: ecmlog_synthetic_drive OUT.CSV [SECONDS]\n";
        return 2;
    }
    double seconds = 270;
    if (argc == 3) {
        char* end = nullptr;
        seconds = std::strtod(argv[2], &end);
        if (end == argv[2] || *end != '\0' || !(seconds > 0 && seconds < 86400)) {
            std::cerr << "ecmlog_synthetic_drive: SECONDS is a number of seconds, 0 to a day: "
                      << argv[2] << "\n";
            return 2;
        }
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << ecm::ecmlog::testing::syntheticDrive(seconds);
    out.close();
    if (!out) {
        std::cerr << "ecmlog_synthetic_drive: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
