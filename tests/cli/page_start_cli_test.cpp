// SPDX-License-Identifier: Apache-2.0
// `korvel --serve` from the program: on Linux the page runs in the page
// program beside it, which reads the same command line; a korvel without it
// says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

struct Page_Run {
    std::string Err;
    int Exit = -1;
};

Page_Run Serve(const std::string& program, const std::string& arguments, const std::string& folder)
{
    Page_Run run;
    const std::string err = folder + "/err.txt";
    int status = 0;
    test::Run("cd " + Shell_Quote(folder) + " && " + Shell_Quote(program) + " " + arguments + " 2>" + Shell_Quote(err),
              &status);
    run.Exit = status;
    const Bytes bytes = Read_All(err);
    run.Err.assign(bytes.begin(), bytes.end());
    return run;
}

TEST(Page_Start, The_Page_Program_Reads_The_Command_Line_As_Given)
{
    Temp_Dir dir;
    // Refused by the page itself, after the start: the page program got
    // every argument.
    const Page_Run run = Serve(Korvel_Binary(), "--serve --serve-port=http .", dir.Path);
    EXPECT_EQ(run.Err, "--serve-port=http: not a port number (1 to 65535)\n");
    EXPECT_EQ(run.Exit, 1);
}

TEST(Page_Start, A_Korvel_Without_Its_Page_Program_Says_So)
{
    const char* other = std::getenv("KORVEL_TEST_BINARY");
    if (other && *other) GTEST_SKIP() << "another build runs the command-line tests; its page runs in the program";
    Temp_Dir dir;
    const std::string alone = dir.File("korvel");
    std::filesystem::copy_file(Korvel_Binary(), alone);
    std::filesystem::permissions(alone, std::filesystem::perms::owner_all);
    const Page_Run run = Serve(alone, "--serve .", dir.Path);
    EXPECT_EQ(run.Err, "--serve: the page program (korvel-page) can not be started: it is not installed with this korvel\n");
    EXPECT_EQ(run.Exit, 1);
}

} // namespace
} // namespace korvel::test
