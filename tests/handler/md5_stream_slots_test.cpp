// SPDX-License-Identifier: Apache-2.0
// Digests stay with their streams across an embed and a later verification,
// also when a stream has no data, and a failed verification is not turned
// into "verified" by the read-back after a save.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler/md5_support.h"
#include "support/Riff_Builder.h"
#include "util/Digest.h"

namespace korvel {
namespace {

using namespace korvel::test;

// One set of "movi" children for a file that declares a video and an audio stream in every case;
// only the data varies, so a stream can exist in the headers and have no chunk.
struct Slot_Case {
    const char* Name;
    std::vector<Bytes> Movi;
};

// Three documents open the same path in turn. The order matters: the second and third read the
// file that the first one saved.
TEST(Md5_Stream_Slots, Embedded_Digests_Verify_In_A_Later_Run)
{
    const Slot_Case cases[] = {
        {"data_only_for_the_first_stream", {Chunk("00dc", "ab")}},
        {"data_only_for_the_second_stream", {Chunk("01wb", "cd")}},
        {"data_for_both", {Chunk("00dc", "ab"), Chunk("01wb", "cd")}},
    };
    for (const Slot_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("slots.avi");
        Write_All(path, Crafted_Avi({Video_Strl(), Audio_Strl()}, c.Movi).Build());

        Riff_Document embed;
        embed.Settings.Md5_Generate = embed.Settings.Md5_Embed = true;
        ASSERT_TRUE(embed.Open(path));
        ASSERT_TRUE(embed.Save()) << embed.Errors_Text();

        Riff_Document verify;
        verify.Settings.Md5_Generate = verify.Settings.Md5_Verify = true;
        ASSERT_TRUE(verify.Open(path));
        EXPECT_EQ(verify.Errors_Text(), "");
        // A stream without data has an empty generated digest but a stored entry of zeros; the
        // pair has to count as a match here, or the first two cases would fail.
        EXPECT_EQ(verify.Information_Text(), "MD5, verified\n");
        // A second embed finds the same digests and has nothing to do.
        Riff_Document again;
        // Overwrite is needed for the check below to mean something: plain embedding refuses to
        // replace differing digests, which also leaves the document unchanged.
        again.Settings.Md5_Generate = again.Settings.Md5_Embed = again.Settings.Md5_Embed_Overwrite = true;
        ASSERT_TRUE(again.Open(path));
        EXPECT_FALSE(again.Is_Changed());
    }
}

TEST(Md5_Stream_Slots, The_Second_Stream_Digest_Lands_In_The_Second_Entry)
{
    Temp_Dir dir;
    const std::string path = dir.File("second.avi");
    Write_All(path, Crafted_Avi({Video_Strl(), Audio_Strl()}, {Chunk("01wb", "cd")}).Build());
    Riff_Document doc;
    doc.Settings.Md5_Generate = doc.Settings.Md5_Embed = true;
    ASSERT_TRUE(doc.Open(path));
    // The stream without data keeps its place as an empty text before the separator.
    EXPECT_EQ(doc.Get("MD5Generated"), " / " + Digest_Of("cd"));
    ASSERT_TRUE(doc.Save()) << doc.Errors_Text();
    // In the chunk each stream takes 16 bytes, so the empty first slot is filled with zeros (32
    // hex digits) and the second digest starts at byte 16.
    EXPECT_EQ(doc.Get("MD5Stored"), std::string(32, '0') + " / " + Digest_Of("cd"));
}

// Opens, with verification, a file whose "MD5 " chunk holds other digests.
void Open_With_Wrong_Digests(const Temp_Dir& dir, Riff_Document& doc)
{
    const std::string path = dir.File("failed.avi");
    // One digest per stream, both unlike the data, so the error names streams 0 and 1.
    const std::vector<std::string> wrong = {"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100"};
    Write_All(path, Crafted_Avi({Video_Strl(), Audio_Strl()}, {Chunk("00dc", "ab"), Chunk("01wb", "cd")})
                        .With_Md5(Md5_Chunk_Body(wrong))
                        .Build());
    // Generation must be on too: with no computed digests to compare, verification reports
    // "verified" even for different stored ones.
    doc.Settings.Md5_Generate = doc.Settings.Md5_Verify = true;
    ASSERT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.Errors_Text(), "MD5, failed verification (streams 0, 1)\n");
}

TEST(Md5_Stream_Slots, A_Failed_Verification_Survives_The_Read_Back)
{
    Temp_Dir dir;
    Riff_Document doc;
    Open_With_Wrong_Digests(dir, doc);
    // The edit gives the save something to write; without it Save returns false and no read-back
    // takes place.
    ASSERT_TRUE(doc.Set("INAM", "Another edit"));
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(doc.Errors_Text(), "MD5, failed verification (streams 0, 1)\n");
    EXPECT_EQ(doc.Information_Text().find("MD5, verified"), std::string::npos) << doc.Information_Text();
}

TEST(Md5_Stream_Slots, A_Failed_Verification_Stays_When_Nothing_Is_Saved)
{
    Temp_Dir dir;
    Riff_Document doc;
    Open_With_Wrong_Digests(dir, doc);
    EXPECT_FALSE(doc.Save()); // nothing to do
    EXPECT_EQ(doc.Errors_Text(), "MD5, failed verification (streams 0, 1)\n");
    // The message contains a comma, so the report line quotes it; the commas around the quotes pin
    // it as one whole cell, without the line end that Errors_Text adds.
    EXPECT_NE(doc.Tech_File_Line().find(",\"MD5, failed verification (streams 0, 1)\","), std::string::npos) << doc.Tech_File_Line();
}

} // namespace
} // namespace korvel
