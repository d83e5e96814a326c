// SPDX-License-Identifier: Apache-2.0
// One row per fixed fault of the command line, run through the built
// program: standard output, standard error and the exit code are pinned.
// Add a row for every new fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

struct Regression {
    const char* Name;                   // test name: what went wrong
    std::vector<std::string> Arguments; // run in a fresh folder holding "valid.avi"
    std::string Out;                    // exact
    std::string Err;                    // pattern; "@" stands for a time stamp
    int Exit;
};

const std::vector<Regression> Regressions = {
    // Failures used to end with exit code 0, as if they had succeeded.
    {"Unknown_Option_Exits_With_Failure", {"--in-xmp", "valid.avi"}, "--in-xmp is unknown (did you mean --in-xmp=?)\n", "", 1},
    {"Aborted_Run_Exits_With_Failure",
     {"missing.avi"},
     "",
     "@ missing\\.avi: File does not exist\n\nCorrect errors before trying again\n",
     1},
    {"Run_With_Errors_Exits_With_Failure",
     {"--continue-errors", "missing.avi", "valid.avi"},
     "",
     "@ missing\\.avi: File does not exist\n\n",
     1},
    {"Failed_Core_Import_Exits_With_Failure",
     {"--in-core=missing.csv", "valid.avi"},
     "",
     "@ --in-core=: file does not exist \\(missing\\.csv\\)\n\nCorrect errors before trying again\n",
     1},
    {"Core_Import_Error_With_Continue_Errors_Exits_With_Failure",
     {"--in-core=missing.csv", "--continue-errors", "valid.avi"},
     "",
     "@ --in-core=: file does not exist \\(missing\\.csv\\)\n\n",
     1},
    // A report path naming an AVI file of the batch truncated it before it was read.
    {"Core_Report_Over_The_Avi_File_Is_Refused",
     {"--out-core=valid.avi", "valid.avi"},
     "",
     "@ --out-Core-CSV=file: valid\\.avi is the same file as valid\\.avi, which is read; nothing is written\n\n"
     "Correct errors before trying again\n",
     1},
    {"Technical_Report_Over_The_Avi_File_Is_Refused",
     {"--out-tech=./valid.avi", "--continue-errors", "valid.avi"},
     "",
     "@ --out-Technical-file: \\./valid\\.avi is the same file as valid\\.avi, which is read; nothing is written\n\n"
     "Correct errors before trying again\n",
     1},
    {"Side_File_Over_An_Avi_File_Of_The_Batch_Is_Refused",
     {"--out-core-xml", "--continue-errors", "valid.avi", "valid.avi.Core.xml"},
     "",
     "@ --out-Core-XML: valid\\.avi\\.Core\\.xml is the same file as valid\\.avi\\.Core\\.xml, which is read; "
     "nothing is written\n\nCorrect errors before trying again\n",
     1},
    // Whatever was wrong, the message was "invalid AVI (truncated)".
    {"Mp4_Is_Not_A_Riff_Avi_File", {"movie.mp4"}, "", "@ movie\\.mp4: invalid AVI \\(not a RIFF AVI file\\)\n\nCorrect errors before trying again\n", 1},
    {"Text_Is_Not_A_Riff_Avi_File", {"notes.txt"}, "", "@ notes\\.txt: invalid AVI \\(not a RIFF AVI file\\)\n\nCorrect errors before trying again\n", 1},
    {"Empty_File_Says_It_Is_Empty", {"empty.avi"}, "", "@ empty\\.avi: invalid AVI \\(not a RIFF AVI file: the file is empty\\)\n\nCorrect errors before trying again\n", 1},
    {"Damaged_File_Is_Still_Truncated", {"damaged.avi"}, "", "@ damaged\\.avi: invalid AVI \\(truncated\\)\n\nCorrect errors before trying again\n", 1},
    // An empty folder gave "File does not exist".
    {"Empty_Folder_Says_So", {"folder"}, "", "@ folder: File does not exist \\(a folder without any file to open\\)\n\nCorrect errors before trying again\n", 1},
    // A missing XMP file gave "(xmp=file:///..., File does not exist)".
    {"Missing_Xmp_File_Without_Internal_Syntax", {"--in-xmp=missing.xml", "valid.avi"}, "", "@ valid\\.avi: Malformed input \\(xmp file missing\\.xml, File does not exist\\)\n\nCorrect errors before trying "
                                                                                            "again\n",
     1},
    // A semicolon-separated core file gave "valid.avi;Title: File does not exist".
    {"Semicolon_Core_File_Says_Why", {"--in-core=semicolon.csv"}, "", "@ --in-core=: not a valid file \\(semicolon\\.csv: cells are separated by \";\", not by \",\"\\)\n\nCorrect errors "
                                                                      "before trying again\n",
     1},
    // Import failures named neither the core file nor the row.
    {"Core_Import_Names_File_And_Row", {"--in-core=bad_date.csv"}, "", "@ valid\\.avi: malformed input, IDIT 1st to 3rd characters must be a 3-letter week \\(first letter uppercase\\) "
                                                                       "\\(INFO Requirements\\)\nvalid\\.avi: IDIT from bad_date\\.csv, row 3\n\nCorrect errors before trying again\n",
     1},
    // A failed import under --continue-errors without a file printed the usage and exited with 0.
    {"Failed_Core_Import_Without_Files_Exits_With_Failure", {"--in-core=missing.csv", "--continue-errors"}, "", "@ --in-core=: file does not exist \\(missing\\.csv\\)\n\nCorrect errors before trying again\n", 1},
    // The trace of a damaged file was empty: it goes up to the failure now.
    {"Trace_Of_A_Damaged_File_Goes_Up_To_The_Failure", {"--trace", "bad_strf.avi"}, "bad_strf.avi\r\n00000000 AVI                 (300 bytes)\n0000000C      hdrl           (200 bytes)\n"
                                                                                    "00000018           avih      (64 bytes)\n00000058           strl      (124 bytes)\n"
                                                                                    "00000064                strh (64 bytes)\n\r\n\r\n\n",
     "@ bad_strf\\.avi: invalid AVI \\(truncated\\)\n\nCorrect errors before trying again\n",
     1},
    // XMP that was not XML was embedded as it was.
    {"Xmp_That_Is_Not_Xml_Is_Refused", {"--in-xmp=notes.txt", "valid.avi"}, "", "@ valid\\.avi: malformed input, XMP is not well-formed XML \\(line 1\\)\n\nCorrect errors before trying again\n", 1},
    // Only "is unknown": no hint at what was meant.
    {"Near_Option_Is_Suggested", {"--out-tehc", "valid.avi"}, "--out-tehc is unknown (did you mean --out-tech?)\n", "", 1},
    {"Near_Option_With_Value_Is_Suggested", {"--out-jsno=r.json", "valid.avi"}, "--out-jsno=r.json is unknown (did you mean --out-json=r.json?)\n", "", 1},
    {"Value_After_A_Space_Gets_The_Form", {"--INAM", "Title", "valid.avi"}, "--inam is unknown (values are given as --INAM=Title)\n", "", 1},
    {"Timecode_After_A_Space_Gets_The_Form", {"--tc_a", "01:00:00:00", "valid.avi"}, "--tc_a is unknown (values are given as --tc_A=01:00:00:00)\n", "", 1},
    {"Jobs_Zero_Says_At_Least_One", {"--jobs=0", "valid.avi"}, "--jobs=0 is unknown (must be at least 1)\n", "", 1},
    // "-q" was unknown; every run ended with an empty line on the standard error.
    {"Quiet_Run_Prints_Nothing", {"-q", "valid.avi"}, "", "", 0},
    {"Quiet_Edit_Prints_Nothing", {"--quiet", "--INAM=Title", "valid.avi"}, "", "", 0},
    {"Quiet_Failure_Prints_The_Errors_Alone", {"--quiet", "missing.avi"}, "", "@ missing\\.avi: File does not exist\n", 1},
    {"Quiet_Verbose_Run_Prints_Nothing", {"-q", "-v", "valid.avi"}, "", "", 0},
    // "Nothing to do", exit 0, and the usage for a file with a header only.
    {"Core_File_Without_Field_Columns_Is_Refused", {"--in-core=unknown.csv"}, "", "@ --in-core=: not a valid file \\(unknown\\.csv: no column names a field; unknown columns: INAME, Artist\\)\n\nCorrect errors before trying again\n", 1},
    {"Core_File_With_A_Header_Only_Is_Refused", {"--in-core=header.csv"}, "", "@ --in-core=: not a valid file \\(header\\.csv: no row below the header\\)\n\nCorrect errors before trying again\n", 1},
    {"Unknown_Core_Columns_Are_Named", {"--in-core=mixed.csv"}, "", "@ warning: --in-core=: columns that name no field are left out \\(mixed\\.csv: Artist, INAME\\)\n\n", 0},
    {"Unknown_Core_Elements_Are_Named", {"--in-core=mixed.xml"}, "", "@ warning: --in-core=: elements that name no field are left out \\(mixed\\.xml: Artist\\)\n\n", 0},
    {"Version_Still_Exits_With_Success", {"--version", "missing.avi"}, "Velmora\nKorvel 1.0.0.20170614\n", "", 0},
    {"Clean_Run_Still_Exits_With_Success", {"valid.avi"}, "", "\n", 0},
};

void PrintTo(const Regression& r, std::ostream* os) { *os << r.Name; }

class Cli_Regression : public ::testing::TestWithParam<Regression> {};

TEST_P(Cli_Regression, Output_And_Exit_Code)
{
    const Regression& r = GetParam();
    Temp_Dir dir;
    Write_All(dir.File("valid.avi"), Minimal_Avi());
    Write_All(dir.File("movie.mp4"), Bytes("\0\0\0\x18"
                                           "ftypisom\0\0\x02\0isomiso2",
                                           24));
    Write_All(dir.File("notes.txt"), "Tape 12, side A\n");
    Write_All(dir.File("empty.avi"), "");
    Write_All(dir.File("damaged.avi"), Minimal_Avi().substr(0, 100));
    // The size of the video "strf" runs past its list.
    Bytes bad_strf = Minimal_Avi();
    bad_strf.replace(bad_strf.find("strf") + 4, 4, U32(5000));
    Write_All(dir.File("bad_strf.avi"), bad_strf);
    std::filesystem::create_directory(dir.File("folder"));
    Write_All(dir.File("semicolon.csv"), "FileName;INAM\r\nvalid.avi;Title\r\n");
    Write_All(dir.File("bad_date.csv"), "FileName,INAM,IDIT\r\nvalid.avi,Title,\r\nvalid.avi,NOCHANGE,yesterday\r\n");
    Write_All(dir.File("unknown.csv"), "FileName,INAME,Artist\r\nvalid.avi,Title,Someone\r\n");
    Write_All(dir.File("header.csv"), "FileName,INAM\r\n");
    Write_All(dir.File("mixed.xml"), "<?xml version=\"1.0\"?>\n<conformance_point_document>\n <File name=\"valid.avi\">\n"
                                     "  <Core>\n   <Artist>Someone</Artist>\n   <INAM>Title</INAM>\n   <Artist>Else</Artist>\n"
                                     "  </Core>\n </File>\n</conformance_point_document>\n");
    Write_All(dir.File("mixed.csv"), "FileName,Artist,INAM,INAME\r\nvalid.avi,Someone,Title,x\r\n");
    std::string command = "cd " + Shell_Quote(dir.Path) + " && " + Shell_Quote(Korvel_Binary());
    for (const std::string& argument : r.Arguments) command += " " + Shell_Quote(argument);
    command += " 2>" + Shell_Quote(dir.File("stderr.txt"));
    int status = -1;
    const std::string out = korvel::test::Run(command, &status);
    const std::string err = Read_All(dir.File("stderr.txt"));

    std::string err_pattern;
    for (char c : r.Err) err_pattern += c == '@' ? std::string(Stamp) : std::string(1, c);
    EXPECT_EQ(out, r.Out);
    EXPECT_TRUE(std::regex_match(err, std::regex(err_pattern))) << err;
    EXPECT_EQ(status, r.Exit);
    // What fails leaves the file as it was.
    if (r.Exit != 0) {
        EXPECT_TRUE(Read_All(dir.File("valid.avi")) == Minimal_Avi());
    }
}

// An audio-only file reported Duration 00:00:00.000: without video frames
// the audio stream's length and rate tell it (145680 samples at 48 kHz).
TEST(Cli_Regression_Duration, Audio_Only_File_Has_The_Audio_Duration)
{
    Temp_Dir dir;
    Bytes strh = Strh("auds", std::string(4, '\0'), 1, 48000);
    strh.replace(32, 4, U32(145680));
    const Bytes avi = test::Riff("AVI ", {List("hdrl", {Chunk("avih", Avih(0, 0, 1)),
                                                        List("strl", {Chunk("strh", strh),
                                                                      Chunk("strf", Strf_Audio(1, 2, 48000, 16))})}),
                                          List("movi", {Chunk("00wb", Zeros(16))})});
    Write_All(dir.File("audio.avi"), avi);
    int status = -1;
    const std::string out = korvel::test::Run("cd " + Shell_Quote(dir.Path) + " && " + Shell_Quote(Korvel_Binary())
                                                  + " --out-tech audio.avi 2>" + Shell_Quote(dir.File("stderr.txt")),
                                              &status);
    const std::string header =
        "FileName,FileSize,Format,Duration,Vid Format,Vid CodecID,Vid FrameRate,Vid Width,Vid Height,Vid BitDepth,"
        "Vid BitRate,Aud Format,Aud CodecID,Aud Channels,Aud SampleRate,Aud BitDepth,Aud BitRate,UnprocessedChunks,"
        "Tdat,INFO,XMP,aXML,iXML,MD5Stored,MD5Generated,Errors,Information";
    EXPECT_EQ(out, header + "\r\naudio.avi," + std::to_string(avi.size())
                       + ",AVI,00:00:03.035,,,,,,,,PCM,0001,2,48000,16,1536000,,No,No,No,No,No,,,,\r\n\n");
    EXPECT_EQ(Read_All(dir.File("stderr.txt")), "\n");
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Cli_Regression, ::testing::ValuesIn(Regressions),
                         [](const ::testing::TestParamInfo<Regression>& info) { return std::string(info.param.Name); });

// "--reject-avi2avix" asks that no change turn a file into an OpenDML file.
// The writer never makes one, so the refusal holds with and without the
// option: an edit that would push the first RIFF list past its 4 GiB size
// field is refused the same way, and the file stays as it was.
TEST(Cli_Regression, Change_That_Needs_OpenDml_Is_Refused_With_Or_Without_The_Option)
{
    Temp_Dir dir;
    const std::string path = dir.File("big.avi");
    // A RIFF list of 0xFFFFFFF0 bytes, almost all of it the (sparse) movie
    // data: the new INFO list no longer fits under the limit.
    const uint64_t riff_size = 0xFFFFFFF0;
    const Bytes hdrl = List("hdrl", {Chunk("avih", Avih(40000, 1)), Video_Strl()});
    const uint64_t movi_size = riff_size - 4 - hdrl.size() - 8;
    const Bytes head = "RIFF" + U32(uint32_t(riff_size)) + "AVI " + hdrl + "LIST" + U32(uint32_t(movi_size)) + "movi"
                       + Chunk("00dc", "abcd");
    Write_All(path, head);
    std::error_code error;
    std::filesystem::resize_file(path, 8 + riff_size, error);
    if (error) GTEST_SKIP() << "cannot make a sparse 4 GiB file here: " << error.message();

    for (const bool option : {false, true}) {
        SCOPED_TRACE(option ? "with --reject-avi2avix" : "without the option");
        std::string command = "cd " + Shell_Quote(dir.Path) + " && " + Shell_Quote(Korvel_Binary());
        if (option) command += " --reject-avi2avix";
        command += " --INAM=Title big.avi 2>" + Shell_Quote(dir.File("stderr.txt"));
        int status = -1;
        const std::string out = korvel::test::Run(command, &status);
        const std::string err = Read_All(dir.File("stderr.txt"));
        EXPECT_EQ(out, "");
        EXPECT_TRUE(std::regex_match(err, std::regex(std::string(Stamp)
                                                     + " big\\.avi: Creation of OpenDML from non-OpenDML file is not supported\n\n")))
            << err;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(std::filesystem::file_size(path), 8 + riff_size);
        std::ifstream in(path, std::ios::binary);
        std::string start(head.size(), '\0');
        in.read(&start[0], std::streamsize(start.size()));
        EXPECT_TRUE(start == head);
    }
}

} // namespace
} // namespace korvel::test
