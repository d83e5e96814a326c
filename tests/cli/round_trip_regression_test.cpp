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

// Exports the core values of dir/name in the given form, edits the core file
// and imports it; returns the import's result and the core file's name.
Cli_Result Export_And_Import(const Temp_Dir& dir, const std::string& name, Export form,
                             const std::function<std::string(const std::string&)>& edit)
{
    std::string core_file = "core.csv";
    if (form == Export::Console) {
        const Cli_Result exported = Korvel_In(dir, {"--out-core", name});
        EXPECT_EQ(exported.Exit, 0);
        Write_All(dir.File(core_file), exported.Out);
    } else if (form == Export::Csv_File) {
        EXPECT_EQ(Korvel_In(dir, {"--out-core=" + core_file, name}).Exit, 0);
    } else {
        EXPECT_EQ(Korvel_In(dir, {"--out-core-xml", name}).Exit, 0);
        core_file = name + ".Core.xml";
    }
    Write_All(dir.File(core_file), edit(Read_All(dir.File(core_file))));
    return Korvel_In(dir, {"--in-core=" + core_file});
}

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

        const Cli_Result imported = Export_And_Import(dir, name, r.Form, r.Edit);
        EXPECT_EQ(imported.Out, "");
        EXPECT_EQ(imported.Err, "\n");
        EXPECT_EQ(imported.Exit, 0);
        EXPECT_TRUE(Read_All(dir.File(name)) == before) << "the import changed the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Core_Round_Trip, ::testing::ValuesIn(Round_Trips),
                         [](const ::testing::TestParamInfo<Round_Trip>& info) { return std::string(info.param.Name); });

// ffmpeg stores a timecode in ISMP as "HH:MM:SS:FF", which a value set
// through korvel may not be. The import of the file's own export refused
// that unchanged cell ("ISMP format must be HH:MM:SS.FF", exit 1), and with
// it every edit in the row; now a cell that holds the file's value is no
// change, and the edit beside it is saved.
TEST(Core_Round_Trip_Of_Another_Writer, Keeps_A_Value_That_Breaks_A_Rule_And_Saves_The_Edit_Beside_It)
{
    if (!Have_Ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Temp_Dir dir;
    const std::string name = "file.avi";
    int status = 0;
    korvel::test::Run("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
                      "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le -timecode 01:00:00:00 -y "
                          + Shell_Quote(dir.File(name)) + " 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(Korvel_In(dir, {"--out-core", name}).Out.find(",01:00:00:00,"), std::string::npos);
    const std::vector<std::string> streams = Streamhash(dir.File(name));

    for (const Export form : {Export::Console, Export::Csv_File, Export::Xml_File}) {
        const Bytes before = Read_All(dir.File(name));
        const Cli_Result unchanged = Export_And_Import(dir, name, form, Unchanged);
        EXPECT_EQ(unchanged.Out, "");
        EXPECT_EQ(unchanged.Err, "\n");
        EXPECT_EQ(unchanged.Exit, 0);
        EXPECT_TRUE(Read_All(dir.File(name)) == before) << "the import changed the file";
    }

    // The row's INAM cell (column 16) gets a title.
    const Cli_Result edited = Export_And_Import(dir, name, Export::Csv_File, [](const std::string& text) {
        const size_t row = text.find("\r\n") + 2;
        size_t cell = row;
        for (int column = 0; column < 15; ++column) cell = text.find(',', cell) + 1;
        return text.substr(0, cell) + "Night Train" + text.substr(cell);
    });
    EXPECT_EQ(edited.Out, "");
    EXPECT_EQ(edited.Err, "\n");
    EXPECT_EQ(edited.Exit, 0);
    EXPECT_EQ(Probe_Tag(dir.File(name), "title"), "Night Train");
    EXPECT_EQ(Probe_Tag(dir.File(name), "timecode"), "01:00:00:00");
    EXPECT_EQ(Streamhash(dir.File(name)), streams);
}

} // namespace
} // namespace korvel::test
