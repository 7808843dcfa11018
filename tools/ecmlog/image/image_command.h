// `ecmlog image`: a memory dump as the binary image, or two dumps compared.
//   ecmlog image DUMP -o FILE [--fill BYTE]   the 65,536-byte image (-o - : standard output)
//   ecmlog image --diff A B                   the addresses that differ, as ranges
// The files are reached through ImageIo, so the command runs in tests on
// texts alone.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace ecm::ecmlog {

struct ImageIo {
    // The whole file, or the Failure (naming the file).
    std::function<Result<std::string>(const std::string& path)> read;
    // The bytes to `path` whole, or false after saying why; "-" is standard output.
    std::function<bool(const std::string& path, const std::string& bytes)> write;
    std::function<void(const std::string& message)> complain;
};

// The arguments after "image". Exit status: for an image 0 written, 1 not
// (the reason said), 2 a usage error; for --diff, as cmp has it, 0 the same,
// 1 they differ (the ranges written), 2 trouble.
int runImageCommand(const std::vector<std::string>& args, const ImageIo& io);

std::string imageUsageText();
// The whole help: usage, options, examples and exit statuses.
std::string imageHelpText();

}  // namespace ecm::ecmlog
