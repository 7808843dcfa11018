/*
 * Turns a mixed list of files and folders into a flat list of files. withFoldersOpened keeps the
 * order of its arguments and puts each folder's logs where the folder stood; logsInFolder picks
 * those by their preamble and sorts them by start.
 */
#include "cli/log_folder.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "cli/posix_file.h"

namespace ecm::ecmlog {

namespace {

struct DatedLog {
    ClockStart start;
    std::string path;
};

bool startedBefore(const DatedLog& a, const DatedLog& b) {
    // Two drives that started in one second keep the order of their names.
    return std::tie(a.start.year, a.start.month, a.start.day, a.start.secondsOfDay, a.path) <
           std::tie(b.start.year, b.start.month, b.start.day, b.start.secondsOfDay, b.path);
}

Result<std::vector<std::string>> logsInFolder(const std::string& folder, const Complain& complain) {
    Result<std::vector<std::string>> files = filesInFolder(folder);
    if (!files) return files;
    std::sort(files->begin(), files->end());  // the warnings in a steady order
    std::vector<DatedLog> logs;
    for (const std::string& path : *files) {
        const std::optional<ClockStart> start = preambleStart(path);
        if (start)
            logs.push_back({*start, path});
        else
            complain("warning: " + path + ": no date and time in its first line; left out");
    }
    if (logs.empty())
        return Failure{folder + " holds no log (no file in it starts with a dated preamble)"};
    // By start, not name: z.log begun at 09:00 comes before a.log begun at 10:00 that day.
    std::sort(logs.begin(), logs.end(), startedBefore);
    std::vector<std::string> paths;
    paths.reserve(logs.size());
    // The paths are moved out, so `logs` must not be used after this.
    for (DatedLog& log : logs) paths.push_back(std::move(log.path));
    return paths;
}

}  // namespace

Result<std::vector<std::string>> withFoldersOpened(const std::vector<std::string>& paths,
                                                   const Complain& complain) {
    std::vector<std::string> opened;
    for (const std::string& path : paths) {
        if (!isFolder(path)) {
            // Passed on unchecked: no preamble is asked for here, and a path given twice stays
            // twice.
            opened.push_back(path);
            continue;
        }
        Result<std::vector<std::string>> logs = logsInFolder(path, complain);
        // One folder that fails ends the whole call, and the paths gathered so far are dropped.
        if (!logs) return logs;
        opened.insert(opened.end(), logs->begin(), logs->end());
    }
    return opened;
}

}  // namespace ecm::ecmlog
