// The dump as an image: every line read strictly, missing addresses refused or
// filled, and two dumps compared as ranges; the command on texts alone.
#include "image/dump_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "image/image_command.h"

namespace ecm::ecmlog {
namespace {

// A dump line as ecmlink writes it.
std::string line(int address, int byte) {
    // 32 is just enough for arbitrary int arguments: two hex numbers of up to 8 digits, a decimal
    // of up to 11 characters, two commas, CR LF and the closing NUL.
    char text[32];
    // The byte goes in twice, as two hex digits and as a decimal padded to three, so a reader can
    // check one against the other: line(0x10, 1) gives "10,01,  1" and CR LF.
    std::snprintf(text, sizeof text, "%X,%02X,%3d\r\n", static_cast<unsigned>(address),
                  static_cast<unsigned>(byte), byte);
    return text;
}

// A whole dump whose byte at address a is (a * 7 + 3) mod 256, but for the
// addresses left out.
std::string dumpText(const std::vector<AddressRange>& leftOut = {}) {
    std::string text;
    for (int a = 0; a < kImageBytes; ++a) {
        bool skipped = false;
        // Both ends of a range belong to it, so {0, 63} leaves out 64 addresses.
        for (const AddressRange& r : leftOut) skipped = skipped || (a >= r.first && a <= r.last);
        // Since 7 is odd, the pattern takes 256 different values before it repeats, so an image
        // shifted by a few addresses shows up as wrong bytes.
        if (!skipped) text += line(a, (a * 7 + 3) % 256);
    }
    return text;
}

TEST(DumpImage, AWholeDumpIsItsBytesInAddressOrder) {
    const auto dump = readDump(dumpText());
    ASSERT_TRUE(dump) << dump.problem();
    // With nullopt there is no fill byte, so this succeeds only if no address is missing.
    const auto image = wholeImage(*dump, std::nullopt);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), 65536u);
    for (int a : {0, 1, 255, 4096, 65535}) EXPECT_EQ((*image)[a], (a * 7 + 3) % 256) << a;
    // Lines in any order, with LF alone, give the same image.
    const auto reordered = readDump("FFFF,00,  0\n0,0A, 10\n");
    // Two lines out of 65536 still read well: readDump accepts gaps, and wholeImage is where they
    // are refused or filled.
    ASSERT_TRUE(reordered);
    EXPECT_EQ(reordered->bytes[0], 10);
    // The byte given for FFFF is 0, so its value alone would not prove the line was read; the
    // present flag does.
    EXPECT_TRUE(reordered->present[0xFFFF]);
}

TEST(DumpImage, ALineThatIsNoDumpLineIsRefusedByItsNumber) {
    // The problem is only a fragment of the message, enough to pin the line number, counted from
    // 1, and the kind of refusal.
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
    };
    // Each text breaks one rule. In the first, 0B is 11 and not 12; in "0,100,256" the two fields
    // agree, so only the range can refuse it; the repeated address carries the same byte both
    // times and is refused all the same.
    const Case cases[] = {
        {"hex and decimal disagree", line(0, 1) + "1,0B, 12\r\n", "line 2 is not an address"},
        {"a field too many", "0,01,  1,9\r\n", "line 1 is not an address"},
        {"not hex", "G,01,  1\r\n", "line 1 is not an address"},
        {"a byte beyond 255", "0,100,256\r\n", "line 1 is not an address"},
        {"an empty line", line(0, 1) + "\r\n", "line 2 is not an address"},
        {"an address beyond FFFF", "10000,01,  1\r\n", "line 1 is not an address"},
        {"the last line cut off", line(0, 1) + "1,0", "line 2 is cut off"},
        {"cut off between CR and LF", line(0, 1) + "1,00,  0\r", "line 2 is cut off"},
        // Line ends changed to a CR alone read as no line end at all: told as
        // what they are, from the line where they start.
        {"CR alone throughout", "0,01,  1\r1,02,  2\r", "line 1 ends in a CR alone, not CR LF"},
        {"CR alone after CR LF", line(0, 1) + "1,02,  2\r2,03,  3\r",
         "line 2 ends in a CR alone, not CR LF"},
        {"an address twice", line(5, 1) + line(5, 1), "line 2: address 0005 is given a second"},
    };
    for (const Case& c : cases) {
        const auto dump = readDump(c.text);
        ASSERT_FALSE(dump) << c.what;
        EXPECT_NE(dump.problem().find(c.problem), std::string::npos)
            << c.what << ": " << dump.problem();
    }
}

TEST(DumpImage, MissingAddressesAreRefusedOrFilledAndCounted) {
    const auto dump = readDump(dumpText({{0x100, 0x13F}, {0xFFFF, 0xFFFF}}));
    ASSERT_TRUE(dump);
    const auto missing = missingAddresses(*dump);
    // Neighbouring gaps come back joined: 64 addresses from 0100 to 013F make one range, and FFFF
    // alone makes a range whose ends are equal. Together they are the 65 of the message below.
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].first, 0x100);
    EXPECT_EQ(missing[0].last, 0x13F);
    const auto refused = wholeImage(*dump, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.problem(),
              "65 of 65536 addresses are missing (0100-013F, FFFF): dump again, or give --fill "
              "BYTE to set them");
    const auto filled = wholeImage(*dump, std::uint8_t{0xFF});
    ASSERT_TRUE(filled);
    EXPECT_EQ((*filled)[0x100], 0xFF);
    EXPECT_EQ((*filled)[0x13F], 0xFF);
    // The first address after the gap keeps the dump's own byte, 2243 mod 256 = 195, so the fill
    // stops exactly at 013F.
    EXPECT_EQ((*filled)[0x140], (0x140 * 7 + 3) % 256);
}

TEST(DumpImage, DifferencesAreRangesWithBothValues) {
    const auto a = readDump(line(0x10, 1) + line(0x11, 2) + line(0x12, 3) + line(0x20, 9));
    // 0011 and 0012 differ in value, while 0020 is only in A and 0021 only in B. An address
    // present in one dump alone counts as a difference, shown as "--" on the side that lacks it,
    // and joins its neighbour's range.
    const auto b = readDump(line(0x10, 1) + line(0x11, 0xFF) + line(0x12, 0xFE) + line(0x21, 9));
    ASSERT_TRUE(a && b);
    const auto found = differences(*a, *b);
    EXPECT_EQ(differencesText(found),
              "0011-0012  A: 02 03  B: FF FE\n"
              "0020-0021  A: 09 --  B: -- 09\n");
    // Addresses missing from both dumps are no difference, though these dumps hold only four
    // lines.
    EXPECT_TRUE(differences(*a, *a).empty());
    // A long run shows its first 16 bytes.
    std::string many, other;
    // Addresses 0 to 19 (0013 in hex) differ throughout, by 100, so they form one range longer
    // than the 16 bytes shown.
    for (int i = 0; i < 20; ++i) {
        many += line(i, i);
        other += line(i, i + 100);
    }
    const auto x = readDump(many);
    const auto y = readDump(other);
    ASSERT_TRUE(x && y);
    const std::string text = differencesText(differences(*x, *y));
    EXPECT_EQ(text.substr(0, 16), "0000-0013  A: 00");
    // 0F is A's sixteenth byte, after which the dots stand for the other four; B starts with 100,
    // which is 64 in hex.
    EXPECT_NE(text.find("0F ...  B: 64"), std::string::npos) << text;
}

// The command on files held in memory.
struct ImageCommand : ::testing::Test {
    // Holds both the command's input and its output, keyed by path. Googletest builds a new
    // fixture for each test, so no file or complaint carries over.
    std::map<std::string, std::string> files;
    std::vector<std::string> complaints;
    ImageIo io{
        .read = [this](const std::string& path) -> Result<std::string> {
            // Checked before the lookup because operator[] would insert an empty file under a
            // missing name, and the read would then succeed.
            if (!files.contains(path)) return Failure{path + ": No such file or directory"};
            return files[path];
        },
        .write =
            [this](const std::string& path, const std::string& bytes) {
                files[path] = bytes;
                return true;
            },
        .complain = [this](const std::string& message) { complaints.push_back(message); },
    };
};

TEST_F(ImageCommand, WritesTheImageOrSaysWhyNot) {
    files["dump.txt"] = dumpText();
    EXPECT_EQ(runImageCommand({"dump.txt", "-o", "ecm.bin"}, io), 0);
    ASSERT_EQ(files["ecm.bin"].size(), 65536u);
    // Address 2 holds 2 * 7 + 3 = 17. The cast keeps bytes above 127 from reading as negative
    // where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(files["ecm.bin"][2]), 17);
    EXPECT_TRUE(complaints.empty());

    files["part.txt"] = dumpText({{0, 63}});
    EXPECT_EQ(runImageCommand({"part.txt", "-o", "part.bin"}, io), 1);
    // contains() looks without inserting, so it truly shows that a refused dump leaves no output
    // file.
    EXPECT_FALSE(files.contains("part.bin"));
    EXPECT_EQ(complaints.back().substr(0, 45), "part.txt: 64 of 65536 addresses are missing (");
    EXPECT_EQ(runImageCommand({"part.txt", "-o", "part.bin", "--fill", "0x00"}, io), 0);
    // Filling succeeds with status 0 but is still reported, so an image with made-up bytes is not
    // taken for a full dump.
    EXPECT_EQ(complaints.back(), "part.txt: 64 missing addresses set to 0");
    EXPECT_EQ(runImageCommand({"missing.txt", "-o", "x.bin"}, io), 1);
    EXPECT_EQ(complaints.back(), "missing.txt: No such file or directory");
}

TEST_F(ImageCommand, UsageErrorsAreStatusTwo) {
    // No files are set up here: the arguments must be refused before anything is read, or a
    // missing dump.txt would give status 1 instead of 2.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"dump.txt"},                       // no -o
        {"a.txt", "b.txt", "-o", "x.bin"},  // two dumps
        {"dump.txt", "-o"},                 // -o without a name
        {"dump.txt", "-o", "x", "--fill", "256"},
        {"dump.txt", "-o", "x", "--fill", "0xZZ"},
        {"--diff", "a.txt"},
        {"--diff", "a.txt", "b.txt", "-o", "x"},
        {"dump.txt", "-o", "x", "--frobnicate"},
    };
    for (const auto& args : wrong) {
        // The fixture lives through the whole loop, so without this the count of one complaint
        // would fail from the second case on.
        complaints.clear();
        EXPECT_EQ(runImageCommand(args, io), 2) << args.size();
        ASSERT_EQ(complaints.size(), 1u);
        EXPECT_NE(complaints[0].find("usage: ecmlog image"), std::string::npos);
    }
}

TEST_F(ImageCommand, DiffIsZeroOneOrTwoAsCmpHasIt) {
    files["a.txt"] = line(0, 1) + line(1, 2);
    files["b.txt"] = line(0, 1) + line(1, 3);
    EXPECT_EQ(runImageCommand({"--diff", "a.txt", "a.txt"}, io), 0);
    EXPECT_EQ(runImageCommand({"--diff", "a.txt", "b.txt"}, io), 1);
    // The command writes its differences under the name "-", and a range of one address is printed
    // without a dash.
    EXPECT_EQ(files["-"], "0001  A: 02  B: 03\n");
    files["bad.txt"] = "junk\n";
    // A dump that cannot be read is status 2 here, as 1 already means that the dumps differ; when
    // writing an image, a failed read is status 1.
    EXPECT_EQ(runImageCommand({"--diff", "a.txt", "bad.txt"}, io), 2);
    EXPECT_EQ(complaints.back(), "bad.txt: line 1 is not an address and its byte (\"hex,HH,ddd\")");
}

}  // namespace
}  // namespace ecm::ecmlog
