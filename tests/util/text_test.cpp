// SPDX-License-Identifier: Apache-2.0
// Text helpers: case, numbers (whatever the locale), CSV cells and rows,
// per-stream lists, time stamps.

#include "util/Text.h"

#include "util/File.h"

#include "support/Csv_Rows.h"
#include "support/Real_Files.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <locale>

namespace korvel {
namespace {

using Cells = std::vector<std::string>;

TEST(Text, Case_Is_Ascii_Only)
{
    // The bytes from 0x80 up are letters in Latin-1 (0xC4 and 0xE4 are one letter in two cases),
    // so a conversion that went by such a character set would change them.
    const std::string mixed = "AbC-xyZ \xC4\xE4\xC9\xFF";
    EXPECT_EQ(To_Lower(mixed), "abc-xyz \xC4\xE4\xC9\xFF");
    EXPECT_EQ(To_Upper(mixed), "ABC-XYZ \xC4\xE4\xC9\xFF");
    // The length is given because a plain literal would end at the null byte, and the letter
    // behind it would go untested.
    EXPECT_EQ(To_Lower(std::string("I\0A", 3)), std::string("i\0a", 3));
}

TEST(Text, Numbers)
{
    struct Case {
        double Value;
        int Decimals;
        const char* Text;
    };
    // A half goes to the even neighbour, so 1.5 and 2.5 both give "2". Negative decimals count as
    // none: 7.0 with -1 gives "7", without a point.
    const Case cases[] = {
        {30000.0 / 1001, 3, "29.970"},
        {25.0, 3, "25.000"},
        {0.0, 3, "0.000"},
        {0.5, 0, "0"}, // halves round to even, as printf does
        {1.5, 0, "2"},
        {2.5, 0, "2"},
        {0.125, 2, "0.12"},
        {2.675, 2, "2.67"}, // the binary value lies below the half
        {-1.25, 1, "-1.2"},
        {123456789.0 * 1000, 0, "123456789000"},
        {1e20, 1, "100000000000000000000.0"},
        {7.0, -1, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format_Fixed(c.Value, c.Decimals), c.Text) << c.Value << " " << c.Decimals;

    // The platform's fixed formatting in the "C" locale is the reference.
    for (int i = 0; i < 2000; ++i) {
        // Spreads the values from -1000 to about 1702. Dividing by 37 gives mostly endless
        // fractions, so rounding is put to work at each of the 0 to 5 decimals.
        const double value = (i * 7919 % 100003) / 37.0 - 1000.0;
        const int decimals = i % 6;
        char expected[64];
        // Writes a point only while the C library is in the "C" locale, so a test that sets
        // another one has to put it back.
        std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
        ASSERT_EQ(Format_Fixed(value, decimals), expected) << value << " " << decimals;
    }

    EXPECT_EQ(Format_Unsigned(0), "0");
    EXPECT_EQ(Format_Unsigned(18446744073709551615u), "18446744073709551615");
    // The second argument is a least width: shorter numbers are filled with zeros, longer ones are
    // not cut, and zero still gives one digit.
    EXPECT_EQ(Format_Hex(0, 0), "0");
    EXPECT_EQ(Format_Hex(0xab, 4), "00AB");
    EXPECT_EQ(Format_Hex(0x123456, 2), "123456");
    EXPECT_EQ(Format_Hex(~uint64_t(0), 16), "FFFFFFFFFFFFFFFF");
}

// A locale whose decimal point is ",": an installed one, or one built for
// the test in the test data folder.
bool Set_Comma_Locale()
{
    // A successful call has already switched the whole process to that locale, so the caller must
    // set "C" again.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            return true;
    const std::string folder = test::Test_Data_Folder() + "/locales";
    // Built only when the folder does not exist yet, so later runs reuse it. The outcome of the
    // command is not looked at here; a failed build shows when setlocale finds no locale below.
    if (!std::filesystem::exists(folder + "/de_DE.UTF-8"))
        test::Run("mkdir -p " + test::Shell_Quote(folder) + " && localedef -i de_DE -f UTF-8 "
                  + test::Shell_Quote(folder + "/de_DE.UTF-8") + " >/dev/null 2>&1");
    // glibc looks for locales in this folder when setlocale is called, so it must be set before
    // that call and can be removed right after.
    setenv("LOCPATH", folder.c_str(), 1);
    const bool done = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return done;
}

struct Comma_Point : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(Text, Numbers_Ignore_The_Locale)
{
    // The locale object owns the new facet and deletes it. A locale combined this way has no name,
    // so it changes the C++ side alone and leaves the C library's locale as it is; the second half
    // of the test covers that one.
    std::locale::global(std::locale(std::locale::classic(), new Comma_Point));
    EXPECT_EQ(Format_Fixed(30000.0 / 1001, 3), "29.970");
    std::locale::global(std::locale::classic());

    if (!Set_Comma_Locale()) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma is available";
    }
    char platform[32];
    std::snprintf(platform, sizeof platform, "%.3f", 30000.0 / 1001);
    EXPECT_STREQ(platform, "29,970"); // the locale is really in effect
    EXPECT_EQ(Format_Fixed(30000.0 / 1001, 3), "29.970");
    // A number above a thousand also shows that no grouping marks get in.
    EXPECT_EQ(Format_Fixed(1234567.5, 1), "1234567.5");
    // The locale belongs to the process, so tests run after this one would otherwise see the
    // decimal comma.
    std::setlocale(LC_ALL, "C");
}

TEST(Text, Replace_And_Affixes)
{
    EXPECT_EQ(Replace_All("a\nb\nc", "\n", "\r\n"), "a\r\nb\r\nc");
    // The first two letters become one "a" and the third is copied, which gives "aa". Scanning the
    // result again would shrink it to "a".
    EXPECT_EQ(Replace_All("aaa", "aa", "a"), "aa"); // left to right, no rescan
    EXPECT_EQ(Replace_All("abc", "", "x"), "abc");
    EXPECT_EQ(Replace_All("\"q\"", "\"", "\"\""), "\"\"q\"\"");
    EXPECT_TRUE(Starts_With("FileName,x", "FileName"));
    EXPECT_FALSE(Starts_With("File", "FileName"));
    EXPECT_TRUE(Starts_With("x", ""));
    EXPECT_TRUE(Ends_With("a.avi", ".avi"));
    EXPECT_FALSE(Ends_With("avi", ".avi"));
}

TEST(Text, Csv_Cells_And_Lines)
{
    struct Case {
        const char* Cell;
        const char* Written;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"semi;colon 'quote'", "semi;colon 'quote'"},
    };
    // The added ",x" matters for the empty cell: an empty line splits into no cells at all, while
    // ",x" gives the empty cell and "x".
    for (const Case& c : cases) {
        EXPECT_EQ(Csv_Cell(c.Cell), c.Written) << c.Cell;
        // What is written reads back as the cell itself.
        EXPECT_EQ(Csv_Split(std::string(c.Written) + ",x"), (Cells{c.Cell, "x"})) << c.Cell;
    }
    // The empty last cell is written as a closing ",", which Csv_Split does not read back as a
    // cell.
    EXPECT_EQ(Csv_Line({"a", "b,c", ""}), "a,\"b,c\",");
    EXPECT_EQ(Csv_Line({}), "");
    EXPECT_EQ(Csv_Line({"a", "b"}, ";"), "a;b");
}

TEST(Text, Csv_Split)
{
    struct Case {
        std::string Line;
        Cells Expected;
    };
    // A cell is ended by its ",", and the end of the line adds one only if text is left: "," gives
    // one empty cell, ",,a" gives three. Text behind a closing quote joins the cell, and an
    // unclosed quote takes the rest of the line.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,b,", {"a", "b"}}, // a "," at the very end opens no cell
        {"a,b,,", {"a", "b", ""}},
        {",", {""}},
        {",,a", {"", "", "a"}},
        {"a,,b", {"a", "", "b"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"\",x", {"", "x"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"\"\"", {"\""}},
        {"\"two\r\nlines\",x", {"two\r\nlines", "x"}},
        {"mid\"quote,x", {"mid\"quote", "x"}}, // only a leading quote quotes
        {"\"open, never closed", {"open, never closed"}},
        {"\"ab\"cd,e", {"abcd", "e"}},
        {"\"a\",", {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Csv_Split(c.Line), c.Expected) << c.Line;
}

TEST(Text, Csv_Next_Row_Splits_Rows)
{
    using Rows = std::vector<Cells>;
    struct Case {
        std::string Text;
        std::string Separator;
        Rows Expected;
    };
    // Only the given separator ends a row; other line breaks, and a separator inside quotes, stay
    // in the cell. An empty line between two rows is kept as a row without cells, a separator at
    // the end opens no row, and an empty separator makes the whole text one row.
    const Case cases[] = {
        {"", "\r\n", {}},
        {"FileName,IARL\r\na.avi,x\r\n", "\r\n", {{"FileName", "IARL"}, {"a.avi", "x"}}},
        {"FileName,IARL\r\na.avi,x", "\r\n", {{"FileName", "IARL"}, {"a.avi", "x"}}},
        {"h\r\n\r\na", "\r\n", {{"h"}, {}, {"a"}}},
        {"h,\r\na,", "\r\n", {{"h"}, {"a"}}},
        {"h\r\n\"a\r\nb\",c\r\nd", "\r\n", {{"h"}, {"a\r\nb", "c"}, {"d"}}},
        {"h\na\rb", "\n", {{"h"}, {"a\rb"}}},
        {"h\ra\nb", "\r", {{"h"}, {"a\nb"}}},
        {"h,x", "", {{"h", "x"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::Csv_Rows(c.Text, c.Separator), c.Expected) << c.Text;
}

// The per-stream lists of the reports and the MD5 chunk: the entry count of
// a list with a separator at its end decides the size of a written chunk.
TEST(Text, Stream_Entries)
{
    struct Case {
        std::string Text;
        Cells Expected;
    };
    // The separator is the three characters " / " and matches do not overlap: in "a / / " the
    // first match uses up the middle space, and the "/ " left over is an entry of its own.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a / b", {"a", "b"}},
        {"a / ", {"a"}},
        {" / ", {""}},
        {" / b", {"", "b"}},
        {"a /  / b", {"a", "", "b"}},
        {"a / / ", {"a", "/ "}},
        {"a/b", {"a/b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stream_Entries(c.Text), c.Expected) << '"' << c.Text << '"';
}

TEST(Text, Time_Stamp)
{
    EXPECT_EQ(Time_Stamp(Local_Time{2016, 3, 7, 9, 5, 3}), "2016-03-07 09:05:03");
    // Second 60, a leap second, is written as given and not carried into the next minute.
    EXPECT_EQ(Time_Stamp(Local_Time{1999, 12, 31, 23, 59, 60}), "1999-12-31 23:59:60");

    const std::string now = Time_Stamp();
    const std::string shape = "0000-00-00 00:00:00";
    // Must stop the test on a mismatch, as the loop below indexes both strings by the length of
    // the shape.
    ASSERT_EQ(now.size(), shape.size()) << now;
    // A "0" in the shape stands for any digit; the other characters must match exactly.
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == '0' ? now[i] >= '0' && now[i] <= '9' : now[i] == shape[i]) << now;
    const Local_Time t = Now();
    // The current time can only be checked by range. The lower bound would catch a year counted
    // from 1900.
    EXPECT_GE(t.Year, 2020);
    EXPECT_TRUE(t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31);
    EXPECT_TRUE(t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59);
}

} // namespace
} // namespace korvel
