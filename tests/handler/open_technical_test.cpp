// SPDX-License-Identifier: Apache-2.0
// Opening crafted files: the existence test, the handling of read failures,
// and the technical values derived from the main header and stream records.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/Riff_Builder.h"
#include "util/Memory_Source.h"

namespace korvel {
namespace {

using namespace korvel::test;

// An "AVI " file with the given "strl" lists and one frame of movie data.
Bytes Avi_With_Streams(const std::vector<Bytes>& strls, uint32_t micro_sec_per_frame = 40000, uint32_t frames = 1)
{
    // The stream count in "avih" is taken from the lists passed in, so a test that adds or drops a
    // stream keeps the header in step without further work.
    std::vector<Bytes> hdrl = {Chunk("avih", Avih(micro_sec_per_frame, frames, uint32_t(strls.size())))};
    hdrl.insert(hdrl.end(), strls.begin(), strls.end());
    // The index entry repeats the frame's id and its body length: "0123456789" is 10 bytes, hence
    // the last argument 10. Change the frame text and that number must change with it.
    return test::Riff("AVI ", {List("hdrl", hdrl), List("movi", {Chunk("00dc", "0123456789")}),
                               Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 10))});
}

// Builds a video "strl" in the order the reader needs, "strh" before "strf", with the same
// compression code in both. The defaults describe 25 frames per second (rate 25 over scale 1), and
// a zero size_image stands for a stream without a known bit rate.
Bytes Video(const std::string& compression, uint16_t bit_count = 24, uint32_t size_image = 0,
            uint32_t scale = 1, uint32_t rate = 25, uint32_t width = 320, uint32_t height = 240)
{
    return List("strl", {Chunk("strh", Strh("vids", compression, scale, rate)),
                         Chunk("strf", Strf_Video(width, height, bit_count, compression, size_image))});
}

// The audio counterpart of Video. The handler code in "strh" is four zero bytes, so it takes an
// explicit length: a plain literal would end at its first zero and give an empty string.
Bytes Audio(uint16_t format_tag, uint16_t channels, uint32_t samples_per_sec = 48000, uint16_t bits = 16)
{
    return List("strl", {Chunk("strh", Strh("auds", std::string(4, '\0'), 1, samples_per_sec)),
                         Chunk("strf", Strf_Audio(format_tag, channels, samples_per_sec, bits))});
}

// Writes the bytes to a temporary file and opens it at once, so one declaration gives a test a
// document to inspect. Result and Doc.IsParsed have to be checked separately, because a chunk
// error makes Open return true and still leaves IsParsed false.
struct Opened {
    explicit Opened(const Bytes& bytes) : Path(Write_Temp(bytes))
    {
        // Path is declared before Doc, so both are complete when the body runs.
        Result = Doc.Open(Path);
    }
    std::string Path;
    Riff_Document Doc;
    bool Result = false;
};

TEST(Duration_Text, Hours_Minutes_Seconds_Milliseconds)
{
    // The sign applies to the whole text and hours are neither wrapped at 24 nor cut to two
    // digits. 3723004 ms is 1 x 3600000 + 2 x 60000 + 3 x 1000 + 4, hence 01:02:03.004. The lowest
    // int64_t has no positive counterpart in that type, so a plain negation before splitting would
    // overflow.
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {999, "00:00:00.999"},
        {3723004, "01:02:03.004"},
        {36000000, "10:00:00.000"},
        {360000000, "100:00:00.000"},
        {-3723004, "-01:02:03.004"},
        {-1, "-00:00:00.001"},
        {std::numeric_limits<int64_t>::min(), "-2562047788015:12:55.808"},
    };
    for (const auto& c : cases) EXPECT_EQ(Duration_Text(c.ms), c.text) << c.ms;
}

TEST(Open_Technical, Minimal_File)
{
    // 50 frames of 40000 us make 2000000 us, the two seconds expected below.
    Opened o(Avi_With_Streams({Video("MJPG", 24, 1000)}, 40000, 50));
    ASSERT_TRUE(o.Result);
    ASSERT_TRUE(o.Doc.IsParsed) << o.Doc.Errors_Text();
    EXPECT_EQ(o.Doc.Errors_Text(), "");
    EXPECT_EQ(o.Doc.Format, "AVI");
    EXPECT_EQ(o.Doc.Duration, "00:00:02.000");
    EXPECT_EQ(o.Doc.Vid_Format, "JPEG");
    EXPECT_EQ(o.Doc.Vid_CodecID, "MJPG");
    EXPECT_EQ(o.Doc.Vid_FrameRate, "25.000");
    EXPECT_EQ(o.Doc.Vid_Width, "320");
    EXPECT_EQ(o.Doc.Vid_Height, "240");
    // The depth is per component: 24 bits per pixel over three components give 8.
    EXPECT_EQ(o.Doc.Vid_BitDepth, "8");
    // Bit rate is image size x 8 x frame rate: 1000 x 8 x 25 = 200000.
    EXPECT_EQ(o.Doc.Vid_BitRate, "200000");
    // Without an audio stream the audio texts stay empty instead of showing zeros.
    for (const std::string* text : {&o.Doc.Aud_Format, &o.Doc.Aud_CodecID, &o.Doc.Aud_Channels,
                                    &o.Doc.Aud_SampleRate, &o.Doc.Aud_BitDepth, &o.Doc.Aud_BitRate})
        EXPECT_EQ(*text, "");
    EXPECT_EQ(o.Doc.File_Name(), o.Path);
    EXPECT_EQ(o.Doc.Chunks->Global().File_Size, Read_All(o.Path).size());
    // Open closes the input again after a successful read too, so the document doesn't hold the
    // file while it is being inspected.
    EXPECT_FALSE(o.Doc.Chunks->Global().Input.Is_Open());
}

TEST(Open_Technical, Duration_Rounds_Half_Up)
{
    // 7 x 1500 us = 10.5 ms -> 11.
    Opened half(Avi_With_Streams({Video("MJPG")}, 1500, 7));
    ASSERT_TRUE(half.Doc.IsParsed);
    EXPECT_EQ(half.Doc.Duration, "00:00:00.011");
    // The other side of the rounding limit: 1499 us is 1.499 ms, which goes down to 1.
    Opened below(Avi_With_Streams({Video("MJPG")}, 1499, 1));
    ASSERT_TRUE(below.Doc.IsParsed);
    EXPECT_EQ(below.Doc.Duration, "00:00:00.001");
    // Both factors at their maximum: the product does not overflow (about 5.1e9 hours).
    Opened big(Avi_With_Streams({Video("MJPG")}, 0xFFFFFFFF, 0xFFFFFFFF));
    ASSERT_TRUE(big.Doc.IsParsed);
    // The product is just under 2 to the power of 64, so it fits an unsigned 64-bit value but not
    // a signed one. The first 11 characters are the ten hour digits and the colon, which is enough
    // to expose a wrapped result.
    EXPECT_EQ(big.Doc.Duration.substr(0, 11), "5124095573:");
}

// Values of several streams are joined with " / " in file order, so the same place in each text
// belongs to the same stream.
TEST(Open_Technical, Two_Video_Streams_Join_Every_Text)
{
    // The second stream has 12 bits, no image size, and rate 30000 over scale 1001, which is
    // 29.970 frames per second.
    Opened o(Avi_With_Streams({Video("MJPG", 24, 1000), Video("H264", 12, 0, 1001, 30000, 640, 480)}));
    ASSERT_TRUE(o.Doc.IsParsed) << o.Doc.Errors_Text();
    EXPECT_EQ(o.Doc.Vid_Format, "JPEG / AVC");
    EXPECT_EQ(o.Doc.Vid_CodecID, "MJPG / H264");
    EXPECT_EQ(o.Doc.Vid_FrameRate, "25.000 / 29.970");
    EXPECT_EQ(o.Doc.Vid_Width, "320 / 640");
    EXPECT_EQ(o.Doc.Vid_Height, "240 / 480");
    EXPECT_EQ(o.Doc.Vid_BitDepth, "8 / 12");
    // The second stream has no image size: its separator stays alone.
    EXPECT_EQ(o.Doc.Vid_BitRate, "200000 / ");
}

// A value that can't be derived is left empty after its separator. That keeps the gap visible, and
// the first stream's value isn't mistaken for one that covers both.
TEST(Open_Technical, Missing_Values_Leave_Their_Separator)
{
    // Second stream: no rate, no size, no bit count.
    Opened o(Avi_With_Streams({Video("MJPG", 24, 1000), Video("H264", 0, 0, 0, 0, 0, 0)}));
    ASSERT_TRUE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Vid_FrameRate, "25.000 / ");
    EXPECT_EQ(o.Doc.Vid_Width, "320 / ");
    EXPECT_EQ(o.Doc.Vid_Height, "240 / ");
    EXPECT_EQ(o.Doc.Vid_BitDepth, "8 / ");
    EXPECT_EQ(o.Doc.Vid_BitRate, "200000 / ");
}

// Whether a stream gets a separator depends on the format text collected so far, not on the field
// being written. A first codec without a name therefore joins the other fields directly.
TEST(Open_Technical, Unnamed_First_Codec_Adds_No_Separator)
{
    // "WV1F" is in the table with an empty name; the separator follows the name text only.
    Opened o(Avi_With_Streams({Video("WV1F", 24, 1000), Video("MJPG", 24, 1000)}));
    ASSERT_TRUE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Vid_Format, "JPEG");
    EXPECT_EQ(o.Doc.Vid_CodecID, "WV1FMJPG");
    // Two widths of 320 side by side, not one number: the format text was still empty when the
    // second stream arrived.
    EXPECT_EQ(o.Doc.Vid_Width, "320320");
}

// A code of four zero bytes is printed in hexadecimal, while a readable code is printed as text
// with its trailing zero byte dropped. A code without a known name keeps its id and leaves the
// format empty.
TEST(Open_Technical, Video_Codec_Id_Text)
{
    // The compression is a std::string because two cases hold zero bytes and need their length
    // given. As a plain literal, "JPG\0" would arrive with three characters instead of four.
    const struct {
        std::string compression;
        const char* id;
        const char* name;
    } cases[] = {
        {std::string(4, '\0'), "0x00000000", "RGB"},
        {"DIB ", "DIB ", "RGB"},
        {"ABCD", "ABCD", ""},
        {std::string("JPG\0", 4), "JPG", "JPEG"},
    };
    for (const auto& c : cases) {
        Opened o(Avi_With_Streams({Video(c.compression)}));
        ASSERT_TRUE(o.Doc.IsParsed) << c.id;
        EXPECT_EQ(o.Doc.Vid_CodecID, c.id);
        EXPECT_EQ(o.Doc.Vid_Format, c.name) << c.id;
    }
}

TEST(Open_Technical, Video_Bit_Depth_Per_Component)
{
    // 24, 32, 48 and 64 bits give a third, rounded down: 32 / 3 becomes 10 and 64 / 3 becomes 21.
    // 16 gives 8, and the remaining counts listed here come out unchanged.
    const struct {
        uint16_t bit_count;
        const char* depth;
    } cases[] = {
        {1, "1"},
        {8, "8"},
        {12, "12"},
        {15, "15"},
        {16, "8"},
        {20, "20"},
        {24, "8"},
        {30, "30"},
        {32, "10"},
        {48, "16"},
        {64, "21"},
    };
    for (const auto& c : cases) {
        Opened o(Avi_With_Streams({Video("MJPG", c.bit_count)}));
        ASSERT_TRUE(o.Doc.IsParsed);
        EXPECT_EQ(o.Doc.Vid_BitDepth, c.depth) << c.bit_count;
    }
    // A bit count of zero means that the depth is unknown, so the text is empty and not "0".
    Opened none(Avi_With_Streams({Video("MJPG", 0)}));
    EXPECT_EQ(none.Doc.Vid_BitDepth, "");
}

TEST(Open_Technical, Frame_Rate_And_Bit_Rate_Rounding)
{
    // The bit rate comes from the unrounded rate / scale: 100 x 8 x 30000 / 1001 is 23976, whereas
    // the printed 29.970 would give the same only by luck of rounding. 0xFFFFFFFF x 8 x 25 is
    // 858993459000, which needs 64-bit arithmetic. A zero scale must not reach the division, and a
    // zero rate gives no value either, so both texts are empty although an image size is present.
    const struct {
        uint32_t scale, rate, size_image;
        const char* frame_rate;
        const char* bit_rate;
    } cases[] = {
        {1001, 30000, 100, "29.970", "23976"}, // 23976.02...
        {1001, 24000, 0, "23.976", ""},
        {1, 25, 0xFFFFFFFF, "25.000", "858993459000"},
        {2, 1, 1, "0.500", "4"},
        {0, 25, 100, "", ""},
        {1, 0, 100, "", ""},
    };
    for (const auto& c : cases) {
        Opened o(Avi_With_Streams({Video("MJPG", 24, c.size_image, c.scale, c.rate)}));
        ASSERT_TRUE(o.Doc.IsParsed);
        EXPECT_EQ(o.Doc.Vid_FrameRate, c.frame_rate) << c.rate << "/" << c.scale;
        EXPECT_EQ(o.Doc.Vid_BitRate, c.bit_rate) << c.rate << "/" << c.scale;
    }
}

TEST(Open_Technical, Top_Down_Picture_Height_Is_Its_Line_Count)
{
    // A negative BITMAPINFOHEADER height marks a top-down picture of that many lines.
    Opened o(Avi_With_Streams({Video("DIB ", 24, 0, 1, 25, 160, uint32_t(-120))}));
    ASSERT_TRUE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Vid_Height, "120");
    // 0x80000000 is the lowest signed 32-bit height. Its magnitude, 2147483648, doesn't fit that
    // type, so the sign has to be removed in a wider or unsigned type.
    Opened lowest(Avi_With_Streams({Video("DIB ", 24, 0, 1, 25, 160, 0x80000000u)}));
    ASSERT_TRUE(lowest.Doc.IsParsed);
    EXPECT_EQ(lowest.Doc.Vid_Height, "2147483648");
}

// Audio texts follow the same joining rule as video texts but are collected apart from them, so
// the leading video stream puts no separator into them.
TEST(Open_Technical, Audio_Streams)
{
    // Tag 255 is AAC; the second stream has no channel count.
    Opened o(Avi_With_Streams({Video("MJPG"), Audio(255, 2, 48000, 16), Audio(1, 0, 44100, 24)}));
    ASSERT_TRUE(o.Doc.IsParsed) << o.Doc.Errors_Text();
    EXPECT_EQ(o.Doc.Aud_Format, "AAC / PCM");
    // Audio codec ids are the format tag as four hexadecimal digits with leading zeros: 255 is
    // 00FF and 1 is 0001.
    EXPECT_EQ(o.Doc.Aud_CodecID, "00FF / 0001");
    EXPECT_EQ(o.Doc.Aud_Channels, "2 / ");
    EXPECT_EQ(o.Doc.Aud_SampleRate, "48000 / 44100");
    EXPECT_EQ(o.Doc.Aud_BitDepth, "16 / 24");
    // The builder's block align is channels x bits / 8: 192000 and 0 bytes per second.
    EXPECT_EQ(o.Doc.Aud_BitRate, "1536000 / ");
}

TEST(Open_Technical, Audio_Tag_And_Bit_Rate_Limits)
{
    // An unknown tag: no name, and its code still printed. Bytes per second wrap in 32 bits.
    Bytes strf = U16(0xABCD) + U16(1) + U32(8000) + U32(0x20000001) + U16(1) + U16(8);
    // The "strf" body is put together by hand because Audio has no parameter for the bytes per
    // second.
    Opened o(Avi_With_Streams({List("strl", {Chunk("strh", Strh("auds", std::string(4, '\0'), 1, 8000)),
                                             Chunk("strf", strf)})}));
    ASSERT_TRUE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Aud_Format, "");
    EXPECT_EQ(o.Doc.Aud_CodecID, "ABCD");
    // 0x20000001 x 8 is 0x100000008, and the low 32 bits of that are 8.
    EXPECT_EQ(o.Doc.Aud_BitRate, "8");
    EXPECT_EQ(o.Doc.Vid_Format, "");
}

TEST(Open_Technical, Other_Stream_Types_Add_Nothing)
{
    // The text stream comes first, so anything it added would show up in front of the video
    // stream's name.
    Bytes text_stream = List("strl", {Chunk("strh", Strh("txts", std::string(4, '\0'), 1, 25)),
                                      Chunk("strf", Zeros(8))});
    Opened o(Avi_With_Streams({text_stream, Video("MJPG")}));
    ASSERT_TRUE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Vid_Format, "JPEG");
    EXPECT_EQ(o.Doc.Aud_Format, "");
}

// When "dmlh" is present, its frame count replaces the one in "avih". Here "avih" says 100 frames,
// which would be 4 seconds, and "dmlh" says 1500, which at 40 ms each is one minute.
TEST(Open_Technical, OpenDml_Header_Gives_Format_And_Total_Frames)
{
    // dmlh holds the total frame count over all RIFF lists.
    Bytes odml = List("odml", {Chunk("dmlh", U32(1500) + Zeros(244))});
    Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 100)), Video("MJPG"), odml});
    Opened o(test::Riff("AVI ", {hdrl, List("movi", {Chunk("00dc", "0123456789")}),
                                 Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 10))}));
    ASSERT_TRUE(o.Doc.IsParsed) << o.Doc.Errors_Text();
    EXPECT_EQ(o.Doc.Format, "AVI (OpenDML)");
    EXPECT_EQ(o.Doc.Duration, "00:01:00.000");
}

TEST(Open_Missing, Names_That_Are_Not_Files)
{
    Temp_Dir dir;
    Write_All(dir.File("real.avi"), Minimal_Avi());
    // This file exists under exactly the name with the "?", so the refusal below is due to the
    // character and not to an absent file.
    Write_All(dir.File("re?l.avi"), Minimal_Avi());
    const std::string names[] = {
        dir.File("absent.avi"),
        dir.Path,             // a folder
        dir.File("*.avi"),    // a wildcard, even though it would match
        dir.File("re?l.avi"), // a "?" even in the name of an existing file
        dir.File("real.avi/x"),
        "",
    };
    for (const std::string& name : names) {
        // A new document for each name, so no message or tree from an earlier name can satisfy the
        // checks.
        Riff_Document doc;
        EXPECT_FALSE(doc.Open(name)) << name;
        EXPECT_FALSE(doc.IsParsed);
        // A folder (one that held no file to open) says so.
        const std::string folder = name == dir.Path ? " (a folder without any file to open)" : "";
        EXPECT_EQ(doc.Errors_Text(), "File does not exist" + folder + "\n") << name;
        // The message stream puts the file name in front of the text, while Errors_Text holds the
        // text alone. With the empty name the line simply starts with the colon.
        EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error), name + ": File does not exist" + folder + "\n");
        EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), "");
        // A failed open still creates the tree, which keeps the name that was asked for and a size
        // of 0. This has to be an ASSERT because the next lines dereference the pointer.
        ASSERT_NE(doc.Chunks, nullptr);
        EXPECT_EQ(doc.File_Name(), name);
        EXPECT_EQ(doc.Chunks->Global().File_Size, 0u);
        EXPECT_FALSE(doc.Is_Changed());
    }
    // The refused names, the wildcard among them, left the existing file's bytes as they were.
    EXPECT_EQ(Read_All(dir.File("real.avi")), Minimal_Avi());
}

// Errors_Text belongs to the latest open and is emptied by the next one. The message stream runs
// on over both.
TEST(Open_Missing, Second_Open_Replaces_Tree_And_Error_Text)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Riff_Document doc;
    EXPECT_FALSE(doc.Open(dir.File("missing.avi")));
    EXPECT_TRUE(doc.Open(dir.File("a.avi")));
    EXPECT_TRUE(doc.IsParsed);
    EXPECT_EQ(doc.Errors_Text(), "");
    EXPECT_EQ(doc.File_Name(), dir.File("a.avi"));
    // The stream keeps what the batch run has not collected yet.
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error), dir.File("missing.avi") + ": File does not exist\n");
}

TEST(Open_Failures, Unpaired_Stream_Header_Is_A_Chunk_Error)
{
    // A "strl" that ends after its "strh": the counts differ once the whole file is read.
    Bytes lone_strh = List("strl", {Chunk("strh", Strh("vids", "MJPG", 1, 25))});
    Opened o(Avi_With_Streams({Video("MJPG"), lone_strh}));
    // Chunk errors are told apart from structural ones here: the file could be read to its end, so
    // Open returns true and only IsParsed reports the problem.
    EXPECT_TRUE(o.Result);
    EXPECT_FALSE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Errors_Text(), "Coherency problem during strl parsing\n");
    EXPECT_EQ(Lines_Of(o.Doc.Messages(), Severity::Error), o.Path + ": Coherency problem during strl parsing\n");
    // The first stream is well formed, yet its values aren't kept: a file that fails the check
    // shows no technical values at all.
    EXPECT_EQ(o.Doc.Format, "");
    EXPECT_EQ(o.Doc.Vid_Format, "");
    EXPECT_FALSE(o.Doc.Chunks->Global().Input.Is_Open());
}

TEST(Open_Failures, Strf_Before_Strh_Is_A_Chunk_Error)
{
    // There is one "strf" and one "strh", so comparing the counts at the end would find nothing.
    // The order itself has to be checked as the chunks are read.
    Bytes swapped = List("strl", {Chunk("strf", Strf_Video(16, 16, 24, "DIB ", 768)),
                                  Chunk("strh", Strh("vids", "DIB ", 1, 25))});
    Opened o(Avi_With_Streams({swapped}));
    EXPECT_TRUE(o.Result);
    EXPECT_FALSE(o.Doc.IsParsed);
    EXPECT_EQ(o.Doc.Errors_Text(), "Coherency problem during strl parsing\n");
}

TEST(Open_Failures, Structural_Errors_Fail_The_Open)
{
    // The MP4 literal is split after \x18 because the "f" of "ftyp" is a hexadecimal digit and
    // would be read as part of the escape. Its length 24 is given because it holds zero bytes. In
    // the last case the header promises 1000 bytes and only 12 follow.
    const struct {
        Bytes bytes;
        const char* error;
    } cases[] = {
        // Not even a RIFF file: an MP4 box, text, nothing at all.
        {Chunk("JUNK", Zeros(16)), "invalid AVI (not a RIFF AVI file)"},
        {Bytes("\0\0\0\x18"
               "ftypisom\0\0\x02\0isomiso2",
               24),
         "invalid AVI (not a RIFF AVI file)"},
        {"plain text, not a video\n", "invalid AVI (not a RIFF AVI file)"},
        {"", "invalid AVI (not a RIFF AVI file: the file is empty)"},
        {Chunk_Sized("RIFF", 1000, "AVI " + Zeros(8)), "invalid AVI (truncated)"},
    };
    for (const auto& c : cases) {
        Opened o(c.bytes);
        // Unlike a chunk error, a broken outer structure makes Open itself return false.
        EXPECT_FALSE(o.Result) << c.error;
        EXPECT_FALSE(o.Doc.IsParsed);
        EXPECT_EQ(o.Doc.Errors_Text(), std::string(c.error) + "\n");
        EXPECT_EQ(Lines_Of(o.Doc.Messages(), Severity::Error), o.Path + ": " + c.error + "\n");
        EXPECT_FALSE(o.Doc.Chunks->Global().Input.Is_Open());
    }
}

// Bytes in memory whose hand-over, as for hashing, finds no memory.
class Memory_Short_Source : public Memory_Source {
public:
    using Memory_Source::Memory_Source;
    // The other reads are inherited unchanged, so the headers can still be parsed and the failure
    // comes only when bytes are handed to a sink.
    size_t Read_To(Byte_Sink&, size_t) override { throw std::bad_alloc(); }
};

TEST(Open_Failures, No_Memory_While_Reading_Is_Not_Called_A_Damaged_File)
{
    const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 1)), Video("MJPG")});
    const Bytes file = test::Riff("AVI ", {hdrl, List("movi", {Chunk("00dc", "0123456789")}),
                                           Chunk("idx1", Idx1_Entry("00dc", 4, 0x10, 10))});
    Memory_Short_Source source(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    Riff_Document doc;
    // Asks for a digest, which is what brings Read_To into play. It has to be set before Open,
    // where the reading takes place.
    doc.Settings.Md5_Generate = true;
    EXPECT_FALSE(doc.Open("x.avi", source));
    EXPECT_FALSE(doc.IsParsed);
    // Open catches the exception and reports the shortage in its own words, so a sound file isn't
    // described as invalid.
    EXPECT_EQ(doc.Errors_Text(), "error during reading: not enough memory\n");
}

TEST(Open_Failures, Tolerated_Missing_Padding_Is_Reported)
{
    // An odd "JUNK" body followed at once by "LIST": the padding byte is missing.
    Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 1)), Video("MJPG")});
    // The 8-byte header and 3-byte body take 11 bytes, so the following "LIST" starts at an odd
    // position, where a reader that expects padding would look one byte too far.
    Bytes odd = Chunk("JUNK", "abc", false);
    Bytes file = test::Riff("AVI ", {hdrl, odd, List("movi", {Chunk("00dc", "0123456789")}),
                                     Chunk("idx1", Idx1_Entry("00dc", 0x10, 4, 10))});
    {
        // With the default settings the missing byte is an error that fails the open.
        Opened strict(file);
        EXPECT_FALSE(strict.Result);
        EXPECT_EQ(strict.Doc.Errors_Text(), "invalid AVI (padding)\n");
    }
    const std::string path = Write_Temp(file);
    Riff_Document doc;
    doc.Settings.Accept_NoPadding = true;
    EXPECT_TRUE(doc.Open(path));
    EXPECT_TRUE(doc.IsParsed) << doc.Errors_Text();
    EXPECT_EQ(doc.Information_Text(), "no-padding correction\n");
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), path + ": no-padding correction\n");
    // A second open keeps the information text and appends to it.
    EXPECT_TRUE(doc.Open(path));
    EXPECT_EQ(doc.Information_Text(), "no-padding correction\nno-padding correction\n");
}

TEST(Riff_Document_Lifecycle, Before_Any_Open)
{
    // The document has to be usable without a tree: name, change test and messages must cope with
    // Chunks being null. Messages then carry an empty name, which leaves the colon at the start of
    // the line.
    Riff_Document doc;
    EXPECT_EQ(doc.Chunks, nullptr);
    EXPECT_FALSE(doc.IsParsed);
    EXPECT_FALSE(doc.Is_Changed());
    EXPECT_EQ(doc.File_Name(), "");
    doc.Error("oops");
    doc.Information("note");
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Error), ": oops\n");
    EXPECT_EQ(doc.Errors_Text(), "oops\n");
    EXPECT_EQ(Lines_Of(doc.Messages(), Severity::Information), ": note\n");
    EXPECT_EQ(doc.Information_Text(), "note\n");
}

TEST(Riff_Document_Lifecycle, Is_Changed_Looks_At_The_Saved_Fields_Only)
{
    const std::string path = Write_Temp(Minimal_Avi());
    const struct {
        const char* name;
        const char* value;
        bool counts;
    } cases[] = {
        {"xmp", "<x:xmpmeta/>", true},
        {"ixml", "<BWFXML/>", true},
        {"rn_O", "7", true},
        {"IARL", "Archive", true},
        {"IMIT", "x", true},
    };
    for (const auto& c : cases) {
        // A new document per field, so each change is seen on its own.
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(path));
        EXPECT_FALSE(doc.Is_Changed());
        ASSERT_TRUE(doc.Set(c.name, c.value)) << c.name << Lines_Of(doc.Messages(), Severity::Error);
        EXPECT_EQ(doc.Is_Changed(), c.counts) << c.name;
        // Set back to the value read from the file.
        ASSERT_TRUE(doc.Set(c.name, ""));
        EXPECT_FALSE(doc.Is_Changed()) << c.name;
    }
    // Codes that would be stored in memory only, never saved, are refused.
    for (const char* name : {"IXYZ", "bext"}) {
        Riff_Document doc;
        ASSERT_TRUE(doc.Open(path));
        EXPECT_FALSE(doc.Set(name, "x")) << name;
        // Looks for a fragment only, so the reason given after the colon can differ between the
        // two codes.
        EXPECT_NE(Lines_Of(doc.Messages(), Severity::Error).find(" is refused: "), std::string::npos) << name;
        EXPECT_FALSE(doc.Is_Changed()) << name;
    }
}

} // namespace
} // namespace korvel
