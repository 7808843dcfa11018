/*
 * Runs the definition-file parser on texts built in memory and checks the two tables it fills and
 * the status it returns. A text starts as the 333 sample fields (63 channel records of three, then
 * 16 flag bytes of nine), has one or more fields changed where the test needs it, is joined by a
 * layout helper and goes through the parser. Tests of good input compare single rows or whole
 * tables. Tests of bad input compare the complete message and show that the caller's tables kept
 * what they held. The tests share no state, since each builds its own fields and tables.
 */
#include "channels/definition_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_samples.h"

namespace ecm {
namespace {

using test::allOnOneLine;
using test::markTables;
using test::oneRecordPerLine;
using test::recordLine;
using test::sameTables;
using test::sampleFields;

struct Parsed {
    ChannelTable channels;
    FlagBitTable flags;
    Status parsed;
};

// Both tables start out default-made, so a row that no record names reads as empty texts
// afterwards. Tests that must tell "left alone" from "cleared" call the parser directly on marked
// tables instead.
Parsed parse(const std::string& content) {
    Parsed p;
    p.parsed = parseChannelDefinitions(content, "test.csv", p.channels, p.flags);
    return p;
}

// The field number f is 1-based, as in the parser's messages, and must lie in 1 to 333; nothing
// checks it here. The text goes in raw, so a comma or line end in it splits the field unless the
// text carries its own quotes.
std::vector<std::string> withField(int f, const std::string& text) {
    std::vector<std::string> fields = sampleFields();
    fields[f - 1] = text;
    return fields;
}

// Rows 0 and 64 are the neighbours of the 63 named channels and must stay empty. Source channels
// run from 20 + 1 = 21 for flag byte 1 to 20 + 16 = 36 for flag byte 16.
TEST(DefinitionFile, SampleFillsEveryRecordAndFlagByte) {
    const Parsed p = parse(oneRecordPerLine(sampleFields()));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.channels[12].logHeading, "Head 12");
    EXPECT_EQ(p.channels[63].displayLabel, "Label 63");
    EXPECT_EQ(p.channels[0].logHeading, "");
    EXPECT_EQ(p.channels[64].displayLabel, "");
    EXPECT_EQ(p.flags[1].sourceChannel, 21);
    EXPECT_EQ(p.flags[16].sourceChannel, 36);
    EXPECT_EQ(p.flags[7].bitName[1], "F7 bit 1");
    EXPECT_EQ(p.flags[16].bitName[8], "F16 bit 8");
    EXPECT_TRUE(p.parsed.problem().empty());
}

// Every layout of the same fields gives the same tables as one record per line.
TEST(DefinitionFile, LayoutsReadAlike) {
    const std::vector<std::string> fields = sampleFields();
    // If this plain layout failed to parse, comparing the others with it would mean nothing, hence
    // the ASSERT on the next line.
    const Parsed reference = parse(oneRecordPerLine(fields));
    ASSERT_TRUE(reference.parsed.ok()) << reference.parsed.problem();

    std::string twoPerLine;
    // Fields at an odd index end their line, so records are cut apart: fields 1 and 2 share the
    // first line, 3 and 4 the second. The last index, 332, is even, so this text ends in a comma
    // instead of a line end.
    for (std::size_t i = 0; i < fields.size(); ++i) twoPerLine += fields[i] + (i % 2 ? "\n" : ",");
    std::string blanksAround;
    // Each field gets a comma after it, and the pop_back below takes the surplus one off the end.
    for (const std::string& f : fields) blanksAround += "   " + f + "  ,";
    blanksAround.pop_back();
    std::vector<std::string> quoted;
    for (const std::string& f : fields) quoted.push_back("\"" + f + "\"");
    // Indexes 0, 3, 6 and so on hold the channel numbers of records 1, 2, 3; 189 and 198 hold the
    // source channels of flag bytes 1 and 2. Each new spelling must round to the number it
    // replaces, or the tables would differ from the reference.
    std::vector<std::string> numbersWritten = fields;
    numbersWritten[0] = "0.5";  // halves go away from zero: 1
    numbersWritten[3] = "+2";
    numbersWritten[6] = "2.5";  // 3, not the even 2
    numbersWritten[9] = "4.";
    numbersWritten[12] = "004.6";  // 5
    numbersWritten[15] = "6.4999";
    numbersWritten[189] = "21.0";
    // A number may stand in quotes with blanks outside them, just as a text may.
    numbersWritten[198] = " \"22\" ";

    struct Case {
        const char* what;
        std::string content;
    };
    // The garbage case passes an explicit length because its text holds a NUL byte, at which a
    // string made from the bare literal would end.
    const Case cases[] = {
        // Line ends are only separators.
        {"all on one line", allOnOneLine(fields)},
        {"two fields a line", twoPerLine},
        {"CR LF line ends", oneRecordPerLine(fields, "\r\n")},
        {"CR line ends", oneRecordPerLine(fields, "\r")},
        {"no line end at the end",
         [&] {
             std::string s = oneRecordPerLine(fields);
             s.pop_back();
             return s;
         }()},
        // Things that are no fields.
        {"byte-order mark", "\xEF\xBB\xBF" + oneRecordPerLine(fields)},
        {"empty and blank lines", "\n   \n" + twoPerLine + "\r\n\r\n  \n\n"},
        {"blank lines between records",
         [&] {
             std::string s = oneRecordPerLine(fields);
             // The three inserted characters take positions at + 1 to at + 3, the last being a new
             // line end. Searching on from at + 4 steps over it; a search from at + 1 would find
             // the inserted line end again and never finish.
             for (std::size_t at = s.find('\n'); at != std::string::npos;
                  at = s.find('\n', at + 4)) {
                 s.insert(at + 1, "  \n");
             }
             return s;
         }()},
        {"blanks around fields", blanksAround},
        {"quoted fields", allOnOneLine(quoted)},
        // Numbers in other spellings.
        {"numbers rounded and signed", oneRecordPerLine(numbersWritten)},
        // Whatever follows the 333rd field is never read.
        {"334th field", allOnOneLine(fields) + ",334"},
        {"garbage after the last field",
         oneRecordPerLine(fields) + std::string("x\0\x01\x7F\xC3\xA9,\"open,", 14)},
        {"unterminated quote after the last field", allOnOneLine(fields) + ",\"never closed"},
        {"bad number after the last field", allOnOneLine(fields) + ",abc,-5,\n"},
    };
    // EXPECT rather than ASSERT, so that one failing layout does not hide the results of those
    // after it.
    for (const Case& c : cases) {
        const Parsed p = parse(c.content);
        EXPECT_TRUE(p.parsed.ok()) << c.what << ": " << p.parsed.problem();
        EXPECT_TRUE(sameTables(p.channels, p.flags, reference.channels, reference.flags)) << c.what;
    }
}

// A record's row comes from the number in its first field, not from its place in the file. The
// flag bytes carry no number of their own and are known by position alone, so they stay in order
// at the end.
TEST(DefinitionFile, DescendingOrderFillsTheSameRows) {
    const std::vector<std::string> fields = sampleFields();
    std::vector<std::string> descending;
    for (int r = kRawChannels; r >= 1; --r) {
        // Copies the three fields of record r whole. For r = 63 these are the elements 186 to 188,
        // for r = 1 the elements 0 to 2.
        descending.insert(descending.end(), fields.begin() + 3 * (r - 1), fields.begin() + 3 * r);
    }
    descending.insert(descending.end(), fields.begin() + 3 * kRawChannels, fields.end());
    const Parsed ascending = parse(oneRecordPerLine(fields));
    const Parsed p = parse(oneRecordPerLine(descending));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.channels[1].displayLabel, "Label 1");
    EXPECT_TRUE(sameTables(p.channels, p.flags, ascending.channels, ascending.flags));
}

TEST(DefinitionFile, ChannelNamedTwiceKeepsTheLaterTexts) {
    std::vector<std::string> fields = sampleFields();
    // Record 9 names channel 5 instead of 9; nothing names 9.
    fields[24] = "5";
    // Record 5 has already given row 5 its texts when record 9 names it again, so the later record
    // wins and a repeated number is no error. Row 9 is empty only because the table started that
    // way.
    fields[25] = "Later head";
    fields[26] = "Later label";
    const Parsed p = parse(oneRecordPerLine(fields));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.channels[5].logHeading, "Later head");
    EXPECT_EQ(p.channels[5].displayLabel, "Later label");
    EXPECT_EQ(p.channels[9].logHeading, "");
    EXPECT_EQ(p.channels[9].displayLabel, "");
}

// A channel number may be anything from 0 to 100, not just 1 to 63, and a source channel has the
// same range. The source channel of flag byte i is at index 189 + 9 * (i - 1), which gives 189,
// 198 and 207 here.
TEST(DefinitionFile, RecordsMayNameSpareAndDerivedRows) {
    std::vector<std::string> fields = sampleFields();
    fields[0] = "0";
    fields[3] = "70";
    fields[6] = "100";
    fields[189] = "100.4";  // rounds to 100
    // The range is checked after rounding, so this negative number passes, while -0.5 rounds away
    // from zero to -1 and is refused in the bad-field test.
    fields[198] = "-0.4";   // rounds to 0
    fields[207] = "7.5";    // rounds to 8
    const Parsed p = parse(oneRecordPerLine(fields));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.channels[0].logHeading, "Head 1");
    EXPECT_EQ(p.channels[70].displayLabel, "Label 2");
    EXPECT_EQ(p.channels[100].logHeading, "Head 3");
    EXPECT_EQ(p.flags[1].sourceChannel, 100);
    EXPECT_EQ(p.flags[2].sourceChannel, 0);
    EXPECT_EQ(p.flags[3].sourceChannel, 8);
}

// Texts as the reader returns them.
TEST(DefinitionFile, TextFields) {
    struct Case {
        const char* written;
        const char* read;
    };
    const Case cases[] = {
        // Quotes protect commas, keep inner blanks and double themselves.
        {"\"Speed, km/h\"", "Speed, km/h"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"  \"  padded  \"  ", "  padded  "},
        {"\"\"", ""},
        {"\",\"", ","},
        // A quote inside an unquoted text is an ordinary character.
        {"12\" wheel", "12\" wheel"},
        // Blanks around are dropped, blanks inside kept; empty is allowed.
        {"  Two  words  ", "Two  words"},
        {"", ""},
        {"   ", ""},
        {"~!@#$%^&*()_+{}|:<>?`-=[]\\;'./", "~!@#$%^&*()_+{}|:<>?`-=[]\\;'./"},
    };
    for (const Case& c : cases) {
        // Field 6 is the display label of record 2, the last field on its line. A quoting mistake
        // would therefore meet a line end, and record 3 after it would fall out of step.
        const Parsed p = parse(oneRecordPerLine(withField(6, c.written)));
        ASSERT_TRUE(p.parsed.ok()) << c.written << ": " << p.parsed.problem();
        EXPECT_EQ(p.channels[2].displayLabel, c.read) << c.written;
    }
}

// Field 200 is bit name 1 of flag byte 2: 200 - 190 = 10, and 10 / 9 + 1 = 2 with remainder 1. One
// character more is refused, as the bad-field test shows.
TEST(DefinitionFile, LongestTextIs255Characters) {
    const std::string longest(255, 'x');
    const Parsed p = parse(oneRecordPerLine(withField(200, longest)));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.flags[2].bitName[1], longest);
}

// Both the comma and the line end after it must close an empty field. If only one did, "2" would
// be taken as the label of record 1 and "Head 2" as the next channel number, and the parse would
// fail.
TEST(DefinitionFile, LineWithOnlyACommaHoldsTwoEmptyFields) {
    const std::vector<std::string> fields = sampleFields();
    // With three fields gone, the helper's line breaks no longer match the flag bytes: its last
    // line of three holds fields 190 to 192. This does no harm, because the parser takes line ends
    // as mere separators.
    const std::vector<std::string> rest(fields.begin() + 3, fields.end());
    // Record 1 is "1" on one line and "," on the next: two empty texts.
    const Parsed p = parse("1\n,\n" + oneRecordPerLine(rest));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.channels[1].logHeading, "");
    EXPECT_EQ(p.channels[1].displayLabel, "");
    EXPECT_EQ(p.channels[2].logHeading, "Head 2");
}

// The field number picks what is replaced; the message is compared whole, so any change to the
// parser's wording, line, field or column shows up here.
struct BadCase {
    const char* what;
    int field;         // the field replaced in the sample
    std::string text;  // what it is replaced with
    std::string message;
};

// The expected message for a fault in field f of a one-record-per-line file.
std::string at(int f, const std::string& role, const std::string& problem) {
    return "test.csv, line " + std::to_string(recordLine(f)) + ", field " + std::to_string(f) +
           " (" + role + "): " + problem;
}

// A refused file must leave both tables as they were, even when the fault comes in the very last
// field after 332 good ones. The parser can therefore not store fields in the caller's tables for
// good before it has accepted all of them.
TEST(DefinitionFile, BadFieldsAreRefusedAndChangeNothing) {
    const std::string notText = "; is this a text file?";
    const BadCase cases[] = {
        // Channel numbers that are no numbers.
        {"letters", 34, "abc", at(34, "channel number of record 12", "\"abc\" is not a number")},
        {"empty", 1, "", at(1, "channel number of record 1", "\"\" is not a number")},
        {"blank", 1, "   ", at(1, "channel number of record 1", "\"\" is not a number")},
        {"quoted empty", 1, "\"\"", at(1, "channel number of record 1", "\"\" is not a number")},
        {"exponent", 4, "1e1", at(4, "channel number of record 2", "\"1e1\" is not a number")},
        {"hex", 4, "0x10", at(4, "channel number of record 2", "\"0x10\" is not a number")},
        {"blank inside", 4, "1 2", at(4, "channel number of record 2", "\"1 2\" is not a number")},
        {"two signs", 4, "+-1", at(4, "channel number of record 2", "\"+-1\" is not a number")},
        {"two points", 4, "1.2.3",
         at(4, "channel number of record 2", "\"1.2.3\" is not a number")},
        {"point alone", 4, ".", at(4, "channel number of record 2", "\".\" is not a number")},
        {"sign alone", 4, "-", at(4, "channel number of record 2", "\"-\" is not a number")},
        {"infinity", 4, "inf", at(4, "channel number of record 2", "\"inf\" is not a number")},
        {"not a number", 4, "nan", at(4, "channel number of record 2", "\"nan\" is not a number")},
        {"trailing letter", 4, "5x", at(4, "channel number of record 2", "\"5x\" is not a number")},
        {"source letters", 190, "abc",
         at(190, "source channel of flag byte 1", "\"abc\" is not a number")},
        // Numbers outside 0-100 once rounded.
        {"minus one", 7, "-1", at(7, "channel number of record 3", "\"-1\" is outside 0 to 100")},
        {"minus half", 7, "-0.5",
         at(7, "channel number of record 3", "\"-0.5\" is outside 0 to 100")},
        {"101", 7, "101", at(7, "channel number of record 3", "\"101\" is outside 0 to 100")},
        {"100.5", 7, "100.5", at(7, "channel number of record 3", "\"100.5\" is outside 0 to 100")},
        {"huge", 7, std::string(250, '9'),
         at(7, "channel number of record 3",
            "\"" + std::string(250, '9') + "\" is outside 0 to 100")},
        {"source 256", 325, "256",
         at(325, "source channel of flag byte 16", "\"256\" is outside 0 to 100")},
        // Texts too long.
        {"256 characters", 5, std::string(256, 'a'),
         at(5, "log heading of record 2",
            "the text is 256 characters long; at most 255 are allowed")},
        {"quoted 256", 333, "\"" + std::string(256, 'b') + "\"",
         at(333, "bit name 8 of flag byte 16",
            "the text is 256 characters long; at most 255 are allowed")},
        // NUL, the one byte a text cannot hold: the file is no text file.
        {"NUL", 6, std::string("ab\0c", 4),
         at(6, "display label of record 2", "a NUL byte (0x00) at column 12" + notText)},
        {"NUL in quotes", 3, std::string("\"a\0\"", 4),
         at(3, "display label of record 1", "a NUL byte (0x00) at column 12" + notText)},
        // Bytes a number cannot hold, whatever else they may be.
        {"tab in a number", 190, "\t21",
         at(190, "source channel of flag byte 1", "\"\t21\" is not a number")},
        {"late mark", 4,
         "\xEF\xBB\xBF"
         "2",
         at(4, "channel number of record 2",
            "\"\xEF\xBB\xBF"
            "2\" is not a number")},
        // Quotes.
        {"unterminated", 8, "\"never closed",
         at(8, "log heading of record 3",
            "the quote at column 3 is not closed before the line ends")},
        {"quote closed on the next line", 9, "\"two\nlines\"",
         at(9, "display label of record 3",
            "the quote at column 10 is not closed before the line ends")},
        {"text after the quote", 9, "\"a\"b",
         at(9, "display label of record 3",
            "text at column 13 follows the closing quote; a quoted field ends at its quote")},
        {"unterminated last field", 333, "\"open",
         at(333, "bit name 8 of flag byte 16",
            "the quote at column 74 is not closed before the line ends")},
    };
    for (const BadCase& c : cases) {
        ChannelTable channels;
        FlagBitTable flags;
        // Marks are needed because default-made tables are empty already, and a parser that
        // cleared them on failure would go unnoticed.
        markTables(channels, flags);
        const ChannelTable channelsBefore = channels;
        const FlagBitTable flagsBefore = flags;
        const Status parsed = parseChannelDefinitions(oneRecordPerLine(withField(c.field, c.text)),
                                                      "test.csv", channels, flags);
        EXPECT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.problem(), c.message) << c.what;
        EXPECT_TRUE(sameTables(channels, flags, channelsBefore, flagsBefore)) << c.what;
    }
}

// Texts are stored as read: any byte but NUL, in UTF-8, Latin-1 or as control
// bytes; the screen shows what it cannot show as '?', the log the bytes.
TEST(DefinitionFile, TextsKeepEveryByteButNul) {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xB0F" would be read as one escape instead of a byte and the letter F.
    const struct {
        const char* what;
        int field;
        std::string text;
    } cases[] = {
        {"UTF-8 degree sign", 6,
         "Temp \xC2\xB0"
         "F"},
        {"Latin-1 degree sign", 6,
         "Temp \xB0"
         "F"},
        {"Latin-1 letters", 5, "\xE9t\xE9"},
        {"tab", 215, "Bit\tone"},
        {"escape", 2, "\x1B[2J"},
        {"unit separator and DEL", 2, "a\x1F\x7F"},
        {"last byte", 333, "\xFF"},
    };
    for (const auto& c : cases) {
        ChannelTable channels;
        FlagBitTable flags;
        const Status parsed = parseChannelDefinitions(oneRecordPerLine(withField(c.field, c.text)),
                                                      "test.csv", channels, flags);
        ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.problem();
        // Finds where the changed field ended up. Fields 1 to 189 are records: field 5 gives
        // channel (5 - 1) / 3 + 1 = 2, and remainder 2 means the heading. Cases must name text
        // fields only, as a number field would be looked up as a label here.
        if (c.field <= 189) {
            const Channel& channel = channels[(c.field - 1) / 3 + 1];
            EXPECT_EQ(c.field % 3 == 2 ? channel.logHeading : channel.displayLabel, c.text)
                << c.what;
        } else {
            // Counts from the first flag field. Field 215 gives 25, so flag byte 25 / 9 + 1 = 3
            // and bit 25 % 9 = 7. Remainder 0 would be the source channel, which has no bit name.
            const int g = c.field - 190;
            EXPECT_EQ(flags[g / 9 + 1].bitName[g % 9], c.text) << c.what;
        }
    }
}

// A short file says how many fields it had and where it ended.
TEST(DefinitionFile, TooFewFieldsAreCounted) {
    std::vector<std::string> fields = sampleFields();
    fields.pop_back();
    // Six fields are two whole records, so the file breaks off cleanly between records and field 7
    // is the one reported.
    std::vector<std::string> twoRecords(fields.begin(), fields.begin() + 6);
    struct Case {
        const char* what;
        std::string content;
        std::string message;
    };
    const std::string tail = "the file ends too soon: found ";
    const Case cases[] = {
        {"332 fields", oneRecordPerLine(fields),
         "test.csv, line 79, field 333 (bit name 8 of flag byte 16): " + tail +
             "332 of 333 fields"},
        {"332 fields and blank lines", oneRecordPerLine(fields) + "\n  \n\n",
         "test.csv, line 79, field 333 (bit name 8 of flag byte 16): " + tail +
             "332 of 333 fields"},
        {"two records", oneRecordPerLine(twoRecords),
         "test.csv, line 2, field 7 (channel number of record 3): " + tail + "6 of 333 fields"},
        {"empty file", "",
         "test.csv, line 1, field 1 (channel number of record 1): " + tail + "0 of 333 fields"},
        {"only a mark and blanks", "\xEF\xBB\xBF  \r\n\r\n",
         "test.csv, line 1, field 1 (channel number of record 1): " + tail + "0 of 333 fields"},
    };
    for (const Case& c : cases) {
        ChannelTable channels;
        FlagBitTable flags;
        markTables(channels, flags);
        const ChannelTable channelsBefore = channels;
        const FlagBitTable flagsBefore = flags;
        const Status parsed = parseChannelDefinitions(c.content, "test.csv", channels, flags);
        EXPECT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.problem(), c.message) << c.what;
        EXPECT_TRUE(sameTables(channels, flags, channelsBefore, flagsBefore)) << c.what;
    }
}

// A comma before the end of the content still ends a field: the empty one after it counts.
TEST(DefinitionFile, TrailingCommaGivesTheLastEmptyField) {
    std::vector<std::string> fields = sampleFields();
    fields.back() = "";
    // The content ends in "F16 bit 7,". If the empty field after that comma did not count, the
    // parser would find 332 fields and refuse the file, so the status check is the real proof; the
    // name would read as empty in a fresh table anyway.
    const Parsed p = parse(allOnOneLine(fields));
    ASSERT_TRUE(p.parsed.ok()) << p.parsed.problem();
    EXPECT_EQ(p.flags[16].bitName[8], "");
    EXPECT_EQ(p.flags[16].bitName[7], "F16 bit 7");
}

// The parser owns only the texts and source channels that the file gives. Values, formats, bit
// values and rows without a record must survive a good read, so it may not replace the tables with
// fresh ones.
TEST(DefinitionFile, SuccessLeavesValuesAndFormatsAlone) {
    ChannelTable channels;
    FlagBitTable flags;
    markTables(channels, flags);
    const Status parsed =
        parseChannelDefinitions(oneRecordPerLine(sampleFields()), "test.csv", channels, flags);
    ASSERT_TRUE(parsed.ok()) << parsed.problem();
    // The mark for row n is n + 0.25, hence 12.25.
    EXPECT_EQ(channels[12].value, 12.25);
    EXPECT_EQ(channels[12].fieldFormat, "old format");
    EXPECT_EQ(channels[12].logHeading, "Head 12");
    EXPECT_EQ(channels[80].logHeading, "old head");  // a row no record names
    EXPECT_EQ(flags[3].bitValue[4], 1);
}

}  // namespace
}  // namespace ecm
