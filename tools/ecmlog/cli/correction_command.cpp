/*
 * Reads each log into a DriveFigures with summariseLog, then lays the figures out as text or a
 * page in the caller's string. A failed read is told and returns 1 before that string is assigned,
 * so the caller never gets a half-made comparison or card.
 */
#include "cli/correction_command.h"

#include <utility>

#include "analysis/correction_compare.h"
#include "analysis/drive_card.h"
#include "cli/report_command.h"
#include "report/report_assets.h"
#include "report/report_compare_html.h"

namespace ecm::ecmlog {

namespace {

constexpr int kExitFailure = 1;

}  // namespace

int compareCommand(const Command& command, std::string& text, const Complain& complain) {
    DriveFigures before, after;
    // Each pair holds pointers, so the loop fills before and after themselves, not copies of them.
    // The order is BEFORE, then AFTER; if the first fails the second is not read.
    for (auto [path, figures] :
         {std::pair{&command.logPaths[0], &before}, std::pair{&command.logPaths[1], &after}}) {
        if (Status read = summariseLog(*path, command, *figures, complain); !read) {
            complain(read.problem());
            return kExitFailure;
        }
    }
    if (command.outputPath.empty()) {
        text = compareText(command.logPaths[0], before.correction, command.logPaths[1],
                           after.correction);
    } else {
        text = compareHtml(command.logPaths[0], before.correction, command.logPaths[1],
                           after.correction, {{}, {}, {}, assets::kPageStyle});
    }
    return 0;
}

int cardCommand(const Command& command, std::string& text, const Complain& complain) {
    DriveFigures drive;
    if (Status read = summariseLog(command.logPath, command, drive, complain); !read) {
        complain(read.problem());
        return kExitFailure;
    }
    text = cardText(drive.head, drive.summary, drive.correction, drive.card);
    return 0;
}

}  // namespace ecm::ecmlog
