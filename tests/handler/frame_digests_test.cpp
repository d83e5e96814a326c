// SPDX-License-Identifier: Apache-2.0
// The list of per-chunk digests: what is written reads back, what is not
// such a list is refused with its line, and the comparison counts and names
// the chunks that differ, per stream, also when chunks are missing on
// either side.
#include "handler/Frame_Digests.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Builds small chunk records by hand and runs them through the writer, the parser, the spilling
// collector and the comparison. Written text is split with Lines_Of before Parse_Frame_List fills
// a Frame_List, whose files are looked up by name. A shared five-chunk fixture serves the round
// trip and the comparison, so changing it also changes the counts and offsets expected there. The
// tests keep no state between them and can run in any order.
Frame_Record Chunk(uint32_t stream, uint64_t index, uint64_t offset, uint64_t size, char fill)
{
    // The digest is 32 raw bytes, the length of a SHA-256 value; the written list shows it as 64
    // hex digits.
    return {stream, index, offset, size, std::string(32, fill)};
}

// Two interleaved streams: three chunks in stream 0, two in stream 1. Each offset is the previous
// one plus its size plus 8 bytes of chunk header, as in 100 + 10 + 8 = 118. The chunk of size 0
// checks that an empty chunk still gets a record.
const std::vector<Frame_Record> Reel = {
    Chunk(0, 0, 100, 10, 'a'),
    Chunk(1, 0, 118, 4, 'b'),
    Chunk(0, 1, 130, 0, 'c'),
    Chunk(1, 1, 138, 4, 'd'),
    Chunk(0, 2, 150, 10, 'e'),
};

TEST(Frame_List, What_Is_Written_Reads_Back)
{
    const std::string text = Frame_List_Header(Hash_Algorithm::Sha256) + Frame_List_Section("tapes/a.avi", Reel)
                             + Frame_List_Section("b, c.avi", {});
    EXPECT_EQ(text.substr(0, text.find("#file")),
              "#korvel frame digests\n#algorithm: sha256\n#columns: stream, index, offset, size, sha256\n");
    EXPECT_NE(text.find("#file: tapes/a.avi\n0, 0, 100, 10, " + Digest::Hex(std::string(32, 'a')) + "\n"),
              std::string::npos)
        << text;
    Frame_List list;
    std::string error;
    ASSERT_TRUE(Parse_Frame_List(Lines_Of(text), list, error)) << error;
    EXPECT_EQ(list.Algorithm, Hash_Algorithm::Sha256);
    ASSERT_EQ(list.Files.size(), 2u);
    // A file without chunks keeps its entry, and the comma in its name is not taken for a column
    // separator.
    EXPECT_TRUE(list.Files.at("b, c.avi").empty());
    const std::vector<Frame_Record>& read = list.Files.at("tapes/a.avi");
    ASSERT_EQ(read.size(), Reel.size());
    for (size_t i = 0; i < Reel.size(); ++i) {
        EXPECT_EQ(read[i].Stream, Reel[i].Stream);
        EXPECT_EQ(read[i].Index, Reel[i].Index);
        EXPECT_EQ(read[i].Offset, Reel[i].Offset);
        EXPECT_EQ(read[i].Size, Reel[i].Size);
        EXPECT_EQ(read[i].Digest, Reel[i].Digest);
    }
    EXPECT_TRUE(Frame_Differences(Reel, read).empty());
}

TEST(Frame_List, Names_Are_Escaped_So_That_They_Read_Back)
{
    // As sha256sum escapes them: a backslash in front marks an escaped name.
    struct Case {
        std::string Name;
        std::string Line;
    };
    // The fifth name is a backslash followed by the letter n, not a line feed. It is written as
    // the marker, a doubled backslash and n, which keeps it distinct from an escaped line feed.
    // The last name only looks like a file line and needs no escape.
    const Case cases[] = {
        {"tapes/plain.avi", "#file: tapes/plain.avi\n"},
        {"line\nfeed.avi", "#file: \\line\\nfeed.avi\n"},
        {"back\\slash.avi", "#file: \\back\\\\slash.avi\n"},
        {"carriage\r", "#file: \\carriage\\r\n"},
        {"\\n", "#file: \\\\\\n\n"},
        {"#file: a.avi", "#file: #file: a.avi\n"},
    };
    std::string text = Frame_List_Header(Hash_Algorithm::Sha256);
    for (const Case& c : cases) {
        EXPECT_EQ(Frame_List_File_Line(c.Name), c.Line);
        text += Frame_List_Section(c.Name, {Chunk(0, 0, 100, 10, 'a')});
    }
    Frame_List list;
    std::string error;
    ASSERT_TRUE(Parse_Frame_List(Lines_Of(text), list, error)) << error;
    // Equal counts show that no two names were merged on reading.
    ASSERT_EQ(list.Files.size(), std::size(cases));
    for (const Case& c : cases) EXPECT_EQ(list.Files.count(c.Name), 1u) << c.Name;
}

TEST(Frame_List, Lines_Beyond_Memory_Come_Back_In_Order)
{
    // More lines than are held in memory: the rest waits in a temporary
    // file, and the lines come back as they were taken.
    Frame_Chunks chunks(true, nullptr);
    std::string expected;
    for (uint64_t i = 0; i < 40000; ++i) {
        // Each stream gets consecutive indexes: i = 7 gives stream 1, index 2, offset 240, size 7
        // and fill 'h'.
        const Frame_Record record = Chunk(uint32_t(i % 3), i / 3, 100 + 20 * i, i % 1000, char('a' + i % 26));
        expected += Frame_List_Line(record);
        chunks.Take(record);
        ASSERT_LE(chunks.Bytes_In_Memory(), size_t(1) << 21);
    }
    struct Text_Sink : Byte_Sink {
        // Appending lets the text arrive in any number of pieces.
        void Take(const uint8_t* data, size_t size) override { Text.append(reinterpret_cast<const char*>(data), size); }
        std::string Text;
    } sink;
    // Without more text than the 2 MiB bound checked above, the run would not prove that lines had
    // to leave memory.
    ASSERT_GT(expected.size(), size_t(1) << 21);
    EXPECT_TRUE(chunks.Lines_To(sink));
    EXPECT_EQ(sink.Text, expected);
}

TEST(Frame_List, Texts_That_Are_No_List_Are_Refused_With_Their_Line)
{
    const std::string head = "#korvel frame digests\n#algorithm: md5\n";
    const std::string digest(32, '0');
    struct Case {
        std::string Text;
        std::string Error;
    };
    // The chunk lines fail in turn for a digest one digit short, a missing column, a negative
    // index, stream 100, an uppercase hex digit and an offset above the 64-bit maximum of
    // 18446744073709551615.
    const Case cases[] = {
        {"", "not a list of frame digests (line 0)"},
        {"0, 0, 1, 1, " + digest + "\n", "not a list of frame digests (line 1)"},
        {"#korvel frame digests\n#algorithm: crc32\n", "no known algorithm (line 2)"},
        {head + "0, 0, 1, 1, " + digest + "\n", "a chunk before the first file (line 3)"},
        {head + "#file: a\n0, 0, 1, 1, " + digest.substr(1) + "\n", "not a line of a chunk (line 4)"},
        {head + "#file: a\n0, 0, 1, " + digest + "\n", "not a line of a chunk (line 4)"},
        {head + "#file: a\n0, -1, 1, 1, " + digest + "\n", "not a line of a chunk (line 4)"},
        {head + "#file: a\n100, 0, 1, 1, " + digest + "\n", "not a line of a chunk (line 4)"},
        {head + "#file: a\n0, 0, 1, 1, " + std::string(31, '0') + "A\n", "not a line of a chunk (line 4)"},
        {head + "#file: a\n0, 0, 99999999999999999999, 1, " + digest + "\n", "not a line of a chunk (line 4)"},
        {head + "#file: \\a\\q\n", "a file name with an unknown escape (line 3)"},
        {head + "#file: \\a\\\n", "a file name with an unknown escape (line 3)"},
    };
    for (const Case& c : cases) {
        Frame_List list;
        std::string error;
        EXPECT_FALSE(Parse_Frame_List(Lines_Of(c.Text), list, error)) << c.Text;
        EXPECT_EQ(error, c.Error) << c.Text;
    }
}

TEST(Frame_List, Differences_Per_Stream)
{
    std::vector<Frame_Record> changed = Reel;
    changed[4].Digest = std::string(32, 'x'); // stream 0, index 2
    // This drops the very chunk whose digest was changed above, so both cases expect the same
    // text; the offset 150 can then only come from the list.
    std::vector<Frame_Record> shorter(Reel.begin(), Reel.end() - 1);
    std::vector<Frame_Record> resized = Reel;
    resized[1].Size = 5; // the same digest over another size
    std::vector<Frame_Record> more = Reel;
    more.push_back(Chunk(2, 0, 170, 4, 'f'));
    struct Case {
        const char* What;
        std::vector<Frame_Record> Found;
        std::vector<std::string> Texts;
    };
    // The total covers chunks present on either side: stream 0 stays at 3 with only two found, and
    // stream 2 counts 1 though the list has none.
    const Case cases[] = {
        {"one changed chunk", changed, {"stream 0: 1 of 3 chunks differ, the first at index 2 (offset 150)"}},
        {"a chunk missing in the file: where the list had it", shorter, {"stream 0: 1 of 3 chunks differ, the first at index 2 (offset 150)"}},
        {"another size", resized, {"stream 1: 1 of 2 chunks differ, the first at index 0 (offset 118)"}},
        {"a stream the list does not have", more, {"stream 2: 1 of 1 chunks differ, the first at index 0 (offset 170)"}},
        {"nothing read",
         {},
         {"stream 0: 3 of 3 chunks differ, the first at index 0 (offset 100)",
          "stream 1: 2 of 2 chunks differ, the first at index 0 (offset 118)"}},
    };
    // Whole vectors are compared, so a stream without differences must add no text, and streams
    // must come in ascending order.
    for (const Case& c : cases) EXPECT_EQ(Frame_Differences(Reel, c.Found), c.Texts) << c.What;
}

} // namespace
} // namespace korvel
