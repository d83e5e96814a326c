// SPDX-License-Identifier: Apache-2.0
// The built program run as a user runs it, on files made by ffmpeg: the
// technical report, an in-place INFO edit, a full rewrite, the MD5 steps
// and a core CSV round trip, each leaving the A/V data byte-identical.
// KORVEL_TEST_BINARY swaps in another build, korvel.exe under wine among
// them (KORVEL_TEST_TARGET=windows then expects "\" in the names it makes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/md5_support.h"
#include "handler/save_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// A real file copied into the folder "sub" of a fresh folder; korvel runs
// in the fresh folder and names the file relative to it.
struct Program_Run : ::testing::Test {
    void SetUp() override
    {
        std::string why;
        const std::string original = Real_File(Real::Mjpeg_Pcm, &why);
        if (original.empty()) GTEST_SKIP() << why;
        fs::create_directory(dir.File("sub"));
        Name = std::string("sub") + Korvel_Path_Separator() + "take.avi";
        Path = dir.File("sub/take.avi");
        fs::copy_file(original, Path);
        Digests = Streamhash(Path);
        ASSERT_FALSE(Digests.empty());
    }

    Cli_Result Korvel(const std::vector<std::string>& arguments) const { return Korvel_In(dir, arguments); }

    // The file's node: the same after an in-place save, new after a rewrite.
    std::string Node() const { return test::Run("stat -c %i " + Shell_Quote(Path)); }

    void Expect_Data_Intact() const
    {
        EXPECT_EQ(Streamhash(Path), Digests);
        std::string errors;
        EXPECT_TRUE(Probe_Clean(Path, &errors)) << errors;
        EXPECT_FALSE(fs::exists(Path + ".tmp"));
    }

    Temp_Dir dir;
    std::string Name; // as korvel is given it
    std::string Path; // for this test
    std::vector<std::string> Digests;
};

TEST_F(Program_Run, Technical_Report_Of_A_File_And_Of_Its_Folder)
{
    const Cli_Result file = Korvel({"--out-tech", Name});
    EXPECT_EQ(file.Exit, 0) << file.Err;
    EXPECT_EQ(file.Err, "\n");
    EXPECT_EQ(Report_Cell(file.Out, Name, "FileSize"), std::to_string(fs::file_size(Path))) << file.Out;
    EXPECT_EQ(Report_Cell(file.Out, Name, "Format"), "AVI") << file.Out;
    // The report's own "\r\n" line ends arrive unchanged.
    EXPECT_NE(file.Out.find("\r\n"), std::string::npos);
    EXPECT_EQ(file.Out.find("\r\r"), std::string::npos);

    // A folder is searched; the names found are joined with the system's separator.
    const Cli_Result folder = Korvel({"--out-tech", "sub"});
    EXPECT_EQ(folder.Exit, 0) << folder.Err;
    EXPECT_EQ(folder.Out, file.Out);
}

TEST_F(Program_Run, Info_Edit_In_Place_And_Full_Rewrite)
{
    const std::string node = Node();
    const Cli_Result small = Korvel({"--INAM=Reel 7", Name});
    EXPECT_EQ(small.Exit, 0) << small.Err;
    EXPECT_EQ(Node(), node) << "a small value is written in place";
    EXPECT_EQ(Probe_Tag(Path, "title"), "Reel 7");
    Expect_Data_Intact();

    // Saved in place too, with room from the fillers further away, unless a
    // full rewrite is asked for.
    const std::string comment(6000, 'c');
    const Cli_Result large = [&] {
        const Scoped_Save_Setting rewrite("full-rewrite");
        return Korvel({"--ICMT=" + comment, Name});
    }();
    EXPECT_EQ(large.Exit, 0) << large.Err;
    EXPECT_NE(Node(), node) << "a full rewrite gives the name a new file";
    EXPECT_EQ(Probe_Tag(Path, "comment"), comment);
    EXPECT_EQ(Probe_Tag(Path, "title"), "Reel 7");
    Expect_Data_Intact();
}

TEST_F(Program_Run, Md5_Generate_Embed_And_Verify)
{
    const Cli_Result generated = Korvel({"--md5-generate", "--out-tech", Name});
    EXPECT_EQ(generated.Exit, 0) << generated.Err;
    EXPECT_EQ(Report_Cell(generated.Out, Name, "MD5Generated"), Joined_Digests(Digests)) << generated.Out;

    const Cli_Result embedded = Korvel({"--md5-embed", Name});
    EXPECT_EQ(embedded.Exit, 0) << embedded.Err;
    Expect_Data_Intact();

    const Cli_Result verified = Korvel({"--md5-verify", "--verbose", "--out-tech", Name});
    EXPECT_EQ(verified.Exit, 0) << verified.Err;
    EXPECT_EQ(Report_Cell(verified.Out, Name, "MD5Stored"), Joined_Digests(Digests)) << verified.Out;
    EXPECT_NE(verified.Out.find(Name + ": MD5, verified"), std::string::npos) << verified.Out;
}

TEST_F(Program_Run, Core_Csv_Round_Trip)
{
    ASSERT_EQ(Korvel({"--IART=Archive A", "--INAM=Old", Name}).Exit, 0);
    const Cli_Result written = Korvel({"--out-core=core.csv", Name});
    EXPECT_EQ(written.Exit, 0) << written.Err;
    const std::string core = Read_All(dir.File("core.csv"));
    ASSERT_NE(core.find(Name + ","), std::string::npos) << core;

    // The file read back with a new title, and once more with its name
    // written with the other family's separator, which the import turns
    // into this system's.
    const char foreign = Korvel_Path_Separator() == '/' ? '\\' : '/';
    const std::string foreign_name = std::string("sub") + foreign + "take.avi";
    for (const std::string& row_name : {Name, foreign_name}) {
        SCOPED_TRACE(row_name);
        const std::string title = "New " + row_name;
        std::string edited = Replace_All(core, Name + ",", row_name + ",");
        edited = Replace_All(edited, ",Old,", "," + title + ",");
        Write_All(dir.File("edited.csv"), edited);
        const Cli_Result imported = Korvel({"--in-core=edited.csv"});
        EXPECT_EQ(imported.Exit, 0) << imported.Err;
        EXPECT_EQ(Probe_Tag(Path, "title"), title);
        EXPECT_EQ(Probe_Tag(Path, "artist"), "Archive A");
        Expect_Data_Intact();
    }
}

TEST_F(Program_Run, Utf8_File_Name)
{
    const std::string name = "sub" + std::string(1, Korvel_Path_Separator()) + "B\xC3\xA4nd \xE6\x97\xA5.avi";
    fs::rename(Path, dir.File("sub/B\xC3\xA4nd \xE6\x97\xA5.avi"));
    Path = dir.File("sub/B\xC3\xA4nd \xE6\x97\xA5.avi");
    const Cli_Result edited = Korvel({"--INAM=Named", "--out-tech", name});
    EXPECT_EQ(edited.Exit, 0) << edited.Err;
    EXPECT_EQ(Report_Cell(edited.Out, name, "Format"), "AVI") << edited.Out;
    EXPECT_EQ(Probe_Tag(Path, "title"), "Named");
    Expect_Data_Intact();
}

// "\\?\" hands a name to Windows unparsed: its "?" is no wildcard, and the
// name needs no 260-character limit.
TEST_F(Program_Run, Long_Path_Prefix_Names_One_File)
{
    if (Korvel_Path_Separator() != '\\') GTEST_SKIP() << "the \\\\?\\ prefix is a Windows form";
    // Under wine the Linux root is drive Z:.
    std::string name = "\\\\?\\Z:" + Path;
    std::replace(name.begin(), name.end(), '/', '\\');
    const Cli_Result edited = Korvel({"--INAM=Prefixed", "--out-tech", name});
    EXPECT_EQ(edited.Exit, 0) << edited.Err;
    EXPECT_EQ(Report_Cell(edited.Out, name, "Format"), "AVI") << edited.Out;
    EXPECT_EQ(Probe_Tag(Path, "title"), "Prefixed");
    Expect_Data_Intact();
}

} // namespace
} // namespace korvel::test
