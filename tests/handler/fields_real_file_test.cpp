// SPDX-License-Identifier: Apache-2.0
// Field access on a file made by ffmpeg with -metadata: ffmpeg's tags land
// under the INFO codes, and the fields behave on the opened file as on a
// crafted one.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include "support/Real_Files.h"

namespace korvel {
namespace {

using namespace korvel::test;

TEST(Fields_Real_File, Ffmpeg_Tags_Under_Info_Codes)
{
    std::string why;
    const std::string path = Real_File(Real::Metadata, &why);
    if (path.empty()) GTEST_SKIP() << why;

    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"INAM", "Night Train"},
        {"iart", "Ada Lovelace"},
        {"ICMT", "Reel 4, take 2"},
        {"ICOP", "(c) 2019 Archive"},
        {"ICRD", "2019-05-04"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc.Get(c.name), c.value) << c.name;

    // ffprobe names ISFT "encoder" in some versions and "software" in others.
    std::string encoder = Probe_Tag(path, "encoder");
    if (encoder.empty()) encoder = Probe_Tag(path, "software");
    ASSERT_FALSE(encoder.empty());
    EXPECT_EQ(encoder.compare(0, 4, "Lavf"), 0) << encoder;
    EXPECT_EQ(doc.Get("ISFT"), encoder);
    EXPECT_EQ(doc.Get("tdat"), ""); // ffmpeg writes no Tdat list
    EXPECT_EQ(doc.Get("FrameRate"), "25.000");
    EXPECT_FALSE(doc.Is_Changed());

    // The comment holds a comma: one quoted cell in the joined INFO text.
    const std::string info = doc.Get("INFO");
    EXPECT_NE(info.find("\"Reel 4, take 2\""), std::string::npos) << info;
}

TEST(Fields_Real_File, Change_And_Change_Back_On_The_Opened_File)
{
    std::string why;
    const std::string path = Real_File(Real::Metadata, &why);
    if (path.empty()) GTEST_SKIP() << why;

    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();

    EXPECT_TRUE(doc.Set("inam", "Day Train"));
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), path + ": INAM, Night Train --> Day Train\n");
    EXPECT_TRUE(doc.Is_Changed("INAM"));
    EXPECT_TRUE(doc.Is_Changed());
    EXPECT_TRUE(doc.IsFileValue("INAM", "Night Train"));

    // The file's frame rate governs the timecode fields.
    EXPECT_FALSE(doc.Set("tc_A", "01:00:00:25"));
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error),
              path + ": malformed input, tc_a frame number must not be more or equal to frame rate (25.000)\n");
    EXPECT_TRUE(doc.Set("tc_A", "01:00:00:24"));
    EXPECT_TRUE(doc.Is_Changed("tc_a"));

    EXPECT_TRUE(doc.Set("INAM", "Night Train"));
    EXPECT_TRUE(doc.Remove("tc_a"));
    EXPECT_FALSE(doc.Is_Changed());
}

} // namespace
} // namespace korvel
