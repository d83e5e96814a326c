// SPDX-License-Identifier: Apache-2.0
// The whole front end in this process: what goes to standard output and
// standard error, and the exit code, for one argument list at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "cli/Options.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

// Runs one argument list at a time through Run_Front_End and compares standard output, standard
// error and the exit code with what is expected. Two tables drive most of it: Early_Cases is
// compared byte for byte, while Run_Cases goes through Fill and is matched as regular expressions,
// because stamps and the temporary folder change from run to run. The last two tests build their
// own files and search the verbose log for single lines. The constants must stay above the tables
// that copy them, since objects in one source file are initialized from top to bottom.
const std::string Version_Lines = std::string(Version_Text) + "\n";
const std::string Help_Output = Version_Lines + Help_Text();

// Out and Err are whole expected texts, so a missing final newline fails the case and an empty
// string demands a silent stream.
struct Cli_Case {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Out;
    std::string Err;
    int Exit;
};

// Argument lists that stop before any file is touched, or find no file.
const std::vector<Cli_Case> Early_Cases = {
    {"no arguments", {}, Usage_Text(), "", 0},
    {"only options", {"--out-tech"}, Usage_Text(), "", 0},
    {"only options and field values", {"--verbose", "-s", "--IARL=x", "--IARL=NOCHANGE"}, Usage_Text(), "", 0},
    {"--Help", {"--Help"}, Help_Output, "", 0},
    {"-H", {"-H"}, Help_Output, "", 0},
    {"-h with letters", {"-hxyz"}, Help_Output, "", 0},
    {"--help with letters", {"--helpme", "file.avi"}, Help_Output, "", 0},
    {"--VERSION", {"--VERSION"}, Version_Lines, "", 0},
    {"version after file names", {"a.avi", "b.avi", "--Version"}, Version_Lines, "", 0},
    {"first stop wins", {"--version", "--help"}, Version_Lines, "", 0},
    {"--in-xmp without value", {"--in-xmp"}, "--in-xmp is unknown (did you mean --in-xmp=?)\n", "", 1},
    {"dash alone", {"-"}, "- is unknown\n", "", 1},
    {"two dashes alone", {"--"}, "-- is unknown\n", "", 1},
    {"unknown short option", {"-x"}, "-x is unknown\n", "", 1},
    {"loudness value", {"--LoudnessValue=1"}, "--loudnessvalue=1 is unknown: loudnessvalue is a field of Broadcast WAVE files (bext), AVI files can not hold it\n", "", 1},
    {"unknown stops before help", {"x.avi", "--Bogus=Value", "--help"}, "--bogus=Value is unknown\n", "", 1},
    {"NOCHANGE alone is options only", {"--IARL=NOCHANGE"}, Usage_Text(), "", 0},
    // The page serves folders only, and starts only when it can listen.
    {"--serve without a folder", {"--serve"}, "", "--serve: name the folders to serve\n", 1},
    {"--serve on a missing folder", {"--serve", "missing-folder"}, "", "missing-folder: is not a folder that can be served\n", 1},
    {"--serve on a file", {"--serve", "CMakeLists.txt"}, "", "CMakeLists.txt: is not a folder that can be served\n", 1},
    {"--serve-port= not a number", {"--serve", "--serve-port=http", "."}, "", "--serve-port=http: not a port number (1 to 65535)\n", 1},
    {"--serve-port= too large", {"--serve", "--serve-port=65536", "."}, "", "--serve-port=65536: not a port number (1 to 65535)\n", 1},
    {"--serve-address= not an address", {"--serve", "--serve-address=256.1.1.1", "."}, "", "--serve: can not listen on 256.1.1.1\n", 1},
};

// Names such as "." and "missing-folder" are relative to the working directory, so no folder
// called missing-folder may exist where the tests run.
TEST(Front_End_Early, Output_And_Exit_Code)
{
    for (const Cli_Case& c : Early_Cases) {
        // Adds the case's name to a failure; the EXPECT checks below let the remaining cases run
        // after one fails.
        SCOPED_TRACE(c.Name);
        const Cli_Result result = Run_Front_End(c.Arguments);
        EXPECT_EQ(result.Out, c.Out);
        EXPECT_EQ(result.Err, c.Err);
        EXPECT_EQ(result.Exit, c.Exit);
    }
}

// Runs that reach the batch: the messages carry time stamps, so their
// expected texts are patterns in which "@" stands for a stamp.
struct Run_Case {
    const char* Name;
    std::vector<std::string> Arguments; // "{dir}" is the temporary folder
    // Out and Err are patterns for the whole stream: literal dots and parentheses need a
    // backslash, and an empty pattern matches only empty output.
    std::string Out;
    std::string Err;
    int Exit;
};

// Arguments are filled with pattern false and get the plain folder; expected texts are filled with
// pattern true, which escapes the folder and turns each "@" into Stamp. With the folder /tmp/t,
// "{dir}/valid.avi" becomes "/tmp/t/valid.avi".
std::string Fill(std::string text, const std::string& dir, bool pattern)
{
    const std::string folder = pattern ? Regex_Escape(dir) : dir;
    // The search restarts at the beginning after each replacement, so it ends only if the inserted
    // folder does not itself contain "{dir}". The 5 is the length of that marker.
    for (size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, folder);
    if (pattern)
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, Stamp);
    return text;
}

const std::string Missing_Error = "@ {dir}/missing\\.avi: File does not exist\n";
const std::string Correct = "Correct errors before trying again\n";

// Without --continue-errors an error run ends with the Correct line; with it that line is absent,
// but the exit code is still 1. Under -v the error moves to standard output, and "(.*\n)*" accepts
// whatever full lines follow.
const std::vector<Run_Case> Run_Cases = {
    {"missing file", {"{dir}/missing.avi"}, "", Missing_Error + "\n" + Correct, 1},
    {"missing file, later file untouched",
     {"{dir}/valid.avi", "{dir}/missing.avi", "{dir}/z.avi"},
     "",
     Missing_Error + "\n" + Correct,
     1},
    {"missing file with --continue-errors", {"{dir}/missing.avi", "--continue-errors"}, "", Missing_Error + "\n", 1},
    {"missing file with --continue-errors, verbose",
     {"-v", "{dir}/missing.avi", "--continue-errors"},
     Missing_Error + "@ {dir}/missing\\.avi: Is open\n(.*\n)*",
     "",
     1},
    {"valid file, nothing to change", {"{dir}/valid.avi"}, "", "\n", 0},
    {"empty folder gives its own name", {"{dir}/empty"}, "", "@ {dir}/empty: File does not exist \\(a folder without any file to open\\)\n\n" + Correct, 1},
};

TEST(Front_End_Run, Messages_And_Exit_Code)
{
    // One folder serves all the cases, so a case that changed valid.avi would affect those after
    // it. missing.avi is deliberately never created.
    Temp_Dir dir;
    Write_All(dir.File("valid.avi"), Minimal_Avi());
    Write_All(dir.File("z.avi"), Minimal_Avi());
    std::filesystem::create_directory(dir.File("empty"));
    for (const Run_Case& c : Run_Cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.Arguments) arguments.push_back(Fill(argument, dir.Path, false));
        const Cli_Result result = Run_Front_End(arguments);
        // regex_match has to cover the entire text, unlike regex_search, so unexpected extra lines
        // fail the case.
        EXPECT_TRUE(std::regex_match(result.Out, std::regex(Fill(c.Out, dir.Path, true)))) << result.Out;
        EXPECT_TRUE(std::regex_match(result.Err, std::regex(Fill(c.Err, dir.Path, true)))) << result.Err;
        EXPECT_EQ(result.Exit, c.Exit);
    }
}

// b.avi is passed first, yet a.avi must be opened first: the log follows the sorted names, not the
// argument order.
TEST(Front_End_Run, Verbose_Run_Logs_Open_In_File_Order)
{
    Temp_Dir dir;
    Write_All(dir.File("b.avi"), Minimal_Avi());
    Write_All(dir.File("a.avi"), Minimal_Avi());
    const Cli_Result result = Run_Front_End({"--verbose", dir.File("b.avi"), dir.File("a.avi")});
    EXPECT_EQ(result.Exit, 0);
    EXPECT_EQ(result.Err, "");
    const size_t a = result.Out.find(dir.File("a.avi") + ": Is open\n");
    const size_t b = result.Out.find(dir.File("b.avi") + ": Is open\n");
    // These must be ASSERT: npos is the largest size_t, so a missing b.avi line would otherwise
    // pass the a < b check.
    ASSERT_NE(a, std::string::npos) << result.Out;
    ASSERT_NE(b, std::string::npos) << result.Out;
    EXPECT_LT(a, b);
    EXPECT_EQ(result.Out.back(), '\n');
}

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// No file is named on the command line, which with options alone would give the usage text; here
// the FileName column supplies the file.
TEST(Front_End_Run, Core_File_Alone_Names_The_Files_To_Process)
{
    Temp_Dir dir;
    Write_All(dir.File("valid.avi"), Minimal_Avi());
    Write_All(dir.File("core.csv"), "FileName,INAM\n" + dir.File("valid.avi") + ",From Core File\n");
    const Cli_Result result = Run_Front_End({"--in-core=" + dir.File("core.csv"), "--verbose"});
    // With --verbose errors are logged to standard output, so that is the text shown on failure.
    EXPECT_EQ(result.Exit, 0) << result.Out;
    EXPECT_EQ(result.Err, "");
    EXPECT_NE(result.Out.find(dir.File("valid.avi") + ": Is open\n"), std::string::npos) << result.Out;
    EXPECT_EQ(result.Out.find("Usage:"), std::string::npos);
}

} // namespace
} // namespace korvel::test
