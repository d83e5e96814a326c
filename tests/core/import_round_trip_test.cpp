// SPDX-License-Identifier: Apache-2.0
// The program's own core reports read back as core files, on real files made
// by ffmpeg: every value comes back, the audio and video data stay as they
// were, and ffprobe still reads the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/Field_Groups.h"
#include "handler/Riff_Document.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

using Values = std::map<std::string, std::string>;

struct Work_File {
    std::string Path;
    std::string Original; // the cached real file it was copied from
    Values Set;           // field name -> value given on the command line
};

// Values that need quoting in CSV or escaping in XML, and multi-line ones.
Values Values_For(size_t i)
{
    const std::string n = std::to_string(i);
    return {
        {"INAM", "Title " + n + ", part \"" + n + "\""},
        {"IART", "A & B <c> > d"},
        {"ICMT", "Line one, \"two\"\r\nLine two\r\n\r\nLine four " + n},
        {"ICOP", "(c) 2020 Archive"},
        {"ICRD", "2020-01-02"},
        {"IARL", "US, Archive"},
        {"IKEY", "key; word"},
        {"ISRC", "tape \"7\", side B"},
        {"tc_A", "01:00:00:0" + std::to_string(i % 10)},
        {"tc_O", "10:00:00:12"},
        // Reel numbers are digit strings.
        {"rn_A", "12345"},
        {"rn_O", "00" + n},
    };
}

std::vector<std::string> Core_Field_Names()
{
    std::vector<std::string> names;
    for (const char* name : Tdat_Fields) names.push_back(name);
    for (const char* name : Info_Fields) names.push_back(name);
    return names;
}

Values Read_Back(const std::string& path)
{
    Riff_Document document;
    EXPECT_TRUE(document.Open(path)) << path;
    Values values;
    for (const std::string& name : Core_Field_Names()) values[name] = document.Get(name);
    return values;
}

// A CSV cell between double quotes, its double quotes doubled.
std::string Quoted(const std::string& text)
{
    std::string cell = "\"";
    for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<Work_File>& files)
{
    for (const Work_File& file : files) args.push_back(file.Path);
    return args;
}

struct Import_Round_Trip : ::testing::Test {
    void SetUp() override
    {
        if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        for (const Real kind : Small_Reals()) {
            std::string why;
            const std::string original = Real_File(kind, &why);
            if (original.empty()) GTEST_SKIP() << why;
            // One name that needs quoting in CSV and escaping in XML.
            const std::string name = files.empty() ? "take 1, A&B \"x\".avi" : fs::path(original).filename().string();
            Work_File file{dir.File(name), original, Values_For(files.size())};
            fs::copy_file(original, file.Path);
            files.push_back(std::move(file));
        }
    }

    // Gives every file its values, then checks them and returns them as read.
    std::map<std::string, Values> Set_Values()
    {
        std::map<std::string, Values> expected;
        for (const Work_File& file : files) {
            std::vector<std::string> args;
            for (const auto& [name, value] : file.Set) args.push_back("--" + name + "=" + value);
            args.push_back(file.Path);
            const Cli_Result result = Run_Front_End(args);
            EXPECT_EQ(result.Exit, 0) << result.Err;
            expected[file.Path] = Read_Back(file.Path);
            for (const auto& [name, value] : file.Set) EXPECT_EQ(expected[file.Path][name], value) << file.Path << " " << name;
        }
        return expected;
    }

    void Empty_Fields()
    {
        const Cli_Result result = Run_Front_End(With({"--in-core-remove"}, files));
        EXPECT_EQ(result.Exit, 0) << result.Err;
        for (const Work_File& file : files)
            for (const auto& [name, value] : Read_Back(file.Path)) EXPECT_EQ(value, "") << file.Path << " " << name;
    }

    void Expect_Restored(const std::map<std::string, Values>& expected)
    {
        for (const Work_File& file : files) {
            SCOPED_TRACE(file.Path);
            EXPECT_EQ(Read_Back(file.Path), expected.at(file.Path));
            EXPECT_EQ(Streamhash(file.Path), Streamhash(file.Original));
            std::string errors;
            EXPECT_TRUE(Probe_Clean(file.Path, &errors)) << errors;
            EXPECT_EQ(Probe_Tag(file.Path, "title"), file.Set.at("INAM"));
            EXPECT_EQ(Probe_Tag(file.Path, "copyright"), file.Set.at("ICOP"));
        }
    }

    std::string Core_Csv(const std::string& name)
    {
        const std::string path = dir.File(name);
        const Cli_Result result = Run_Front_End(With({"--out-core=" + path}, files));
        EXPECT_EQ(result.Exit, 0) << result.Err;
        return path;
    }

    Temp_Dir dir;
    std::vector<Work_File> files;
};

TEST_F(Import_Round_Trip, Core_Csv_Gives_Every_Value_Back)
{
    const std::map<std::string, Values> expected = Set_Values();
    const std::string csv = Core_Csv("core.csv");
    const Bytes exported = Read_All(csv);
    Empty_Fields();

    // The core file alone names the files.
    const Cli_Result result = Run_Front_End({"--in-core=" + csv});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    Expect_Restored(expected);
    EXPECT_EQ(Read_All(Core_Csv("again.csv")), exported);
}

TEST_F(Import_Round_Trip, Core_Xml_Gives_Every_Value_Back)
{
    const std::map<std::string, Values> expected = Set_Values();
    const Bytes exported = Read_All(Core_Csv("core.csv"));
    const Cli_Result written = Run_Front_End(With({"--out-core-xml"}, files));
    ASSERT_EQ(written.Exit, 0) << written.Err;
    Empty_Fields();

    std::vector<std::string> args;
    for (const Work_File& file : files) {
        ASSERT_TRUE(fs::exists(file.Path + ".Core.xml")) << file.Path;
        args.push_back("--in-core=" + file.Path + ".Core.xml");
    }
    const Cli_Result result = Run_Front_End(args);
    EXPECT_EQ(result.Exit, 0) << result.Err;
    Expect_Restored(expected);
    EXPECT_EQ(Read_All(Core_Csv("again.csv")), exported);
}

// A file that only the core file names is opened, changed, reported and
// saved by the program's final run.
TEST_F(Import_Round_Trip, File_Named_Only_By_The_Core_File_Is_Processed_Reported_And_Saved)
{
    const Work_File& file = files.front();
    const std::string csv = dir.File("only.csv");
    Write_All(csv, "FileName,INAM,ICMT\r\n" + Quoted(file.Path) + ",\"Only, named\",\"two\nlines\"\r\n");
    const std::string report = dir.File("report.csv");

    const Cli_Result result = Run_Front_End({"--in-core=" + csv, "--out-tech", "--out-core=" + report});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_NE(result.Out.find(Quoted(file.Path) + ","), std::string::npos) << result.Out;
    EXPECT_NE(Read_All(report).find(",\"Only, named\","), std::string::npos) << Read_All(report);
    const Values values = Read_Back(file.Path);
    EXPECT_EQ(values.at("INAM"), "Only, named");
    EXPECT_EQ(values.at("ICMT"), "two\r\nlines");
    EXPECT_EQ(Streamhash(file.Path), Streamhash(file.Original));
    EXPECT_EQ(Probe_Tag(file.Path, "title"), "Only, named");
}

// An imported CSV value wins over the command line's; an XML element keeps
// its tag's case, so the command-line value is set after it and wins.
TEST_F(Import_Round_Trip, Command_Line_Against_Imported_Values)
{
    const Work_File& first = files.at(0);
    const Work_File& second = files.at(1);
    const std::string csv = dir.File("one.csv");
    Write_All(csv, "FileName,INAM\r\n" + Quoted(first.Path) + ",From CSV\r\n");
    const std::string xml = dir.File("two.xml");
    Write_All(xml, "<?xml version=\"1.0\"?>\n<conformance_point_document><File name=\"" + second.Path
                       + "\"><Core><INAM>From XML</INAM></Core></File></conformance_point_document>\n");

    const Cli_Result result = Run_Front_End({"--in-core=" + csv, "--in-core=" + xml, "--INAM=From command line", "--ICOP=Both"});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(Read_Back(first.Path).at("INAM"), "From CSV");
    EXPECT_EQ(Read_Back(second.Path).at("INAM"), "From command line");
    EXPECT_EQ(Read_Back(first.Path).at("ICOP"), "Both");
    EXPECT_EQ(Read_Back(second.Path).at("ICOP"), "Both");
    EXPECT_EQ(Streamhash(first.Path), Streamhash(first.Original));
    EXPECT_EQ(Streamhash(second.Path), Streamhash(second.Original));
}

// An error logged by the import's own batch run (a value that the
// validation refuses) stops the program before anything is saved.
TEST_F(Import_Round_Trip, Refused_Imported_Value_Stops_Before_Saving)
{
    const Work_File& file = files.front();
    const Bytes before = Read_All(file.Path);
    const std::string csv = dir.File("bad.csv");
    Write_All(csv, "FileName,INAM,tc_A\r\n" + Quoted(file.Path) + ",Good,not a timecode\r\n");
    const Cli_Result result = Run_Front_End({"--in-core=" + csv});
    EXPECT_NE(result.Err.find("malformed input, tc_a"), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("Correct errors before trying again\n"), std::string::npos) << result.Err;
    EXPECT_EQ(Read_All(file.Path), before);
}

} // namespace
} // namespace korvel::test
