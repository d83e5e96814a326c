// SPDX-License-Identifier: Apache-2.0
// A report or side file that is one of the files the run reads, under any of
// its names (the same name, a symbolic link, a hard link), is refused before
// anything is written: the AVI file made by ffmpeg and the core file stay
// byte for byte as they were, the edit asked for included.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

struct Collision {
    const char* Name;
    // "{avi}", "{link}" (a symbolic link to it), "{hard}" (a hard link to it),
    // "{core}" (a core file made from it), "{list}" (a list naming it) and
    // "{dir}" (their folder) stand for paths.
    std::vector<std::string> Arguments;
    std::string Option; // of the message
    std::string Output; // the refused path
    std::string Input;  // the file it would overwrite
    std::string Use = ", which is read";
};

const std::vector<Collision> Collisions = {
    {"Core_Report_Is_The_Avi_File", {"--out-core={avi}", "{avi}"}, "--out-Core-CSV=file", "{avi}", "{avi}"},
    {"Technical_Report_Is_A_Link_To_It", {"--INAM=Never Written", "--out-tech={link}", "{avi}"}, "--out-Technical-file", "{link}", "{avi}"},
    {"Core_Report_Is_A_Hard_Link_To_It", {"--ICMT=Never Written", "--out-core={hard}", "{avi}"}, "--out-Core-CSV=file", "{hard}", "{avi}"},
    {"Core_Report_Is_The_Imported_Core_File", {"--in-core={core}", "--out-core={core}", "{avi}"}, "--out-Core-CSV=file", "{core}", "{core}"},
    {"Side_File_Is_Another_Name_Of_The_Avi_File", {"--out-core-xml", "{avi}", "{link}"}, "--out-Core-XML", "{link}.Core.xml", "{avi}"},
    {"Technical_Report_Is_The_List_Of_Names", {"--files-from={list}", "--out-tech={list}"}, "--out-Technical-file", "{list}", "{list}"},
    {"Core_Report_Is_The_Technical_Report", {"--out-tech={dir}/r.csv", "--out-core={dir}/r.csv", "{avi}"}, "--out-Core-CSV=file", "{dir}/r.csv", "{dir}/r.csv", ", which --out-Technical-file writes"},
    {"Json_Report_Is_The_Technical_Report", {"--out-tech={dir}/r.json", "--out-json={dir}/r.json", "{avi}"}, "--out-json=file", "{dir}/r.json", "{dir}/r.json", ", which --out-Technical-file writes"},
    {"Technical_Report_Is_The_Side_File_Imported", {"--in-xmp-xml", "--out-tech={avi}.XMP.xml", "{avi}"}, "--out-Technical-file", "{avi}.XMP.xml", "{avi}.XMP.xml"},
    {"Json_Report_Is_The_Journal", {"--out-json={avi}.korvel-journal", "{avi}"}, "--out-json=file", "{avi}.korvel-journal", "{avi}.korvel-journal", ", which a save of {avi} writes"},
    {"Core_Report_Is_The_Temporary_File", {"--INAM=Never Written", "--out-core={avi}.tmp", "{link}"}, "--out-Core-CSV=file", "{avi}.tmp", "{avi}.tmp", ", which a save of {link} writes"},
};

class Output_Collision : public ::testing::TestWithParam<Collision> {};

TEST_P(Output_Collision, Is_Refused_And_Nothing_Is_Written)
{
    const Collision& c = GetParam();
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string avi = dir.File("copy.avi");
    fs::copy_file(source, avi);
    fs::create_symlink(avi, dir.File("link.avi"));
    fs::create_hard_link(avi, dir.File("hard.avi"));
    // The side file of the link, itself a link to the AVI file.
    fs::create_symlink(avi, dir.File("link.avi.Core.xml"));
    const std::string core = dir.File("core.csv");
    ASSERT_EQ(Run_Front_End({"--out-core=" + core, avi}).Exit, 0);
    const std::string list = dir.File("list.txt");
    Write_All(list, avi + "\n");
    const std::string side = avi + ".XMP.xml";
    const Bytes side_content = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    Write_All(side, side_content);

    auto expand = [&](std::string text) {
        text = Replace_All(text, "{avi}", avi);
        text = Replace_All(text, "{link}", dir.File("link.avi"));
        text = Replace_All(text, "{hard}", dir.File("hard.avi"));
        text = Replace_All(text, "{list}", list);
        text = Replace_All(text, "{dir}", dir.Path);
        return Replace_All(text, "{core}", core);
    };
    std::vector<std::string> arguments;
    for (const std::string& argument : c.Arguments) arguments.push_back(expand(argument));
    const Bytes avi_before = Read_All(avi);
    const Bytes core_before = Read_All(core);
    const auto streams = Streamhash(avi);

    const Cli_Result result = Run_Front_End(arguments);
    EXPECT_EQ(result.Exit, 1);
    EXPECT_EQ(result.Out, "");
    const std::string message = c.Option + ": " + expand(c.Output) + " is the same file as " + expand(c.Input)
                                + expand(c.Use) + "; nothing is written";
    EXPECT_TRUE(std::regex_match(result.Err, std::regex(std::string(Stamp) + " " + Regex_Escape(message)
                                                        + "\n\nCorrect errors before trying again\n")))
        << result.Err;

    EXPECT_EQ(Read_All(avi), avi_before);
    EXPECT_EQ(Streamhash(avi), streams);
    EXPECT_EQ(Read_All(core), core_before);
    EXPECT_EQ(Read_All(list), avi + "\n");
    EXPECT_EQ(Read_All(side), side_content);
    EXPECT_FALSE(fs::exists(avi + ".korvel-journal"));
    EXPECT_FALSE(fs::exists(dir.File("r.csv")));
    EXPECT_FALSE(fs::exists(dir.File("r.json")));
    EXPECT_FALSE(fs::exists(avi + ".Core.xml"));
    EXPECT_TRUE(fs::is_symlink(dir.File("link.avi")));
}

INSTANTIATE_TEST_SUITE_P(Cases, Output_Collision, ::testing::ValuesIn(Collisions),
                         [](const ::testing::TestParamInfo<Collision>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
