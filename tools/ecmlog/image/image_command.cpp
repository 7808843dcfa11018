/*
 * Parses the arguments of the image command, then either writes one dump as a binary image or
 * lists the differences between two. All checks on the arguments come before any file is read, so
 * the two workers can rely on the number of files and on an output name where one is needed.
 * Failures travel up as text and are reported through io.complain, while the returned number is
 * the exit status. The same number means different things in the two modes: 1 is a failure for an
 * image but a found difference for a comparison.
 */
#include "image/image_command.h"

#include <charconv>
#include <optional>

#include "image/dump_image.h"

namespace ecm::ecmlog {

namespace {

constexpr int kUsage = 2;

struct ImageArgs {
    bool diff = false;
    std::vector<std::string> files;
    std::string output;
    std::optional<std::uint8_t> fill;
};

// 0-255, in decimal or as 0x followed by hex digits.
std::optional<std::uint8_t> byteValue(const std::string& text) {
    // A bare "0x" is not taken as hex; it is then read as decimal, stops at the x and is refused.
    const bool hex = text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"));
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    int value = -1;
    const auto [at, error] = std::from_chars(begin, end, value, hex ? 16 : 10);
    // from_chars reports an empty text or a number too big for int as an error, and at != end
    // refuses trailing characters such as in "12z". So 255 and 0xFF pass, 256 does not.
    if (begin == end || error != std::errc() || at != end || value < 0 || value > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// The parsed arguments, or the usage error.
Result<ImageArgs> parseImageArgs(const std::vector<std::string>& args) {
    ImageArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option at the very end has no value to take; without this check args[++i] would read
        // past the list.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--diff") {
            parsed.diff = true;
        } else if (arg == "-o" || arg == "--output") {
            if (!hasValue)
                return Failure{arg + " needs the image file's name (or - for standard output)"};
            parsed.output = args[++i];
        } else if (arg == "--fill") {
            if (!hasValue) return Failure{"--fill needs a byte, 0-255 or 0x00-0xFF"};
            parsed.fill = byteValue(args[++i]);
            // The index has already moved on, so args[i] is the value given and not the option.
            if (!parsed.fill)
                return Failure{"--fill " + args[i] + ": not a byte (0-255 or 0x00-0xFF)"};
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is one character long and so doesn't come here; it is kept as a file
            // name.
            return Failure{"image: unknown option " + arg};
        } else {
            parsed.files.push_back(arg);
        }
    }
    if (parsed.diff) {
        // An empty output means none was given, so the empty string serves as the unset mark here
        // and below.
        if (parsed.files.size() != 2 || !parsed.output.empty() || parsed.fill)
            return Failure{"image --diff takes two dumps and nothing else"};
        return parsed;
    }
    if (parsed.files.size() != 1) return Failure{"image takes one dump"};
    if (parsed.output.empty()) return Failure{"image needs -o FILE for the image (or -o -)"};
    return parsed;
}

// A read failure is passed on as it is because it already names the file; a parse failure knows
// only its line, so the path is put in front.
Result<DumpImage> loadDump(const std::string& path, const ImageIo& io) {
    const Result<std::string> text = io.read(path);
    if (!text) return text.failure();
    Result<DumpImage> dump = readDump(*text);
    if (!dump) return Failure{path + ": " + dump.problem()};
    return dump;
}

int writeImage(const ImageArgs& args, const ImageIo& io) {
    const std::string& path = args.files[0];
    const Result<DumpImage> dump = loadDump(path, io);
    if (!dump) {
        io.complain(dump.problem());
        return 1;
    }
    // Counted from the dump, as the finished image no longer shows which bytes were filled in.
    const long missing = [&] {
        long count = 0;
        for (const AddressRange& range : missingAddresses(*dump))
            count += range.last - range.first + 1;
        return count;
    }();
    const auto image = wholeImage(*dump, args.fill);
    if (!image) {
        io.complain(path + ": " + image.problem());
        return 1;
    }
    // No complaint is added here, since write has already said why it failed.
    if (!io.write(args.output, std::string(image->begin(), image->end()))) return 1;
    // With addresses missing, wholeImage succeeds only if a fill was given, so args.fill holds a
    // value here. The note comes after the write, once the image is out.
    if (missing > 0)
        io.complain(path + ": " + std::to_string(missing) + " missing addresses set to " +
                    std::to_string(*args.fill));
    return 0;
}

int compareDumps(const ImageArgs& args, const ImageIo& io) {
    const Result<DumpImage> a = loadDump(args.files[0], io);
    // The second dump is not read when the first fails. The empty Failure is only a filler: the
    // first dump's problem is the one reported.
    const Result<DumpImage> b = a ? loadDump(args.files[1], io) : Result<DumpImage>(Failure{});
    if (!a || !b) {
        io.complain(!a ? a.problem() : b.problem());
        return 2;
    }
    const std::vector<Difference> found = differences(*a, *b);
    // Equal dumps write nothing at all, and only the status tells the result.
    if (found.empty()) return 0;
    if (!io.write("-", differencesText(found))) return 2;
    return 1;
}

}  // namespace

int runImageCommand(const std::vector<std::string>& args, const ImageIo& io) {
    const Result<ImageArgs> parsed = parseImageArgs(args);
    if (!parsed) {
        io.complain(parsed.problem() + "; usage: ecmlog image DUMP -o FILE [--fill BYTE], " +
                    "or ecmlog image --diff A B");
        // Usage errors give 2 in both modes, and no file has been touched by then.
        return kUsage;
    }
    return parsed->diff ? compareDumps(*parsed, io) : writeImage(*parsed, io);
}

std::string imageUsageText() {
    return "usage: ecmlog image DUMP -o FILE [--fill BYTE]\n"
           "       ecmlog image --diff A B";
}

std::string imageHelpText() {
    return "Usage: ecmlog image DUMP -o FILE|- [--fill BYTE]\n"
           "       ecmlog image --diff A B\n"
           "       ecmlog image --help\n"
           "Reads a memory dump ecmlink wrote (dump.txt) and writes the ECM's memory as\n"
           "the 65,536-byte binary image a calibration editor opens; or compares two\n"
           "dumps and lists the addresses at which they differ, with both values.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE  the image to write (-o -: standard output)\n"
           "  --fill BYTE        set the addresses the dump lacks to BYTE (0-255 or\n"
           "                     0x00-0xFF); without it such a dump is refused\n"
           "  --diff             compare two dumps A and B instead\n"
           "  -h, --help         this help\n"
           "\n"
           "Examples:\n"
           "  ecmlog image dump.txt -o ecm.bin\n"
           "  ecmlog image dump.txt -o ecm.bin --fill 0xFF\n"
           "  ecmlog image --diff before.txt after.txt\n"
           "\n"
           "Exit status: 0 written, 1 the dump could not be read or the image not\n"
           "written, 2 a usage error; with --diff, as cmp has it, 0 the same, 1 they\n"
           "differ, 2 trouble.\n";
}

}  // namespace ecm::ecmlog
