// SPDX-License-Identifier: Apache-2.0
// The batch run over the file list: abort rules, what the first visit of an
// entry copies, progress, simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "support/Report_Text.h"
#include "support/Stored_Values_Map.h"
#include "core/Core.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

const std::string Stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

// Puts a backslash before each character that is special in a regex, so that a path matches only
// itself: "a.avi" becomes "a\.avi". In the replacement, $& stands for the matched character.
std::string Escaped(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The prefixes a_, b_ and c_ keep the missing file in the middle of the name order, so each test
// sees a good file before the failure and another after it. The missing file is added to the list
// but never written.
struct Batch : ::testing::Test {
    void SetUp() override
    {
        missing = dir.File("b_missing.avi");
        first = dir.File("a_valid.avi");
        last = dir.File("c_valid.avi");
        Write_All(first, Minimal_Avi());
        Write_All(last, Minimal_Avi());
        for (const std::string& name : {first, missing, last}) core.Files_Add(name);
    }
    Temp_Dir dir;
    Core core;
    std::string missing, first, last;
};

// An empty list makes Run return false without logging an error, so a caller can't rely on the
// texts to explain this failure.
TEST(Batch_Empty, Run_Without_Files_Fails)
{
    Core core;
    EXPECT_FALSE(core.Run());
    EXPECT_EQ(core.Run_End(), 0u);
    EXPECT_EQ(core.Text_All, "");
}

TEST_F(Batch, Missing_File_Aborts_Without_Continue_Errors)
{
    EXPECT_FALSE(core.Run());
    EXPECT_TRUE(core.Error_Seen);
    EXPECT_TRUE(std::regex_match(core.Text_Errors, std::regex(Stamp + " " + Escaped(missing) + ": File does not exist\n")))
        << core.Text_Errors;
    EXPECT_TRUE(Has(core.Text_All, first + ": Is open\n"));
    EXPECT_FALSE(Has(core.Text_All, missing + ": Is open"));
    // The file after the failing one is not touched.
    EXPECT_EQ(core.Files_Done, 1u);
}

TEST_F(Batch, Missing_File_Is_Processed_To_The_End_With_Continue_Errors)
{
    core.Setup().Continue_Errors = true;
    EXPECT_TRUE(core.Run());
    EXPECT_EQ(core.Files_Done, 3u);
    for (const auto& entry : core.Files) EXPECT_TRUE(entry.second.Handler) << entry.first;
    // A dot does not match a line feed here, so each ".*" covers just the stamp of its own line.
    // The first four lines are therefore fixed, with nothing between them, and only the closing
    // group accepts further lines.
    const std::regex order(".*" + Escaped(first) + ": Is open\n" + Stamp + " " + Escaped(missing)
                           + ": File does not exist\n" + Stamp + " " + Escaped(missing) + ": Is open\n.*"
                           + Escaped(last) + ": Is open\n(.|\n)*");
    EXPECT_TRUE(std::regex_match(core.Text_All, order)) << core.Text_All;
}

TEST_F(Batch, Earlier_Error_Aborts_After_The_Field_Changes_Of_The_First_File)
{
    // Error_Seen is already set when the run begins, so the run stops at the first file although
    // that file is valid.
    core.Log_Error("an earlier failure");
    EXPECT_FALSE(core.Run());
    // Opened and logged, but neither finished nor counted.
    EXPECT_TRUE(core.Files.at(first).Handler);
    EXPECT_TRUE(Has(core.Text_All, first + ": Is open\n"));
    EXPECT_EQ(core.Files_Done, 0u);
    EXPECT_FALSE(core.Files.at(missing).Handler);
}

TEST_F(Batch, First_Visit_Copies_Settings_And_Merges_Field_Values)
{
    core.Setup().Continue_Errors = true;
    File_Settings& each_file = core.Setup().Settings;
    each_file.Reject_Overwrite = each_file.Accept_NoPadding = each_file.Append = true;
    each_file.Md5_Generate = each_file.Md5_Verify = each_file.Md5_Embed = each_file.Md5_Embed_Overwrite = true;
    core.Setup().Field_Values = {{"ICMT", "command line"}, {"iarl", "command line"}};
    // Set before the first visit, as an import would do, so the same field arrives from two
    // sources and the merge has to choose.
    core.Files[first].Field_Values.Set("iarl", "imported");

    // A single step visits only the first entry, which is all this test looks at.
    core.Run_Begin();
    core.Run_Step();
    const File_Entry& entry = core.Files.at(first);
    const Riff_Document& handler = *entry.Handler;
    EXPECT_TRUE(handler.Settings.Reject_Overwrite && handler.Settings.Accept_NoPadding && handler.Settings.Append);
    EXPECT_TRUE(handler.Settings.Md5_Generate && handler.Settings.Md5_Verify && handler.Settings.Md5_Embed && handler.Settings.Md5_Embed_Overwrite);
    // The imported value stays; names are lower-cased.
    EXPECT_EQ(test::Values_Map(entry.Field_Values), (std::map<std::string, std::string>{{"iarl", "imported"}, {"icmt", "command line"}}));
}

TEST_F(Batch, Second_Run_Neither_Opens_Nor_Copies_Again)
{
    core.Setup().Continue_Errors = true;
    ASSERT_TRUE(core.Run());
    const std::string after_first = core.Text_All;
    // Changed between the runs: a handler keeps the settings copied at its first visit, so Append
    // must still be false in it afterwards.
    core.Setup().Settings.Append = true;
    ASSERT_TRUE(core.Run());
    EXPECT_FALSE(core.Files.at(first).Handler->Settings.Append);
    // Cuts off the text of the first run, whose "Is open" lines would otherwise be found.
    EXPECT_FALSE(Has(core.Text_All.substr(after_first.size()), ": Is open"));
}

TEST_F(Batch, Done_Only_When_Nothing_Is_Left)
{
    core.Setup().Continue_Errors = true;
    ASSERT_TRUE(core.Run_Begin());
    // So many files that the quotient rounds to 1 before the last one.
    core.Files_Total = uint64_t(1) << 26;
    // Leaves three steps. After the first, the quotient is 1 - 2^-25, which as a float already
    // rounds to 1, so Done has to come from the entries left and not from Part_Done.
    core.Files_Done = core.Files_Total - 3;
    EXPECT_FALSE(core.Run_Step().Done);
    EXPECT_FALSE(core.Run_Step().Done);
    EXPECT_TRUE(core.Run_Step().Done);
    // A step past the end visits nothing and still reports Done.
    EXPECT_TRUE(core.Run_Step().Done);
    EXPECT_TRUE(core.Files.at(last).Handler);
}

TEST_F(Batch, Progress_Counts_Entries)
{
    core.Setup().Continue_Errors = true;
    ASSERT_TRUE(core.Run_Begin());
    EXPECT_FLOAT_EQ(core.Run_Step().Part_Done, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(core.Run_Step().Part_Done, 2.0f / 3.0f);
    const Core::Run_Progress last_step = core.Run_Step();
    EXPECT_TRUE(last_step.Done);
    // The final value must be exactly 1, while the earlier fractions may differ by a few rounding
    // units.
    EXPECT_EQ(last_step.Part_Done, 1.0f);
    // The missing file counts too, since Continue_Errors lets the run finish it.
    EXPECT_EQ(core.Run_End(), 3u);
}

// Needs field access: a set value makes the handler changed.
TEST(Batch_Simulate, Changed_File_Is_Announced_And_Left_Untouched)
{
    Temp_Dir dir;
    const std::string path = dir.File("sim.avi");
    const Bytes original = Minimal_Avi();
    Write_All(path, original);
    Core core;
    core.Setup().Simulate = true;
    core.Setup().Final_Run = true;
    core.Setup().Field_Values["inam"] = "Simulated Title";
    core.Files_Add(path);
    ASSERT_TRUE(core.Run()) << core.Text_All;
    EXPECT_TRUE(Has(core.Text_Information, path + ": would be modified (if no simulation)\n")) << core.Text_All;
    // Compares the whole file byte by byte, so even a rewrite of the same length would show.
    EXPECT_EQ(Read_All(path), original);
}

// The same setup without a field value: simulation alone must not make a file count as changed.
TEST(Batch_Simulate, Unchanged_File_Is_Not_Announced)
{
    Temp_Dir dir;
    const std::string path = dir.File("sim.avi");
    Write_All(path, Minimal_Avi());
    Core core;
    core.Setup().Simulate = true;
    core.Setup().Final_Run = true;
    core.Files_Add(path);
    ASSERT_TRUE(core.Run()) << core.Text_All;
    EXPECT_FALSE(Has(core.Text_All, "would be modified")) << core.Text_All;
    EXPECT_FALSE(core.Error_Seen) << core.Text_All;
}

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// A run that changes nothing lets the jobs that read the files make their
// reports. Those reports must be the ones the run makes itself from a file's
// handler, as it does for a file an earlier run opened.
TEST(Batch_Reports, Made_Where_The_File_Is_Read_Equal_Those_Made_By_The_Run)
{
    Temp_Dir dir;
    std::string why;
    const std::string real = Real_File(Real::Mjpeg_Pcm, &why);
    if (real.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> names = {dir.File("a.avi"), dir.File("b_missing.avi"), dir.File("c.avi")};
    Write_All(names[0], Read_All(real));
    Write_All(names[2], Minimal_Avi());
    std::string reports[2];
    // The flag also serves as the index into reports: 0 for files the run opens itself, 1 for
    // files that already have a handler.
    for (const bool opened_before : {false, true}) {
        Core core;
        core.Setup().Continue_Errors = core.Setup().Settings.Md5_Generate = true;
        core.Setup().Out_Tech = core.Setup().Out_Core = core.Setup().Out_Json = core.Setup().Out_Trace = true;
        for (const std::string& name : names) core.Files_Add(name);
        if (opened_before)
            for (auto& [name, entry] : core.Files) {
                entry.Handler = std::make_unique<Riff_Document>();
                // The run copies settings only when it first opens an entry, so a handler made
                // here must be given them by hand, or the two reports would differ by their
                // settings.
                entry.Handler->Settings = core.Config().Settings;
                // Fails for the missing file, and the result is left unchecked on purpose: that
                // entry keeps its handler and its error, which the reports must show alike both
                // ways.
                entry.Handler->Open(name);
            }
        core.Setup().Final_Run = true;
        core.Run();
        reports[opened_before] = Report_Text(core, &Core::Output_Technical) + Report_Text(core, &Core::Output_Core) + core.Output_Json() + Report_Text(core, &Core::Output_Trace);
    }
    EXPECT_EQ(reports[0], reports[1]);
    // Two empty reports would be equal as well; this text shows that they hold content.
    EXPECT_TRUE(Has(reports[0], "Lavf"));
}

} // namespace
} // namespace korvel::test
