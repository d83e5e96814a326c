// SPDX-License-Identifier: Apache-2.0
// The outputs of the final run checked against the files it reads, before
// anything is written: which pairs are refused, with which message, and
// which are not.
#include "core/Core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/reports_support.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel {
namespace {

using namespace korvel::test;

// In a folder holding a.avi, b.avi, x.xml and link.csv (a link to x.xml);
// "{}" in paths and messages stands for the folder.
struct Check_Case {
    // Ends the name of the generated test, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the folder,
    // known only once the test runs, comes in as an argument.
    void (*Set)(Core& core, const std::string& folder);
    const char* Message; // empty: nothing refused
};

// A refusal names the output's option and path first, then the file it meets and, if the run
// writes that one too, what writes it. Paths appear as they were set, so link.csv is not replaced
// by its target. The last cases concern names a save uses for itself: a.avi reserves its journal
// and names such as a.avi.4242-1.tmp, while c.avi.korvel-journal is free because c.avi is not in
// the run.
const Check_Case Check_Cases[] = {
    {"Distinct_Reports_Pass",
     [](Core& c, const std::string& f) {
         c.Setup().Out_Tech_File = f + "/tech.csv";
         c.Setup().Out_Core_File = f + "/core.csv";
         Batch_Settings& s = c.Setup();
         // Entries 0, 1 and 2 are the XMP, aXML and iXML uses. All side files are switched on at
         // once here, to show that their names clash neither with each other nor with the two
         // reports.
         s.Out_Core_Xml = s.Xml_Uses[0].Out_Side_File = s.Xml_Uses[1].Out_Side_File = s.Xml_Uses[2].Out_Side_File = true;
     },
     ""},
    // The side file is read before it is written, for each AVI file.
    {"Xml_Side_File_Imported_And_Written_Passes",
     [](Core& c, const std::string&) {
         Xml_Document_Use& xmp = c.Setup().Xml_Uses[0];
         xmp.In_Side_File = xmp.Out_Side_File = true;
     },
     ""},
    {"Technical_Report_Is_An_Avi_File",
     [](Core& c, const std::string& f) { c.Setup().Out_Tech_File = f + "/b.avi"; },
     "--out-Technical-file: {}/b.avi is the same file as {}/b.avi, which is read; nothing is written"},
    {"Json_Report_Is_An_Avi_File",
     [](Core& c, const std::string& f) { c.Setup().Out_Json_File = f + "/a.avi"; },
     "--out-json=file: {}/a.avi is the same file as {}/a.avi, which is read; nothing is written"},
    {"Core_Report_Is_The_Xmp_File_Imported",
     [](Core& c, const std::string& f) {
         c.Setup().Xml_Uses[0].In_File = f + "/x.xml";
         // The two settings are different texts for one file, so comparing the paths as strings
         // would not find this clash.
         c.Setup().Out_Core_File = f + "/link.csv";
     },
     "--out-Core-CSV=file: {}/link.csv is the same file as {}/x.xml, which is read; nothing is written"},
    {"Technical_Report_Is_The_Ixml_File_Imported",
     [](Core& c, const std::string& f) {
         c.Setup().Xml_Uses[2].In_File = f + "/x.xml";
         c.Setup().Out_Tech_File = f + "/x.xml";
     },
     "--out-Technical-file: {}/x.xml is the same file as {}/x.xml, which is read; nothing is written"},
    {"Core_Report_Is_An_Imported_Core_File",
     [](Core& c, const std::string& f) {
         c.Imported_Core_Files = {f + "/x.xml"};
         c.Setup().Out_Core_File = f + "/x.xml";
     },
     "--out-Core-CSV=file: {}/x.xml is the same file as {}/x.xml, which is read; nothing is written"},
    {"Axml_Side_File_Would_Be_The_Axml_File_Imported",
     [](Core& c, const std::string& f) {
         // The test never creates this file, so the clash has to be found from the names alone.
         // Nobody sets the output's path either: it is the name of a.avi with ".aXML.xml" added.
         c.Setup().Xml_Uses[1].In_File = f + "/a.avi.aXML.xml";
         c.Setup().Xml_Uses[1].Out_Side_File = true;
     },
     "--out-aXML-XML: {}/a.avi.aXML.xml is the same file as {}/a.avi.aXML.xml, which is read; nothing is written"},
    {"Technical_Report_Is_The_List_Of_Names",
     [](Core& c, const std::string& f) {
         // The list of names counts as an input like the AVI and XML files, though it holds no
         // media or metadata.
         c.Setup().Files_From = {f + "/x.xml"};
         c.Setup().Out_Tech_File = f + "/link.csv";
     },
     "--out-Technical-file: {}/link.csv is the same file as {}/x.xml, which is read; nothing is written"},
    {"Core_Report_Is_The_Technical_Report",
     [](Core& c, const std::string& f) {
         // Neither setting names an input and r.csv does not exist yet; the clash is between two
         // outputs. The report named second in the message is the one that already claimed the
         // file.
         c.Setup().Out_Tech_File = f + "/r.csv";
         c.Setup().Out_Core_File = f + "/r.csv";
     },
     "--out-Core-CSV=file: {}/r.csv is the same file as {}/r.csv, which --out-Technical-file writes; nothing is "
     "written"},
    {"Json_Report_Is_The_Technical_Report_Through_A_Link",
     [](Core& c, const std::string& f) {
         c.Setup().Out_Tech_File = f + "/x.xml";
         c.Setup().Out_Json_File = f + "/link.csv";
     },
     "--out-json=file: {}/link.csv is the same file as {}/x.xml, which --out-Technical-file writes; nothing is "
     "written"},
    {"Technical_Report_Is_A_Side_File_Imported",
     [](Core& c, const std::string& f) {
         // With side files imported, a.avi.XMP.xml becomes an input without being named in any
         // setting, so a report may not take that name.
         c.Setup().Xml_Uses[0].In_Side_File = true;
         c.Setup().Out_Tech_File = f + "/a.avi.XMP.xml";
     },
     "--out-Technical-file: {}/a.avi.XMP.xml is the same file as {}/a.avi.XMP.xml, which is read; nothing is "
     "written"},
    {"Side_File_Written_Is_The_Core_Report",
     [](Core& c, const std::string& f) {
         // The roles are the reverse of the case above: the user names the report, and the side
         // file derived from b.avi runs into it. The message therefore starts with the side file's
         // option.
         c.Setup().Out_Core_File = f + "/b.avi.Core.xml";
         c.Setup().Out_Core_Xml = true;
     },
     "--out-Core-XML: {}/b.avi.Core.xml is the same file as {}/b.avi.Core.xml, which --out-Core-CSV=file writes; "
     "nothing is written"},
    {"Json_Report_Is_The_Journal_Of_An_Avi_File",
     [](Core& c, const std::string& f) { c.Setup().Out_Json_File = f + "/a.avi.korvel-journal"; },
     "--out-json=file: {}/a.avi.korvel-journal is the same file as {}/a.avi.korvel-journal, which a save of "
     "{}/a.avi writes; nothing is written"},
    {"Technical_Report_Is_The_Old_Temporary_Name",
     [](Core& c, const std::string& f) { c.Setup().Out_Tech_File = f + "/b.avi.tmp"; },
     "--out-Technical-file: {}/b.avi.tmp is the same file as {}/b.avi.tmp, which a save of {}/b.avi writes; "
     "nothing is written"},
    {"Core_Report_Is_A_Temporary_Name",
     [](Core& c, const std::string& f) { c.Setup().Out_Core_File = f + "/a.avi.4242-1.tmp"; },
     "--out-Core-CSV=file: {}/a.avi.4242-1.tmp is the same file as {}/a.avi.4242-1.tmp, which a save of {}/a.avi "
     "writes; nothing is written"},
    {"Journal_Name_Of_A_File_Outside_The_Run_Passes",
     [](Core& c, const std::string& f) { c.Setup().Out_Json_File = f + "/c.avi.korvel-journal"; }, ""},
};

class Output_Check : public ::testing::TestWithParam<Check_Case> {};

TEST_P(Output_Check, Refuses_Outputs_That_Are_Inputs)
{
    const Check_Case& c = GetParam();
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Write_All(dir.File("b.avi"), Minimal_Avi());
    Write_All(dir.File("x.xml"), "<xmp/>");
    // Gives x.xml a second path, which the link cases use.
    std::filesystem::create_symlink(dir.File("x.xml"), dir.File("link.csv"));
    Core core;
    core.Files_Add(dir.File("a.avi"));
    core.Files_Add(dir.File("b.avi"));
    c.Set(core, dir.Path);
    // Set after the case has made its settings, so every row is checked as a final run.
    core.Setup().Final_Run = true;

    // Only the start of the run is called. A refusal has to come from here, before any AVI file is
    // saved or reported on.
    const bool started = core.Run_Begin();
    // An empty message has no "{}" to replace and stays empty, so it also tells which of the two
    // outcomes to expect.
    const std::string message = Replace_All(c.Message, "{}", dir.Path);
    EXPECT_EQ(started, message.empty());
    if (message.empty()) {
        EXPECT_FALSE(core.Error_Seen) << core.Text_Errors;
        // No run follows to finish the outputs, so the test closes them itself.
        core.Outputs_Close();
    } else {
        EXPECT_TRUE(Logged_Error(core, message)) << core.Text_Errors;
        // The inputs must hold their old bytes after a refusal. Reading x.xml also covers the
        // cases that reach it through link.csv, since writing there would have changed the target.
        EXPECT_EQ(Read_All(dir.File("x.xml")), "<xmp/>");
        EXPECT_EQ(Read_All(dir.File("b.avi")), Minimal_Avi());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Output_Check, ::testing::ValuesIn(Check_Cases),
                         [](const ::testing::TestParamInfo<Check_Case>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel
