// SPDX-License-Identifier: Apache-2.0
// The report files written during the final run: technical and core CSV,
// the core XML file and the XMP, aXML and iXML side files, and their failures.
#include "core/Core.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/reports_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/File.h"
#include "util/Text.h"

namespace korvel {
namespace {

using namespace korvel::test;

TEST(Report_Files, Technical_Csv_Header_And_Lines)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    File_Entry& missing = Add_Opened(core, dir.File("b.avi"));
    core.Setup().Out_Tech_File = dir.File("tech.csv");
    // Opening the report has to drop the old content, as the comparison below covers the whole
    // file and would show any rest of this text.
    Write_All(core.Config().Out_Tech_File, "an older report that is replaced");

    // Opening writes the header, so it has to come before the lines; the lines then follow in the
    // order of the calls.
    core.Outputs_Open();
    core.Output_Technical_Line(a);
    core.Output_Technical_Line(missing);
    core.Outputs_Close();
    EXPECT_EQ(Read_All(dir.File("tech.csv")), Riff_Document::Tech_Header_Line() + "\r\n" + a.Handler->Tech_File_Line()
                                                  + "\r\n" + missing.Handler->Tech_File_Line() + "\r\n");
    EXPECT_FALSE(core.Error_Seen);
    // Closing leaves the file object closed, not just flushed, which matters when the same Core
    // opens its reports again.
    EXPECT_FALSE(core.Tech_Report_File.Is_Open());
}

TEST(Report_Files, Core_Csv_Keeps_The_Trailing_Empty_Cell)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    Put(Field_Values_Of(a).Info, "IARL", "Archive, Inc.");
    core.Setup().Out_Core_File = dir.File("core.csv");

    core.Outputs_Open();
    // Opening the outputs fills the column list, which is empty before. The later line calls rely
    // on it for both the CSV and the XML file.
    EXPECT_EQ(core.Core_Columns.size(), 25u);
    EXPECT_EQ(core.Core_Columns.back(), "IMIT");
    core.Output_Core_Line(a);
    core.Outputs_Close();
    // IARL is column 6 and 19 commas follow it, which makes 25 columns with the last one empty.
    // The console report would drop that last comma; the file keeps it, so every row has as many
    // cells as the header.
    EXPECT_EQ(Read_All(dir.File("core.csv")), Riff_Document::Core_Header_Line() + "\r\n" + dir.File("a.avi")
                                                  + ",,,,,\"Archive, Inc.\"" + std::string(19, ',') + "\r\n");
    // No XML file without the option.
    EXPECT_FALSE(Exists(dir.File("a.avi.Core.xml")));
}

TEST(Report_Files, Nothing_Opened_Without_Paths)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    core.Outputs_Open();
    // The columns are only set up when a core report or the core XML file is wanted. With neither,
    // the line calls below must do nothing and log no error.
    EXPECT_TRUE(core.Core_Columns.empty());
    core.Output_Technical_Line(a);
    core.Output_Core_Line(a);
    core.Outputs_Close();
    EXPECT_FALSE(core.Error_Seen);
    EXPECT_FALSE(core.Tech_Report_File.Is_Open());
    EXPECT_FALSE(core.Core_Report_File.Is_Open());
}

// The core XML file of one AVI file, as every XML reader must be able to load it.
TEST(Core_Xml_File, Escapes_Reserved_Characters_And_Breaks_Lines)
{
    Temp_Dir dir;
    // Holds all the characters that need escaping in an attribute, as the path is written into the
    // name attribute of File.
    const std::string path = dir.File("a&b \"c\" <d>.avi");
    Write_All(path, Minimal_Avi());
    Core core;
    File_Entry& e = Add_Opened(core, path);
    // The value is stored under "tc_a" but its element is called tc_A: the element takes its name
    // from the column, not from the key.
    Put(Field_Values_Of(e).Tdat, "tc_a", "00:00:10:00");
    Put(Field_Values_Of(e).Info, "IARL", "Smith & Sons");
    Put(Field_Values_Of(e).Info, "ICMT", "a <b> \"c\"\r\nsecond line, & more");
    Put(Field_Values_Of(e).Info, "INAM", ""); // empty values give no element
    // No core CSV path is set. The XML option alone has to be enough to fill the columns.
    core.Setup().Out_Core_Xml = true;

    core.Outputs_Open();
    ASSERT_EQ(core.Core_Columns.size(), 25u);
    core.Output_Core_Line(e);
    core.Outputs_Close();
    const std::string xml = Read_All(path + ".Core.xml");
    // Quotes are escaped in the attribute, where they would end the value, but stay as they are in
    // element text. The CR LF inside ICMT turns into one br element, while the line ends of the
    // file itself are CR LF.
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                   "<conformance_point_document>\r\n"
                   " <File name=\""
                       + dir.Path + "/a&amp;b &quot;c&quot; &lt;d&gt;.avi\">\r\n"
                                    "  <Core>\r\n"
                                    "   <tc_A>00:00:10:00</tc_A>\r\n"
                                    "   <IARL>Smith &amp; Sons</IARL>\r\n"
                                    "   <ICMT>a &lt;b&gt; \"c\"<br />second line, &amp; more</ICMT>\r\n"
                                    "  </Core>\r\n"
                                    " </File>\r\n"
                                    "</conformance_point_document>\r\n");
    EXPECT_FALSE(core.Error_Seen);

    // Reading the file back with a parser shows that the escapes lead to the original text again,
    // which a comparison of strings cannot show.
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile((path + ".Core.xml").c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    const tinyxml2::XMLElement* file = doc.FirstChildElement("conformance_point_document")->FirstChildElement("File");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file->Attribute("name")), path);
    const tinyxml2::XMLElement* core_element = file->FirstChildElement("Core");
    EXPECT_EQ(std::string(core_element->FirstChildElement("IARL")->GetText()), "Smith & Sons");
    const tinyxml2::XMLElement* comment = core_element->FirstChildElement("ICMT");
    // GetText gives just the text before the first child element, so the second line, which comes
    // after br, is not part of it.
    EXPECT_EQ(std::string(comment->GetText()), "a <b> \"c\"");
    EXPECT_NE(comment->FirstChildElement("br"), nullptr);
    EXPECT_EQ(core_element->FirstChildElement("INAM"), nullptr);
}

TEST(Core_Xml_File, Empty_Core_Element_Without_Values)
{
    Temp_Dir dir;
    const std::string path = dir.File("plain.avi");
    Write_All(path, Minimal_Avi());
    Core core;
    File_Entry& e = Add_Opened(core, path);
    core.Setup().Out_Core_Xml = true;
    core.Outputs_Open();
    core.Output_Core_Line(e);
    // Read without a call to Outputs_Close: the XML file belongs to one AVI file and is complete
    // when Output_Core_Line returns.
    EXPECT_EQ(Read_All(path + ".Core.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                            "<conformance_point_document>\r\n"
                                            " <File name=\""
                                                + path + "\">\r\n"
                                                         "  <Core>\r\n"
                                                         "  </Core>\r\n"
                                                         " </File>\r\n"
                                                         "</conformance_point_document>\r\n");
}

TEST(Core_Xml_File, Element_Names_From_Column_Names)
{
    Temp_Dir dir;
    const std::string path = dir.File("a.avi");
    Write_All(path, Minimal_Avi());
    Core core;
    File_Entry& e = Add_Opened(core, path);
    Put(Field_Values_Of(e).Tdat, "tc_a", "x");
    core.Setup().Out_Core_Xml = true;
    // Columns as a core file could name them: spaces become "_", parentheses go.
    core.Core_Columns = {"FileName", "Time Code (A)"};
    // Outputs_Open is not called in this test, because it would fill Core_Columns with the
    // standard names. The value has to appear as the last element before the end of Core, and
    // "Time Code (A)" has to become Time_Code_A.
    core.Output_Core_Line(e);
    EXPECT_NE(Read_All(path + ".Core.xml").find("\r\n   <Time_Code_A>x</Time_Code_A>\r\n  </Core>\r\n"),
              std::string::npos);
}

TEST(Side_Files, Value_Bytes_Exactly_Or_No_File)
{
    Temp_Dir dir;
    const std::string path = dir.File("a.avi");
    Write_All(path, Minimal_Avi());
    Core core;
    File_Entry& e = Add_Opened(core, path);
    // The bytes 01 and FF are not allowed in an XML file in UTF-8, and the bare "&" is not well
    // formed. The value has to reach the file unchanged all the same, with no parsing, escaping or
    // added line end.
    const std::string xmp = std::string("<x:xmpmeta>\r\n & raw bytes \x01\xff</x:xmpmeta>");
    Put(Field_Values_Of(e).Xmp, "xmp", xmp);
    Put(Field_Values_Of(e).Ixml, "ixml", "<BWFXML/>");
    Write_All(path + ".aXML.xml", "left alone");

    core.Output_Xml_File(e, "xmp");
    core.Output_Xml_File(e, "axml");
    core.Output_Xml_File(e, "ixml");
    EXPECT_EQ(Read_All(path + ".XMP.xml"), xmp);
    // A missing value has to be noticed before the file is opened for writing, or the old content
    // would already be gone.
    EXPECT_EQ(Read_All(path + ".aXML.xml"), "left alone"); // no aXML: nothing written
    EXPECT_EQ(Read_All(path + ".iXML.xml"), "<BWFXML/>");
    EXPECT_FALSE(core.Error_Seen);
}

// Gives the file a value for each XML side file, and writes all four.
void Put_Xml_Values(File_Entry& e)
{
    Put(Field_Values_Of(e).Xmp, "xmp", "<xmp/>");
    Put(Field_Values_Of(e).Axml, "axml", "<axml/>");
    Put(Field_Values_Of(e).Ixml, "ixml", "<ixml/>");
}
// Output_Core_Line writes its XML file only if Out_Core_Xml is set, and takes the elements from
// the columns. Callers therefore set the option and call Outputs_Open first; the other three calls
// need just the values.
void Output_Side_Files(Core& core, File_Entry& e)
{
    core.Output_Core_Line(e);
    core.Output_Xml_File(e, "xmp");
    core.Output_Xml_File(e, "axml");
    core.Output_Xml_File(e, "ixml");
}

// A side file is named by the system: a link planted under its name (to
// another user's file, say) is replaced by the side file, and what it points
// at stays as it was. Nothing else is left in the folder.
TEST(Side_Files, Planted_Link_Is_Replaced_Not_Followed)
{
    namespace fs = std::filesystem;
    Temp_Dir dir;
    const std::string path = dir.File("a.avi");
    const std::vector<std::string> suffixes = {".Core.xml", ".XMP.xml", ".aXML.xml", ".iXML.xml"};
    for (const std::string& suffix : suffixes) {
        Write_All(dir.File("target" + suffix), "must stay");
        // The links are in place before any output is written, one under each name that a side
        // file will take.
        fs::create_symlink(dir.File("target" + suffix), path + suffix);
    }
    Write_All(path, Minimal_Avi());
    Core core;
    core.Setup().Out_Core_Xml = true;
    File_Entry& e = Add_Opened(core, path);
    Put(Field_Values_Of(e).Info, "IARL", "Archive");
    Put_Xml_Values(e);
    core.Outputs_Open();
    Output_Side_Files(core, e);
    core.Outputs_Close();
    EXPECT_FALSE(core.Error_Seen) << core.Text_Errors;

    std::set<std::string> names;
    // Collects every name in the folder, so a temporary file left over from replacing a link would
    // show up as an extra one. Nine names are expected: the AVI file, four side files and four
    // targets.
    for (const auto& entry : fs::directory_iterator(dir.Path)) names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"a.avi"};
    for (const std::string& suffix : suffixes) {
        EXPECT_EQ(Read_All(dir.File("target" + suffix)), "must stay") << suffix;
        // Looks at the name itself without following it. Together with the unchanged target above,
        // this shows that a new file took the place of the link.
        EXPECT_FALSE(fs::is_symlink(path + suffix)) << suffix;
        expected.insert("a.avi" + suffix);
        expected.insert("target" + suffix);
    }
    EXPECT_NE(Read_All(path + ".Core.xml").find("<IARL>Archive</IARL>"), std::string::npos);
    EXPECT_EQ(Read_All(path + ".XMP.xml"), "<xmp/>");
    EXPECT_EQ(Read_All(path + ".aXML.xml"), "<axml/>");
    EXPECT_EQ(Read_All(path + ".iXML.xml"), "<ixml/>");
    EXPECT_EQ(names, expected);
}

// A report file the user names is written where the name leads, links
// followed: the link stays and its target receives the report.
TEST(Report_Files, Named_Report_Path_Through_A_Link_Is_Followed)
{
    namespace fs = std::filesystem;
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Write_All(dir.File("target.csv"), "an older report");
    fs::create_symlink(dir.File("target.csv"), dir.File("link.csv"));
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    core.Setup().Out_Tech_File = dir.File("link.csv");
    core.Outputs_Open();
    core.Output_Technical_Line(a);
    core.Outputs_Close();
    // The opposite of the side files: replacing the link here would send the report somewhere
    // other than where the user's path leads.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.csv")));
    EXPECT_EQ(Read_All(dir.File("target.csv")),
              Riff_Document::Tech_Header_Line() + "\r\n" + a.Handler->Tech_File_Line() + "\r\n");
}

TEST(Report_Failures, Csv_Files_That_Cannot_Be_Created)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    // A regular file used as a folder in the second path, so creation fails there for another
    // reason than the missing folder of the first.
    Write_All(dir.File("regular"), "x");
    // Tests run as root, where permission bits stop no write: these paths fail for everyone.
    for (const std::string& path : {dir.File("no such folder/report.csv"), dir.File("regular/report.csv")}) {
        Core core;
        File_Entry& a = Add_Opened(core, dir.File("a.avi"));
        // Both reports get the same path. A final run would refuse that in Run_Begin; calling
        // Outputs_Open directly leads straight to the failed creation of each.
        core.Setup().Out_Tech_File = path;
        core.Setup().Out_Core_File = path;
        core.Outputs_Open();
        EXPECT_TRUE(Logged_Error(core, "--out-Technical-file: error during file creation")) << core.Text_Errors;
        EXPECT_TRUE(Logged_Error(core, "--out-Core-CSV=file: error during file creation")) << core.Text_Errors;
        EXPECT_TRUE(core.Error_Seen);
        // The settings stay as they were: the files are closed.
        EXPECT_EQ(core.Config().Out_Tech_File, path);
        EXPECT_EQ(core.Config().Out_Core_File, path);
        EXPECT_FALSE(core.Tech_Report_File.Is_Open());
        EXPECT_FALSE(core.Core_Report_File.Is_Open());
        // The columns are still known for the XML files.
        EXPECT_EQ(core.Core_Columns.size(), 25u);
        // Kept to compare with the text after the line calls: a report that could not be created
        // is logged once, not again for every AVI file.
        const std::string errors = core.Text_Errors;
        core.Output_Technical_Line(a);
        core.Output_Core_Line(a);
        core.Outputs_Close();
        EXPECT_EQ(core.Text_Errors, errors);
    }
}

// A report file that failed is the run's own trouble: the settings stay as
// the front end made them, and a later run on the same batch writes every
// report they name.
TEST(Report_Failures, A_Report_File_That_Failed_Is_Written_By_The_Next_Run)
{
    namespace fs = std::filesystem;
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    // Pairs each path setting with a file name, so that the loops below can set and check all six
    // reports in the same way. A new report file needs a row here to be covered.
    const std::pair<std::string Batch_Settings::*, const char*> outputs[] = {
        {&Batch_Settings::Out_Tech_File, "tech.csv"},
        {&Batch_Settings::Out_Core_File, "core.csv"},
        {&Batch_Settings::Out_Json_File, "report.json"},
        {&Batch_Settings::Out_Manifest_File, "manifest"},
        {&Batch_Settings::Out_Frames_File, "frames"},
        {&Batch_Settings::Out_Streams_File, "streams"},
    };
    Core core;
    Batch_Settings& settings = core.Setup();
    settings.Final_Run = settings.Continue_Errors = true;
    settings.Settings.File_Digest = settings.Settings.Frame_Digests = settings.Settings.Md5_Generate = true;
    // The folder "later" does not exist yet, so none of the six files can be created in the first
    // run.
    for (const auto& [path, name] : outputs) settings.*path = dir.File(std::string("later/") + name);
    core.Files_Add(dir.File("a.avi"));
    core.Run();
    for (const auto& [path, name] : outputs) {
        // A failed report must not clear its path, or the second run would not know that it was
        // wanted.
        EXPECT_EQ(core.Config().*path, dir.File(std::string("later/") + name));
        EXPECT_FALSE(fs::exists(dir.File(std::string("later/") + name))) << name;
    }
    const std::string errors = core.Text_Errors;
    EXPECT_NE(errors.find("error during file creation"), std::string::npos) << errors;

    // Creating the folder is the only change between the two runs; the settings and the list of
    // files are left as they are.
    fs::create_directory(dir.File("later"));
    core.Run();
    // The error text is not emptied between runs, so equal text means that the second run added no
    // error of its own.
    EXPECT_EQ(core.Text_Errors, errors);
    for (const auto& [path, name] : outputs) {
        const std::string file = dir.File(std::string("later/") + name);
        // The size is checked as well because a file that was created but never written would also
        // exist.
        EXPECT_TRUE(fs::exists(file) && fs::file_size(file) > 0) << name;
    }
}

TEST(Report_Failures, Xml_And_Side_Files_That_Cannot_Be_Created)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Write_All(dir.File("b.avi"), Minimal_Avi());
    // A folder in the way of every side file of a.avi.
    for (const char* suffix : {".Core.xml", ".XMP.xml", ".aXML.xml", ".iXML.xml"})
        test::Run("mkdir " + Shell_Quote(dir.File(std::string("a.avi") + suffix)));
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    File_Entry& b = Add_Opened(core, dir.File("b.avi"));
    for (File_Entry* e : {&a, &b}) Put_Xml_Values(*e);
    core.Setup().Out_Core_Xml = true;
    core.Outputs_Open();
    // All files of a.avi are tried before those of b.avi, so b.avi shows that the failures neither
    // stop later files nor switch the options off.
    for (File_Entry* e : {&a, &b}) Output_Side_Files(core, *e);
    for (const char* option : {"--out-Core-XML", "--out-XMP-XML", "--out-aXML-XML", "--out-iXML-XML"}) {
        const std::string message = std::string(option) + ": error during file creation";
        EXPECT_TRUE(Logged_Error(core, message)) << message << "\n"
                                                 << core.Text_Errors;
    }
    // The next AVI file gets its files all the same.
    EXPECT_TRUE(Is_Non_Folder(dir.File("b.avi.Core.xml")));
    EXPECT_EQ(Read_All(dir.File("b.avi.XMP.xml")), "<xmp/>");
    EXPECT_EQ(Read_All(dir.File("b.avi.aXML.xml")), "<axml/>");
    EXPECT_EQ(Read_All(dir.File("b.avi.iXML.xml")), "<ixml/>");
}

// A 64 KiB tmpfs that can be filled up, to make writes fail after a
// successful creation. Mounting needs root; tests skip where it fails.
struct Small_Tmpfs {
    // A failed mount throws nothing and just leaves Mounted false, so each test has to check it
    // first. Otherwise Fill would write to the ordinary file system, where no limit of 64 KiB
    // applies.
    Small_Tmpfs()
    {
        Run("mkdir -p " + Shell_Quote(Path));
        // Starts as a failure, so the file system counts as mounted only if the command reported
        // 0.
        int status = -1;
        Run("mount -t tmpfs -o size=64k tmpfs " + Shell_Quote(Path) + " 2>/dev/null", &status);
        Mounted = status == 0;
    }
    // An unmount fails while files are open there. The tests declare this object before the Core,
    // so the Core and its open reports are destroyed first.
    ~Small_Tmpfs()
    {
        if (Mounted) Run("umount " + Shell_Quote(Path) + " 2>/dev/null");
    }
    // Takes every free page; files already there keep their pages.
    void Fill() const
    {
        // With no count given, dd writes until no space is left and then ends with an error. That
        // is the intended end, so its status is not looked at.
        Run("dd if=/dev/zero of=" + Shell_Quote(Path + "/fill") + " bs=4096 2>/dev/null");
    }
    std::string File(const std::string& name) const { return Path + "/" + name; }

    // Has to stay the first member: Path is built from it. It is also destroyed after the
    // destructor body has run, so the folder is unmounted before it is removed.
    Temp_Dir Dir;
    std::string Path = Dir.File("fs");
    bool Mounted = false;
};

TEST(Report_Failures, Csv_Header_Write_On_A_Full_File_System)
{
    Small_Tmpfs fs;
    if (!fs.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Filled before the reports are opened, so creating them still works but writing the header
    // fails. This is why the messages speak of writing and not of creation.
    fs.Fill();
    Core core;
    core.Setup().Out_Tech_File = fs.File("tech.csv");
    core.Setup().Out_Core_File = fs.File("core.csv");
    core.Outputs_Open();
    EXPECT_TRUE(Logged_Error(core, "--out-Technical-file: error during file writing")) << core.Text_Errors;
    EXPECT_TRUE(Logged_Error(core, "--out-Core-CSV=file: error during file writing")) << core.Text_Errors;
    EXPECT_EQ(core.Config().Out_Tech_File, fs.File("tech.csv"));
    EXPECT_EQ(core.Config().Out_Core_File, fs.File("core.csv"));
    // A failed header closes the file at once, so no later line can go into a report without its
    // header.
    EXPECT_FALSE(core.Tech_Report_File.Is_Open());
    EXPECT_FALSE(core.Core_Report_File.Is_Open());
}

TEST(Report_Failures, Csv_Line_Write_On_A_Full_File_System)
{
    Small_Tmpfs fs;
    if (!fs.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    core.Setup().Out_Tech_File = fs.File("tech.csv");
    core.Setup().Out_Core_File = fs.File("core.csv");
    core.Outputs_Open();
    // The headers have to be written while there is room. If they failed here, the test would
    // repeat the one above and never reach the line writes.
    ASSERT_FALSE(core.Error_Seen) << core.Text_Errors;
    fs.Fill();
    // Longer than what is left of the page the header took.
    a.Handler->Error(std::string(8192, 'e'));
    // 8192 bytes are two pages of 4096, and the page that the header ends in has less than one
    // page free. The line therefore cannot fit, however long the header is.
    Put(Field_Values_Of(a).Info, "IARL", std::string(8192, 'v'));
    core.Output_Technical_Line(a);
    core.Output_Core_Line(a);
    EXPECT_TRUE(Logged_Error(core, "--out-technical-file: error during file writing")) << core.Text_Errors;
    EXPECT_TRUE(Logged_Error(core, "--out-Core-CSV=file: error during file writing")) << core.Text_Errors;
    EXPECT_EQ(core.Config().Out_Tech_File, fs.File("tech.csv"));
    EXPECT_EQ(core.Config().Out_Core_File, fs.File("core.csv"));
    // The failed line closes its report while the setting keeps the path; the closed file is what
    // makes the later calls do nothing.
    EXPECT_FALSE(core.Tech_Report_File.Is_Open());
    EXPECT_FALSE(core.Core_Report_File.Is_Open());
    // Nothing more is tried on them.
    const std::string errors = core.Text_Errors;
    core.Output_Technical_Line(a);
    core.Output_Core_Line(a);
    core.Outputs_Close();
    EXPECT_EQ(core.Text_Errors, errors);
}

TEST(Report_Failures, Xml_And_Side_File_Writes_On_A_Full_File_System)
{
    Small_Tmpfs fs;
    if (!fs.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    // The side files go next to the AVI file.
    const std::string path = fs.File("a.avi");
    // The AVI file itself lies on the small file system, so it has to be written and opened before
    // the space is filled.
    Write_All(path, Minimal_Avi());
    Core core;
    File_Entry& e = Add_Opened(core, path);
    Put(Field_Values_Of(e).Info, "IARL", "Archive");
    Put_Xml_Values(e);
    core.Setup().Out_Core_Xml = true;
    core.Outputs_Open();
    // The side files do not exist yet at this point. Their creation still succeeds on the full
    // file system, so each of the four must report an error in writing, not in creation.
    fs.Fill();
    core.Output_Core_Line(e);
    core.Output_Xml_File(e, "xmp");
    core.Output_Xml_File(e, "axml");
    core.Output_Xml_File(e, "ixml");
    for (const char* option : {"--out-Core-XML", "--out-XMP-XML", "--out-aXML-XML", "--out-iXML-XML"}) {
        const std::string message = std::string(option) + ": error during file writing";
        EXPECT_TRUE(Logged_Error(core, message)) << message << "\n"
                                                 << core.Text_Errors;
    }
}

} // namespace
} // namespace korvel
