// SPDX-License-Identifier: Apache-2.0
// The JSON report on small built files: a file that cannot be read still
// gets its object, and a report file that cannot be made stops the run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "cli/Cli_Support.h"
#include "handler/md5_support.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

using nlohmann::json;

TEST(Json_Report, A_File_That_Cannot_Be_Read_Keeps_Every_Member)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    const Cli_Result run = Run_Front_End({"--out-json", "--continue-errors", dir.File("a.avi"), dir.File("b.avi")});
    EXPECT_EQ(run.Exit, 1);
    const json document = json::parse(run.Out);
    ASSERT_EQ(document.at("files").size(), 2u);
    const json& good = document.at("files")[0];
    const json& missing = document.at("files")[1];
    EXPECT_EQ(good.at("parsed"), true);
    EXPECT_EQ(missing.at("parsed"), false);
    EXPECT_EQ(missing.at("errors"), json::array({"File does not exist"}));
    EXPECT_TRUE(missing.at("format").is_null());
    EXPECT_TRUE(missing.at("streams").empty());
    EXPECT_TRUE(missing.at("presence").at("INFO").is_null());
    // Both objects have the same members, in the same order.
    std::vector<std::string> good_keys, missing_keys;
    for (const auto& item : good.items()) good_keys.push_back(item.key());
    for (const auto& item : missing.items()) missing_keys.push_back(item.key());
    EXPECT_EQ(good_keys, missing_keys);
}

TEST(Json_Report, Report_File_That_Cannot_Be_Made_Stops_The_Run)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    const Cli_Result run = Run_Front_End({"--out-json=" + dir.File("no/such/folder.json"), dir.File("a.avi")});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_TRUE(std::regex_match(run.Err, std::regex(std::string(Stamp) + " --out-json=file: error during file creation\n\nCorrect errors before trying again\n")))
        << run.Err;
}

TEST(Json_Report, A_Stopped_Run_Leaves_A_Whole_Document)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    const std::string path = dir.File("r.json");
    const Cli_Result run = Run_Front_End({"--out-json=" + path, dir.File("a.avi"), dir.File("b.avi")});
    EXPECT_EQ(run.Exit, 1);
    const Bytes text = Read_All(path);
    json document;
    ASSERT_NO_THROW(document = json::parse(text)) << text;
    // A run that only reports goes on past the missing file, which the
    // report names with its error.
    ASSERT_EQ(document.at("files").size(), 2u);
    EXPECT_EQ(document.at("files")[0].at("file_name"), dir.File("a.avi"));
    EXPECT_EQ(document.at("files")[1].at("errors"), json::array({"File does not exist"}));
}

// An editing run that stops at a file it cannot read: with several jobs the
// document had an empty element where that file's object belongs ("    ,",
// not JSON); it is the document of one job, every file named.
TEST(Json_Report, An_Editing_Run_Stopped_By_An_Error_Gives_One_Document_With_Any_Jobs)
{
    Temp_Dir dir;
    std::vector<Cli_Result> runs;
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        Write_All(dir.File("a.avi"), Minimal_Avi());
        Write_All(dir.File("b.avi"), Bytes());
        Write_All(dir.File("c.avi"), Minimal_Avi());
        runs.push_back(Korvel_In(dir, {jobs, "--IART=Z", "--out-json", "a.avi", "b.avi", "c.avi"}));
        const Cli_Result& run = runs.back();
        EXPECT_EQ(run.Exit, 1);
        EXPECT_TRUE(std::regex_match(run.Err, std::regex(std::string(Stamp)
                                                         + " b.avi: invalid AVI \\(not a RIFF AVI file: the file is "
                                                           "empty\\)\n\nCorrect errors before trying again\n")))
            << run.Err;
        json document;
        ASSERT_NO_THROW(document = json::parse(run.Out)) << run.Out;
        ASSERT_EQ(document.at("files").size(), 3u);
        EXPECT_EQ(document.at("files")[1].at("file_name"), "b.avi");
        EXPECT_EQ(document.at("files")[1].at("errors"), json::array({"invalid AVI (not a RIFF AVI file: the file is empty)"}));
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Out, runs[1].Out);
}

// Each stream object carries the entry of its own stream from the digest
// lists; a stream without data has an empty entry, at either end of the list.
TEST(Json_Report, Stream_Digests_Follow_Their_Streams)
{
    struct Case {
        const char* Name;
        std::vector<Bytes> Movi;
        std::vector<json> Generated;
    };
    const json none;
    const Case cases[] = {
        {"data_only_for_the_first_stream", {Chunk("00dc", "ab")}, {Digest_Of("ab"), none}},
        {"data_only_for_the_second_stream", {Chunk("01wb", "cd")}, {none, Digest_Of("cd")}},
        {"data_for_both", {Chunk("00dc", "ab"), Chunk("01wb", "cd")}, {Digest_Of("ab"), Digest_Of("cd")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("a.avi");
        Write_All(path, Crafted_Avi({Video_Strl(), Audio_Strl()}, c.Movi).Build());
        const Cli_Result run = Run_Front_End({"--out-json", "--md5-generate", path});
        ASSERT_EQ(run.Exit, 0) << run.Err;
        const json streams = json::parse(run.Out).at("files")[0].at("streams");
        ASSERT_EQ(streams.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(streams[i].at("md5_generated"), c.Generated[i]) << i;
            EXPECT_TRUE(streams[i].at("md5_stored").is_null()) << i;
        }
    }
}

} // namespace
} // namespace korvel::test
