// SPDX-License-Identifier: Apache-2.0
// The console reports: technical CSV, core CSV and trace, as the front end prints them.
#include "core/Core.h"

#include <gtest/gtest.h>

#include <string>

#include "core/reports_support.h"
#include "support/Report_Text.h"
#include "support/Riff_Builder.h"

namespace korvel {
namespace {

using namespace korvel::test;

// Without files even the header line is left out, so the front end prints nothing at all.
TEST(Output_Console, Nothing_Without_Files)
{
    Core core;
    EXPECT_EQ(Report_Text(core, &Core::Output_Technical), "");
    EXPECT_EQ(Report_Text(core, &Core::Output_Core), "");
    EXPECT_EQ(Report_Text(core, &Core::Output_Trace), "");
}

TEST(Output_Console, Technical_Header_And_One_Line_Per_Opened_File)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    // This file is never written to the folder. Its entry still gets a handler, and the handler is
    // what earns a line in the report.
    File_Entry& missing = Add_Opened(core, dir.File("b.avi"));
    core.Files[dir.File("c.avi")]; // never reached by a run: no handler, no line

    EXPECT_EQ(Report_Text(core, &Core::Output_Technical), Riff_Document::Tech_Header_Line() + "\r\n" + a.Handler->Tech_File_Line()
                                                              + "\r\n" + missing.Handler->Tech_File_Line() + "\r\n");
}

TEST(Output_Console, Core_Rows_Lose_A_Trailing_Empty_Cell)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Write_All(dir.File("b.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    File_Entry& b = Add_Opened(core, dir.File("b.avi"));
    Put(Field_Values_Of(a).Info, "IARL", "Archive, Inc.");
    Put(Field_Values_Of(a).Info, "ICMT", "say \"hi\"");
    Put(Field_Values_Of(b).Info, "IMIT", "last");

    // a's IMIT is empty: its file line ends in ",", its console row does not.
    const std::string a_line = a.Handler->Core_File_Line();
    // Makes sure the file line really has the empty last cell; otherwise the comparison below
    // would not show that the console drops it.
    ASSERT_EQ(a_line.back(), ',');
    // The commas give the column: five before IARL put it in column 6, three more put ICMT in
    // column 9, and fifteen more reach column 24. Column 25, IMIT, is empty, so it goes together
    // with its comma. In b's row 24 commas lead to column 25, which is filled and stays. No line
    // end follows the last row.
    EXPECT_EQ(Report_Text(core, &Core::Output_Core),
              Riff_Document::Core_Header_Line() + "\r\n" + dir.File("a.avi")
                  + ",,,,,\"Archive, Inc.\",,,\"say \"\"hi\"\"\""
                  + std::string(15, ',') + "\r\n" + dir.File("b.avi") + std::string(24, ',') + "last");
}

TEST(Output_Console, Core_Keeps_Multi_Line_Values_Quoted)
{
    const std::string path = Write_Temp(Minimal_Avi());
    Core core;
    File_Entry& e = Add_Opened(core, path);
    Put(Field_Values_Of(e).Info, "ICMT", "one\r\ntwo");
    Put(Field_Values_Of(e).Info, "IMIT", "x");
    // The line break stays inside the quotes, so one row covers two lines of text. The commas are
    // 8 up to ICMT and 16 more up to IMIT, 24 in all.
    EXPECT_EQ(Report_Text(core, &Core::Output_Core), Riff_Document::Core_Header_Line() + "\r\n" + path + std::string(8, ',')
                                                         + "\"one\r\ntwo\"" + std::string(16, ',') + "x");
}

TEST(Output_Console, Trace_Per_Opened_File)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    Core core;
    File_Entry& a = Add_Opened(core, dir.File("a.avi"));
    File_Entry& missing = Add_Opened(core, dir.File("b.avi"));
    core.Files[dir.File("c.avi")];
    // Without this check an empty trace on both sides would let the comparison below pass.
    ASSERT_NE(a.Handler->Trace_Text(), "");
    EXPECT_EQ(missing.Handler->Trace_Text(), "");
    // Each file gives its path, a line end, the trace and two more line ends. The missing file's
    // trace is empty, which leaves three line ends in a row.
    EXPECT_EQ(Report_Text(core, &Core::Output_Trace), dir.File("a.avi") + "\r\n" + a.Handler->Trace_Text() + "\r\n\r\n"
                                                          + dir.File("b.avi") + "\r\n\r\n\r\n");
}

} // namespace
} // namespace korvel
