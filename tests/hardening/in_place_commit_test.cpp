// SPDX-License-Identifier: Apache-2.0
// The larger in-place saves: a change over many pages goes through the
// journal, in place; and a full rewrite leaves every index leading to its
// frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "support/Riff_Builder.h"
#include "util/File.h"
#include "util/Test_Settings.h"

namespace korvel::test {
namespace {

uint32_t Get_U32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b.at(at + size_t(i)));
    return v;
}
uint64_t Get_U64(const Bytes& b, size_t at) { return Get_U32(b, at) | (uint64_t(Get_U32(b, at + 4)) << 32); }

// One video stream with a super index naming a standard index in "movi",
// and a legacy index with offsets from the start of the file.
Bytes Indexed_Avi(const std::string& xmp, uint64_t ix_at, uint64_t movi_at)
{
    const Bytes indx = U16(4) + U8(0) + U8(0) + U32(1) + Bytes("00dc") + Zeros(12) + U64(ix_at) + U32(8 + 40)
                       + U32(2);
    const Bytes strl = List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)),
                                     Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)), Chunk("indx", indx)});
    const Bytes ix = U16(2) + U8(0) + U8(1) + U32(2) + Bytes("00dc") + U64(movi_at) + U32(0) + U32(20) + U32(10)
                     + U32(38) + U32(10);
    const uint32_t first = uint32_t(movi_at + 12);
    return Riff("AVI ", {List("hdrl", {Chunk("avih", Avih(40000, 2)), strl}), Chunk("_PMX", xmp),
                         List("movi", {Chunk("00dc", Text(10, 'a')), Chunk("00dc", Text(10, 'b')), Chunk("ix00", ix)}),
                         Chunk("idx1", Idx1_Entry("00dc", 0x10, first, 10) + Idx1_Entry("00dc", 0, first + 18, 10))});
}

// The same size, other bytes: the layout keeps every chunk in place, but
// the change covers too many pages to prove each step.
const std::string Before_Xmp(1200000, 'p'), After_Xmp("<x>" + std::string(1200000 - 7, 'q') + "</x>");

Bytes Indexed_Avi_With(const std::string& xmp)
{
    Bytes draft = Indexed_Avi(xmp, 0, 0);
    return Indexed_Avi(xmp, draft.find("ix00"), draft.find("movi") - 8);
}

TEST(In_Place_Commit, Too_Many_Steps_Save_In_Place_Through_The_Journal)
{
    Temp_Dir dir;
    const std::string path = dir.File("indexed.avi");
    Write_All(path, Indexed_Avi_With(Before_Xmp));
    Save_Mode_Probe probe(path);
    Riff_Document document;
    ASSERT_TRUE(Save_With(document, path, {{"xmp", After_Xmp}})) << document.Errors_Text();
    EXPECT_TRUE(probe.Was_In_Place(path));
    EXPECT_EQ(document.Get("xmp"), After_Xmp);
    EXPECT_TRUE(Read_All(path) == Indexed_Avi_With(After_Xmp));
}

// The test setting that forces the full rewrite, for the length of a test.
struct Forced_Full_Rewrite {
    Forced_Full_Rewrite() { setenv("KORVEL_TEST_SAVE", Save_Full_Rewrite, 1); }
    ~Forced_Full_Rewrite() { unsetenv("KORVEL_TEST_SAVE"); }
};

TEST(In_Place_Commit, Full_Rewrite_Keeps_Every_Index_Leading_To_Its_Frames)
{
    const Bytes old = Indexed_Avi_With(Before_Xmp);
    Temp_Dir dir;
    const std::string path = dir.File("indexed.avi");
    Write_All(path, old);
    Save_Mode_Probe probe(path);
    Riff_Document document;
    {
        const Forced_Full_Rewrite forced;
        ASSERT_TRUE(Save_With(document, path, {{"xmp", After_Xmp}})) << document.Errors_Text();
    }
    EXPECT_FALSE(probe.Was_In_Place(path));
    EXPECT_EQ(document.Get("xmp"), After_Xmp);

    const Bytes saved = Read_All(path);
    ASSERT_NE(saved, old);
    const size_t movi = saved.find("movi") - 8;
    const size_t ix = saved.find("ix00");
    const size_t indx = saved.find("indx");
    ASSERT_NE(movi, old.find("movi") - 8) << "the movie data did not move";
    EXPECT_EQ(Get_U64(saved, indx + 8 + 24), ix) << "super index";
    EXPECT_EQ(Get_U64(saved, ix + 8 + 12), movi) << "standard index base";
    EXPECT_EQ(saved.substr(movi + 20, 10), Text(10, 'a'));
    EXPECT_EQ(saved.substr(movi + 38, 10), Text(10, 'b'));
    const size_t idx1 = saved.find("idx1");
    EXPECT_EQ(saved.substr(Get_U32(saved, idx1 + 8 + 8), 4), "00dc") << "legacy index";
    EXPECT_EQ(saved.substr(Get_U32(saved, idx1 + 8 + 16 + 8) + 8, 10), Text(10, 'b'));
}

} // namespace
} // namespace korvel::test
