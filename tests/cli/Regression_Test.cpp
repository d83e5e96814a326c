// One row per fixed fault of the command line, run through the built
// program: standard output, standard error and the exit code are pinned.
// Add a row for every new fault.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

struct Regression {
    const char* Name;                  // test name: what went wrong
    std::vector<std::string> Arguments;  // run in a fresh folder holding "valid.avi"
    std::string Out;                   // exact
    std::string Err;                   // pattern; "@" stands for a time stamp
    int Exit;
};

const std::vector<Regression> Regressions = {
    // Failures used to end with exit code 0, as if they had succeeded.
    {"Unknown_Option_Exits_With_Failure", {"--in-xmp", "valid.avi"}, "--in-xmp is unknown\n", "", 1},
    {"Aborted_Run_Exits_With_Failure",
     {"missing.avi"},
     "",
     "@ missing\\.avi: File does not exist\n\nCorrect errors before trying again\n",
     1},
    {"Run_With_Errors_Exits_With_Failure",
     {"--continue-errors", "missing.avi", "valid.avi"},
     "",
     "@ missing\\.avi: File does not exist\n\n",
     1},
    {"Failed_Core_Import_Exits_With_Failure",
     {"--in-core=missing.csv", "valid.avi"},
     "",
     "@ --in-core=: file does not exist\n\nCorrect errors before trying again\n",
     1},
    {"Core_Import_Error_With_Continue_Errors_Exits_With_Failure",
     {"--in-core=missing.csv", "--continue-errors", "valid.avi"},
     "",
     "@ --in-core=: file does not exist\n\n",
     1},
    // A report path naming an AVI file of the batch truncated it before it was read.
    {"Core_Report_Over_The_Avi_File_Is_Refused",
     {"--out-core=valid.avi", "valid.avi"},
     "",
     "@ --out-Core-CSV=file: valid\\.avi is the same file as valid\\.avi, which is read; nothing is written\n\n"
     "Correct errors before trying again\n",
     1},
    {"Technical_Report_Over_The_Avi_File_Is_Refused",
     {"--out-tech=./valid.avi", "--continue-errors", "valid.avi"},
     "",
     "@ --out-Technical-file: \\./valid\\.avi is the same file as valid\\.avi, which is read; nothing is written\n\n"
     "Correct errors before trying again\n",
     1},
    {"Side_File_Over_An_Avi_File_Of_The_Batch_Is_Refused",
     {"--out-core-xml", "--continue-errors", "valid.avi", "valid.avi.Core.xml"},
     "",
     "@ --out-Core-XML: valid\\.avi\\.Core\\.xml is the same file as valid\\.avi\\.Core\\.xml, which is read; "
     "nothing is written\n\nCorrect errors before trying again\n",
     1},
    {"Version_Still_Exits_With_Success", {"--version", "missing.avi"}, "Velmora\nKorvel 1.0.0.20170614\n", "", 0},
    {"Clean_Run_Still_Exits_With_Success", {"valid.avi"}, "", "\n", 0},
};

class Cli_Regression : public ::testing::TestWithParam<Regression> {};

TEST_P(Cli_Regression, Output_And_Exit_Code)
{
    const Regression& r = GetParam();
    Temp_Dir dir;
    Write_All(dir.File("valid.avi"), Minimal_Avi());
    std::string command = "cd " + Shell_Quote(dir.Path) + " && " + Shell_Quote(Korvel_Binary());
    for (const std::string& argument : r.Arguments) command += " " + Shell_Quote(argument);
    command += " 2>" + Shell_Quote(dir.File("stderr.txt"));
    int status = -1;
    const std::string out = korvel::test::Run(command, &status);
    const std::string err = Read_All(dir.File("stderr.txt"));

    std::string err_pattern;
    for (char c : r.Err) err_pattern += c == '@' ? std::string(Stamp) : std::string(1, c);
    EXPECT_EQ(out, r.Out);
    EXPECT_TRUE(std::regex_match(err, std::regex(err_pattern))) << err;
    EXPECT_EQ(status, r.Exit);
}

INSTANTIATE_TEST_SUITE_P(Rows, Cli_Regression, ::testing::ValuesIn(Regressions),
                         [](const ::testing::TestParamInfo<Regression>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
