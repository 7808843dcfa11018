// ecmlog_synthetic_drive: writes the synthetic drive the tests use to a file,
// for screenshots and for trying the report by hand.
//
//   ecmlog_synthetic_drive OUT.CSV [SECONDS]
#include <fstream>
#include <iostream>
#include <string>

#include "synthetic_drive.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: ecmlog_synthetic_drive OUT.CSV [SECONDS]\n";
        return 2;
    }
    const double seconds = argc == 3 ? std::stod(argv[2]) : 270;
    std::ofstream out(argv[1], std::ios::binary);
    out << ecm::ecmlog::testing::syntheticDrive(seconds);
    out.close();
    if (!out) {
        std::cerr << "ecmlog_synthetic_drive: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
