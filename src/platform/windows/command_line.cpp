/*
 * Sorts the argument list into one of four requests by its count and an exact match of the single
 * option, and holds the text that describes those options. Neither part prints or exits; that is
 * left to the caller.
 */
#include "platform/windows/command_line.h"

namespace ecm::windows {

// The header's extern declaration gives this const external linkage, so the include above must
// stay. The adjacent literals join into one, so each line needs its own \n. An option added here
// also needs its test in requestFrom.
const std::string_view kUsage =
    "Usage: ecmlink [-h | --help | --version]\n"
    "\n"
    "ecmlink monitors and logs the data stream of the engine control module of\n"
    "1986-89 GM cars with tuned-port injection (the '165 ECM) over the one-wire\n"
    "ALDL link at 8192 baud, shows it on numbered 80x25 pages, and writes one CSV\n"
    "row per good packet while logging is on. Without options it calibrates its\n"
    "timing for two seconds, then asks for the log file name and shows the\n"
    "link-test screen.\n"
    "\n"
    "Environment:\n"
    "  ECM_PORT     the COM port of the link (default COM1)\n"
    "\n"
    "Files, in the working folder:\n"
    "  ecmdata.csv  read at start-up: names of the raw bytes and flag bits\n"
    "               (a copy ships beside ecmlink.exe)\n"
    "  ECMLOG.CSV   the data log, or the name typed at the prompt; an old file of\n"
    "               that name is replaced, and it is locked while ecmlink runs\n"
    "  dump.txt     written by the memory dump (key D on page 5)\n"
    "\n"
    "Keys:\n"
    "  link-test screen   1 polls once, 2 goes on to the pages\n"
    "  pages              1-8 a page, L logging on or off, D the memory dump\n"
    "                     (page 5); Q quits anywhere\n"
    "\n"
    "Options:\n"
    "  -h, --help, /?\n"
    "               print this and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 after Q, -h or --version; 1 a file or the console failed,\n"
    "the message says which; 2 a wrong argument; 130 Ctrl+C or Ctrl+Break, after\n"
    "the same closing steps as Q. Closing the window (129), logoff or shutdown\n"
    "(143) close the same way, but Windows may end the program with a status of\n"
    "its own first, as it does at once after Ctrl+C (0xC000013A) when a note at\n"
    "the start says Ctrl+C will end the program without closing the log.\n"
    "\n"
    "The manual: README.txt beside ecmlink.exe.\n";

Request requestFrom(int argc, const char* const* argv) {
    // argc counts the program name too, so 1 means no argument; argv[1] is not touched then.
    if (argc <= 1) return Request::Run;
    // Options do not combine: "--help --version" gives argc 3 and is a mistake.
    if (argc > 2) return Request::Mistake;
    // A string_view, so that == compares characters and not pointers.
    const std::string_view option = argv[1];
    if (option == "--help" || option == "-h" || option == "/?") return Request::Help;
    if (option == "--version") return Request::Version;
    // Matching is exact and case-sensitive, so "-H" and an empty argument end here.
    return Request::Mistake;
}

}  // namespace ecm::windows
