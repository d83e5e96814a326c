// SPDX-License-Identifier: Apache-2.0
// Core files read in parts: a CSV file block by block, whose rows may cross
// the end of a block anywhere, and an XML file one File element at a time,
// whatever stands around those elements.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/Stored_Values_Map.h"
#include "core/Core.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

using Values = std::map<std::string, std::string>;

// What the import reads at once.
constexpr size_t Block = size_t(1) << 20;

bool Logged(const Core& core, const std::string& message)
{
    return core.Text_Errors.find(" " + message + " (") != std::string::npos;
}

struct Import_In_Parts : ::testing::Test {
    // A core file for files that do not exist: the run that follows the
    // import fails to open them, and their values stay stored.
    Values Import(const std::string& text, const std::string& name)
    {
        core.Files.clear();
        core.Text_Errors.clear();
        core.Continue_Errors = true;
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
    {"quoted cells with commas, doubled quotes and row ends", "FileName,ICMT,IARL\r\n", "f.avi,\"a,\"\"b\"\"\r\nc\"\"\",\"\"\"\"\r\n", {{"filename", "f.avi"}, {"icmt", "a,\"b\"\r\nc\""}, {"iarl", "\""}}},
    {"CR rows", "FileName,ICMT,IARL\r", "f.avi,\"x\ry\",\"\"\r", {{"filename", "f.avi"}, {"icmt", "x\ry"}, {"iarl", ""}}},
    {"CR LF row in an LF file", "FileName,ICMT\n", "f.avi,\"v\"\r\n", {{"filename", "f.avi"}, {"icmt", "v"}}},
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
    Values Expected;  // of "f.avi"; none when the document is rejected
    uint32_t Element; // the File element that gave them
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
    {"an instruction inside the document element", std::string(Declaration) + Top + "<?pi x?>" + F + Top_End, {}, 0},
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
    {"a document type declaration", std::string(Declaration) + "<!DOCTYPE x>" + Top + F + F + Top_End, {{"INAM", "t"}}, 2},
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

} // namespace
} // namespace korvel::test
