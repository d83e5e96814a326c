// SPDX-License-Identifier: Apache-2.0
// A value becomes one chunk body, and bodies above 16 MiB are never loaded
// when a file is read. A longer value must be refused before the save, or
// the saved file could not be opened again, not even to take the value out.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel {
namespace {

using namespace korvel::test;

TEST(Fields_Size_Limit_Real_File, Value_Above_The_Body_Limit_Is_Refused_And_The_File_Untouched)
{
    std::string why;
    const std::string original = Real_File(Real::Audio_Only, &why);
    if (original.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("clip.avi");
    const Bytes before = Read_All(original);
    Write_All(path, before);
    const std::string packet = dir.File("packet.xml");
    Write_All(packet, Bytes(size_t(Load_Body_Limit + 1), 'x'));

    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    const std::string reference = "file://" + packet;
    EXPECT_FALSE(doc.Set("xmp", reference));
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error), path + ": Malformed input (xmp file " + packet + ", more than 16777216 bytes)\n");
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), "");
    EXPECT_EQ(doc.Get("xmp"), "");
    EXPECT_FALSE(doc.Save());
    EXPECT_EQ(Read_All(path), before);
}

TEST(Fields_Size_Limit_Real_File, Value_Of_Exactly_The_Body_Limit_Is_Saved_And_Read_Back)
{
    std::string why;
    const std::string original = Real_File(Real::Audio_Only, &why);
    if (original.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string path = dir.File("clip.avi");
    Write_All(path, Read_All(original));
    const std::vector<std::string> hashes = Streamhash(path);
    ASSERT_FALSE(hashes.empty());
    const std::string packet = dir.File("packet.xml");
    Write_All(packet, "<x>" + Bytes(size_t(Load_Body_Limit) - 7, 'x') + "</x>"); // an XML document

    {
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.Set("xmp", "file://" + packet)) << Lines_Of(doc.Messages(), Severity::Error);
        ASSERT_TRUE(doc.Save()) << Lines_Of(doc.Messages(), Severity::Error);
    }
    Riff_Document reread;
    ASSERT_TRUE(reread.Open(path));
    ASSERT_TRUE(reread.IsParsed) << reread.Errors_Text();
    EXPECT_EQ(reread.Get("xmp").size(), size_t(Load_Body_Limit));
    EXPECT_EQ(Streamhash(path), hashes);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
}

} // namespace
} // namespace korvel
