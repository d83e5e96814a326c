// SPDX-License-Identifier: Apache-2.0
// What MD5 verification and embedding tell a script, through the built
// program: standard output, standard error and the exit code are pinned.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

struct Md5_Report {
    const char* Name;                   // what went wrong
    std::vector<std::string> Arguments; // run in a folder holding the files below
    std::string Out;                    // exact
    std::string Err;                    // exact but for "@", a time stamp
    int Exit;
};

void PrintTo(const Md5_Report& r, std::ostream* os) { *os << r.Name; }

// One video and one audio data chunk. "good.avi" stores their digests,
// "stale.avi" a wrong one for stream 1, "plain.avi" none.
Bytes Two_Streams(const std::vector<std::string>* digests)
{
    Crafted_Avi avi({Video_Strl(), Audio_Strl()}, {Chunk("00dc", "ab"), Chunk("01wb", "cd")});
    if (digests) avi.With_Md5(Md5_Chunk_Body(*digests));
    return avi.Build();
}

const std::string Summary = "MD5 summary: ";

const std::vector<Md5_Report> Md5_Reports = {
    // A file without a stored digest passed for verified: nothing printed, exit 0.
    {"Verify_Without_Digest_Is_Not_A_Pass", {"--md5-verify", "plain.avi"}, "", "\n" + Summary + "0 verified, 0 failed, 1 without a stored MD5\n", 1},
    {"Verify_Pass_Ends_With_Summary", {"--md5-verify", "good.avi"}, "", "\n" + Summary + "1 verified, 0 failed, 0 without a stored MD5\n", 0},
    // The failure did not say which stream.
    {"Failure_Names_The_Stream", {"--md5-verify", "stale.avi"}, "", "@ stale.avi: MD5, failed verification (stream 1)\n\n" + Summary + "0 verified, 1 failed, 0 without a stored MD5\n", 1},
    // Embedding over stale digests said "Nothing to do" and exited with 0.
    {"Embed_Over_Stale_Digests_Is_Refused", {"--md5-embed", "stale.avi"}, "", "@ stale.avi: MD5, not embedded: the stored MD5 does not match the data (stream 1); --md5-embed-overwrite "
                                                                              "replaces it\n\nCorrect errors before trying again\n",
     1},
    {"Embed_Over_Equal_Digests_Still_Succeeds", {"--md5-embed", "good.avi"}, "", "\n", 0},
    // A verify run stopped at the first failure; later files were never checked.
    {"Verify_Only_Run_Checks_Every_File", {"--md5-verify", "plain.avi", "stale.avi", "good.avi"}, "", "@ stale.avi: MD5, failed verification (stream 1)\n\n" + Summary + "1 verified, 1 failed, 1 without a stored MD5\n", 1},
    {"Verify_Run_With_Changes_Still_Stops", {"--md5-verify", "--INAM=x", "stale.avi", "good.avi"}, "", "@ stale.avi: MD5, failed verification (stream 1)\n\nCorrect errors before trying again\n" + Summary + "1 verified, 1 failed, 0 without a stored MD5\n", 1},
};

class Md5_Cli_Report : public ::testing::TestWithParam<Md5_Report> {};

TEST_P(Md5_Cli_Report, Output_And_Exit_Code)
{
    const Md5_Report& r = GetParam();
    Temp_Dir dir;
    const std::vector<std::string> good = {Digest_Of("ab"), Digest_Of("cd")};
    const std::vector<std::string> stale = {Digest_Of("ab"), Digest_Of("cx")};
    Write_All(dir.File("good.avi"), Two_Streams(&good));
    Write_All(dir.File("stale.avi"), Two_Streams(&stale));
    Write_All(dir.File("plain.avi"), Two_Streams(nullptr));
    const Bytes stale_before = Read_All(dir.File("stale.avi"));

    std::string command = "cd " + Shell_Quote(dir.Path) + " && " + Shell_Quote(Korvel_Binary());
    for (const std::string& argument : r.Arguments) command += " " + Shell_Quote(argument);
    command += " 2>" + Shell_Quote(dir.File("stderr.txt"));
    int status = -1;
    const std::string out = korvel::test::Run(command, &status);
    const std::string err = Read_All(dir.File("stderr.txt"));

    const std::string err_pattern = Replace_All(Regex_Escape(r.Err), "@", Stamp);
    EXPECT_EQ(out, r.Out);
    EXPECT_TRUE(std::regex_match(err, std::regex(err_pattern))) << err;
    EXPECT_EQ(status, r.Exit);
    EXPECT_TRUE(Read_All(dir.File("stale.avi")) == stale_before) << "stale digests were replaced";
}

INSTANTIATE_TEST_SUITE_P(Rows, Md5_Cli_Report, ::testing::ValuesIn(Md5_Reports),
                         [](const ::testing::TestParamInfo<Md5_Report>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
