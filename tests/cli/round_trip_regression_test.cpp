// SPDX-License-Identifier: Apache-2.0
// Every core export form read back by the core import, through the built
// program, on every small real file: the import changes nothing, prints
// nothing but the empty error block and exits with 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

enum class Export {
    Console,
    Csv_File,
    Xml_File
};

struct Round_Trip {
    const char* Name;                   // what went wrong
    std::vector<std::string> Set_First; // options of a run before the export
    Export Form;
    std::function<std::string(const std::string&)> Edit; // the core file as a spreadsheet leaves it
};

void PrintTo(const Round_Trip& r, std::ostream* os) { *os << r.Name; }

std::string Unchanged(const std::string& text) { return text; }
std::string With_Bom(const std::string& text) { return "\xEF\xBB\xBF" + text; }
std::string Lf_Rows(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

const std::vector<Round_Trip> Round_Trips = {
    // The console report ends in a bare LF that became part of the last cell.
    {"Console_Csv", {}, Export::Console, Unchanged},
    {"Console_Csv_Last_Field_Set", {"--IMIT=last cell"}, Export::Console, Unchanged},
    {"Console_Csv_Lf_Rows", {"--IMIT=last cell"}, Export::Console, Lf_Rows},
    {"Csv_File", {}, Export::Csv_File, Unchanged},
    {"Csv_File_Byte_Order_Mark", {"--INAM=Title"}, Export::Csv_File, With_Bom},
    {"Csv_File_Lf_Rows", {"--ICMT=two\r\nlines"}, Export::Csv_File, Lf_Rows},
    {"Xml_File", {"--ICMT=two\r\nlines"}, Export::Xml_File, Unchanged},
    {"Xml_File_Byte_Order_Mark", {}, Export::Xml_File, With_Bom},
};

class Core_Round_Trip : public ::testing::TestWithParam<Round_Trip> {};

TEST_P(Core_Round_Trip, Import_Changes_Nothing)
{
    const Round_Trip& r = GetParam();
    if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    for (const Real kind : Small_Reals()) {
        std::string why;
        const std::string original = Real_File(kind, &why);
        if (original.empty()) GTEST_SKIP() << why;
        SCOPED_TRACE(original);
        Temp_Dir dir;
        const std::string name = "file.avi";
        fs::copy_file(original, dir.File(name));
        if (!r.Set_First.empty()) {
            std::vector<std::string> args = r.Set_First;
            args.push_back(name);
            ASSERT_EQ(Korvel_In(dir, args).Exit, 0);
        }
        const Bytes before = Read_All(dir.File(name));

        std::string core_file = "core.csv";
        if (r.Form == Export::Console) {
            const Cli_Result exported = Korvel_In(dir, {"--out-core", name});
            ASSERT_EQ(exported.Exit, 0);
            Write_All(dir.File(core_file), exported.Out);
        } else if (r.Form == Export::Csv_File) {
            ASSERT_EQ(Korvel_In(dir, {"--out-core=" + core_file, name}).Exit, 0);
        } else {
            ASSERT_EQ(Korvel_In(dir, {"--out-core-xml", name}).Exit, 0);
            core_file = name + ".Core.xml";
        }
        Write_All(dir.File(core_file), r.Edit(Read_All(dir.File(core_file))));

        const Cli_Result imported = Korvel_In(dir, {"--in-core=" + core_file});
        EXPECT_EQ(imported.Out, "");
        EXPECT_EQ(imported.Err, "\n");
        EXPECT_EQ(imported.Exit, 0);
        EXPECT_TRUE(Read_All(dir.File(name)) == before) << "the import changed the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Core_Round_Trip, ::testing::ValuesIn(Round_Trips),
                         [](const ::testing::TestParamInfo<Round_Trip>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
