// SPDX-License-Identifier: Apache-2.0
// The handler's report lines: technical and core header and file lines, and the trace.
#include "handler/Riff_Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel {
namespace {

using namespace korvel::test;

std::string Join(const std::vector<std::string>& cells)
{
    // Joins the cells as they are, without quoting, so the expected text doesn't depend on the
    // quoting code being tested. Cells that need quotes are passed in with them. Empty cells keep
    // their comma.
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + cells[i];
    return line;
}

// The quoted form of a cell, written out by hand in the cases below.
std::string Quoted(const std::string& text)
{
    // Puts the text in quotes and doubles each quote inside it, so a"b becomes "a""b".
    std::string q = "\"";
    for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Writes straight into the value store and bypasses Set and its checks. The store is created on
// first use, and a slot left null is what the technical line shows as "No".
void Put(std::unique_ptr<Value_Store>& slot, const std::string& key, const std::string& value)
{
    if (!slot) slot = std::make_unique<Value_Store>();
    slot->Values[key] = value;
}

// Minimal_Avi's technical cells, from Format to Aud BitRate: 2 frames of
// 40 ms, one 16x16 24-bit "DIB " stream at 25 fps with 768-byte images.
const std::vector<std::string> Minimal_Technical = {
    "AVI", "00:00:00.080", "RGB", "DIB ", "25.000", "16", "16", "8", "153600", "", "", "", "", "", ""};

TEST(Report_Headers, Technical_And_Core)
{
    // Both headers are available without a document. The order is fixed: the tests below rely on
    // 27 technical and 25 core columns, so a new column shifts their cell positions and comma
    // counts.
    EXPECT_EQ(Riff_Document::Tech_Header_Line(),
              "FileName,FileSize,Format,Duration,Vid Format,Vid CodecID,Vid FrameRate,Vid Width,Vid Height,"
              "Vid BitDepth,Vid BitRate,Aud Format,Aud CodecID,Aud Channels,Aud SampleRate,Aud BitDepth,"
              "Aud BitRate,UnprocessedChunks,Tdat,INFO,XMP,aXML,iXML,MD5Stored,MD5Generated,Errors,Information");
    EXPECT_EQ(Riff_Document::Core_Header_Line(),
              "FileName,tc_A,tc_O,rn_A,rn_O,IARL,IART,ICMS,ICMT,ICOP,ICRD,IENG,IGNR,IKEY,IMED,INAM,IPRD,ISBJ,"
              "ISFT,ISRC,ISRF,ITCH,ISMP,IDIT,IMIT");
}

TEST(Tech_File_Line, Parsed_File_With_Unprocessed_Chunks)
{
    Temp_Dir dir;
    // The name needs quoting; the unprocessed ids come out in ascending numeric order.
    const std::string path = dir.File("we,ird \"name\".avi");
    // As big-endian numbers the ids are 0x7A7A7A7A, 0x61620000 and 0x00616263, passed here in
    // descending order so that sorting is really put to the test. "JUNK" is also added and must
    // not be listed.
    const Bytes file = Minimal_Avi({Chunk("zzzz", "1234"), Chunk(std::string("ab\0\0", 4), "x"),
                                    Chunk(std::string("\0abc", 4), "xy"), Chunk("JUNK", Zeros(4))});
    Write_All(path, file);
    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();

    // The expected line is built from three parts: name and size, the 15 technical cells, and 10
    // more from UnprocessedChunks to Information, 27 in all.
    std::vector<std::string> cells = {Quoted(path), std::to_string(file.size())};
    cells.insert(cells.end(), Minimal_Technical.begin(), Minimal_Technical.end());
    // An id that starts with a zero byte is printed in hexadecimal, while trailing zero bytes are
    // dropped, which turns "ab\0\0" into "ab".
    const std::vector<std::string> rest = {"0x00616263 ab zzzz", "No", "No", "No", "No", "No", "", "", "", ""};
    cells.insert(cells.end(), rest.begin(), rest.end());
    EXPECT_EQ(doc.Tech_File_Line(), Join(cells));
}

TEST(Tech_File_Line, Metadata_Presence_And_Digests)
{
    const std::string path = Write_Temp(Minimal_Avi());
    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    Put(doc.Values.Tdat, "tc_a", ""); // a Tdat list with empty values still counts
    Put(doc.Values.Info, "IARL", "Archive");
    Put(doc.Values.Axml, "axml", "<a/>");
    Put(doc.Values.Md5_Stored, "md5stored", "0123456789abcdef0123456789abcdef");
    Put(doc.Values.Md5_Generated, "md5generated", "fedcba9876543210fedcba9876543210");
    // Message texts lose their last line feed; inner ones make the cell quoted.
    doc.Error("first");
    // Errors added after a completed parse don't blank the technical cells; that depends on
    // IsParsed, not on the error text.
    doc.Error("second");
    doc.Information("note");

    std::vector<std::string> cells = {path, std::to_string(Minimal_Avi().size())};
    cells.insert(cells.end(), Minimal_Technical.begin(), Minimal_Technical.end());
    // After the empty list of unprocessed ids come Tdat, INFO, XMP, aXML and iXML, so the two "No"
    // cells are the stores that were never filled.
    const std::vector<std::string> rest = {"", "Yes", "Yes", "No", "Yes", "No",
                                           "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
                                           "\"first\nsecond\"", "note"};
    cells.insert(cells.end(), rest.begin(), rest.end());
    EXPECT_EQ(doc.Tech_File_Line(), Join(cells));
}

TEST(Tech_File_Line, Unread_Files_Leave_23_Cells_Empty)
{
    Temp_Dir dir;
    const std::string missing = dir.File("missing.avi");
    Riff_Document absent;
    EXPECT_FALSE(absent.Open(missing));
    // Each of the 23 commas opens one empty cell, from Format to MD5Generated. With name and size
    // before them and errors and information after them the line still has 27 cells.
    EXPECT_EQ(absent.Tech_File_Line(), missing + ",0" + std::string(23, ',') + ",File does not exist,");

    // A chunk error: the tree is partly read, the size is known, the values are not shown.
    const Bytes unpaired = test::Riff("AVI ", {List("hdrl", {Chunk("avih", Avih(40000, 1)),
                                                             List("strl", {Chunk("strh", Strh("vids", "DIB ", 1, 25))})})});
    const std::string path = dir.File("unpaired.avi");
    Write_All(path, unpaired);
    Riff_Document broken;
    EXPECT_TRUE(broken.Open(path));
    ASSERT_FALSE(broken.IsParsed);
    // Message cells are filled even when the values are withheld, so the reader of the report can
    // see why the row is empty.
    broken.Information("seen");
    EXPECT_EQ(broken.Tech_File_Line(), path + "," + std::to_string(unpaired.size()) + std::string(23, ',')
                                           + ",Coherency problem during strl parsing,seen");
}

TEST(Tech_File_Line, Before_Any_Open)
{
    Riff_Document doc;
    // The row keeps its full shape without a tree: an empty name, size 0 and the remaining cells
    // empty. The core line is 24 commas, which are 25 empty cells.
    EXPECT_EQ(doc.Tech_File_Line(), ",0" + std::string(23, ',') + ",,");
    EXPECT_EQ(doc.Core_File_Line(), std::string(24, ','));
    EXPECT_EQ(doc.Trace_Text(), "");
    EXPECT_EQ(doc.Opened_File_Name(), "");
}

TEST(Core_File_Line, Values_In_Header_Order_With_Csv_Quoting)
{
    const std::string path = Write_Temp(Minimal_Avi());
    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();
    Put(doc.Values.Tdat, "tc_a", "00:00:10:00");
    Put(doc.Values.Tdat, "rn_o", "Reel 7");
    Put(doc.Values.Info, "IARL", "Archive, Inc.");
    Put(doc.Values.Info, "ICMT", "line one\r\nline two");
    Put(doc.Values.Info, "INAM", "say \"hi\"");
    Put(doc.Values.Info, "IMIT", "last");

    // Starts with 25 empty cells and fills them by column index, counted from 0 in the core
    // header: 4 is rn_O, 8 is ICMT, 15 is INAM. Fields that were not set must come out empty and
    // not be left out.
    std::vector<std::string> cells(25);
    cells[0] = path;
    cells[1] = "00:00:10:00";
    cells[4] = "Reel 7";
    cells[5] = "\"Archive, Inc.\"";
    // The line break stays inside the quoted cell as it is. A space alone, as in "Reel 7", calls
    // for no quotes.
    cells[8] = "\"line one\r\nline two\"";
    cells[15] = "\"say \"\"hi\"\"\"";
    cells[24] = "last";
    EXPECT_EQ(doc.Core_File_Line(), Join(cells));
    EXPECT_EQ(doc.Opened_File_Name(), path);
}

TEST(Report_Lines_Real_File, Info_Tags_Written_By_Ffmpeg)
{
    std::string why;
    const std::string path = Real_File(Real::Metadata, &why);
    // The real file may not be available on a machine, in which case the test is skipped with the
    // reason instead of failing.
    if (path.empty()) GTEST_SKIP() << why;
    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    ASSERT_TRUE(doc.IsParsed) << doc.Errors_Text();

    const std::vector<std::string> header = Csv_Split(Riff_Document::Core_Header_Line());
    const std::vector<std::string> cells = Csv_Split(doc.Core_File_Line() + ","); // keep a last empty cell
    ASSERT_EQ(cells.size(), header.size());
    const struct {
        const char* column;
        const char* tag;
    } tags[] = {{"INAM", "title"}, {"IART", "artist"}, {"ICMT", "comment"}, {"ICOP", "copyright"}, {"ICRD", "date"}};
    for (const auto& t : tags) {
        // Finds the column by its name. An unknown name gives header.size(), which the next check
        // stops before it is used as an index.
        const size_t at = size_t(std::find(header.begin(), header.end(), t.column) - header.begin());
        ASSERT_LT(at, header.size());
        // The expected value is read from the same file by Probe_Tag, not written here.
        EXPECT_EQ(cells[at], Probe_Tag(path, t.tag)) << t.column;
    }
    // The comment holds a comma: the core line quotes it.
    EXPECT_NE(doc.Core_File_Line().find(",\"Reel 4, take 2\","), std::string::npos);

    const std::vector<std::string> tech = Csv_Split(doc.Tech_File_Line() + ",");
    ASSERT_EQ(tech.size(), 27u);
    EXPECT_EQ(tech[18], "No");  // Tdat
    EXPECT_EQ(tech[19], "Yes"); // INFO
}

// One trace line: position, depth indentation, id, padding to depth 4, size.
std::string Trace_Line(const std::string& position, size_t depth, const std::string& id, uint64_t bytes)
{
    // Depth starts at 1; with 0 the unsigned subtraction would wrap. Indentation and padding add
    // up to 15 spaces for depths 1 to 4, for example 5 + 10 at depth 2, so the sizes line up.
    // Beyond depth 4 the padding is 0.
    return position + " " + std::string(5 * (depth - 1), ' ') + id + std::string(depth < 4 ? 5 * (4 - depth) : 0, ' ')
           + " (" + std::to_string(bytes) + " bytes)\n";
}

TEST(Trace_Text, Lists_Every_Chunk_But_Movie_Data)
{
    const std::string path = Write_Temp(Minimal_Avi());
    Riff_Document doc;
    ASSERT_TRUE(doc.Open(path));
    // Minimal_Avi: avih 8+56, strh 8+56, strf 8+40, two 10-byte frames, two idx1 entries.
    EXPECT_EQ(doc.Trace_Text(), Trace_Line("00000000", 1, "AVI ", 300) + Trace_Line("0000000C", 2, "hdrl", 200)
                                    + Trace_Line("00000018", 3, "avih", 64) + Trace_Line("00000058", 3, "strl", 124)
                                    + Trace_Line("00000064", 4, "strh", 64) + Trace_Line("000000A4", 4, "strf", 48)
                                    + Trace_Line("000000D4", 2, "movi", 48) + Trace_Line("00000104", 2, "idx1", 40));
}

} // namespace
} // namespace korvel
