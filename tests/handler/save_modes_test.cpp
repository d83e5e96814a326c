// SPDX-License-Identifier: Apache-2.0
// The two ways a save writes a file made by ffmpeg: in place, where the
// filler behind the INFO list absorbs a small change and only a few
// kilobytes are written, and through the temporary file, where the movie
// data move behind a freshly reserved filler and every index follows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "save/Save.h"
#include "util/Four_CC.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

std::string Frame_Md5(const std::string& path, const std::string& at)
{
    return Run("ffmpeg -nostdin -v error -ss " + at + " -i " + Shell_Quote(path) + " -frames:v 1 -f md5 - 2>&1");
}

// The save of one INAM change, made the way Save makes it, so that the
// bytes written can be counted on the output file object.
uint64_t Bytes_Written_By_Title_Change(const std::string& path, const std::string& title, bool& in_place)
{
    Riff_Document document;
    EXPECT_TRUE(document.Open(path) && document.IsParsed) << document.Errors_Text();
    EXPECT_TRUE(document.Set("INAM", title));
    korvel::Riff& root = *document.Chunks;
    root.Modify_Sub(document.Values, Four_CC("AVI "), Four_CC("INFO"), Four_CC("INAM"));
    Save_Session session(root, document.Values, root.Global().Identity, false);
    EXPECT_TRUE(session.Input.Open(path, File::Mode::Read));
    const Save_Mode_Probe probe(path);
    session.Write();
    in_place = probe.Was_In_Place(path);
    return session.Output.Bytes_Written();
}

// The child of the "AVI " list right before its "movi" list.
const Riff_Base* Before_Movi(const Riff_Document& document)
{
    const Riff_Base& avi = *document.Chunks->Children.front();
    for (size_t i = 1; i < avi.Children.size(); ++i)
        if (avi.Children[i]->Chunk.Id == Four_CC("movi")) return avi.Children[i - 1].get();
    return nullptr;
}

struct Mode_Case {
    Real Kind;
    const char* Seek; // a position to seek to, late in the file
};

void PrintTo(const Mode_Case& c, std::ostream* os) { *os << "seek " << c.Seek; }

class Save_Mode : public ::testing::TestWithParam<Mode_Case> {};

TEST_P(Save_Mode, In_Place_And_Through_The_Temporary_File)
{
    std::string why;
    const std::string original = Real_File(GetParam().Kind, &why);
    if (original.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    if (fs::space(dir.Path).available < 2 * fs::file_size(original) + (uintmax_t(256) << 20))
        GTEST_SKIP() << "not enough free disk space for two copies of " << original;
    const std::string path = Copy_Into(original, dir.Path);
    const std::vector<std::string> streams = Streamhash(original);
    const std::string frame = Frame_Md5(original, GetParam().Seek);
    ASSERT_NE(frame.find("MD5="), std::string::npos) << frame;

    {
        SCOPED_TRACE("in place");
        bool in_place = false;
        const uint64_t written = Bytes_Written_By_Title_Change(path, "Short title", in_place);
        EXPECT_TRUE(in_place);
        EXPECT_LT(written, 4096u);
        EXPECT_FALSE(Has_Temporary(path));
        EXPECT_EQ(Probe_Tag(path, "title"), "Short title");
        EXPECT_EQ(Streamhash(path), streams);
    }
    {
        SCOPED_TRACE("through the temporary file");
        // Longer than the filler behind the INFO list can take; saved in
        // place where fillers further away or inserted blocks make room,
        // unless a full rewrite is asked for.
        const Scoped_Save_Setting rewrite("full-rewrite");
        const std::string comment(3000, 'c');
        const Save_Mode_Probe probe(path);
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, {{"ICMT", comment}})) << document.Errors_Text();
        EXPECT_FALSE(probe.Was_In_Place(path));
        EXPECT_FALSE(Has_Temporary(path));
        const Riff_Base* junk = Before_Movi(document);
        ASSERT_NE(junk, nullptr);
        EXPECT_EQ(junk->Chunk.Id, Four_CC("JUNK"));
        EXPECT_EQ(junk->Chunk.Size, 65536u);
        EXPECT_EQ(document.Get("ICMT"), comment);
        EXPECT_EQ(document.Get("INAM"), "Short title");
        EXPECT_EQ(Streamhash(path), streams);
        std::string errors;
        EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
        EXPECT_EQ(Probe_Tag(path, "comment"), comment);
        // Seeking goes through the patched indexes.
        EXPECT_EQ(Frame_Md5(path, GetParam().Seek), frame);
    }
    {
        SCOPED_TRACE("in place again, into the reserved filler");
        bool in_place = false;
        // The reserved filler moves behind the grown list and is written anew.
        EXPECT_LT(Bytes_Written_By_Title_Change(path, std::string(2000, 't'), in_place), 65536u + 8192u);
        EXPECT_TRUE(in_place);
        EXPECT_EQ(Frame_Md5(path, GetParam().Seek), frame);
        EXPECT_EQ(Streamhash(path), streams);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Save_Mode,
                         ::testing::Values(Mode_Case{Real::Mjpeg_Pcm, "1.5"}, Mode_Case{Real::H264_Ac3, "1.5"},
                                           Mode_Case{Real::OpenDML, "55"}),
                         [](const ::testing::TestParamInfo<Mode_Case>& info) {
                             return info.param.Kind == Real::OpenDML    ? std::string("OpenDML")
                                    : info.param.Kind == Real::H264_Ac3 ? std::string("H264_Ac3")
                                                                        : std::string("Mjpeg_Pcm");
                         });

} // namespace
} // namespace korvel::test
