// ecmlog's command line: the commands, -o, --all-samples, the fuel correction's
// rules and grid, and the usage errors; follow's own options.
#include "cli/options.h"

#include <gtest/gtest.h>

#include "follow/follow_options.h"

namespace ecm::ecmlog {
namespace {

// Each row is a whole command line and what it must parse to. The ASSERT stops the test at the
// first line that fails to parse, before the result is dereferenced; the EXPECTs after it let the
// remaining fields and rows be checked.
TEST(Options, CommandsAndTheirFiles) {
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        // Both are empty for --help and --version; an empty output alone means no -o was given.
        std::string log, output;
        // True with no output path and with exactly "-", but false for "./-".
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
        // The expectation is worked out from the row's shape: the two summary rows with three
        // arguments are the ones with --all-samples. A three-argument summary row without it would
        // need a field of its own here.
        EXPECT_EQ(command.allSamples, c.args.size() == 3 && c.args[0] == "summary") << c.args[0];
    }
}

// A summary or a report reads several logs, in the order given, and the dates pick among them.
TEST(Options, SeveralDrivesPickedByDate) {
    // A std::string, not a const char*, so that the comparison with "report" below compares text
    // and not pointers.
    for (const std::string verb : {"summary", "report"}) {
        // Options stand between the logs and b.csv comes before a.csv, so a parser that sorted the
        // logs, or stopped taking them at the first option, would fail.
        std::vector<std::string> args = {verb,    "b.csv",   "--since",    "2026-05-01",
                                         "a.csv", "--until", "2026-06-30", "c.csv"};
        // A report without -o is a usage error, so it would not parse.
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

// The command of `args`, which must parse.
Command parsedOf(const std::vector<std::string>& args) {
    Result<Command> parsed = parseCommand(args);
    // An EXPECT, because the bare return in ASSERT does not compile in a function that returns a
    // value. A failed parse is recorded and gives a default Command, so the caller's checks go on
    // without dereferencing a missing result. args must not be empty, as args[0] names the command
    // in the message.
    EXPECT_TRUE(parsed.ok()) << args[0] << ": " << parsed.problem();
    return parsed ? *parsed : Command{};
}

TEST(Options, CompareReadsTwoLogsAndTheFuelOptionsSetTheRules) {
    Command command =
        parsedOf({"compare", "before.csv", "after.csv", "--count", "purge", "--count", "cold",
                  "--settle", "3.5", "--rpm-edges", "1200,2000,2800", "--maf-edges", "15,30,45"});
    EXPECT_EQ(command.kind, CommandKind::Compare);
    EXPECT_EQ(command.logPaths, (std::vector<std::string>{"before.csv", "after.csv"}));
    // Each --count lifts one rule and may be repeated: purge clears purgeOff and cold clears warm,
    // while loopClosed and learning stay on.
    EXPECT_TRUE(command.rules.loopClosed);
    EXPECT_FALSE(command.rules.purgeOff);
    EXPECT_TRUE(command.rules.learning);
    EXPECT_FALSE(command.rules.warm);
    EXPECT_EQ(command.rules.settleS, 3.5);
    EXPECT_EQ(command.grid.rpm, (std::vector<double>{1200, 2000, 2800}));
    EXPECT_EQ(command.grid.air, (std::vector<double>{15, 30, 45}));

    // compare writes its page with -o.
    command = parsedOf({"compare", "a.csv", "b.csv", "-o", "change.html"});
    EXPECT_EQ(command.outputPath, "change.html");

    // No fuel options here, so the rules and grid are the defaults that the options above replace.
    command = parsedOf({"card", "drive.csv"});
    EXPECT_EQ(command.kind, CommandKind::Card);
    EXPECT_EQ(command.rules.settleS, 2);  // every rule on by default
    EXPECT_TRUE(command.rules.purgeOff && command.rules.learning && command.rules.warm);
    EXPECT_EQ(command.grid.rpm.size(), 15u);  // every 400 rpm to 6000

    // --all-samples counts every row in the correction too.
    command = parsedOf({"summary", "a.csv", "--all-samples"});
    // Joined with ||, so a single rule left on fails the check; the settling time also goes from
    // its default 2 to 0.
    EXPECT_FALSE(command.rules.loopClosed || command.rules.purgeOff || command.rules.learning ||
                 command.rules.warm);
    EXPECT_EQ(command.rules.settleS, 0);
}

// Messages are compared whole, so a change of wording in the parser needs the same change here.
// Keep a single fault in each row: the report rows about other options still give -o, since a
// missing page is an error of its own.
TEST(Options, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Near misses fix the limits: 2026-5-1 lacks its leading zeros, 2s starts with a number but is
    // not one, 2000,1200 falls, and 15,,30 has an empty entry. The -1 after --settle is taken as
    // its value, not as an unknown option. A second -o is refused even when it repeats the first.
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
        // Two logs to compare; a card of one; the fuel correction's options.
        {{"compare", "a.csv"},
         "compare needs two logs: the drive before the change and the one after"},
        {{"compare", "a.csv", "b.csv", "c.csv"},
         "compare takes two logs, the drive before the change and the one after"},
        {{"card", "a.csv", "b.csv"}, "more than one log given (\"a.csv\", \"b.csv\")"},
        {{"card", "a.csv", "-o", "x"}, "card prints to the terminal; it takes no -o"},
        {{"csv", "a.csv", "--settle", "2"},
         "--settle is for summary, report, compare and card, which show the fuel correction"},
        {{"summary", "a.csv", "--count", "idle"},
         "--count is open-loop, purge, not-learning or cold, not \"idle\""},
        {{"summary", "a.csv", "--count"}, "--count needs a value"},
        {{"summary", "a.csv", "--settle", "-1"},
         "--settle needs seconds from 0 to 600, not \"-1\""},
        {{"summary", "a.csv", "--settle", "2s"},
         "--settle needs seconds from 0 to 600, not \"2s\""},
        {{"card", "a.csv", "--rpm-edges", "2000,1200"},
         "--rpm-edges 2000,1200: the edges must rise: 1200 follows 2000"},
        {{"card", "a.csv", "--maf-edges", "15,,30"},
         "--maf-edges 15,,30: '' is no edge: give positive figures, e.g. 1200,2000,2800"},
    };
    for (const Case& c : cases) {
        const Result<Command> parsed = parseCommand(c.args);
        // Named by the expected error, not by args[0] as in the other tests: the first row has no
        // arguments.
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
        // help and newToken are compared only for lines that parse; in the refused rows their
        // values have no effect.
        bool ok, help, newToken;
        // A piece of the message, looked for with find, not the whole text; empty and unread where
        // the line parses.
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
        // A refused line holds no options to dereference, so its row ends here after the message
        // check.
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
