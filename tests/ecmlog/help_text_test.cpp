// Each command's --help against the manual page: the options its help lists
// are the ones the page gives that command (its synopsis lines, the OPTIONS
// entries that name it, follow's own section), so neither can gain or lose
// one alone. One loop over the commands.
#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef ECMLOG_MAN_PAGE
#error "ECMLOG_MAN_PAGE must name docs/man/ecmlog.1"
#endif

namespace ecm::ecmlog {
namespace {

using Options = std::set<std::string>;

// The options named in troff text: \- made -, font changes dropped.
Options optionsIn(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\f[RBIP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    Options found;
    const std::regex option(R"((?:^|[^A-Za-z0-9-])(--?[a-z][a-z-]*))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

std::vector<std::string> manLines() {
    std::ifstream in(ECMLOG_MAN_PAGE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The options the manual page gives `command`.
Options manOptions(const std::string& command) {
    Options found{"-h", "--help"};  // the page gives every command its help
    std::string section, entry, tag;
    bool inCommandSynopsis = false, tagNext = false, bodyNext = false;
    for (const std::string& line : manLines()) {
        if (line.starts_with(".SH ")) section = line.substr(4);
        if (section == "SYNOPSIS") {
            if (line == ".br") inCommandSynopsis = false;
            if (line == ".B ecmlog " + command || line.starts_with(".B ecmlog " + command + " "))
                inCommandSynopsis = true;
            if (inCommandSynopsis) found.merge(optionsIn(line));
            continue;
        }
        if (line == ".TP") {
            tagNext = true;
            continue;
        }
        if (tagNext) {
            tag = line;
            tagNext = false;
            bodyNext = true;
            continue;
        }
        if (bodyNext) {
            bodyNext = false;
            const bool named = section == "OPTIONS" && line.starts_with("(") &&
                               line.find(command) < line.find(')');
            if (named || (section == "FOLLOWING A DRIVE" && command == "follow"))
                found.merge(optionsIn(tag));
        }
    }
    return found;
}

// The options the help's "Options:" block lists, from the column before
// their descriptions.
Options helpOptions(const std::string& help) {
    Options found;
    std::istringstream in(help);
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Options:") inBlock = true;
        if (line.empty()) inBlock = false;
        if (!inBlock || !line.starts_with("  -")) continue;
        found.merge(optionsIn(line.substr(0, line.find("  ", 2))));
    }
    return found;
}

TEST(CommandHelp, EveryCommandsHelpListsTheOptionsTheManualGivesIt) {
    for (const CommandHelp& command : commandHelps()) {
        SCOPED_TRACE(command.name);
        const std::string help = command.text();
        EXPECT_TRUE(help.starts_with(std::string("Usage: ecmlog ") + command.name + " ")) << help;
        EXPECT_NE(help.find("\nExamples:\n"), std::string::npos) << help;
        EXPECT_NE(help.find("\nExit status: 0 "), std::string::npos) << help;
        const Options listed = helpOptions(help);
        EXPECT_GE(listed.size(), 3u) << "-h, --help and one of its own at least";
        EXPECT_EQ(listed, manOptions(command.name));
    }
}

TEST(CommandHelp, IsFoundAfterItsCommandAnywhere) {
    for (const CommandHelp& command : commandHelps()) {
        SCOPED_TRACE(command.name);
        EXPECT_EQ(helpAskedFor({command.name, "--help"}), command.text());
        EXPECT_EQ(helpAskedFor({command.name, "LOG", "-o", "x", "-h"}), command.text());
        EXPECT_EQ(helpAskedFor({command.name, "LOG"}), std::nullopt);
    }
    EXPECT_EQ(helpAskedFor({"--help"}), std::nullopt) << "the whole usage is options.h's";
    EXPECT_EQ(helpAskedFor({"summarise", "--help"}), std::nullopt);
}

// The reading of the page itself, so the comparison above cannot pass on
// nothing found.
TEST(CommandHelp, TheManualsOptionsAreReadFromIt) {
    EXPECT_EQ(optionsIn(R"(.BI \-\-since " DATE" "\fR, \fP\-\-until " DATE)"),
              (Options{"--since", "--until"}));
    EXPECT_EQ(manOptions("csv"), (Options{"-h", "--help", "-o", "--output"}));
    EXPECT_TRUE(manOptions("follow").contains("--new-token"));
}

}  // namespace
}  // namespace ecm::ecmlog
