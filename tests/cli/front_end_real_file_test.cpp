// SPDX-License-Identifier: Apache-2.0
// The command line end to end on files made by ffmpeg: a field set from the
// command line reaches the file, and the audio and video data stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

std::string Copy_Real(Real kind, const Temp_Dir& dir, std::string* why)
{
    const std::string source = Real_File(kind, why);
    if (source.empty()) return {};
    const std::string copy = dir.File("copy.avi");
    std::filesystem::copy_file(source, copy);
    return copy;
}

TEST(Front_End_Real_File, Field_From_Command_Line_Is_Written)
{
    Temp_Dir dir;
    std::string why;
    const std::string path = Copy_Real(Real::Mjpeg_Pcm, dir, &why);
    if (path.empty()) GTEST_SKIP() << why;
    const auto streams = Streamhash(path);

    const Cli_Result result = Run_Front_End({"--INAM=Korvel Title", "--ICMT=Line, with comma", path});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "\n");

    EXPECT_EQ(Streamhash(path), streams);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(Probe_Tag(path, "title"), "Korvel Title");
    EXPECT_EQ(Probe_Tag(path, "comment"), "Line, with comma");
}

TEST(Front_End_Real_File, Simulation_Leaves_The_File_Alone)
{
    Temp_Dir dir;
    std::string why;
    const std::string path = Copy_Real(Real::Mjpeg_Pcm, dir, &why);
    if (path.empty()) GTEST_SKIP() << why;
    const Bytes before = Read_All(path);

    const Cli_Result result = Run_Front_End({"--simulate", "--verbose", "--INAM=Never Written", path});
    EXPECT_EQ(result.Exit, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_NE(result.Out.find(path + ": would be modified (if no simulation)\n"), std::string::npos) << result.Out;
    EXPECT_EQ(Read_All(path), before);
}

} // namespace
} // namespace korvel::test
