// SPDX-License-Identifier: Apache-2.0
// The generated MD5 text: one digest per stream of exactly the data chunk
// bodies, in stream order, on crafted files and on files made by ffmpeg
// (checked against ffmpeg's own per-stream hash of the packets).
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Digest.h"

namespace korvel {
namespace {

using namespace korvel::test;

// A valid standard index chunk body for stream 0 with no entries.
Bytes Empty_Ix00()
{
    return U16(2) + U8(0) + U8(1) + U32(0) + Bytes("00dc") + U64(0) + U32(0);
}

struct Generation_Case {
    const char* Name;
    Crafted_Avi File;
    std::string Expected;
};

std::vector<Generation_Case> Generation_Cases()
{
    const Bytes v = Video_Strl(), a = Audio_Strl();
    return {
        {"video_and_audio_interleaved_with_odd_sizes",
         Crafted_Avi({v, a}, {Chunk("00dc", "abc"), Chunk("01wb", "xyzw"), Chunk("00dc", "de"), Chunk("01wb", "q")}),
         Digest_Of("abcde") + " / " + Digest_Of("xyzwq")},
        {"data_only_for_the_first_of_two", Crafted_Avi({v, a}, {Chunk("00dc", "ab"), Chunk("00dc", "cd")}),
         Digest_Of("abcd") + " / "},
        // The first stream keeps its (empty) place, so the digest goes to the
        // second entry of the "MD5 " chunk.
        {"data_only_for_the_second_of_two", Crafted_Avi({v, a}, {Chunk("01wb", "ab")}), " / " + Digest_Of("ab")},
        {"middle_of_three_without_data", Crafted_Avi({v, a, a}, {Chunk("00dc", "ab"), Chunk("02wb", "cd")}),
         Digest_Of("ab") + " /  / " + Digest_Of("cd")},
        {"zero_size_chunk_makes_no_digest", Crafted_Avi({v, a}, {Chunk("00dc", "ab"), Chunk("01wb", "")}),
         Digest_Of("ab") + " / "},
        {"no_data_at_all", Crafted_Avi({v, a}, {Chunk("JUNK", "zz")}), ""},
        {"continues_in_an_avix_list",
         Crafted_Avi({v, a}, {Chunk("00dc", "ab")}, {Chunk("00dc", "cd"), Chunk("01wb", "ef")}),
         Digest_Of("abcd") + " / " + Digest_Of("ef")},
        {"index_and_filler_are_not_data",
         Crafted_Avi({v}, {Chunk("00dc", "ab"), Chunk("ix00", Empty_Ix00()), Chunk("JUNK", "junk"), Chunk("00dc", "cd")}),
         Digest_Of("abcd")},
        // Data grouped in "rec " lists is data too, in file order; other
        // lists and fillers inside them are not.
        {"rec_lists_hold_data",
         Crafted_Avi({v}, {Chunk("00dc", "ab"), List("rec ", {Chunk("00dc", "nested"), Chunk("JUNK", "j")}),
                           List("xyz ", {Chunk("00dc", "other")}), Chunk("00dc", "cd")}),
         Digest_Of("abnestedcd")},
        {"db_and_pc_suffixes_are_data_too", Crafted_Avi({v}, {Chunk("00db", "ab"), Chunk("00pc", "cd")}),
         Digest_Of("abcd")},
    };
}

TEST(Md5_Generation, Crafted_Streams)
{
    for (const Generation_Case& c : Generation_Cases()) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("crafted.avi");
        Write_All(path, c.File.Build());

        Riff_Document doc;
        doc.Settings.Md5_Generate = true;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
        EXPECT_EQ(doc.Get("MD5Generated"), c.Expected);
        ASSERT_TRUE(doc.Values.Md5_Generated); // present even when the text is empty
        // Generation alone reports nothing and changes nothing.
        EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error), "");
        EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), "");
        EXPECT_FALSE(doc.Is_Changed());
        EXPECT_EQ(doc.Get("MD5Stored"), "");
    }
}

// One digest per stream, of that stream's data alone ("v" and "a", their
// padding left out), in stream order.
TEST(Md5_Generation, Two_Streams_Give_The_Digest_Of_Each_Stream_s_Data)
{
    Temp_Dir dir;
    const std::string path = dir.File("two.avi");
    Write_All(path, Crafted_Avi({Video_Strl(), Audio_Strl()}, {Chunk("00dc", "v"), Chunk("01wb", "a")}).Build());
    Riff_Document doc;
    doc.Settings.Md5_Generate = true;
    ASSERT_TRUE(doc.Open(path));
    // md5sum of the one-byte texts "v" and "a".
    EXPECT_EQ(doc.Get("MD5Generated"), "9e3669d19b675bd57058fd4664205d2a / 0cc175b9c0f1b6a831c399e269772661");
}

TEST(Md5_Generation, Only_When_Requested_And_New_At_Every_Read)
{
    Temp_Dir dir;
    const std::string path = dir.File("clip.avi");
    Write_All(path, Crafted_Avi({Video_Strl()}, {Chunk("00dc", "ab"), Chunk("00dc", "cd")}).Build());

    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    EXPECT_FALSE(doc.Values.Md5_Generated);
    EXPECT_FALSE(Avi_Of(doc.Chunks->Global()).Stream_Formats.at(0)->Data_Digest);
    EXPECT_EQ(doc.Get("MD5Generated"), "");

    doc.Settings.Md5_Generate = true;
    ASSERT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.Get("MD5Generated"), Digest_Of("abcd"));

    // The same handler reading again without the flag has a new tree and no
    // digests: nothing of the previous read survives.
    doc.Settings.Md5_Generate = false;
    ASSERT_TRUE(doc.Open(path));
    EXPECT_FALSE(doc.Values.Md5_Generated);
    EXPECT_EQ(doc.Get("MD5Generated"), "");
}

TEST(Md5_Generation, Not_For_A_File_That_Was_Not_Read)
{
    Temp_Dir dir;
    const std::string path = dir.File("bad.avi");
    // A data chunk of a stream the header does not declare stops the read.
    Write_All(path, Crafted_Avi({Video_Strl()}, {Chunk("00dc", "ab"), Chunk("01wb", "cd")}).Build());
    Riff_Document doc;
    doc.Settings.Md5_Generate = doc.Settings.Md5_Verify = doc.Settings.Md5_Embed = true;
    doc.Open(path);
    EXPECT_FALSE(doc.IsParsed);
    EXPECT_FALSE(doc.Values.Md5_Generated);
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), "");
    EXPECT_NE(doc.Errors_Text().find("incohernecy between header and content ChunkId"), std::string::npos)
        << doc.Errors_Text();
}

TEST(Md5_Settings, Open_Hands_The_Reading_Flags_To_The_Tree)
{
    Temp_Dir dir;
    const std::string path = dir.File("one.avi");
    Write_All(path, Crafted_Avi({Video_Strl()}, {Chunk("00dc", "v")}).Build());
    const struct {
        bool Accept_NoPadding, Append, Generate, Verify, Overwrite;
    } cases[] = {
        {true, false, true, false, true},
        {false, true, false, true, false},
    };
    for (const auto& c : cases) {
        Riff_Document doc;
        doc.Settings.Accept_NoPadding = c.Accept_NoPadding;
        doc.Settings.Append = c.Append;
        doc.Settings.Md5_Generate = c.Generate;
        doc.Settings.Md5_Verify = c.Verify;
        doc.Settings.Md5_Embed_Overwrite = c.Overwrite;
        doc.Settings.Md5_Embed = true;
        ASSERT_TRUE(doc.Open(path));
        const Riff_Global& g = doc.Chunks->Global();
        EXPECT_EQ(g.Settings.Accept_NoPadding, c.Accept_NoPadding);
        EXPECT_EQ(g.Settings.Append, c.Append);
        EXPECT_EQ(g.Settings.Md5_Generate, c.Generate);
        EXPECT_EQ(g.Settings.Md5_Verify, c.Verify);
        EXPECT_EQ(g.Settings.Md5_Embed_Overwrite, c.Overwrite);
    }
}

// Every small file made by ffmpeg: the handler's digests and the report
// column equal ffmpeg's per-stream MD5 of the packets.
TEST(Md5_Generation_Real, Small_Files_Match_Ffmpeg)
{
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (Real kind : Small_Reals()) {
        std::string why;
        const std::string path = Real_File(kind, &why);
        if (path.empty()) GTEST_SKIP() << why;
        const std::vector<std::string> digests = Streamhash(path);
        ASSERT_FALSE(digests.empty()) << path;
        paths.push_back(path);
        expected.push_back(Joined_Digests(digests));

        Riff_Document doc;
        doc.Settings.Md5_Generate = true;
        ASSERT_TRUE(doc.Open(path));
        ASSERT_TRUE(doc.IsParsed) << path << ": " << doc.Errors_Text();
        EXPECT_EQ(doc.Get("MD5Generated"), expected.back()) << path;
        EXPECT_EQ(Avi_Of(doc.Chunks->Global()).Stream_Formats.size(), digests.size()) << path;
    }

    std::vector<std::string> args = {"--md5-generate", "--out-tech"};
    args.insert(args.end(), paths.begin(), paths.end());
    const Cli_Result result = Run_Front_End(args);
    EXPECT_EQ(result.Err, "\n");
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(Report_Cell(result.Out, paths[i], "MD5Generated"), expected[i]) << paths[i];
        EXPECT_EQ(Report_Cell(result.Out, paths[i], "MD5Stored"), "") << paths[i];
    }
}

TEST(Md5_Generation_Real, OpenDml_File_With_Avix_Lists_Matches_Ffmpeg)
{
    std::string why;
    const std::string path = Real_File(Real::OpenDML, &why);
    if (path.empty()) GTEST_SKIP() << why;
    Riff_Walk walk(path);
    size_t avix = 0;
    for (const Walk_Chunk& top : walk.Top()) avix += top.Type == "AVIX";
    ASSERT_GE(avix, 1u) << "the OpenDML file should continue in AVIX lists";
    const std::string expected = Joined_Digests(Streamhash(path));
    ASSERT_EQ(expected.size(), 67u) << expected;

    Riff_Document doc;
    doc.Settings.Md5_Generate = true;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    EXPECT_EQ(doc.Format, "AVI (OpenDML)");
    EXPECT_EQ(doc.Get("MD5Generated"), expected);

    const Cli_Result result = Run_Front_End({"--md5-generate", "--out-tech", path});
    EXPECT_EQ(result.Err, "\n");
    EXPECT_EQ(Report_Cell(result.Out, path, "MD5Generated"), expected);
}

} // namespace
} // namespace korvel
