// SPDX-License-Identifier: Apache-2.0
// Files of the shapes the save fuzzer found values lost in: each is read,
// edited and saved, and must read back with the value that was set.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "support/Riff_Builder.h"
#include "util/Four_CC.h"

namespace korvel::test {
namespace {

Bytes Hdrl() { return List("hdrl", {Chunk("avih", Avih(40000, 2, 2)), Video_Strl(), Audio_Strl()}); }
Bytes Movi() { return List("movi", {Chunk("00dc", Text(10, 'a')), Chunk("01wb", Text(6, 'p'))}); }

// A chunk with the id of a list but no list header, or a list with the id
// of a plain chunk, is not the chunk the field lives in.
struct Kind_Case {
    const char* Name;
    Bytes Stranger; // stays in the file as it was
    Bytes Part;     // what stands in the "AVI " list: the stranger, or a list holding it
    const char* Field;
    const char* Value;
};

TEST(Fuzz_Findings, A_Chunk_Of_The_Wrong_Kind_Keeps_Its_Bytes_And_The_Value_Is_Saved)
{
    const Bytes plain_info = Chunk("INFO", "abcdefgh");
    const Bytes plain_tdat = Chunk("Tdat", Zeros(12));
    const Bytes empty_tdat = Chunk("Tdat", "");
    const Bytes xmp_list = List("_PMX", {Chunk("abcd", "xy")});
    const Bytes inam_list = List("INAM", {Chunk("abcd", "xy")});
    const Kind_Case cases[] = {
        {"plain INFO chunk", plain_info, plain_info, "INAM", "Title"},
        {"plain Tdat chunk", plain_tdat, plain_tdat, "tc_A", "01:00:00:00"},
        {"empty plain Tdat chunk", empty_tdat, empty_tdat, "tc_A", "01:00:00:00"},
        {"list named like the XMP chunk", xmp_list, xmp_list, "xmp", "<x:xmpmeta/>"},
        {"list named like an INFO chunk", inam_list, List("INFO", {inam_list, Chunk("IART", "Ada")}), "INAM",
         "Title"},
    };
    for (const Kind_Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("kind.avi");
        Write_All(path, Riff("AVI ", {Hdrl(), c.Part, Movi()}));
        Riff_Document document;
        ASSERT_TRUE(document.Open(path) && document.IsParsed) << document.Errors_Text();
        EXPECT_EQ(document.Get(c.Field), "");
        ASSERT_TRUE(Save_With(document, path, {{c.Field, c.Value}})) << document.Errors_Text();
        EXPECT_EQ(document.Get(c.Field), c.Value);
        EXPECT_NE(Read_All(path).find(c.Stranger), Bytes::npos);

        Riff_Document again;
        ASSERT_TRUE(again.Open(path) && again.IsParsed) << again.Errors_Text();
        EXPECT_EQ(again.Get(c.Field), c.Value);
    }
}

// An "MD5 " chunk read before the header list gives no digests (the streams
// are not known there): embedded digests go behind the header list, where
// they read back, also when a second "MD5 " chunk already stands there.
TEST(Fuzz_Findings, Digests_Embedded_In_A_File_With_An_Md5_Chunk_Before_The_Header_Read_Back)
{
    const struct {
        const char* Name;
        Bytes File;
    } cases[] = {
        {"one MD5 chunk, before hdrl", Riff("AVI ", {Chunk("MD5 ", Zeros(32)), Hdrl(), Movi()})},
        {"a second one behind hdrl",
         Riff("AVI ", {Chunk("MD5 ", Zeros(32)), Hdrl(), Chunk("MD5 ", Bytes(32, '\x11')), Movi()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("md5.avi");
        Write_All(path, c.File);

        Riff_Document embed;
        embed.Settings.Md5_Generate = embed.Settings.Md5_Embed = embed.Settings.Md5_Embed_Overwrite = true;
        ASSERT_TRUE(embed.Open(path) && embed.IsParsed) << embed.Errors_Text();
        const std::string digests = embed.Get("MD5Generated");
        ASSERT_EQ(digests.size(), 67u);
        ASSERT_TRUE(embed.Save()) << embed.Errors_Text();
        EXPECT_EQ(embed.Get("MD5Stored"), digests);

        Riff_Document verify;
        verify.Settings.Md5_Generate = verify.Settings.Md5_Verify = true;
        ASSERT_TRUE(verify.Open(path) && verify.IsParsed) << verify.Errors_Text();
        EXPECT_EQ(verify.Get("MD5Stored"), digests);
        EXPECT_EQ(verify.Information_Text(), "MD5, verified\n");
    }
}

// The filler a full rewrite reserves at the end of the first RIFF list goes
// in front of a region without header that ends the list: behind it, it
// would be read back as a part of the region, which would grow by 64 KiB at
// every full rewrite.
TEST(Fuzz_Findings, Reserved_Filler_Goes_In_Front_Of_A_Headerless_Region)
{
    // Blocks inserted at the start would save the growth in place.
    const Scoped_Save_Setting no_insert("no-insert");
    Temp_Dir dir;
    const std::string path = dir.File("region.avi");
    // The zeros after the list are a second top-level region: the file
    // counts as one with further RIFF lists, which get the second filler.
    Write_All(path, Riff("AVI ", {Hdrl(), Movi(), Zeros(40)}) + Zeros(24));
    Riff_Document document;
    // A title with no filler to grow into moves the fixed movie list.
    ASSERT_TRUE(Save_With(document, path, {{"INAM", std::string(200, 't')}})) << document.Errors_Text();
    const Riff_Base& avi = *document.Chunks->Children.at(0);
    ASSERT_GE(avi.Children.size(), 2u);
    const Riff_Base& region = *avi.Children.back();
    const Riff_Base& filler = *avi.Children[avi.Children.size() - 2];
    EXPECT_EQ(region.Header_Size(), 0u);
    EXPECT_EQ(region.Chunk.Size, 40u);
    EXPECT_EQ(filler.Chunk.Id, Four_CC("JUNK"));
    EXPECT_EQ(filler.Chunk.Size, 0x10000u);
}

// An audio stream header whose length and scale are both the largest 32-bit
// value, with a rate of 1, in a file without video frames: its duration is
// beyond any count of milliseconds, and is told as the largest one.
TEST(Fuzz_Findings, A_Duration_Beyond_Any_Count_Of_Milliseconds_Is_Told_As_The_Largest)
{
    Bytes strh = Strh("auds", std::string(4, '\0'), 0xFFFFFFFFu, 1);
    // dwLength, behind type, handler, flags, priority, language, initial
    // frames, scale, rate and start.
    strh.replace(32, 4, std::string(4, '\xFF'));
    const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 0, 1)),
                                     List("strl", {Chunk("strh", strh), Chunk("strf", Strf_Audio(1, 2, 48000, 16))})});
    Temp_Dir dir;
    const std::string path = dir.File("long.avi");
    Write_All(path, Riff("AVI ", {hdrl, List("movi", {Chunk("00wb", Text(6, 'p'))})}));
    Riff_Document document;
    document.Open(path);
    EXPECT_EQ(document.Duration, Duration_Text(std::numeric_limits<int64_t>::max())) << document.Errors_Text();
}

} // namespace
} // namespace korvel::test
