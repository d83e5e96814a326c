// SPDX-License-Identifier: Apache-2.0
// Reading core files into the per-file field values: the CSV rows and cells,
// the XML elements, and how values meet per file and per name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Stored_Values_Map.h"
#include "core/Core.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

using Values = std::map<std::string, std::string>;

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A folder with one small AVI file; core files name it "%F" and a second one
// "%G", which the test replaces by their paths.
struct Import : ::testing::Test {
    void SetUp() override
    {
        clip = dir.File("clip.avi");
        other = dir.File("other.avi");
        Write_All(clip, Minimal_Avi());
        Write_All(other, Minimal_Avi());
    }
    std::string Write_Core(const std::string& text, const std::string& name = "core.txt")
    {
        const std::string path = dir.File(name);
        Write_All(path, Replace(Replace(text, "%F", clip), "%G", other));
        return path;
    }
    int Import_Text(const std::string& text, const std::string& name = "core.txt")
    {
        return core.In_Core_Import(Write_Core(text, name));
    }
    Values Of(const std::string& name) const
    {
        const auto entry = core.Files.find(name);
        return entry == core.Files.end() ? Values{{"<no entry>", ""}} : test::Values_Map(entry->second.Field_Values);
    }
    Temp_Dir dir;
    Core core;
    std::string clip, other;
};

struct Csv_Case {
    const char* What;
    std::string Text;
    Values Expected; // of the file %F; "filename" added by the test
    int Rows;
};

// Bytes with NULs need the length spelled out.
const std::string With_Nul = std::string("FileName,IARL\r\n%F,first\0,ignored\r\n%G,x\r\n", 40);

const Csv_Case Csv_Cases[] = {
    {"CRLF rows", "FileName,IARL,ICMT\r\n%F,a,b\r\n", {{"iarl", "a"}, {"icmt", "b"}}, 1},
    {"CR rows", "FileName,IARL,ICMT\r%F,a,b\r", {{"iarl", "a"}, {"icmt", "b"}}, 1},
    {"LF rows", "FileName,IARL,ICMT\n%F,a,b\n", {{"iarl", "a"}, {"icmt", "b"}}, 1},
    {"no line end after the last row", "FileName,IARL\n%F,a", {{"iarl", "a"}}, 1},
    // Rows end in CR LF or LF, whichever the first row ends in.
    {"CR LF row in an LF file", "FileName,IARL\n%F,a\r\n", {{"iarl", "a"}}, 1},
    {"LF row in a CR LF file", "FileName,IARL,ICMT\r\n%F,a,b\n", {{"iarl", "a"}, {"icmt", "b"}}, 1},
    {"quoted last cell before CR LF", "FileName,ICMT\n%F,\"b\r\"\r\n", {{"icmt", "b\r"}}, 1},
    {"byte order mark", "\xEF\xBB\xBF"
                        "FileName,IARL\r\n%F,a\r\n",
     {{"iarl", "a"}},
     1},
    {"quoted cell with doubled quotes and commas", "FileName,ICMT\r\n%F,\"x, \"\"y\"\", z\"\r\n", {{"icmt", "x, \"y\", z"}}, 1},
    {"quoted cell holding the row separator", "FileName,ICMT,IARL\r\n%F,\"one\r\ntwo\r\n\",b\r\n", {{"icmt", "one\r\ntwo\r\n"}, {"iarl", "b"}}, 1},
    {"quoted cell holding a bare LF in a CRLF file", "FileName,ICMT\r\n%F,\"one\ntwo\"\r\n", {{"icmt", "one\ntwo"}}, 1},
    {"empty quoted cell", "FileName,ICMT,IARL\r\n%F,\"\",b\r\n", {{"icmt", ""}, {"iarl", "b"}}, 1},
    {"empty cell in the middle counts", "FileName,IARL,ICMT,INAM\r\n%F,,b,c\r\n", {{"iarl", ""}, {"icmt", "b"}, {"inam", "c"}}, 1},
    {"short row empties the missing columns", "FileName,IARL,ICMT,INAM\r\n%F,a\r\n", {{"iarl", "a"}, {"icmt", ""}, {"inam", ""}}, 1},
    // A trailing "," opens no cell: the header has no column without a name.
    {"trailing comma in the header", "FileName,IARL,\r\n%F,a,\r\n", {{"iarl", "a"}}, 1},
    {"trailing comma in a row", "FileName,IARL,ICMT\r\n%F,a,\r\n", {{"iarl", "a"}, {"icmt", ""}}, 1},
    {"NOCHANGE stores nothing", "FileName,IARL,ICMT\r\n%F,NOCHANGE,b\r\n", {{"icmt", "b"}}, 1},
    {"NOCHANGE only in exactly that spelling", "FileName,IARL,ICMT\r\n%F,nochange,NOCHANGE \r\n", {{"iarl", "nochange"}, {"icmt", "NOCHANGE "}}, 1},
    {"header names in any case", "FileName,Iarl,ICMT,tc_A,RN_o\r\n%F,a,b,01:00:00:00,7\r\n", {{"iarl", "a"}, {"icmt", "b"}, {"tc_a", "01:00:00:00"}, {"rn_o", "7"}}, 1},
    {"later column of one name wins", "FileName,IARL,iarl\r\n%F,first,second\r\n", {{"iarl", "second"}}, 1},
    // Beside a field column, a column that names no field is stored as it
    // is (and only said to be left out); a file of such columns alone is refused.
    {"any header text beside a field", "FileName,IARL,Some Column\r\n%F,a,v\r\n", {{"iarl", "a"}, {"some column", "v"}}, 1},
    {"empty rows are skipped", "FileName,IARL\r\n\r\n%F,a\r\n\r\n", {{"iarl", "a"}}, 1},
    {"later row for one file wins per field", "FileName,IARL,ICMT\r\n%F,a,b\r\n%F,c,NOCHANGE\r\n", {{"iarl", "c"}, {"icmt", "b"}}, 2},
    {"text ends at its first NUL", With_Nul, {{"iarl", "first"}}, 1},
};

TEST_F(Import, Csv_Rows_And_Cells)
{
    for (const Csv_Case& c : Csv_Cases) {
        SCOPED_TRACE(c.What);
        core.Files.clear();
        Values expected = c.Expected;
        // The file name column only tells where the values come from.
        if (!expected.count("<no entry>")) expected["filename"] = "";
        EXPECT_EQ(Import_Text(c.Text), c.Rows);
        EXPECT_EQ(Of(clip), expected);
        EXPECT_FALSE(core.Error_Seen) << core.Text_Errors;
    }
}

TEST_F(Import, Csv_File_Name_Gets_Its_First_Backslash_Turned_Into_The_Separator)
{
    core.Setup().Continue_Errors = true; // the names do not exist
    EXPECT_EQ(Import_Text("FileName,IARL\r\nx\\y\\z.avi,a\r\n\"p\\q.avi\",b\r\n"), 2);
    EXPECT_EQ(Of("x/y\\z.avi"), (Values{{"filename", ""}, {"iarl", "a"}}));
    EXPECT_EQ(Of("p/q.avi"), (Values{{"filename", ""}, {"iarl", "b"}}));
    EXPECT_EQ(core.Files.size(), 2u);
}

TEST_F(Import, Csv_Row_Naming_A_Folder_Gives_Its_Values_To_Every_File_Below)
{
    namespace fs = std::filesystem;
    const std::string folder = dir.File("reels");
    fs::create_directories(folder + "/day2");
    const std::vector<std::string> files = {folder + "/a.avi", folder + "/day2/b.avi"};
    for (const std::string& file : files) Write_All(file, Minimal_Avi());
    Write_All(folder + "/.hidden.avi", Minimal_Avi());

    EXPECT_EQ(Import_Text("FileName,IARL\r\n" + folder + ",shared\r\n"), 1);
    for (const std::string& file : files) EXPECT_EQ(Of(file), (Values{{"filename", ""}, {"iarl", "shared"}})) << file;
    EXPECT_EQ(core.Files.count(folder + "/.hidden.avi"), 0u);
    EXPECT_EQ(core.Files.count(folder), 0u);
    EXPECT_EQ(core.Files.size(), 2u);
}

TEST_F(Import, Technical_Report_Is_Taken_As_A_Core_File)
{
    const std::string tech = Riff_Document::Tech_Header_Line() + "\r\n%F," + std::string(26, ',') + "\r\n";
    EXPECT_EQ(Import_Text(tech), 1);
    const Values values = Of(clip);
    // All 27 columns but the three of the XML documents.
    EXPECT_EQ(values.size(), 24u);
    EXPECT_EQ(values.at("filename"), "");
    EXPECT_EQ(values.count("vid framerate"), 1u);
    EXPECT_EQ(values.count("md5generated"), 1u);
}

// The technical report's "XMP", "aXML" and "iXML" columns say whether a file
// holds the document ("Yes" or "No"); read back, they must not become the
// document itself.
TEST_F(Import, Technical_Report_Leaves_The_Xml_Documents_Alone)
{
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    Write_All(clip, Minimal_Avi({Chunk("_PMX", xmp)}));
    Riff_Document before;
    ASSERT_TRUE(before.Open(clip));
    ASSERT_EQ(before.Get("xmp"), xmp);
    const std::string tech = Riff_Document::Tech_Header_Line() + "\r\n" + before.Tech_File_Line() + "\r\n";
    ASSERT_NE(tech.find(",Yes,No,No,"), std::string::npos) << tech;

    EXPECT_EQ(Import_Text(tech), 1);
    const Riff_Document& handler = *core.Files.at(clip).Handler;
    EXPECT_EQ(handler.Get("xmp"), xmp);
    EXPECT_EQ(handler.Get("axml"), "");
    EXPECT_EQ(handler.Get("ixml"), "");
    EXPECT_FALSE(handler.Is_Changed()) << core.Text_All;
}

TEST_F(Import, Two_Core_Files_Naming_One_File)
{
    core.In_Core_Import(Write_Core("FileName,IARL,ICMT\r\n%F,first,kept\r\n", "one.csv"));
    core.In_Core_Import(Write_Core("<?xml version=\"1.0\"?>\n<conformance_point_document><File name=\"%F\"><Core>"
                                   "<INAM>title</INAM></Core></File></conformance_point_document>\n",
                                   "two.xml"));
    core.In_Core_Import(Write_Core("FileName,IARL,ICMT\r\n%F,second,NOCHANGE\r\n", "three.csv"));
    EXPECT_EQ(Of(clip), (Values{{"filename", ""}, {"iarl", "second"}, {"icmt", "kept"}, {"INAM", "title"}}));
    EXPECT_FALSE(core.Error_Seen) << core.Text_Errors;
}

struct Xml_Case {
    const char* What;
    std::string Core_Body; // inside <File name="%F"><Core>...</Core></File>
    Values Expected;
};

const Xml_Case Xml_Cases[] = {
    {"tag names keep their case", "<IARL>a</IARL><tc_A>01:00:00:00</tc_A><icmt>c</icmt>", {{"IARL", "a"}, {"tc_A", "01:00:00:00"}, {"icmt", "c"}}},
    {"TimeReference_translated", "<TimeReference_translated>48000</TimeReference_translated><TimeReference>1</TimeReference>", {{"TimeReference (translated)", "48000"}, {"TimeReference", "1"}}},
    {"line breaks written as br", "<ICMT>one<br />two<br /><br />four</ICMT>", {{"ICMT", "one\r\ntwo\r\n\r\nfour"}}},
    {"line break at either end", "<ICMT><br/>middle<br></br></ICMT>", {{"ICMT", "\r\nmiddle\r\n"}}},
    {"escaped characters", "<ICMT>a &amp; b &lt;c&gt; &quot;d&quot; \"e\" &#65;</ICMT>", {{"ICMT", "a & b <c> \"d\" \"e\" A"}}},
    {"spaces around the text are kept", "<INAM>  padded  </INAM>", {{"INAM", "  padded  "}}},
    {"comments inside a value add nothing", "<INAM>a<!-- note -->b</INAM>", {{"INAM", "ab"}}},
    {"CDATA is text", "<INAM><![CDATA[a<b]]></INAM>", {{"INAM", "a<b"}}},
    {"other elements inside a value add nothing", "<INAM>a<i>b</i>c</INAM>", {{"INAM", "ac"}}},
    {"empty elements are skipped", "<IARL/><ICMT></ICMT><INAM>t</INAM>", {{"INAM", "t"}}},
    {"NOCHANGE stores nothing", "<IARL>NOCHANGE</IARL><INAM>t</INAM>", {{"INAM", "t"}}},
    {"later element of one name wins", "<INAM>first</INAM><INAM>second</INAM>", {{"INAM", "second"}}},
};

std::string Xml_Document(const std::string& files)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<conformance_point_document>\r\n" + files
           + "</conformance_point_document>\r\n";
}

TEST_F(Import, Xml_Field_Elements)
{
    for (const Xml_Case& c : Xml_Cases) {
        SCOPED_TRACE(c.What);
        core.Files.clear();
        EXPECT_EQ(Import_Text(Xml_Document(" <File name=\"%F\">\r\n  <Core>\r\n   " + c.Core_Body + "\r\n  </Core>\r\n </File>\r\n")), 0);
        EXPECT_EQ(Of(clip), c.Expected);
        EXPECT_FALSE(core.Error_Seen) << core.Text_Errors;
    }
}

TEST_F(Import, Xml_Reads_Only_The_First_Core_Of_Each_Named_File)
{
    const std::string files =
        "<Other name=\"%G\"><Core><INAM>not a File</INAM></Core></Other>"
        "<File><Core><INAM>no name</INAM></Core></File>"
        "<File name=\"%F\" extra=\"x\"><Tech><INAM>not Core</INAM></Tech>"
        "<Core><INAM>first</INAM></Core><Core><IARL>second Core</IARL></Core></File>"
        "<File name=\"%G\"><Core><INAM>other &amp; more</INAM></Core></File>"
        "<File name=\"%G\"/>";
    EXPECT_EQ(Import_Text(Xml_Document(files)), 0);
    EXPECT_EQ(Of(clip), (Values{{"INAM", "first"}}));
    EXPECT_EQ(Of(other), (Values{{"INAM", "other & more"}}));
    EXPECT_EQ(core.Files.size(), 2u);
}

TEST_F(Import, Xml_File_Name_Attribute_Is_Unescaped)
{
    const std::string odd = dir.File("take 1, A&B \"x\".avi");
    Write_All(odd, Minimal_Avi());
    const std::string attribute = Replace(Replace(odd, "&", "&amp;"), "\"", "&quot;");
    Import_Text(Xml_Document("<File name=\"" + attribute + "\"><Core><INAM>t</INAM></Core></File>"));
    EXPECT_EQ(Of(odd), (Values{{"INAM", "t"}}));
}

// The import ends with a batch run of its own: every named file is opened
// and changed in memory, but nothing is reported or saved.
TEST_F(Import, Batch_Run_Opens_The_Files_Without_Reports_Or_Saving)
{
    core.Setup().Out_Core_File = dir.File("report.csv");
    core.Setup().Out_Tech_File = dir.File("tech.csv");
    core.Setup().Out_Core_Xml = true;
    const Bytes before = Read_All(clip);
    EXPECT_EQ(Import_Text("FileName,INAM\r\n%F,In memory\r\n"), 1);
    ASSERT_TRUE(core.Files.at(clip).Handler);
    EXPECT_EQ(core.Files.at(clip).Handler->Get("INAM"), "In memory") << core.Text_All;
    EXPECT_NE(core.Text_Information.find(clip + ": Is open\n"), std::string::npos) << core.Text_All;
    EXPECT_EQ(Read_All(clip), before);
    namespace fs = std::filesystem;
    EXPECT_FALSE(fs::exists(core.Config().Out_Core_File));
    EXPECT_FALSE(fs::exists(core.Config().Out_Tech_File));
    EXPECT_FALSE(fs::exists(clip + ".Core.xml"));
}

// Command-line values are merged into an entry only where the import put no
// value under the same (lower-case) name; XML tag names keep their case.
TEST_F(Import, Imported_Values_Against_Command_Line_Values)
{
    core.Setup().Field_Values = {{"IARL", "command line"}, {"ICMT", "command line"}};
    Import_Text("FileName,IARL\r\n%F,imported\r\n", "one.csv");
    EXPECT_EQ(Of(clip), (Values{{"filename", ""}, {"iarl", "imported"}, {"icmt", "command line"}}));

    Import_Text(Xml_Document("<File name=\"%G\"><Core><IARL>imported</IARL></Core></File>"), "two.xml");
    EXPECT_EQ(Of(other), (Values{{"IARL", "imported"}, {"iarl", "command line"}, {"icmt", "command line"}}));
    // Set in name order: "IARL", then "iarl", so the command line wins.
    EXPECT_EQ(core.Files.at(other).Handler->Get("IARL"), "command line") << core.Text_All;
    EXPECT_EQ(core.Files.at(clip).Handler->Get("IARL"), "imported") << core.Text_All;
}

} // namespace
} // namespace korvel::test
