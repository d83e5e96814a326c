// SPDX-License-Identifier: Apache-2.0
// Data chunks grouped in "rec " lists inside "movi", as older capture tools
// write them, are hashed like any other, in file order: the digests equal
// ffmpeg's streamhash of a crafted file that ffmpeg reads, damage inside such
// a list is found, and an edit keeps the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/Riff_Document.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

constexpr int Frames = 3;
constexpr size_t Frame_Size = 16 * 16 * 3; // Video_Strl: 16x16 DIB, 24 bits
constexpr size_t Audio_Size = 1920 * 4;    // 40 ms of 48 kHz stereo 16-bit PCM

struct Rec_File {
    Bytes Avi;
    std::string Video, Audio; // the data of each stream in file order
};

// Frames in "rec " lists, with a legacy index of the data chunks (offsets
// from the "movi" list type, as ffmpeg expects).
Rec_File Rec_List_File()
{
    Rec_File f;
    std::vector<Bytes> movi;
    Bytes idx1;
    uint32_t offset = 4;
    for (int i = 0; i < Frames; ++i) {
        Bytes video(Frame_Size, char('A' + i)), audio(Audio_Size, char(i * 7 + 1));
        f.Video += video;
        f.Audio += audio;
        idx1 += Idx1_Entry("00dc", 0x10, offset + 12, uint32_t(video.size()));
        idx1 += Idx1_Entry("01wb", 0x10, offset + 12 + 8 + uint32_t(video.size()), uint32_t(audio.size()));
        const Bytes rec = List("rec ", {Chunk("00dc", video), Chunk("01wb", audio)});
        offset += uint32_t(rec.size());
        movi.push_back(rec);
    }
    const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, Frames, 2)), Video_Strl(), Audio_Strl()});
    f.Avi = Riff("AVI ", {hdrl, List("movi", movi), Chunk("idx1", idx1)});
    return f;
}

std::string Generated(const std::string& path)
{
    Riff_Document doc;
    doc.Settings.Md5_Generate = true;
    EXPECT_TRUE(doc.Open(path)) << doc.Errors_Text();
    return doc.Get("MD5Generated");
}

TEST(Md5_Rec_Lists, Data_In_Rec_Lists_Is_Hashed_In_File_Order)
{
    Temp_Dir dir;
    const std::string path = dir.File("rec.avi");
    const Rec_File f = Rec_List_File();
    Write_All(path, f.Avi);

    const std::string expected = Digest_Of(f.Video) + " / " + Digest_Of(f.Audio);
    EXPECT_EQ(Generated(path), expected);
    if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string errors;
    ASSERT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(Joined_Digests(Streamhash(path)), expected);
}

TEST(Md5_Rec_Lists, Damage_Inside_A_Rec_List_Fails_Verification)
{
    Temp_Dir dir;
    const std::string path = dir.File("rec.avi");
    const Rec_File f = Rec_List_File();
    Write_All(path, f.Avi);
    const Cli_Result embed = Run_Front_End({"--md5-embed", path});
    ASSERT_EQ(embed.Exit, 0) << embed.Err;

    // One byte of the last audio chunk, inside the last "rec " list.
    Bytes damaged = Read_All(path);
    const size_t at = damaged.rfind("01wb", damaged.rfind("idx1"));
    ASSERT_NE(at, std::string::npos);
    damaged[at + 8 + 100] ^= 0x01;
    Write_All(path, damaged);
    const Cli_Result verify = Run_Front_End({"--md5-verify", path});
    EXPECT_NE(verify.Err.find(path + ": MD5, failed verification (stream 1)\n"), std::string::npos) << verify.Err;
    EXPECT_EQ(verify.Exit, 1);
}

TEST(Md5_Rec_Lists, Edit_Keeps_The_Data_Of_Rec_Lists)
{
    if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Temp_Dir dir;
    const std::string path = dir.File("rec.avi");
    Write_All(path, Rec_List_File().Avi);
    const std::vector<std::string> before = Streamhash(path);
    const Cli_Result set = Run_Front_End({"--INAM=Old capture", "--ICMT=" + std::string(300, 'c'), path});
    ASSERT_EQ(set.Exit, 0) << set.Err;
    EXPECT_EQ(Streamhash(path), before);
    EXPECT_EQ(Probe_Tag(path, "title"), "Old capture");
    EXPECT_EQ(Generated(path), Joined_Digests(before));
}

} // namespace
} // namespace korvel::test
