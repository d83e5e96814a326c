// SPDX-License-Identifier: Apache-2.0
// A save proves its result before the file name stands for it: the file a
// full rewrite made is read back before it replaces the original, and the
// image an in-place save would leave is read from a view of the file with the
// writes laid over it before the first of them is made. A result that does
// not read with the streams and values of the tree being saved is refused,
// and the original stays byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

const char Read_Back_Refused[] =
    "The new file would not read back with the same streams and values, file is unchanged\n";

TEST(Save_Read_Back, Result_That_Reads_Otherwise_Than_Saved_Is_Refused)
{
    // The saving tree is told its stream is wider than the file says: any
    // result reads back otherwise, whichever way it would be written.
    const struct {
        const char* Name;
        Bytes File;
        std::string Value;
    } cases[] = {
        {"in place, into the filler", Avi_With({Info({Chunk("INAM", Text(20, 'x'))}), Junk(100)}), "title"},
        {"through the temporary file", Avi_With({Info({Chunk("INAM", Text(20, 'x'))})}), Text(5000, 't')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        const std::string path = dir.File("crafted.avi");
        Write_All(path, c.File);
        Riff_Document document;
        ASSERT_TRUE(document.Open(path) && document.IsParsed);
        ASSERT_TRUE(document.Set("INAM", c.Value));
        ++Avi_Of(document.Chunks->Global()).Stream_Formats.at(0)->Width;
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(document.Errors_Text(), Read_Back_Refused);
        EXPECT_TRUE(Read_All(path) == c.File);
        EXPECT_FALSE(fs::exists(path + ".tmp"));
    }
}

uint32_t Get_U32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b.at(at + size_t(i)));
    return v;
}

// The first bytes of a file, enough for its header lists and the start of
// its movie data.
Bytes Head(const std::string& path, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(n, '\0');
    in.read(&bytes[0], std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

void Put_At(const std::string& path, uint64_t at, const Bytes& bytes)
{
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(at));
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The ffmpeg-made OpenDML file with the first super-index entry of the video
// stream naming its third frame: the full rewrite moves the movie data by
// far less than a frame, so an entry left behind would point into the
// middle of one.
TEST(Save_Read_Back_Large, Super_Index_Entry_Into_The_Data_Of_A_Real_File)
{
    Temp_Dir dir;
    std::string why;
    const std::string original = Large_Real_File_With_Room(dir.Path, 2, &why);
    if (original.empty()) GTEST_SKIP() << why;
    const std::string path = Copy_Into(original, dir.Path);

    const Bytes head = Head(path, 4 << 20);
    const size_t indx = head.find("indx");
    const size_t movi = head.find("movi") - 8;
    ASSERT_NE(indx, Bytes::npos);
    ASSERT_NE(movi + 8, Bytes::npos);
    size_t frame = movi + 12;
    for (int k = 0; k < 2; ++k) frame += 8 + Get_U32(head, frame + 4) + (Get_U32(head, frame + 4) & 1);
    ASSERT_LT(frame + 8, head.size());
    const Bytes frame_header = head.substr(frame, 8);
    Put_At(path, indx + 8 + 24, U64(frame));
    const std::vector<std::string> streams = Streamhash(path);

    Riff_Document document;
    const std::string comment(100000, 'c');
    ASSERT_TRUE(Save_With(document, path, {{"ICMT", comment}})) << document.Errors_Text();
    EXPECT_EQ(document.Errors_Text(), "");
    EXPECT_EQ(Streamhash(path), streams) << "audio/video packets changed";
    EXPECT_EQ(Probe_Tag(path, "comment"), comment);

    const Bytes saved = Head(path, 4 << 20);
    const size_t moved_movi = saved.find("movi") - 8;
    ASSERT_GT(moved_movi, movi);
    uint64_t entry = 0;
    for (int i = 7; i >= 0; --i) entry = (entry << 8) | uint8_t(saved.at(saved.find("indx") + 8 + 24 + size_t(i)));
    EXPECT_EQ(entry, frame + (moved_movi - movi));
    EXPECT_EQ(saved.substr(size_t(entry), 8), frame_header);
}

} // namespace
} // namespace korvel::test
