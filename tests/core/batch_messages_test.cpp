// SPDX-License-Identifier: Apache-2.0
// Logging and the collection of a handler's message lines into the Core's texts.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/Core.h"

namespace korvel::test {
namespace {

// Holds six capture groups, year to second. In a pattern that uses it more than once, groups 1 to
// 6 belong to the first stamp and later ones count on from 7.
const std::string Stamp = R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}))";

TEST(Core_Log, Line_Is_Stamp_Space_Text_Line_Feed)
{
    Core core;
    core.Log_Information("file.avi: Is open");
    std::smatch match;
    // regex_match must consume the whole text, so an extra line or a missing line feed fails. The
    // match points into Text_Information, which must not change while the groups are read below.
    ASSERT_TRUE(std::regex_match(core.Text_Information, match, std::regex(Stamp + " file\\.avi: Is open\n")))
        << core.Text_Information;
    EXPECT_GE(std::stoi(match[1]), 2000);
    EXPECT_GE(std::stoi(match[2]), 1);
    EXPECT_LE(std::stoi(match[2]), 12);
    EXPECT_GE(std::stoi(match[3]), 1);
    EXPECT_LE(std::stoi(match[3]), 31);
    EXPECT_LE(std::stoi(match[4]), 23);
    EXPECT_LE(std::stoi(match[5]), 59);
    // 60 is allowed for a leap second.
    EXPECT_LE(std::stoi(match[6]), 60);
    EXPECT_EQ(core.Text_All, core.Text_Information);
    EXPECT_EQ(core.Text_Errors, "");
    EXPECT_FALSE(core.Error_Seen);
}

TEST(Core_Log, Errors_Go_To_Their_Text_And_To_All_In_Logging_Order)
{
    Core core;
    core.Log_Information("one");
    core.Log_Error("two");
    core.Log_Information("three");
    EXPECT_TRUE(core.Error_Seen);
    EXPECT_TRUE(std::regex_match(core.Text_Errors, std::regex(Stamp + " two\n")));
    EXPECT_TRUE(std::regex_match(core.Text_Information, std::regex(Stamp + " one\n" + Stamp + " three\n")));
    // Text_All interleaves both kinds, so "two" stands between "one" and "three", while
    // Text_Information above runs straight from "one" to "three".
    EXPECT_TRUE(std::regex_match(core.Text_All, std::regex(Stamp + " one\n" + Stamp + " two\n" + Stamp + " three\n")));
}

// An empty error is no error either: it adds no stamp and leaves Error_Seen unset.
TEST(Core_Log, Empty_Text_Logs_Nothing)
{
    Core core;
    core.Log_Information("");
    core.Log_Error("");
    EXPECT_EQ(core.Text_All, "");
    EXPECT_FALSE(core.Error_Seen);
}

// The handler never opens a file, so the lines it writes carry an empty file name. Tests that pass
// a Message_List directly spell the name out themselves.
struct Collect : ::testing::Test {
    void SetUp() override { entry.Handler = std::make_unique<Riff_Document>(); }
    Core core;
    File_Entry entry;
};

TEST_F(Collect, One_Stamp_Per_Call_Information_Before_Errors)
{
    // The error comes first in the list on purpose: Text_All must still show i1 and i2 before e1,
    // so the order comes from severity and list order counts only within one severity.
    core.Messages_Collect(Message_List{{Severity::Error, "f.avi: e1"},
                                       {Severity::Information, "f.avi: i1"},
                                       {Severity::Information, "f.avi: i2"}});
    // The same stamp on both blocks, only on each block's first line.
    const std::string same = R"(\1-\2-\3 \4:\5:\6)";
    // The back references \1 to \6 make the second block repeat the first stamp digit for digit.
    // i2 follows i1 with no stamp of its own.
    EXPECT_TRUE(std::regex_match(core.Text_All, std::regex(Stamp + " f\\.avi: i1\nf\\.avi: i2\n" + same + " f\\.avi: e1\n")))
        << core.Text_All;
    EXPECT_TRUE(std::regex_match(core.Text_Information, std::regex(Stamp + " f\\.avi: i1\nf\\.avi: i2\n")));
    EXPECT_TRUE(std::regex_match(core.Text_Errors, std::regex(Stamp + " f\\.avi: e1\n")));
    EXPECT_TRUE(core.Error_Seen);
}

TEST_F(Collect, Messages_Are_Taken_So_Nothing_Is_Collected_Twice)
{
    // A handler without a file says its lines of no file name.
    entry.Handler->Information("first");
    core.Messages_Collect(entry);
    // Collecting empties the handler's list, so the next call finds no lines and must not add even
    // a bare stamp.
    EXPECT_TRUE(entry.Handler->Messages().empty());
    const std::string after_first = core.Text_All;
    core.Messages_Collect(entry);
    EXPECT_EQ(core.Text_All, after_first);
    // Lines written after a collection start a fresh block.
    entry.Handler->Information("second");
    core.Messages_Collect(entry);
    // The space after the stamp meets the empty file name, hence " : first". Two collections give
    // two blocks, each with its own stamp.
    EXPECT_TRUE(std::regex_match(core.Text_All, std::regex(Stamp + " : first\n" + Stamp + " : second\n")))
        << core.Text_All;
    EXPECT_FALSE(core.Error_Seen);
}

TEST_F(Collect, Clear_Drops_Without_Keeping)
{
    entry.Handler->Information("i");
    entry.Handler->Error("e");
    // Error_Seen stays false although the handler wrote an error: the flag follows what is
    // collected, not what is written. The handler remains usable, as "later" shows.
    core.Messages_Clear(entry);
    core.Messages_Collect(entry);
    EXPECT_EQ(core.Text_All, "");
    EXPECT_FALSE(core.Error_Seen);
    entry.Handler->Error("later");
    core.Messages_Collect(entry);
    EXPECT_TRUE(std::regex_match(core.Text_Errors, std::regex(Stamp + " : later\n")));
}

// A default File_Entry has a null Handler, the state of an entry that no run has visited yet. Both
// calls must accept it.
TEST(Collect_Without_Handler, Does_Nothing)
{
    Core core;
    File_Entry entry;
    core.Messages_Collect(entry);
    core.Messages_Clear(entry);
    EXPECT_EQ(core.Text_All, "");
}

} // namespace
} // namespace korvel::test
