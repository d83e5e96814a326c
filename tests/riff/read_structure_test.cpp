// SPDX-License-Identifier: Apache-2.0
// What a successful read leaves in the tree and in the per-file state, on
// small crafted files.
#include <gtest/gtest.h>

#include "riff/Read_Fixtures.h"
#include "riff/avi/Avi_Lists.h"
#include "riff/avi/Avi_Model.h"
#include "riff/avi/Avi_Movie.h"
#include "util/Digest.h"

namespace korvel::test {
namespace {

Bytes Avi(const std::vector<Bytes>& children) { return Riff("AVI ", children); }
// Each frame takes 8 header bytes plus its body, so the defaults give a list of 12 + 2 * 18 = 48
// bytes.
Bytes Movi_Frames(int frames = 2, size_t size = 10)
{
    std::vector<Bytes> chunks;
    for (int i = 0; i < frames; ++i) chunks.push_back(Frame("00dc", size));
    return List("movi", chunks);
}
// Offset 4 counts from the list type "movi", whose four bytes stand right before the first frame.
// The size should match that of the frames, 10 in both defaults.
Bytes Idx1_Relative(size_t size = 10) { return Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, uint32_t(size))); }

Read_Result Read_Ok(const Bytes& file, const Read_Options& options = {})
{
    Read_Result r = Read_Bytes(file, options);
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value. The result is handed back even after a failed read.
    EXPECT_EQ(r.Outcome, Read_Outcome::Ok) << r.What;
    return r;
}

// Throws on a bad index, which GoogleTest reports as a failure of the one test instead of reading
// outside the vector.
const Riff_Base& Child(const Riff_Base& node, size_t i)
{
    if (i >= node.Children.size()) throw std::out_of_range("no such child");
    return *node.Children[i];
}

std::vector<std::string> Child_Ids(const Riff_Base& node)
{
    std::vector<std::string> ids;
    // Placeholders and zero-id regions both have no header, so both show up as "raw".
    for (const auto& c : node.Children) ids.push_back(c->Chunk.NoHeader ? "raw" : Id_Text(c->Chunk.Id));
    return ids;
}

using Ids = std::vector<std::string>;

// The text must have at least four characters. The uint8_t casts matter where char is signed: a
// byte such as 0xC3 would otherwise spread ones over the higher bits.
uint32_t Id_Of(const std::string& text)
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8
           | uint8_t(text[3]);
}

// The trace of the small valid file, written out by hand from its layout:
// "AVI " 300 bytes, hdrl at 12 (200), avih at 24 (64), strl at 88 (124),
// strh at 100 (64), strf at 164 (48), movi at 212 (48), idx1 at 260 (40).
TEST(Read_Trace, Line_Format_Is_Exact)
{
    const Read_Result r = Read_Ok(Minimal_Avi());
    // Positions are uppercase hexadecimal. Each level indents by five blanks, and blanks behind
    // the id fill up to the column of depth 4. Sizes include the 8 header bytes, so the "AVI "
    // list shows the length of the whole file: 212 + 48 + 40 = 300.
    const std::string expected =
        "00000000 AVI                 (300 bytes)\n"
        "0000000C      hdrl           (200 bytes)\n"
        "00000018           avih      (64 bytes)\n"
        "00000058           strl      (124 bytes)\n"
        "00000064                strh (64 bytes)\n"
        "000000A4                strf (48 bytes)\n"
        "000000D4      movi           (48 bytes)\n"
        "00000104      idx1           (40 bytes)\n";
    EXPECT_EQ(r.Root->Shared->Trace.str(), expected);
}

TEST(Read_Trace, Movie_Data_Chunks_Are_Left_Out_But_Indexes_And_Nested_Lists_Are_Listed)
{
    const Bytes movi = List("movi", {Frame("00dc", 10), Frame("00db", 4), Frame("00pc", 4), Frame("01wb", 4),
                                     Chunk("ix00", Ix_Body("00dc", 0, {4})), List("rec ", {Frame("00dc", 4)}),
                                     Chunk("JUNK", "ab")});
    Read_Options hash;
    // Hashing makes the reader visit the data chunks too, so their absence from the trace is not
    // just the result of skipping them.
    hash.Md5_Generate = true;
    const Read_Result r = Read_Ok(Avi({Hdrl({Video_Strl(), Audio_Strl()}), movi}), hash);
    const std::string trace = r.Root->Shared->Trace.str();
    EXPECT_EQ(trace.find("00dc"), std::string::npos);
    EXPECT_EQ(trace.find("01wb"), std::string::npos);
    EXPECT_EQ(trace.find("00pc"), std::string::npos);
    // Ten blanks of indentation for depth 3 follow the one behind the position. The size is the
    // 8-byte header plus a 32-byte index body with one entry.
    EXPECT_NE(trace.find("           ix00      (40 bytes)\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("           rec       (24 bytes)\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("           JUNK      (10 bytes)\n"), std::string::npos) << trace;
}

TEST(Read_Trace, Positions_Keep_At_Least_Eight_Digits)
{
    // A 16 MiB filler pushes the movi list past 0x1000000.
    const Bytes file = Avi({Hdrl(), Chunk("JUNK", Zeros(0x1000000)), Movi_Frames(), Idx1_Relative()});
    const Read_Result r = Read_Ok(file);
    // The list starts at 212 + 8 + 0x1000000 = 0x10000DC, seven digits, which is printed with one
    // leading zero. The newline in the search text ties the number to the start of a line.
    EXPECT_NE(r.Root->Shared->Trace.str().find("\n010000DC      movi "), std::string::npos);
}

TEST(Read_Padding, Missing_Byte_Is_Corrected_With_The_Option)
{
    // The last argument leaves out the pad byte after the 3-byte body, so "hdrl" starts at the odd
    // offset 23 instead of 24.
    const Bytes file = Avi({Chunk("JUNK", "abc", false), Hdrl(), Movi_Frames(), Idx1_Relative()});
    Read_Options accept;
    accept.Accept_NoPadding = true;
    const Read_Result r = Read_Ok(file, accept);
    const Riff_Global& g = *r.Root->Shared;
    EXPECT_TRUE(g.NoPadding_Corrected);
    const Riff_Base& avi = Child(*r.Root, 0);
    EXPECT_EQ(Child_Ids(avi), (Ids{"JUNK", "hdrl", "movi", "idx1"}));
    const Riff_Base& junk = Child(avi, 0);
    // The correction marks the chunk as changed although nothing was edited, because its size on
    // disk differs from a properly padded chunk.
    EXPECT_TRUE(junk.Chunk.Changed);
    EXPECT_TRUE(junk.Chunk.Size_Changed);
    EXPECT_EQ(Child(avi, 1).Chunk.File_Offset, 12u + 8 + 3); // hdrl right after the odd body
    EXPECT_TRUE(Avi_Of(g).Hdrl_Seen);
    // The index offsets count from the "movi" list, so shifting the list by one byte does not
    // affect how they are recognised.
    EXPECT_FALSE(Avi_Of(g).Idx1_Absolute);
}

TEST(Read_Padding, Zero_Byte_And_Digit_Are_Padding)
{
    // Either byte after the odd body is skipped as padding, without the option and without a
    // correction: "hdrl" is found at 24, not at 23.
    for (const char pad : {'\0', '7'}) {
        SCOPED_TRACE(int(pad));
        const Bytes file = Avi({Chunk("JUNK", "abc", false) + Bytes(1, pad), Hdrl(), Movi_Frames(), Idx1_Relative()});
        const Read_Result r = Read_Ok(file);
        EXPECT_FALSE(r.Root->Shared->NoPadding_Corrected);
        EXPECT_EQ(Child(Child(*r.Root, 0), 1).Chunk.File_Offset, 12u + 8 + 4);
    }
}

TEST(Read_Padding, Odd_Last_Chunk_At_The_End_Of_The_File)
{
    // The "AVI " list and the file are odd too: three corrections.
    const Bytes file = Avi({Hdrl(), Movi_Frames(), Idx1_Relative(), Chunk("JUNK", "abc", false)});
    // Guards the premise of the test: with an even length there would be nothing to correct at the
    // end of the file.
    ASSERT_EQ(file.size() % 2, 1u);
    // Under the default options the same file is refused, which shows that the option makes the
    // difference below.
    EXPECT_EQ(Read_Bytes(file).What, "invalid AVI (padding)");

    Read_Options accept;
    accept.Accept_NoPadding = true;
    const Read_Result r = Read_Ok(file, accept);
    EXPECT_TRUE(r.Root->Shared->NoPadding_Corrected);
    const Riff_Base& avi = Child(*r.Root, 0);
    // One unpadded chunk at the end touches each level that ends with it: the filler itself, the
    // "AVI " list and the root.
    EXPECT_TRUE(avi.Chunk.Size_Changed);
    EXPECT_TRUE(avi.Children.back()->Chunk.Size_Changed);
    EXPECT_TRUE(r.Root->Chunk.Size_Changed);
}

TEST(Read_Regions, Zero_Id_Makes_The_Rest_Of_The_List_One_Region)
{
    // The size field after the zero id must still fit into the list.
    const Bytes region = Zeros(4) + U32(2) + "abcdefghijkl";
    // The region follows the stream list, inside "hdrl", so the reader meets it after two ordinary
    // children.
    const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 2)), Video_Strl(), region});
    const Bytes file = Avi({hdrl, Movi_Frames(), Idx1_Relative(), Zeros(20)});
    const Read_Result r = Read_Ok(file);
    const Riff_Base& avi = Child(*r.Root, 0);
    const Riff_Base& in_hdrl = *Child(avi, 0).Children.back();
    EXPECT_TRUE(in_hdrl.Chunk.NoHeader);
    EXPECT_EQ(in_hdrl.Chunk.Id, 0u);
    // Without a header the zero id and the size field belong to the body: 4 + 4 + 12 = 20 bytes.
    // The stored size of 2 does not limit the region.
    EXPECT_EQ(in_hdrl.Chunk.Size, region.size());
    EXPECT_EQ(in_hdrl.Chunk.File_Offset, 12u + 12 + 64 + 124);
    ASSERT_NE(in_hdrl.Chunk.Buffer, nullptr);
    // Skips the 8 bytes of zero id and size field, which the buffer holds in front of the text.
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(in_hdrl.Chunk.Buffer.get()) + 8, 12), "abcdefghijkl");

    const Riff_Base& at_end = *avi.Children.back();
    EXPECT_TRUE(at_end.Chunk.NoHeader);
    EXPECT_EQ(at_end.Chunk.Size, 20u);
    EXPECT_EQ(at_end.Chunk.File_Offset, file.size() - 20);
    // Both regions report the id 0, and the set keeps it once.
    EXPECT_EQ(r.Root->Shared->Unprocessed_Ids, std::set<uint32_t>{0});
    const std::string trace = r.Root->Shared->Trace.str();
    // This is the region at depth 2: five blanks of indentation, then ten fill blanks and the one
    // before the parenthesis. The ten-character id is not cut, so the size column moves right by
    // six. The next check is for depth 3, with ten and five.
    EXPECT_NE(trace.find(" " + Bytes(5, ' ') + "0x00000000" + Bytes(11, ' ') + "(20 bytes)\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" " + Bytes(10, ' ') + "0x00000000" + Bytes(6, ' ') + "(20 bytes)\n"), std::string::npos) << trace;
}

TEST(Read_Bodies, Sixteen_MiB_Is_Still_Loaded)
{
    const Read_Result r = Read_Ok(Avi({Hdrl(), Chunk("JUNK", Bytes(0x1000000, 'j')), Movi_Frames(), Idx1_Relative()}));
    const Riff_Base& junk = Child(Child(*r.Root, 0), 1);
    ASSERT_NE(junk.Chunk.Buffer, nullptr);
    // The last byte shows that the body was read to its end and not cut at some smaller limit.
    EXPECT_EQ(junk.Chunk.Buffer[0x1000000 - 1], 'j');
    EXPECT_EQ(junk.Chunk.Cursor, 0u);
    // The "AVI " list is now over 16 MiB: it keeps its place on an in-place save.
    EXPECT_FALSE(Child(*r.Root, 0).Chunk.IsMovable);
    // The limit is applied to each chunk by itself: the small header list stays movable inside a
    // parent that is not.
    EXPECT_TRUE(Child(Child(*r.Root, 0), 0).Chunk.IsMovable);
}

TEST(Read_Bodies, Unknown_Chunks_Are_Held_Whole_And_Reported)
{
    // Has a known and an unknown chunk inside, to show that neither is looked at.
    const Bytes unknown_list = List("abcd", {Chunk("JUNK", "xy"), Chunk("wxyz", "12")});
    const Bytes file = Avi({Hdrl(), unknown_list, Chunk("JUNK", "ab"), Chunk("pad ", "ab"), Movi_Frames(), Idx1_Relative()})
                       + Chunk("ZZZZ", "top") + List("LLLL", {});
    const Read_Result r = Read_Ok(file);
    const Riff_Global& g = *r.Root->Shared;
    // "wxyz" is missing because the body of "abcd" is never split into chunks, and the fillers
    // "JUNK" and "pad " are not reported. The two top-level chunks behind the "AVI " list are.
    EXPECT_EQ(g.Unprocessed_Ids, (std::set<uint32_t>{Four_CC("LLLL"), Four_CC("ZZZZ"), Four_CC("abcd")}));
    const Riff_Base& list = Child(Child(*r.Root, 0), 1);
    EXPECT_TRUE(list.Chunk.IsList);
    EXPECT_TRUE(list.Children.empty());
    ASSERT_NE(list.Chunk.Buffer, nullptr);
    // Size leaves out id, size field and list type, 12 bytes together.
    EXPECT_EQ(list.Chunk.Size, unknown_list.size() - 12);
    EXPECT_EQ(Child_Ids(*r.Root), (Ids{"AVI ", "ZZZZ", "LLLL"}));
}

TEST(Read_Headers, Main_And_Extended_Headers)
{
    struct Case {
        const char* Name;
        Bytes Avih_Body;
        std::vector<Bytes> Extra; // further children of hdrl
        uint32_t Micro, Frames;
        bool Dmlh;
    };
    // Fields beyond the end of a short body read as 0, so the 8-byte "avih" keeps its first value
    // and has no frame total. A "dmlh" replaces the total of 77 in any case: with 1500 when its
    // body is long enough, with 0 when it has just two bytes.
    const Case cases[] = {
        {"full", Avih(40000, 77), {}, 40000, 77, false},
        {"eight_bytes", U32(33367) + U32(9), {}, 33367, 0, false},
        {"dmlh_replaces_total", Avih(40000, 77), {List("odml", {Chunk("dmlh", U32(1500) + Zeros(244))})}, 40000, 1500, true},
        {"dmlh_short", Avih(40000, 77), {List("odml", {Chunk("dmlh", "ab")})}, 40000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Bytes> hdrl = {Chunk("avih", c.Avih_Body), Video_Strl()};
        hdrl.insert(hdrl.end(), c.Extra.begin(), c.Extra.end());
        const Read_Result r = Read_Ok(Avi({List("hdrl", hdrl), Movi_Frames(), Idx1_Relative()}));
        const Riff_Global& g = *r.Root->Shared;
        ASSERT_NE(Avi_Of(g).Avih_Info, nullptr);
        EXPECT_EQ(Avi_Of(g).Avih_Info->MicroSec_Per_Frame, c.Micro);
        EXPECT_EQ(Avi_Of(g).Avih_Info->Total_Frames, c.Frames);
        EXPECT_EQ(Avi_Of(g).Dmlh_Seen, c.Dmlh);
        // The names are compared as sets, so a single stray id would fail here.
        EXPECT_TRUE(g.Unprocessed_Ids.empty()); // odml and strl are no unprocessed lists
    }
}

TEST(Read_Headers, Avi_List_Record_And_Avix_Children)
{
    const Bytes avi = Minimal_Avi();
    const Bytes file = avi + Riff("AVIX", {List("hdrl", {}), List("movi", {Frame("00dc", 10)})});
    const Read_Result r = Read_Ok(file);
    const Riff_Global& g = *r.Root->Shared;
    ASSERT_NE(Avi_Of(g).Avi_Info, nullptr);
    EXPECT_EQ(Avi_Of(g).Avi_Info->First, Unknown);
    // The record counts the bytes of the children alone, without the 12 bytes of the list header.
    EXPECT_EQ(Avi_Of(g).Avi_Info->Size, avi.size() - 12);
    ASSERT_EQ(Avi_Of(g).Avi_Lists.size(), 1u);
    EXPECT_EQ(Avi_Of(g).Avi_Lists[0], &Child(*r.Root, 0));
    // An "hdrl" inside "AVIX" is a plain list, not a second header list.
    EXPECT_EQ(g.Unprocessed_Ids, std::set<uint32_t>{Four_CC("hdrl")});
    ASSERT_EQ(Avi_Of(g).Movi_Chunks.size(), 2u);
    ASSERT_NE(Avi_Of(g).Movi_Info, nullptr);
    // Movi_Info describes the list read last, the one in "AVIX", while Movi_Chunks keeps both. The
    // terms behind the first file are the "AVIX" header, the empty "hdrl" list and the "movi"
    // header, 12 bytes each.
    EXPECT_EQ(Avi_Of(g).Movi_Info->Body_Position, avi.size() + 12 + 12 + 12);
    // One frame with its header: 8 + 10.
    EXPECT_EQ(Avi_Of(g).Movi_Info->Size, 18u);
}

TEST(Read_Streams, Stream_Header_And_Format_Records)
{
    // A video format that ends after the bit count, 16 bytes, although its first field announces
    // 40.
    const Bytes strf_16 = U32(40) + U32(640) + U32(480) + U16(1) + U16(24);
    const std::vector<Bytes> strls = {
        List("strl", {Chunk("strh", Strh("vids", "MJPG", 1001, 30000)), Chunk("strf", Strf_Video(720, 576, 24, "MJPG", 12345))}),
        List("strl", {Chunk("strh", Strh("auds", "    ", 1, 44100)), Chunk("strf", Strf_Audio(0x55, 2, 44100, 16))}),
        List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25)), Chunk("strf", strf_16)}),
        List("strl", {Chunk("strh", Strh("txts", "    ", 1, 25)), Chunk("strf", Strf_Video(1, 2, 3, "ABCD", 5))}),
        List("strl", {Chunk("strh", "vids"), Chunk("strf", ""), Chunk("strd", "xx"), Chunk("strn", "name")}),
    };
    const Read_Result r = Read_Ok(Avi({Hdrl(strls), Movi_Frames(), Idx1_Relative()}));
    const Riff_Global& g = *r.Root->Shared;
    // One record per stream list, even for empty bodies, so the index into either vector is the
    // stream number.
    ASSERT_EQ(Avi_Of(g).Stream_Headers.size(), 5u);
    ASSERT_EQ(Avi_Of(g).Stream_Formats.size(), 5u);
    EXPECT_EQ(Avi_Of(g).Stream_Headers[0]->Type, Four_CC("vids"));
    EXPECT_EQ(Avi_Of(g).Stream_Headers[0]->Scale, 1001u);
    EXPECT_EQ(Avi_Of(g).Stream_Headers[0]->Rate, 30000u);
    const Stream_Format& v = *Avi_Of(g).Stream_Formats[0];
    EXPECT_EQ(v.Width, 720u);
    EXPECT_EQ(v.Height, 576u);
    EXPECT_EQ(v.Bit_Count, 24u);
    EXPECT_EQ(v.Compression, Four_CC("MJPG"));
    EXPECT_EQ(v.Size_Image, 12345u);
    // Which fields are filled follows the type in the stream header: a video stream leaves the
    // audio fields at 0, and the audio stream below leaves the width at 0.
    EXPECT_EQ(v.Format_Tag, 0u);
    const Stream_Format& a = *Avi_Of(g).Stream_Formats[1];
    EXPECT_EQ(a.Format_Tag, 0x55u);
    EXPECT_EQ(a.Channels, 2u);
    EXPECT_EQ(a.Samples_Per_Sec, 44100u);
    // Two channels of two bytes each make 4 bytes per sample, 176400 per second.
    EXPECT_EQ(a.Avg_Bytes_Per_Sec, 44100u * 4);
    EXPECT_EQ(a.Bits_Per_Sample, 16u);
    EXPECT_EQ(a.Width, 0u);
    const Stream_Format& short_video = *Avi_Of(g).Stream_Formats[2];
    EXPECT_EQ(short_video.Width, 640u);
    EXPECT_EQ(short_video.Height, 480u);
    EXPECT_EQ(short_video.Bit_Count, 24u);
    // The two fields behind the 16 bytes present read as 0, while those in front keep their
    // values.
    EXPECT_EQ(short_video.Compression, 0u);
    EXPECT_EQ(short_video.Size_Image, 0u);
    const Stream_Format& other = *Avi_Of(g).Stream_Formats[3];
    // The body is a valid video format, but the stream is of type "txts", so none of it is
    // interpreted.
    EXPECT_EQ(other.Width, 0u);
    EXPECT_EQ(other.Compression, 0u);
    EXPECT_EQ(Avi_Of(g).Stream_Headers[4]->Type, Four_CC("vids"));
    // A 4-byte "strh" still gives the type; the rate behind its end reads as 0.
    EXPECT_EQ(Avi_Of(g).Stream_Headers[4]->Rate, 0u);
    EXPECT_EQ(Avi_Of(g).Stream_Formats[4]->Width, 0u);
    EXPECT_EQ(g.Unprocessed_Ids, (std::set<uint32_t>{Four_CC("strd"), Four_CC("strn")}));
}

// A complete stream list with the super index last. The image size of 768 is 16 * 16 pixels at 3
// bytes each.
Bytes Strl_Indx(const Bytes& indx, const char* type = "vids")
{
    return List("strl", {Chunk("strh", Strh(type, "DIB ", 1, 25)), Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)),
                         Chunk("indx", indx)});
}

TEST(Read_Streams, Super_Index_Positions_And_Field_Streams)
{
    // Three entries in 72 bytes; the positions point outside the movie data.
    const Bytes indx_72 = Indx_Body("00dc", {1, 2, 3});
    // 24 bytes of index header and three entries of 16 bytes each.
    ASSERT_EQ(indx_72.size(), 72u);
    // The trailing 1 is the sub-type that marks a field index.
    const Bytes field_indx = Indx_Body("01dc", {7}, 1);
    const Bytes empty_field = Indx_Body("02dc", {}, 1);
    const Read_Result r = Read_Ok(Avi({Hdrl({Strl_Indx(indx_72), Strl_Indx(field_indx), Strl_Indx(empty_field)}),
                                       Movi_Frames(), Idx1_Relative()}));
    const Riff_Global& g = *r.Root->Shared;
    // The offsets of the streams are joined in stream order; the index without entries adds
    // nothing.
    EXPECT_EQ(Avi_Of(g).Index_Offsets, (std::vector<uint64_t>{1, 2, 3, 7}));
    // "02dc" is missing: with no entries, its field sub-type is not recorded. The chunk itself is
    // still listed in Indx_Chunks below.
    EXPECT_EQ(Avi_Of(g).Field_Index_Streams, (std::map<uint32_t, bool>{{Four_CC("00dc"), false}, {Four_CC("01dc"), true}}));
    ASSERT_EQ(Avi_Of(g).Indx_Chunks.size(), 3u);
    EXPECT_EQ(Id_Text(Avi_Of(g).Indx_Chunks[1]->Chunk.Id), "indx");
    // Index 2 in "hdrl" is the second stream list, because "avih" is the first child.
    EXPECT_EQ(Avi_Of(g).Indx_Chunks[1]->Parent, &Child(Child(Child(*r.Root, 0), 0), 2));
}

// A file with two streams whose super indexes name two standard index
// chunks in the first "movi" list and one in the "movi" list of an "AVIX".
struct Odml_Layout {
    Bytes File;
    // Header offsets in file order: video and audio index of the first "movi" list, then the video
    // index in "AVIX".
    std::vector<uint64_t> Ix_Positions;
    // Offsets of the first child of each "movi" list, 12 bytes behind the start of the list.
    uint64_t Movi_Body, Avix_Movi_Body;
};

Odml_Layout Make_Odml()
{
    Odml_Layout l;
    // Builds the file for the given index positions and stores in l the positions the chunks
    // really got. It has to run twice, since the header list in front of the movie data contains
    // those positions.
    auto build = [&](const std::vector<uint64_t>& video_ix, const std::vector<uint64_t>& audio_ix) {
        const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 3, 2)), Strl_Indx(Indx_Body("00dc", video_ix)),
                                         List("strl", {Chunk("strh", Strh("auds", "    ", 1, 48000)),
                                                       Chunk("strf", Strf_Audio(1, 2, 48000, 16)),
                                                       Chunk("indx", Indx_Body("01wb", audio_ix))}),
                                         List("odml", {Chunk("dmlh", U32(5))})});
        const Bytes ix_v = Chunk("ix00", Ix_Body("00dc", 0, {8, 30}));
        const Bytes ix_a = Chunk("ix01", Ix_Body("01wb", 0, {20}));
        const Bytes ix_v2 = Chunk("ix00", Ix_Body("00dc", 0, {8}));
        const std::vector<Bytes> movi = {Frame("00dc", 10, 'v'), Frame("01wb", 6, 'a'), Frame("00dc", 0), Frame("00dc", 11, 'w'),
                                         ix_v, Frame("01wb", 5, 'b'), ix_a, Frame("00dc", 4, 'x')};
        const std::vector<Bytes> movi2 = {Frame("00dc", 3, 'y'), Frame("01wb", 2, 'c'), ix_v2, Frame("00dc", 2, 'z')};
        Bytes idx1;
        // Offsets in the legacy index count from the list type "movi", so the first chunk is at 4.
        uint64_t at = 4;
        for (const Bytes& c : movi) {
            const uint32_t body = uint8_t(c[4]) | uint32_t(uint8_t(c[5])) << 8; // bodies are small
            idx1 += Idx1_Entry(c.substr(0, 4), 0x10, uint32_t(at), body);
            // The string holds header, body and pad byte, so its length leads straight to the next
            // chunk.
            at += c.size();
        }
        const Bytes avi = Riff("AVI ", {hdrl, Chunk("JUNK", Zeros(6)), List("movi", movi), Chunk("idx1", idx1)});
        const Bytes avix = Riff("AVIX", {List("movi", movi2)});
        l.File = avi + avix;
        // The 14 bytes are the filler, 8 of header and 6 of body; the 12 bytes around them are the
        // "AVI " and the "movi" header.
        l.Movi_Body = 12 + hdrl.size() + 14 + 12;
        // Four frames come first: 18 + 14 + 8 + 20 = 60 bytes, the last with a pad byte after its
        // 11.
        const uint64_t ix_v_at = l.Movi_Body + movi[0].size() + movi[1].size() + movi[2].size() + movi[3].size();
        const uint64_t ix_a_at = ix_v_at + ix_v.size() + movi[5].size();
        l.Avix_Movi_Body = avi.size() + 12 + 12;
        const uint64_t ix_v2_at = l.Avix_Movi_Body + movi2[0].size() + movi2[1].size();
        l.Ix_Positions = {ix_v_at, ix_a_at, ix_v2_at};
    };
    build({0, 0}, {0}); // sizes do not depend on the positions
    // A copy, because the second build writes to l.Ix_Positions again.
    const std::vector<uint64_t> p = l.Ix_Positions;
    // The video stream names its later index chunk first, so a reader that took the super index as
    // sorted by position would miss one.
    build({p[2], p[0]}, {p[1]});
    return l;
}

TEST(Read_Movie, Without_Hashing_Only_First_Frame_And_Index_Chunks_Are_Visited)
{
    const Odml_Layout l = Make_Odml();
    const Read_Result r = Read_Ok(l.File);
    const Riff_Global& g = *r.Root->Shared;
    const Riff_Base& movi = Child(Child(*r.Root, 0), 2);
    // The first placeholder stands for three frames of 14 + 8 + 20 = 42 bytes, the other two for
    // one frame each.
    EXPECT_EQ(Child_Ids(movi), (Ids{"00dc", "raw", "ix00", "raw", "ix01", "raw"}));
    EXPECT_EQ(Child(movi, 0).Chunk.File_Offset, l.Movi_Body);
    EXPECT_EQ(Child(movi, 2).Chunk.File_Offset, l.Ix_Positions[0]);
    EXPECT_EQ(Child(movi, 4).Chunk.File_Offset, l.Ix_Positions[1]);
    // The placeholders cover the gaps exactly, up to the list's end.
    uint64_t at = l.Movi_Body;
    for (const auto& c : movi.Children) {
        EXPECT_EQ(c->Chunk.File_Offset, at);
        at += c->Total_Size();
        if (c->Chunk.NoHeader) {
            EXPECT_FALSE(c->Chunk.IsMovable);
            EXPECT_EQ(c->Chunk.Buffer, nullptr);
        }
    }
    EXPECT_EQ(at, movi.End());
    // The list is pinned along with its placeholders, whose bytes are not in memory.
    EXPECT_FALSE(movi.Chunk.IsMovable);
    EXPECT_FALSE(movi.Chunk.Subs_Parse);

    const Riff_Base& avix_movi = Child(Child(*r.Root, 1), 0);
    // Starts with a placeholder and not with a frame, because the first data chunk of the file was
    // already found in the earlier list.
    EXPECT_EQ(Child_Ids(avix_movi), (Ids{"raw", "ix00", "raw"}));
    EXPECT_EQ(Child(avix_movi, 1).Chunk.File_Offset, l.Ix_Positions[2]);

    EXPECT_EQ(Avi_Of(g).First_Frame_Offset, l.Movi_Body);
    // Counted from the first child of the list, unlike the legacy index, which would give 4 for
    // the same frame.
    EXPECT_EQ(Avi_Of(g).First_Frame_Relative, 0u);
    EXPECT_EQ(Avi_Of(g).First_Frame_Size, 10u);
    EXPECT_FALSE(Avi_Of(g).Idx1_Absolute);
    EXPECT_EQ(Avi_Of(g).Ix_Chunks.size(), 3u);
    EXPECT_EQ(Avi_Of(g).Ix_Chunks[2], &Child(avix_movi, 1));
    EXPECT_EQ(Avi_Of(g).Movi_Chunks, (std::vector<const Riff_Base*>{&movi, &avix_movi}));
    for (const auto& s : Avi_Of(g).Stream_Formats) EXPECT_EQ(s->Data_Digest, nullptr);
}

TEST(Read_Movie, Hashing_Feeds_Each_Stream_With_Its_Own_Bodies_In_File_Order)
{
    const Odml_Layout l = Make_Odml();
    Read_Options hash;
    hash.Md5_Generate = true;
    const Read_Result r = Read_Ok(l.File, hash);
    const Riff_Global& g = *r.Root->Shared;
    const Riff_Base& movi = Child(Child(*r.Root, 0), 2);
    // With hashing each chunk is visited, so there is a node for each and no placeholder.
    EXPECT_EQ(Child_Ids(movi), (Ids{"00dc", "01wb", "00dc", "00dc", "ix00", "01wb", "ix01", "00dc"}));
    for (const auto& c : movi.Children) {
        // Index bodies are kept in memory; data bodies leave no buffer behind, although their
        // bytes went into the digest.
        EXPECT_EQ(c->Chunk.Buffer == nullptr, c->Chunk.Id != Four_CC("ix00") && c->Chunk.Id != Four_CC("ix01"));
        if (Is_Data_Suffix(c->Chunk.Id)) {
            EXPECT_EQ(c->Chunk.Cursor, 0u);
        }
    }

    ASSERT_EQ(Avi_Of(g).Stream_Formats.size(), 2u);
    // Bodies alone: no headers, no pad bytes after the 11 and 3 byte frames, and nothing from the
    // empty frame. The last two parts come from the "AVIX" list, so one digest runs across both
    // lists.
    const std::string video = Bytes(10, 'v') + Bytes(11, 'w') + Bytes(4, 'x') + Bytes(3, 'y') + Bytes(2, 'z');
    const std::string audio = Bytes(6, 'a') + Bytes(5, 'b') + Bytes(2, 'c');
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Avi_Of(g).Stream_Formats[i]->Data_Digest, nullptr);
        const std::string& data = i == 0 ? video : audio;
        EXPECT_EQ(Avi_Of(g).Stream_Formats[i]->Data_Digest->Final(), Digest_Of(Hash_Algorithm::Md5, data.data(), data.size()));
    }
}

TEST(Read_Movie, Stream_Without_Data_Bytes_Has_No_Digest)
{
    Read_Options hash;
    hash.Md5_Generate = true;
    // Stream 0 has no chunks at all, and stream 1 starts with an empty one.
    const Bytes file = Avi({Hdrl({Video_Strl(), Audio_Strl()}), List("movi", {Frame("01wb", 0), Frame("01wb", 4)}),
                            Chunk("idx1", Idx1_Entry("01wb", 0, 4, 0))});
    const Read_Result r = Read_Ok(file, hash);
    const Riff_Global& g = *r.Root->Shared;
    EXPECT_EQ(Avi_Of(g).Stream_Formats[0]->Data_Digest, nullptr);
    EXPECT_NE(Avi_Of(g).Stream_Formats[1]->Data_Digest, nullptr);
    // The empty chunk still counts as the first frame; the one with 4 bytes does not take its
    // place.
    EXPECT_EQ(Avi_Of(g).First_Frame_Size, 0u);

    const Bytes empty_only = Avi({Hdrl(), List("movi", {Frame("00dc", 0)})});
    // A chunk without bytes does not start a digest, so null means that no data came, not that the
    // stream had no chunks.
    EXPECT_EQ(Avi_Of(*Read_Ok(empty_only, hash).Root->Shared).Stream_Formats[0]->Data_Digest, nullptr);
}

TEST(Read_Movie, Legacy_Index_Without_Super_Index_Leaves_One_Placeholder)
{
    const Read_Result r = Read_Ok(Minimal_Avi({}, 5, 10));
    const Riff_Base& movi = Child(Child(*r.Root, 0), 1);
    EXPECT_EQ(Child_Ids(movi), (Ids{"00dc", "raw"}));
    // The four frames after the first, each 8 + 10 bytes, are covered by one node of 72 bytes.
    EXPECT_EQ(Child(movi, 1).Chunk.Size, 4u * 18);
    // "AVI " header, header list, "movi" header and first frame: 12 + 200 + 12 + 18 = 242.
    EXPECT_EQ(Child(movi, 1).Chunk.File_Offset, 12u + 200 + 12 + 18);
}

// A "movi" list that no super index points into, read after the first data
// chunk of the file, gets no children at all: the reader goes to its end.
TEST(Read_Movie, Later_Movie_List_Without_Index_Has_No_Children)
{
    const Bytes file = Minimal_Avi() + Riff("AVIX", {List("movi", {Frame("00dc", 10), Frame("00dc", 12)})})
                       + Riff("AVIX", {List("movi", {}), Chunk("JUNK", "ab")});
    const Read_Result r = Read_Ok(file);
    const Riff_Base& movi = Child(Child(*r.Root, 1), 0);
    EXPECT_TRUE(movi.Children.empty());
    // Size still counts the two frames, (8 + 10) + (8 + 12) = 38, so an empty child list does not
    // mean an empty body.
    EXPECT_EQ(movi.Chunk.Size, 18u + 20);
    EXPECT_TRUE(Child(Child(*r.Root, 2), 0).Children.empty());
    // Finding "JUNK" shows that the reader went on at the right place behind the empty list.
    EXPECT_EQ(Child_Ids(Child(*r.Root, 2)), (Ids{"movi", "JUNK"}));
    EXPECT_EQ(Avi_Of(*r.Root->Shared).Movi_Chunks.size(), 3u);
}

TEST(Read_Movie, Standard_Index_Forms_Accepted)
{
    // A field-index stream (super index sub-type 1) with three longs per
    // entry, and an ordinary stream with two; both read after the frame.
    Read_Options hash;
    hash.Md5_Generate = true;
    // The position 0 points to no index chunk; the entry is there so that the stream is recorded
    // with its field sub-type.
    const Bytes strl = Strl_Indx(Indx_Body("00dc", {0}, 1));
    // The "ix00" body has two entries of three longs. The second index uses the other id form,
    // "00ix", for stream "01wb" and has no entries.
    const Bytes movi = List("movi", {Frame("00dc", 10), Chunk("ix00", Ix_Body(3, 1, 1, 2, "00dc", 0, {4, 20}, 12)),
                                     Chunk("00ix", Ix_Body("01wb", 0, {}))});
    const Read_Result r = Read_Ok(Avi({Hdrl({strl, Audio_Strl()}), movi, Idx1_Relative()}), hash);
    const Riff_Global& g = *r.Root->Shared;
    EXPECT_EQ(Avi_Of(g).Ix_Chunks.size(), 2u);
    // "01wb" appears as an ordinary stream although its index chunk is empty.
    EXPECT_EQ(Avi_Of(g).Field_Index_Streams, (std::map<uint32_t, bool>{{Four_CC("00dc"), true}, {Four_CC("01wb"), false}}));
}

TEST(Read_Movie, Index_Chunk_Directly_In_The_Avi_List)
{
    const Bytes file = Avi({Hdrl(), Movi_Frames(), Chunk("ix00", Ix_Body("00dc", 0, {4})), Idx1_Relative()});
    const Read_Result r = Read_Ok(file);
    ASSERT_EQ(Avi_Of(*r.Root->Shared).Ix_Chunks.size(), 1u);
    // Index 2 is the chunk behind "movi"; outside the movie data it gets the same class as inside.
    EXPECT_NE(dynamic_cast<const Riff_AVI__movi___ix*>(&Child(Child(*r.Root, 0), 2)), nullptr);
}

TEST(Read_Legacy_Index, Relative_Or_Absolute_Offsets)
{
    const Bytes hdrl = Hdrl();
    const uint64_t first_frame = 12 + hdrl.size() + 12 + 8; // after a JUNK of 8 bytes in movi
    // The empty filler takes 8 bytes and keeps the first child and the first data chunk apart.
    const Bytes movi = List("movi", {Chunk("JUNK", Zeros(0)), Frame("00dc", 10)});
    struct Case {
        const char* Name;
        uint32_t Offset;
        bool Absolute;
    };
    // For the same frame the relative form gives 4 + 8 = 12, counted from the list type, and the
    // absolute form its offset in the file. The reader has to tell them apart by which one hits
    // the frame.
    for (const Case c : {Case{"relative", 4 + 8, false}, Case{"absolute", uint32_t(first_frame), true}}) {
        SCOPED_TRACE(c.Name);
        // The entry for "JUNK" comes first, so the form must be judged by the entry of the first
        // data chunk. The 4 bytes at the end are less than a 16-byte entry and are accepted.
        const Bytes idx1 = Chunk("idx1", Idx1_Entry("JUNK", 0, 4, 0) + Idx1_Entry("00dc", 0x10, c.Offset, 10) + "tail");
        const Read_Result r = Read_Ok(Avi({hdrl, movi, idx1}));
        const Riff_Global& g = *r.Root->Shared;
        EXPECT_EQ(Avi_Of(g).Idx1_Absolute, c.Absolute);
        EXPECT_EQ(Avi_Of(g).First_Frame_Offset, first_frame);
        EXPECT_EQ(Avi_Of(g).First_Frame_Relative, 8u);
        EXPECT_EQ(Avi_Of(g).Idx1, &Child(Child(*r.Root, 0), 2));
    }
}

TEST(Read_Legacy_Index, Short_Index_Before_Movie_Data_Is_Not_Checked)
{
    // Eight bytes are half an entry, and no movie data has been read yet, so there is nothing to
    // compare.
    const Read_Result r = Read_Ok(Avi({Hdrl(), Chunk("idx1", Zeros(8)), Movi_Frames()}));
    // True is also the value without a comparison, so by itself it does not prove that the offsets
    // were found to be absolute.
    EXPECT_TRUE(Avi_Of(*r.Root->Shared).Idx1_Absolute);
    EXPECT_NE(Avi_Of(*r.Root->Shared).Idx1, nullptr);
}

TEST(Read_Factory, New_Info_And_Md5_Chunks_Go_After_The_Header_List)
{
    const Read_Result r = Read_Ok(Minimal_Avi());
    Riff_Base& avi = *r.Root->Children[0];
    struct Case {
        const char* Id;
        bool Append;
        size_t Index;
    };
    // The header list is child 0, so 1 means right behind it. With Append set, "INFO" goes to the
    // end, as the last two ids do even without it.
    for (const Case c : {Case{"INFO", false, 1}, Case{"MD5 ", false, 1}, Case{"INFO", true, Index_End},
                         Case{"Tdat", false, Index_End}, Case{"_PMX", false, Index_End}}) {
        SCOPED_TRACE(std::string(c.Id) + (c.Append ? " append" : ""));
        // The option is read from the shared state when the child is made, so it can change
        // between calls on the same tree.
        r.Root->Shared->Settings.Append = c.Append;
        std::unique_ptr<Riff_Base> child;
        size_t index = Index_End;
        // Hands the new node and its proposed place to the caller and does not put it into
        // Children, so the tree is the same for each case.
        avi.Create_Sub(Id_Of(c.Id), child, index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->Chunk.Id, Id_Of(c.Id));
        EXPECT_EQ(index, c.Index);
        EXPECT_EQ(child->Parent, &avi);
    }

    // Without a header list the new chunk becomes the first child.
    r.Root->Shared->Settings.Append = false;
    // Removes "hdrl", which was the first child.
    avi.Children.erase(avi.Children.begin());
    std::unique_ptr<Riff_Base> md5;
    size_t index = Index_End;
    avi.Create_Sub(Four_CC("MD5 "), md5, index);
    EXPECT_EQ(index, 0u);
}

TEST(Read_Factory, Classes_By_Child_Id)
{
    // Needs the namespace, since plain Riff means the fixture function that builds RIFF bytes
    // here.
    korvel::Riff root;
    Riff_AVI_ avi(&root, root.Shared);
    struct Case {
        const char* Id;
        bool Made;
        bool List;
    };
    // "avih" and "strl" belong inside "hdrl", so this list makes no class for them, nor for the
    // filler. Index chunks are recognised with the stream number behind or in front of "ix".
    for (const Case c : {Case{"hdrl", true, true}, Case{"movi", true, true}, Case{"INFO", true, true},
                         Case{"Tdat", true, true}, Case{"idx1", true, false}, Case{"iXML", true, false},
                         Case{"aXML", true, false}, Case{"ix01", true, false}, Case{"01ix", true, false},
                         Case{"JUNK", false, false}, Case{"avih", false, false}, Case{"strl", false, false}}) {
        SCOPED_TRACE(c.Id);
        std::unique_ptr<Riff_Base> child;
        size_t index = Index_End;
        avi.Create_Sub(Id_Of(c.Id), child, index);
        ASSERT_EQ(child != nullptr, c.Made);
        if (child) {
            EXPECT_EQ(child->Chunk.IsList, c.List);
        }
    }
    std::unique_ptr<Riff_Base> ix;
    size_t index = Index_End;
    avi.Create_Sub(Four_CC("ix00"), ix, index);
    // A null child would fail this too, as dynamic_cast turns null into null.
    EXPECT_NE(dynamic_cast<Riff_AVI__movi___ix*>(ix.get()), nullptr);
}

} // namespace
} // namespace korvel::test
