// ecmlog's command line: the three commands, -o, --all-samples and the usage errors;
// follow's own options.
#include "cli/options.h"

#include <gtest/gtest.h>

#include "follow/follow_options.h"

namespace ecm::ecmlog {
namespace {

TEST(Options, CommandsAndTheirFiles) {
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        std::string log, output;
        bool standardOutput;
    };
    const std::vector<Case> cases = {
        {{"summary", "ECMLOG.CSV"}, CommandKind::Summary, "ECMLOG.CSV", "", true},
        {{"csv", "ECMLOG.CSV"}, CommandKind::Csv, "ECMLOG.CSV", "", true},
        {{"csv", "-o", "tidy.csv", "drive.csv"}, CommandKind::Csv, "drive.csv", "tidy.csv", false},
        {{"report", "ECMLOG.CSV", "-o", "drive.html"},
         CommandKind::Report,
         "ECMLOG.CSV",
         "drive.html",
         false},
        {{"report", "ECMLOG.CSV", "--output", "drive.html"},
         CommandKind::Report,
         "ECMLOG.CSV",
         "drive.html",
         false},
        // A dash is standard output, for either command; a file named - is ./-.
        {{"report", "ECMLOG.CSV", "-o", "-"}, CommandKind::Report, "ECMLOG.CSV", "-", true},
        {{"csv", "--output", "-", "ECMLOG.CSV"}, CommandKind::Csv, "ECMLOG.CSV", "-", true},
        {{"csv", "ECMLOG.CSV", "-o", "./-"}, CommandKind::Csv, "ECMLOG.CSV", "./-", false},
        {{"--help"}, CommandKind::Help, "", "", true},
        {{"-h"}, CommandKind::Help, "", "", true},
        {{"--version"}, CommandKind::Version, "", "", true},
        // The summary's fuel table of every row, before or after the log.
        {{"summary", "--all-samples", "ECMLOG.CSV"}, CommandKind::Summary, "ECMLOG.CSV", "", true},
        {{"summary", "ECMLOG.CSV", "--all-samples"}, CommandKind::Summary, "ECMLOG.CSV", "", true},
    };
    for (const Case& c : cases) {
        const Result<Command> parsed = parseCommand(c.args);
        ASSERT_TRUE(parsed.ok()) << c.args[0] << ": " << parsed.problem();
        const Command& command = *parsed;
        EXPECT_EQ(command.kind, c.kind) << c.args[0];
        EXPECT_EQ(command.logPath, c.log) << c.args[0];
        EXPECT_EQ(command.outputPath, c.output) << c.args[0];
        EXPECT_EQ(writesToStandardOutput(command), c.standardOutput)
            << c.args[0] << " " << c.output;
        EXPECT_EQ(command.allSamples, c.args.size() == 3 && c.args[0] == "summary") << c.args[0];
    }
}

// A summary or a report reads several logs, in the order given, and the dates pick among them.
TEST(Options, SeveralDrivesPickedByDate) {
    for (const std::string verb : {"summary", "report"}) {
        std::vector<std::string> args = {verb,    "b.csv",   "--since",    "2026-05-01",
                                         "a.csv", "--until", "2026-06-30", "c.csv"};
        if (verb == "report") args.insert(args.end(), {"-o", "season.html"});
        const Result<Command> parsed = parseCommand(args);
        ASSERT_TRUE(parsed.ok()) << parsed.problem();
        const Command& command = *parsed;
        EXPECT_EQ(command.logPath, "b.csv");
        EXPECT_EQ(command.logPaths, (std::vector<std::string>{"b.csv", "a.csv", "c.csv"}));
        EXPECT_EQ(command.since, "2026-05-01");
        EXPECT_EQ(command.until, "2026-06-30");
    }
}

TEST(Options, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{}, "no command given"},
        {{"plot", "ECMLOG.CSV"}, "unknown command \"plot\""},
        {{"summary"}, "summary needs the log to read"},
        {{"summary", "a.csv", "-o", "x"}, "summary prints to the terminal; it takes no -o"},
        {{"report", "ECMLOG.CSV"}, "report needs -o FILE.html, the page to write"},
        {{"csv", "ECMLOG.CSV", "-o"}, "-o needs a file name"},
        {{"csv", "a.csv", "-o", "x", "-o", "y"}, "more than one -o"},
        {{"report", "a.csv", "-o", "-", "-o", "-"}, "more than one -o"},
        {{"csv", "a.csv", "b.csv"}, "more than one log given (\"a.csv\", \"b.csv\")"},
        {{"csv", "--tidy", "a.csv"}, "unknown option \"--tidy\""},
        {{"report", "a.csv", "--all-samples", "-o", "x.html"},
         "--all-samples is for summary; the report has a switch of its own"},
        // Picking drives by date: a summary's or a report's, with a date as the preamble writes it.
        {{"csv", "a.csv", "--since", "2026-05-01"},
         "--since is for summary and report, which read several logs"},
        {{"report", "a.csv", "b.csv", "--until", "2026-5-1", "-o", "x.html"},
         "--until needs a date as YYYY-MM-DD (the log's \"Date:\")"},
        {{"summary", "a.csv", "--until", "1.5.2026"},
         "--until needs a date as YYYY-MM-DD (the log's \"Date:\")"},
        {{"summary", "a.csv", "--since"},
         "--since needs a date as YYYY-MM-DD (the log's \"Date:\")"},
    };
    for (const Case& c : cases) {
        const Result<Command> parsed = parseCommand(c.args);
        EXPECT_FALSE(parsed.ok()) << c.error;
        EXPECT_EQ(parsed.problem(), c.error);
    }
}

}  // namespace
}  // namespace ecm::ecmlog

namespace ecm::ecmlog {
namespace {

// follow's own options: --help wins over all else, --new-token only where a
// token is used.
TEST(FollowOptions, HelpAndTheNewTokenAreTakenWhereTheyMeanSomething) {
    struct Case {
        std::vector<std::string> args;
        bool ok, help, newToken;
        const char* problem;
    };
    const Case cases[] = {
        {{"--help"}, true, true, false, ""},
        {{"LOG", "--window", "99", "-h"}, true, true, false, ""},
        {{"LOG", "--serve", "0.0.0.0:8080", "--new-token"}, true, false, true, ""},
        {{"LOG", "--new-token"}, false, false, false, "--new-token is for --serve"},
        {{"LOG", "--serve", "8080", "--new-token"}, false, false, false, "beyond loopback"},
    };
    for (const Case& c : cases) {
        Result<FollowOptions> options = parseFollowOptions(c.args);
        ASSERT_EQ(options.ok(), c.ok) << c.args.back() << ": " << options.problem();
        if (!c.ok) {
            EXPECT_NE(options.problem().find(c.problem), std::string::npos) << options.problem();
            continue;
        }
        EXPECT_EQ(options->help, c.help);
        EXPECT_EQ(options->newToken, c.newToken);
    }
}

}  // namespace
}  // namespace ecm::ecmlog
