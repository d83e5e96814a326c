// SPDX-License-Identifier: Apache-2.0
// A log longer than what the program keeps of it in memory is printed whole
// and in order: with and without --verbose, and when the run stops.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli/Cli_Support.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

std::string Without_Stamps(const std::string& text)
{
    return std::regex_replace(text, std::regex("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "), "$1");
}

TEST(Long_Log, Printed_Whole_And_In_Order)
{
    // A core file naming 15,000 files that do not exist: one error each,
    // more than the 1 MiB kept in memory.
    Temp_Dir dir;
    std::string core = "FileName,IARL\r\n", expected, opened, nothing_to_do;
    for (int i = 0; i < 15000; ++i) {
        std::string number = std::to_string(i);
        const std::string name = dir.File("missing_" + std::string(5 - number.size(), '0') + number + ".avi");
        core += name + ",x\r\n";
        expected += name + ": File does not exist\n";
        opened += name + ": File does not exist\n" + name + ": Is open\n";
        nothing_to_do += name + ": Nothing to do\n";
    }
    const std::string path = dir.File("core.csv");
    Write_All(path, core);

    const Cli_Result quiet = Run_Front_End({"--continue-errors", "--in-core=" + path});
    EXPECT_EQ(quiet.Exit, 1);
    EXPECT_EQ(quiet.Out, "");
    ASSERT_GT(quiet.Err.size(), size_t(1) << 20);
    EXPECT_TRUE(Without_Stamps(quiet.Err) == expected + "\n") << quiet.Err.substr(0, 1000);

    const Cli_Result verbose = Run_Front_End({"--continue-errors", "--verbose", "--in-core=" + path});
    EXPECT_EQ(verbose.Exit, 1);
    EXPECT_EQ(verbose.Err, "");
    EXPECT_TRUE(Without_Stamps(verbose.Out) == opened + nothing_to_do + "\n") << verbose.Out.substr(0, 1000);

    // Without --continue-errors the import's run stops at the first file.
    const Cli_Result stopped = Run_Front_End({"--in-core=" + path});
    EXPECT_EQ(stopped.Exit, 1);
    EXPECT_EQ(Without_Stamps(stopped.Err), expected.substr(0, expected.find('\n') + 1) + "\nCorrect errors before trying again\n");
}

} // namespace
} // namespace korvel::test
