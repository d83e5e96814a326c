// SPDX-License-Identifier: Apache-2.0
// Core files read in parts: a CSV file block by block, whose rows may cross
// the end of a block anywhere, and an XML file one File element at a time,
// whatever stands around those elements; either read once and held a block
// at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/Stored_Values_Map.h"
#include "core/Core.h"
#include "core/Core_Import.h"
#include "support/Riff_Builder.h"
#include "util/Memory_Source.h"

namespace korvel::test {
namespace {

using Values = std::map<std::string, std::string>;

// What the import reads at once.
constexpr size_t Block = size_t(1) << 20;

bool Logged(const Core& core, const std::string& message)
{
    return core.Text_Errors.find(" " + message + " (") != std::string::npos;
}

// A source that tells how it was read.
class Counted_Source : public Byte_Source {
public:
    explicit Counted_Source(const std::string& text)
        : Memory(reinterpret_cast<const uint8_t*>(text.data()), text.size())
    {
    }
    bool Is_Open() const override { return true; }
    size_t Read(void* buffer, size_t n) override
    {
        const size_t got = Memory.Read(buffer, n);
        Bytes_Read += got;
        Largest_Read = std::max(Largest_Read, got);
        return got;
    }
    bool Seek(uint64_t position) override
    {
        Seeks += position != Memory.Position();
        return Memory.Seek(position);
    }
    uint64_t Position() override { return Memory.Position(); }
    uint64_t Size() override { return Memory.Size(); }
    Memory_Source Memory;
    uint64_t Bytes_Read = 0;
    size_t Largest_Read = 0;
    unsigned Seeks = 0;
};

struct Import_In_Parts : ::testing::Test {
    // A core file for files that do not exist: the run that follows the
    // import fails to open them, and their values stay stored.
    Values Import(const std::string& text, const std::string& name)
    {
        core.Files.clear();
        core.Text_Errors.clear();
        core.Setup().Continue_Errors = true;
        const std::string path = dir.File("core_file");
        Write_All(path, text);
        core.In_Core_Import(path);
        const auto entry = core.Files.find(name);
        return entry == core.Files.end() ? Values{} : test::Values_Map(entry->second.Field_Values);
    }
    // The File element number a value of `name` came from.
    uint32_t Element_Of(const std::string& name)
    {
        const auto entry = core.Files.find(name);
        if (entry == core.Files.end() || entry->second.Field_Values.Empty()) return 0;
        return entry->second.Field_Values.Items().front().Origin.Number;
    }
    Temp_Dir dir;
    Core core;
};

struct Row_Case {
    const char* What;
    std::string Header, Row; // the row of file "f.avi"
    Values Expected;
};

const Row_Case Row_Cases[] = {
    {"quoted cells with commas, doubled quotes and row ends", "FileName,ICMT,IARL\r\n", "f.avi,\"a,\"\"b\"\"\r\nc\"\"\",\"\"\"\"\r\n", {{"filename", ""}, {"icmt", "a,\"b\"\r\nc\""}, {"iarl", "\""}}},
    {"CR rows", "FileName,ICMT,IARL\r", "f.avi,\"x\ry\",\"\"\r", {{"filename", ""}, {"icmt", "x\ry"}, {"iarl", ""}}},
    {"CR LF row in an LF file", "FileName,ICMT\n", "f.avi,\"v\"\r\n", {{"filename", ""}, {"icmt", "v"}}},
};

// The row of "f.avi" is placed so that the first block ends at each of its
// bytes in turn; a filler row for another file comes before it.
TEST_F(Import_In_Parts, Csv_Row_Across_The_End_Of_A_Block)
{
    for (const Row_Case& c : Row_Cases) {
        for (size_t cut = 0; cut <= c.Row.size(); ++cut) {
            SCOPED_TRACE(std::string(c.What) + ", block ends after " + std::to_string(cut) + " bytes of the row");
            const char row_end = c.Header.back();
            const std::string filler_start = "filler.avi,";
            const size_t filler = Block - cut - c.Header.size() - filler_start.size() - 1;
            const std::string text = c.Header + filler_start + std::string(filler, 'x') + row_end + c.Row;
            ASSERT_EQ(text.size() - c.Row.size() + cut, Block);
            EXPECT_EQ(Import(text, "f.avi"), c.Expected);
        }
    }
}

// A quoted cell longer than a block.
TEST_F(Import_In_Parts, Csv_Cell_Longer_Than_Blocks)
{
    const std::string value = std::string(Block + 10, 'v') + "\"" + std::string(2 * Block, 'w');
    std::string quoted;
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    const Values values = Import("FileName,ICMT,IARL\r\nf.avi,\"" + quoted + "\",after\r\n", "f.avi");
    EXPECT_EQ(values.at("icmt") == value, true);
    EXPECT_EQ(values.at("iarl"), "after");
}

struct Layout_Case {
    const char* What;
    std::string Document;
    Values Expected;    // of "f.avi"; none when the document is rejected
    uint32_t Element;   // the File element that gave them
    bool Whole = false; // left to the parser whole, which reads it again
};

const char Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const char Top[] = "<conformance_point_document>";
const char Top_End[] = "</conformance_point_document>\r\n";
const std::string F = "<File name=\"f.avi\"><Core><INAM>t</INAM></Core></File>";

const Layout_Case Layout_Cases[] = {
    {"comments, CDATA and text between the elements",
     std::string(Declaration) + "<?pi <File?><!-- <File name=\"f.avi\"> -->" + Top
         + "<!-- x -->text<![CDATA[<File>]]><File name=\"g.avi\"/>" + F + "<!-- -->" + Top_End,
     {{"INAM", "t"}},
     2},
    // The parser takes instructions only before the document element.
    {"an instruction inside the document element", std::string(Declaration) + Top + "<?pi x?>" + F + Top_End, {}, 0, true},
    {"File elements inside other elements are not counted",
     std::string(Declaration) + Top + "<Other><File name=\"f.avi\"><Core><IARL>no</IARL></Core></File></Other>" + F
         + Top_End,
     {{"INAM", "t"}},
     1},
    {"attribute values holding > and />",
     std::string(Declaration) + Top + "<File name=\"g.avi\" note='a > b' x=\"/>\"><Core/></File>"
         + "<File name=\"f.avi\" note=\"<i/>\"><Core a='>'><INAM>t</INAM></Core></File>" + Top_End,
     {{"INAM", "t"}},
     2},
    {"elements named like File", std::string(Declaration) + Top + "<Files/><File_x name=\"f.avi\"/>" + F + Top_End, {{"INAM", "t"}}, 1},
    {"a document type declaration", std::string(Declaration) + "<!DOCTYPE x>" + Top + F + F + Top_End, {{"INAM", "t"}}, 2, true},
    {"a second document element",
     std::string(Declaration) + Top + F + Top_End + "<conformance_point_document><File name=\"f.avi\"><Core><IARL>no</IARL></Core>"
         + "</File></conformance_point_document>",
     {{"INAM", "t"}},
     1},
};

TEST_F(Import_In_Parts, Xml_File_Elements_Whatever_Stands_Around_Them)
{
    for (const Layout_Case& c : Layout_Cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Import(c.Document, "f.avi"), c.Expected);
        EXPECT_EQ(Element_Of("f.avi"), c.Element);
        EXPECT_EQ(Logged(core, "--in-core=: not a valid file"), c.Expected.empty()) << core.Text_Errors;
    }
}

// The same documents with a File element for another file put first in the
// document element, so long that the first block ends at each byte of the
// rest in turn: inside each tag, comment, CDATA section and attribute.
TEST_F(Import_In_Parts, Xml_Parts_Across_The_End_Of_A_Block)
{
    for (const Layout_Case& c : Layout_Cases) {
        const size_t top = c.Document.find(Top) + std::strlen(Top);
        const std::string before = c.Document.substr(0, top), rest = c.Document.substr(top);
        const std::string filler_start = "<File name=\"filler.avi\"><Core><ICMT>", filler_end = "</ICMT></Core></File>";
        for (size_t cut = 0; cut <= rest.size(); ++cut) {
            SCOPED_TRACE(std::string(c.What) + ", block ends after " + std::to_string(cut) + " bytes of the rest");
            const size_t filler = Block - cut - before.size() - filler_start.size() - filler_end.size();
            const std::string text = before + filler_start + std::string(filler, 'x') + filler_end + rest;
            ASSERT_EQ(text.size() - rest.size() + cut, Block);
            // The parts are taken as the text comes, never by parsing the
            // whole document, which would give the same values.
            Counted_Source source(text);
            Core parts;
            parts.Setup().Import_Opens_Files = false;
            parts.In_Core_Import("core_file", source);
            const auto entry = parts.Files.find("f.avi");
            EXPECT_EQ(entry == parts.Files.end() ? Values{} : test::Values_Map(entry->second.Field_Values), c.Expected);
            EXPECT_EQ(entry == parts.Files.end() ? 0 : entry->second.Field_Values.Items().front().Origin.Number,
                      c.Expected.empty() ? 0 : c.Element + 1);
            EXPECT_EQ(Logged(parts, "--in-core=: not a valid file"), c.Expected.empty()) << parts.Text_Errors;
            EXPECT_EQ(source.Seeks != 0, c.Whole);
        }
    }
}

// 60,000 files, some 5 MB in either kind of core file: the whole file is
// read once, front to back, a block at a time, and what is held of its text
// never grows past a block and a few rows; every row is taken.
TEST_F(Import_In_Parts, Large_Core_File_Is_Read_Once_And_Held_A_Block_At_A_Time)
{
    constexpr unsigned Files = 60000;
    std::string csv = "FileName,INAM,IARL\r\n";
    std::string xml = std::string(Declaration) + Top + "\r\n";
    for (unsigned i = 1; i <= Files; ++i) {
        const std::string name = dir.File("f" + std::to_string(i) + ".avi"), title = "Title " + std::to_string(i);
        csv += name + "," + title + ",Archive\r\n";
        xml += " <File name=\"" + name + "\"><Core><INAM>" + title + "</INAM><IARL>Archive</IARL></Core></File>\r\n";
    }
    xml += Top_End;
    const Values csv_last{{"inam", "Title 60000"}, {"iarl", "Archive"}};
    const Values xml_last{{"INAM", "Title 60000"}, {"IARL", "Archive"}};
    for (const std::string* text : {&csv, &xml}) {
        const bool is_csv = text == &csv;
        SCOPED_TRACE(is_csv ? "CSV" : "XML");
        ASSERT_GT(text->size(), 4 * Block);
        // Through the import itself.
        Counted_Source source(*text);
        Core imported;
        imported.Setup().Import_Opens_Files = false;
        EXPECT_EQ(imported.In_Core_Import("core_file", source), is_csv ? int(Files) : 0);
        EXPECT_EQ(source.Bytes_Read, text->size());
        EXPECT_EQ(source.Seeks, 0u);
        EXPECT_LE(source.Largest_Read, Block);
        EXPECT_EQ(imported.Text_Errors, "");
        ASSERT_EQ(imported.Files.size(), size_t(Files));
        Values values = test::Values_Map(imported.Files.at(dir.File("f60000.avi")).Field_Values);
        values.erase("filename");
        EXPECT_EQ(values, is_csv ? csv_last : xml_last);

        // What the reader of each kind holds at once.
        Memory_Source memory(reinterpret_cast<const uint8_t*>(text->data()), text->size());
        Core_Text core_text(memory, text->size());
        ASSERT_TRUE(core_text.Start());
        Core owner;
        Imported_Files files(owner);
        Import_Result result;
        if (is_csv)
            Import_Core_Csv(files, core_text, 1, result);
        else
            Import_Core_Xml(files, core_text, 1, result);
        EXPECT_TRUE(result.Valid);
        EXPECT_EQ(files.Files.size(), size_t(Files));
        EXPECT_LT(core_text.Most_Held(), Block + 1000);
    }
}

} // namespace
} // namespace korvel::test
