// SPDX-License-Identifier: Apache-2.0
// A field set on the command line reads back identically, or the setting is
// refused with a message naming the field and why, and the file stays as it
// was. Run through the built program: standard output, standard error and the
// exit code are pinned.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/md5_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

struct Set_Get {
    const char* Name;                   // what went wrong
    std::vector<std::string> Arguments; // run on "valid.avi"
    std::string Out;                    // exact
    std::string Err;                    // exact but for "@", a time stamp
    int Exit;
    const char* Column;    // the core report column read back
    std::string Read_Back; // its value afterwards
};

void PrintTo(const Set_Get& r, std::ostream* os) { *os << r.Name; }

const std::string Not_Saved =
    " is refused: it is not one of the INFO fields that are saved (IARL IART ICMS ICMT ICOP ICRD IENG IGNR IKEY IMED "
    "INAM IPRD ISBJ ISFT ISRC ISRF ITCH ISMP IDIT IMIT AGES CMNT CODE COMM DIRC DISP DTIM GENR IAS1 IAS2 IAS3 IAS4 "
    "IAS5 IAS6 IAS7 IAS8 IAS9 IBSU ICAS ICDS ICNM ICNT ICRP IDIM IDPI IDST IEDT IENC IFRM ILGT ILGU ILIU ILNG IMBI "
    "IMBU IMIU IMUS IPDS IPLT IPRO IPRT IRIP IRTD ISGN ISHP ISTD ISTR ITRK IWEB IWMU IWRI LANG LOCA PRT1 PRT2 RATE "
    "STAR STAT TAPE TCDO TCOD TITL TLEN TORG TRCK TURL TVER VMAJ VMIN YEAR)\n";
const std::string Bext = " is a field of Broadcast WAVE files (bext), AVI files can not hold it\n";
const std::string Stop = "\nCorrect errors before trying again\n";

const std::vector<Set_Get> Set_Gets = {
    {"Reel_Number_Reads_Back", {"--rn_A=12345"}, "", "\n", 0, "rn_A", "12345"},
    // Letters were stored, and the reel number read back as 80 hex digits.
    {"Reel_Number_With_Letters_Is_Refused", {"--rn_A=REEL1"}, "", "@ valid.avi: malformed input, rn_a allowed characters are 0-9 (Tdat)\n" + Stop, 1, "rn_A", ""},
    {"Original_Reel_Number_With_Letters_Is_Refused", {"--rn_O=R2"}, "", "@ valid.avi: malformed input, rn_o allowed characters are 0-9 (Tdat)\n" + Stop, 1, "rn_O", ""},
    {"Timecode_Reads_Back", {"--tc_A=01:00:00:12"}, "", "\n", 0, "tc_A", "01:00:00:12"},
    // Only the last 11 characters were checked; the rest made it read back as hex.
    {"Timecode_With_Letters_Is_Refused", {"--tc_A=xx01:00:00:00"}, "", "@ valid.avi: malformed input, tc_a format must be HH:MM:SS:FF or HH:MM:SS;FF\n" + Stop, 1, "tc_A", ""},
    // Stored, exit 0: a drop-frame timecode in a 25 fps file, an hour 25.
    {"Drop_Frame_Timecode_At_25_Fps_Is_Refused", {"--tc_A=01:00:00;12"}, "", "@ valid.avi: malformed input, tc_a ';' (drop frame) is only for 29.97 and 59.94 fps, the video frame rate is 25.000\n" + Stop, 1, "tc_A", ""},
    {"Hour_25_Is_Refused", {"--tc_O=25:00:00:00"}, "", "@ valid.avi: malformed input, tc_o hours (HH) must be between 00 and 23\n" + Stop, 1, "tc_O", ""},
    // Logged as a change, then "Nothing to do".
    {"Unsaved_Info_Code_Is_Refused", {"--IXYZ=foo"}, "", "@ valid.avi: IXYZ" + Not_Saved + Stop, 1, "INAM", ""},
    {"Saved_Info_Code_Reads_Back", {"--INAM=Title, \"one\""}, "", "\n", 0, "INAM", "Title, \"one\""},
    {"Umid_Is_Refused", {"--UMID=123"}, "--umid=123 is unknown: umid" + Bext, "", 1, "INAM", ""},
    // Listed in the help, then silently ignored.
    {"Description_Is_Refused", {"--Description=x"}, "--description=x is unknown: description" + Bext, "", 1, "ICMT", ""},
    {"History_Is_Refused", {"--History=x"}, "--history=x is unknown: history" + Bext, "", 1, "ICMT", ""},
    // Listed in the help, then "unknown".
    {"Loudness_Value_Is_Refused", {"--LoudnessValue=-23"}, "--loudnessvalue=-23 is unknown: loudnessvalue" + Bext, "", 1, "ICMT", ""},
};

class Cli_Set_Get : public ::testing::TestWithParam<Set_Get> {};

TEST_P(Cli_Set_Get, Reads_Back_Or_Is_Refused)
{
    const Set_Get& r = GetParam();
    Temp_Dir dir;
    Write_All(dir.File("valid.avi"), Minimal_Avi());
    const Bytes before = Read_All(dir.File("valid.avi"));
    std::vector<std::string> args = r.Arguments;
    args.push_back("valid.avi");
    const Cli_Result set = Korvel_In(dir, args);
    EXPECT_EQ(set.Out, r.Out);
    EXPECT_TRUE(std::regex_match(set.Err, std::regex(Replace_All(Regex_Escape(r.Err), "@", Stamp)))) << set.Err;
    EXPECT_EQ(set.Exit, r.Exit);
    if (r.Exit != 0) {
        EXPECT_TRUE(Read_All(dir.File("valid.avi")) == before) << "a refused value changed the file";
    }

    const Cli_Result get = Korvel_In(dir, {"--out-core=core.csv", "valid.avi"});
    EXPECT_EQ(get.Exit, 0) << get.Err;
    const std::string core = Read_All(dir.File("core.csv"));
    EXPECT_EQ(Report_Cell(core, "valid.avi", r.Column), r.Read_Back) << core;
}

INSTANTIATE_TEST_SUITE_P(Rows, Cli_Set_Get, ::testing::ValuesIn(Set_Gets),
                         [](const ::testing::TestParamInfo<Set_Get>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test
