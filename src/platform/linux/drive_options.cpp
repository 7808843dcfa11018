/*
 * Settles what a headless logging run was asked to do before the run opens anything. One scan of
 * the arguments decides whether the logger is wanted; parsing then splits each argument into name
 * and value and hands the pair to a helper that checks it and fills a local set of options. The
 * caller's options change only when the whole line is good. The folder test comes after parsing,
 * since it needs the parsed path.
 */
#include "platform/linux/drive_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace ecm::posix {

namespace {

constexpr std::string_view kFolderOption = "--log-drives";
constexpr std::string_view kSilenceOption = "--end-silence";

// Digits with at most one decimal point, from 1 to the longest silence.
bool readSeconds(std::string_view text, double& seconds) {
    const auto digits =
        std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto points = std::count(text.begin(), text.end(), '.');
    // Digits and points must make up the whole text, which keeps out signs, spaces and exponents:
    // "1e3" has two digits in three characters and is refused.
    if (digits == 0 || points > 1 || static_cast<std::size_t>(digits + points) != text.size())
        return false;
    double parsed = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    if (ec != std::errc{} || end != text.data() + text.size()) return false;
    if (!(parsed >= 1 && parsed <= kLongestEndSilence)) return false;
    seconds = parsed;
    return true;
}

// One option and its value into `options`.
Status takeOption(std::string_view name, std::string_view value, DriveOptions& options,
                  bool& folderGiven, bool& silenceGiven) {
    if (name == kFolderOption) {
        if (folderGiven) return Failure{"--log-drives is given twice"};
        if (value.empty()) return Failure{"--log-drives needs the folder the drives go into"};
        folderGiven = true;
        options.folder = value;
        return {};
    }
    // The caller lets only the two known names through, so this is the silence option.
    if (silenceGiven) return Failure{"--end-silence is given twice"};
    silenceGiven = true;
    if (readSeconds(value, options.endSilenceSeconds)) return {};
    return Failure{"--end-silence needs seconds from 1 to 3600, not \"" + std::string(value) +
                   "\""};
}

}  // namespace

bool asksForDriveLogger(std::span<const std::string_view> args) {
    return std::any_of(args.begin(), args.end(), [](std::string_view arg) {
        // The "=" is part of the match, so a longer name such as "--log-drivesX" does not count.
        return arg == kFolderOption || arg.starts_with(std::string(kFolderOption) + "=");
    });
}

Status parseDriveOptions(std::span<const std::string_view> args, DriveOptions& options) {
    DriveOptions parsed;
    bool folderGiven = false;
    bool silenceGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::string_view value;
        const std::size_t eq = name.find('=');
        // The split is at the first "=", so "--log-drives=a=b" gives the folder "a=b".
        const bool inlineValue = name.starts_with("--") && eq != std::string_view::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name != kFolderOption && name != kSilenceOption)
            return Failure{"unknown argument \"" + std::string(args[i]) + "\" with --log-drives"};
        if (!inlineValue) {
            if (i + 1 >= args.size()) return Failure{std::string(name) + " needs a value"};
            // The next argument is the value whatever it looks like, and the increment keeps the
            // loop from reading it as an option.
            value = args[++i];
        }
        if (Status taken = takeOption(name, value, parsed, folderGiven, silenceGiven); !taken)
            return taken;
    }
    if (!folderGiven) return Failure{"--end-silence goes with --log-drives DIR"};
    options = parsed;
    return {};
}

Status checkDriveFolder(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
        return Failure{"the drive folder " + folder + ": " + std::strerror(errno), errno};
    if (!S_ISDIR(info.st_mode))
        return Failure{"the drive folder " + folder + " is not a folder", ENOTDIR};
    // Making a file in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return Failure{"the drive folder " + folder + ": " + std::strerror(errno) +
                           " (this user may not make files in it)",
                       errno};
    return {};
}

}  // namespace ecm::posix
