#include "cli/correction_command.h"

#include "analysis/correction_compare.h"
#include "analysis/drive_card.h"
#include "cli/report_command.h"

namespace ecm::ecmlog {

namespace {

constexpr int kExitFailure = 1;

}  // namespace

int compareCommand(const Command& command, std::string& text, const Complain& complain) {
    DriveFigures before, after;
    if (!summariseLog(command.logPaths[0], command, before, complain) ||
        !summariseLog(command.logPaths[1], command, after, complain))
        return kExitFailure;
    text =
        compareText(command.logPaths[0], before.correction, command.logPaths[1], after.correction);
    return 0;
}

int cardCommand(const Command& command, std::string& text, const Complain& complain) {
    DriveFigures drive;
    if (!summariseLog(command.logPath, command, drive, complain)) return kExitFailure;
    text = cardText(drive.head, drive.summary, drive.correction, drive.card);
    return 0;
}

}  // namespace ecm::ecmlog
