// SPDX-License-Identifier: Apache-2.0
// What an archivist meets on the first files of a collection, through the
// built program on files made by ffmpeg: XMP packets as other tools write
// them, a file cut short among good ones, timecodes that cannot exist, and
// the INFO fields beyond the common ones. Every edit leaves the audio and
// video data as they were, and ffprobe (or exiftool, for XMP) reads it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Cli_Support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// "@" in `pattern` stands for a time stamp, the rest is matched as it is.
bool Matches(const std::string& text, const std::string& pattern)
{
    std::string regex;
    for (char c : pattern) regex += c == '@' ? std::string(Stamp) : Regex_Escape(std::string(1, c));
    return std::regex_match(text, std::regex(regex));
}

bool Have_Exiftool()
{
    int status = -1;
    test::Run("exiftool -ver >/dev/null 2>&1", &status);
    return status == 0;
}

std::string Copy_Of(Real kind, const Temp_Dir& dir, const std::string& name, std::string* why)
{
    const std::string source = Real_File(kind, why);
    if (source.empty()) return {};
    fs::copy_file(source, dir.File(name));
    return dir.File(name);
}

// An XMP packet as the packet wrapper frames it: processing instructions
// before and after the document element.
const std::string Wrapped_Packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                   " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                   "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                                   "   <dc:source>Reel 12</dc:source>\n"
                                   "  </rdf:Description>\n"
                                   " </rdf:RDF>\n"
                                   "</x:xmpmeta>\n"
                                   "<?xpacket end=\"w\"?>";

struct Xmp_Case {
    const char* Name;
    std::string Packet;
    std::string Err; // "" when the packet is taken
};

void PrintTo(const Xmp_Case& c, std::ostream* os) { *os << c.Name; }

const std::string Refused = "@ copy.avi: malformed input, XMP is not well-formed XML (line ";
const std::string Stop = ")\n\nCorrect errors before trying again\n";

const std::vector<Xmp_Case> Xmp_Cases = {
    // Refused as "not well-formed XML (line 1)": the parser took the
    // wrapper's instructions for misplaced XML declarations.
    {"Packet_Wrapper", Wrapped_Packet, ""},
    {"Declaration_And_Wrapper", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Wrapped_Packet, ""},
    {"Byte_Order_Mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + Wrapped_Packet, ""},
    {"Comment_And_Instruction_After_The_Root", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n<!-- end -->\n<?tool done?>\n", ""},
    {"Instruction_Inside_An_Element", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><?tool note?><!-- <?no?> --></x:xmpmeta>", ""},
    // Still refused: these are no well-formed XML.
    {"Declaration_Not_At_The_Start", Wrapped_Packet + "\n<?xml version=\"1.0\"?>", Refused + "10" + Stop},
    {"Instruction_Not_Closed", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n<?tool", Refused + "2" + Stop},
    {"Instruction_Without_Target", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n\n<? x?>", Refused + "3" + Stop},
    {"Two_Roots", "<a/>\n<b/>", Refused + "2" + Stop},
};

class Xmp_Packet : public ::testing::TestWithParam<Xmp_Case> {};

// Each packet goes into a real file, comes out of it byte for byte and is
// read by exiftool there.
TEST_P(Xmp_Packet, Is_Taken_If_Well_Formed)
{
    const Xmp_Case& c = GetParam();
    Temp_Dir dir;
    std::string why;
    const std::string path = Copy_Of(Real::Mjpeg_Pcm, dir, "copy.avi", &why);
    if (path.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> streams = Streamhash(path);
    const Bytes before = Read_All(path);
    Write_All(dir.File("packet.xmp"), c.Packet);

    const Cli_Result set = Korvel_In(dir, {"--in-xmp=packet.xmp", "copy.avi"});
    EXPECT_EQ(set.Out, "");
    EXPECT_TRUE(Matches(set.Err, c.Err.empty() ? "\n" : c.Err)) << set.Err;
    EXPECT_EQ(set.Exit, c.Err.empty() ? 0 : 1);
    EXPECT_EQ(Streamhash(path), streams);
    if (!c.Err.empty()) {
        EXPECT_TRUE(Read_All(path) == before);
        return;
    }
    const Cli_Result out = Korvel_In(dir, {"--out-xmp-xml", "copy.avi"});
    EXPECT_EQ(out.Exit, 0) << out.Err;
    EXPECT_EQ(Read_All(dir.File("copy.avi.XMP.xml")), c.Packet);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    if (c.Packet == Wrapped_Packet && Have_Exiftool()) {
        EXPECT_EQ(test::Run("exiftool -s3 -XMP-dc:Source " + Shell_Quote(path)), "Reel 12\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Xmp_Packet, ::testing::ValuesIn(Xmp_Cases),
                         [](const ::testing::TestParamInfo<Xmp_Case>& info) { return std::string(info.param.Name); });

// korvel's own export goes back in, and so does the sidecar that exiftool
// writes of a file: "--out-xmp-xml" then "--in-xmp-xml" was refused.
TEST(Xmp_Round_Trip, Own_Export_And_Exiftool_Sidecar_Go_Back_In)
{
    if (!Have_Exiftool()) GTEST_SKIP() << "exiftool is not installed (Debian libimage-exiftool-perl)";
    Temp_Dir dir;
    std::string why;
    const std::string path = Copy_Of(Real::Metadata, dir, "copy.avi", &why);
    if (path.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> streams = Streamhash(path);

    test::Run("exiftool -q -o " + Shell_Quote(dir.File("side.xmp")) + " " + Shell_Quote(path));
    const std::string sidecar = Read_All(dir.File("side.xmp"));
    ASSERT_NE(sidecar.find("<?xpacket end="), std::string::npos) << sidecar;
    const Cli_Result in = Korvel_In(dir, {"--in-xmp=side.xmp", "copy.avi"});
    EXPECT_EQ(in.Out, "");
    EXPECT_EQ(in.Err, "\n");
    EXPECT_EQ(in.Exit, 0);
    // exiftool's sidecar holds the INFO title as the XMP one.
    EXPECT_EQ(test::Run("exiftool -s3 -XMP:Title " + Shell_Quote(path)), "Night Train\n");

    const Cli_Result out = Korvel_In(dir, {"--out-xmp-xml", "copy.avi"});
    EXPECT_EQ(out.Exit, 0) << out.Err;
    const Bytes exported = Read_All(dir.File("copy.avi.XMP.xml"));
    const Cli_Result removed = Korvel_In(dir, {"--in-xmp-remove", "copy.avi"});
    EXPECT_EQ(removed.Exit, 0) << removed.Err;
    EXPECT_EQ(test::Run("exiftool -s3 -XMP:Title " + Shell_Quote(path)), "");

    const Cli_Result back = Korvel_In(dir, {"--in-xmp-xml", "copy.avi"});
    EXPECT_EQ(back.Out, "");
    EXPECT_EQ(back.Err, "\n");
    EXPECT_EQ(back.Exit, 0);
    fs::remove(dir.File("copy.avi.XMP.xml"));
    EXPECT_EQ(Korvel_In(dir, {"--out-xmp-xml", "copy.avi"}).Exit, 0);
    EXPECT_TRUE(Read_All(dir.File("copy.avi.XMP.xml")) == exported);
    EXPECT_EQ(test::Run("exiftool -s3 -XMP:Title " + Shell_Quote(path)), "Night Train\n");
    EXPECT_EQ(Streamhash(path), streams);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(Probe_Tag(path, "title"), "Night Train");
}

// A folder of three files, the middle one cut short as an interrupted copy
// leaves it: the 700000 first bytes of a 4-second file.
struct Cut_Folder {
    Temp_Dir Dir;
    std::string Why;
    bool Made = false;
    Cut_Folder()
    {
        const std::string source = Real_File(Real::Mjpeg_Pcm, &Why);
        if (source.empty()) return;
        fs::create_directory(Dir.File("tapes"));
        const std::string four_seconds = Dir.File("tapes/a.avi");
        int status = -1;
        const std::string output =
            test::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                      "sine=frequency=440:sample_rate=48000 -t 4 -map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le "
                      "-metadata title=\"Night Train\" "
                          + Shell_Quote(four_seconds) + " 2>&1",
                      &status);
        if (status != 0) {
            Why = "ffmpeg failed: " + output;
            return;
        }
        const Bytes whole = Read_All(four_seconds);
        if (whole.size() <= 700000) {
            Why = "ffmpeg made a file of only " + std::to_string(whole.size()) + " bytes";
            return;
        }
        Write_All(Dir.File("tapes/b.avi"), whole.substr(0, 700000));
        fs::copy_file(four_seconds, Dir.File("tapes/c.avi"));
        Made = true;
    }
};

void Expect_Cut_File_Object(const json& file)
{
    EXPECT_EQ(file.at("parsed"), false);
    EXPECT_EQ(file.at("errors"), json::array({"invalid AVI (truncated)"}));
    // What the headers tell, as ffprobe reads the same cut file.
    const std::string cut = file.at("file_name");
    EXPECT_EQ(file.at("duration"), "00:00:04.000");
    EXPECT_EQ(file.at("duration_ms"), 4000);
    EXPECT_EQ(file.at("header_total_frames"), std::stoi(Probe_Stream(cut, 0, "nb_frames")));
    ASSERT_EQ(file.at("streams").size(), 2u);
    EXPECT_EQ(file.at("streams")[0].at("codec_id"), "MJPG");
    EXPECT_EQ(file.at("streams")[0].at("width"), std::stoi(Probe_Stream(cut, 0, "width")));
    EXPECT_EQ(file.at("streams")[1].at("sample_rate"), std::stoi(Probe_Stream(cut, 1, "sample_rate")));
    EXPECT_EQ(file.at("core").at("INAM"), Probe_Tag(cut, "title"));
}

// The console report of a folder holding a cut file was empty (exit 1), the
// report file left the cut file out; the cut file had no values at all.
TEST(Cut_File, Json_Reports_Name_Every_File_With_What_Was_Read)
{
    Cut_Folder folder;
    if (!folder.Made) GTEST_SKIP() << folder.Why;
    const Temp_Dir& dir = folder.Dir;
    for (const bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "--out-json=report.json" : "--out-json");
        const Cli_Result ran = Korvel_In(dir, {to_file ? "--out-json=report.json" : "--out-json", "tapes"});
        EXPECT_EQ(ran.Exit, 1);
        EXPECT_TRUE(Matches(ran.Err, "@ tapes/b.avi: invalid AVI (truncated)\n\n")) << ran.Err;
        const std::string text = to_file ? std::string(Read_All(dir.File("report.json"))) : ran.Out;
        if (to_file) {
            EXPECT_EQ(ran.Out, "");
        }
        const json document = json::parse(text);
        const json& files = document.at("files");
        ASSERT_EQ(files.size(), 3u) << text;
        EXPECT_EQ(files[0].at("file_name"), "tapes/a.avi");
        EXPECT_EQ(files[0].at("parsed"), true);
        EXPECT_EQ(files[1].at("file_name"), "tapes/b.avi");
        // Relative to the run's folder, as korvel names it.
        json cut = files[1];
        cut["file_name"] = dir.File("tapes/b.avi");
        Expect_Cut_File_Object(cut);
        EXPECT_EQ(files[2].at("file_name"), "tapes/c.avi");
        EXPECT_EQ(files[2].at("parsed"), true);
    }
}

// A run that changes files still stops at the cut one; its report names the
// files it did not reach.
TEST(Cut_File, Json_Report_Of_A_Stopped_Run_Names_The_Files_Not_Read)
{
    Cut_Folder folder;
    if (!folder.Made) GTEST_SKIP() << folder.Why;
    const Temp_Dir& dir = folder.Dir;
    const Bytes c_before = Read_All(dir.File("tapes/c.avi"));
    const Cli_Result ran = Korvel_In(dir, {"--out-json=report.json", "--ICMT=checked", "tapes"});
    EXPECT_EQ(ran.Exit, 1);
    EXPECT_EQ(ran.Out, "");
    EXPECT_TRUE(Matches(ran.Err, "@ tapes/b.avi: invalid AVI (truncated)\n\nCorrect errors before trying again\n"))
        << ran.Err;
    const json files = json::parse(std::string(Read_All(dir.File("report.json")))).at("files");
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].at("core").at("ICMT"), "checked");
    EXPECT_EQ(files[1].at("errors"), json::array({"invalid AVI (truncated)"}));
    EXPECT_EQ(files[2].at("file_name"), "tapes/c.avi");
    EXPECT_EQ(files[2].at("parsed"), false);
    EXPECT_EQ(files[2].at("errors"), json::array({"not read: the run stopped at an error in another file"}));
    EXPECT_TRUE(Read_All(dir.File("tapes/c.avi")) == c_before);
}

// The technical report of the cut file was empty, its trace only the file
// name; an edit of it stays refused and changes no byte.
TEST(Cut_File, Reports_And_Trace_Show_What_Was_Read_And_Edits_Stay_Refused)
{
    Cut_Folder folder;
    if (!folder.Made) GTEST_SKIP() << folder.Why;
    const Temp_Dir& dir = folder.Dir;
    const std::string cut = "tapes/b.avi";
    const Bytes before = Read_All(dir.File(cut));
    const std::string error = "@ tapes/b.avi: invalid AVI (truncated)\n\nCorrect errors before trying again\n";

    const Cli_Result tech = Korvel_In(dir, {"--out-tech", cut});
    EXPECT_EQ(tech.Exit, 1);
    EXPECT_TRUE(Matches(tech.Err, error)) << tech.Err;
    const std::vector<std::string> rows = [&] {
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = tech.Out.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(tech.Out.substr(start, end - start));
        return lines;
    }();
    ASSERT_EQ(rows.size(), 2u) << tech.Out;
    EXPECT_EQ(rows[1], cut + ",700000,AVI,00:00:04.000,JPEG,MJPG,25.000,320,240,8,46080000,PCM,0001,1,48000,16,768000,vprp,No,"
                             "Yes,No,No,No,,,invalid AVI (truncated),")
        << rows[1];

    const Cli_Result trace = Korvel_In(dir, {"--trace", cut});
    EXPECT_EQ(trace.Exit, 1);
    EXPECT_TRUE(Matches(trace.Err, error)) << trace.Err;
    // Every chunk up to the cut, the movie list with it.
    for (const char* line : {"00000000 AVI                 (700000 bytes)", "     hdrl           (",
                             "          avih      (64 bytes)", "               strh (64 bytes)",
                             "     INFO           (", "          INAM      (", "     movi           ("})
        EXPECT_NE(trace.Out.find(line), std::string::npos) << line << "\n"
                                                           << trace.Out;

    const Cli_Result edit = Korvel_In(dir, {"--INAM=New", "--continue-errors", cut});
    EXPECT_EQ(edit.Exit, 1);
    EXPECT_TRUE(Matches(edit.Err, "@ tapes/b.avi: invalid AVI (truncated)\n\n")) << edit.Err;
    EXPECT_TRUE(Read_All(dir.File(cut)) == before);
}

struct Timecode_Case {
    const char* Name;
    Real Kind;
    std::string Value;
    std::string Finding; // after "malformed input, tc_a "; "" when it is stored
};

void PrintTo(const Timecode_Case& c, std::ostream* os) { *os << c.Name; }

const std::vector<Timecode_Case> Timecode_Cases = {
    {"Hours_25", Real::Mjpeg_Pcm, "25:00:00:00", "hours (HH) must be between 00 and 23"},
    {"Hours_99", Real::Mjpeg_Pcm, "99:00:00:00", "hours (HH) must be between 00 and 23"},
    {"Minutes_60", Real::Mjpeg_Pcm, "01:60:00:00", "minutes (MM) must be between 00 and 59"},
    {"Seconds_60", Real::Mjpeg_Pcm, "01:00:60:00", "seconds (SS) must be between 00 and 59"},
    {"Frame_25_At_25_Fps", Real::Mjpeg_Pcm, "01:00:00:25", "frame number must not be more or equal to frame rate (25.000)"},
    {"Frame_30_At_29_97_Fps", Real::Ntsc_Tags, "01:00:00;30", "frame number must not be more or equal to frame rate (29.970)"},
    {"Five_Parts", Real::Mjpeg_Pcm, "01:00:00:00:00", "format must be HH:MM:SS:FF or HH:MM:SS;FF"},
    {"One_Digit_Hours", Real::Mjpeg_Pcm, "1:00:00:00", "format must be HH:MM:SS:FF or HH:MM:SS;FF"},
    {"Period_Before_Frames", Real::Mjpeg_Pcm, "01:00:00.00", "format must be HH:MM:SS:FF or HH:MM:SS;FF"},
    {"Drop_Frame_At_25_Fps", Real::Mjpeg_Pcm, "01:00:00;00", "';' (drop frame) is only for 29.97 and 59.94 fps, the video frame rate is 25.000"},
    {"Dropped_Frame_Number", Real::Ntsc_Tags, "01:01:00;01", "frame number 01 does not exist at the start of minute 01 in drop-frame counting"},
    {"Last_Frame_Of_The_Day", Real::Mjpeg_Pcm, "23:59:59:24", ""},
    {"Drop_Frame_At_29_97_Fps", Real::Ntsc_Tags, "01:01:00;02", ""},
    {"Drop_Frame_Tenth_Minute", Real::Ntsc_Tags, "01:10:00;00", ""},
    {"Non_Drop_Frame_At_29_97_Fps", Real::Ntsc_Tags, "00:59:59:29", ""},
};

class Timecode : public ::testing::TestWithParam<Timecode_Case> {};

// Only the last 11 characters were looked at, and the frame against the
// rate: all of these but the last four were written, exit 0. They are
// refused when set and when imported, and a file that holds one still reads.
TEST_P(Timecode, Is_Refused_Unless_It_Can_Exist)
{
    const Timecode_Case& c = GetParam();
    Temp_Dir dir;
    std::string why;
    const std::string path = Copy_Of(c.Kind, dir, "copy.avi", &why);
    if (path.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> streams = Streamhash(path);
    const Bytes before = Read_All(path);
    const std::string error = "@ copy.avi: malformed input, tc_a " + c.Finding + "\n";
    Write_All(dir.File("core.csv"), "FileName,tc_A\r\ncopy.avi," + c.Value + "\r\n");

    const Cli_Result imported = Korvel_In(dir, {"--in-core=core.csv", "copy.avi"});
    EXPECT_EQ(imported.Out, "");
    EXPECT_TRUE(Matches(imported.Err, c.Finding.empty() ? "\n"
                                                        : error + "copy.avi: tc_a from core.csv, row 2\n\n"
                                                                  "Correct errors before trying again\n"))
        << imported.Err;
    EXPECT_EQ(imported.Exit, c.Finding.empty() ? 0 : 1);
    if (c.Finding.empty()) {
        const Cli_Result core = Korvel_In(dir, {"--out-core", "copy.avi"});
        EXPECT_NE(core.Out.find("copy.avi," + c.Value + ","), std::string::npos) << core.Out;
    } else {
        EXPECT_TRUE(Read_All(path) == before);
        const Cli_Result set = Korvel_In(dir, {"--tc_A=" + c.Value, "copy.avi"});
        EXPECT_EQ(set.Out, "");
        EXPECT_TRUE(Matches(set.Err, error + "\nCorrect errors before trying again\n")) << set.Err;
        EXPECT_EQ(set.Exit, 1);
        EXPECT_TRUE(Read_All(path) == before);
    }
    EXPECT_EQ(Streamhash(path), streams);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
}

INSTANTIATE_TEST_SUITE_P(Rows, Timecode, ::testing::ValuesIn(Timecode_Cases),
                         [](const ::testing::TestParamInfo<Timecode_Case>& info) { return std::string(info.param.Name); });

// ILNG, IPRT and the others that ffmpeg writes were listed as unprocessed
// chunks and "--ILNG=fra" was refused. They are reported, edited and read
// back by ffprobe; the core CSV keeps its columns.
TEST(Info_Fields, Every_Field_Of_The_Info_List_Is_Reported_And_Edited)
{
    Temp_Dir dir;
    std::string why;
    const std::string path = Copy_Of(Real::Ntsc_Tags, dir, "copy.avi", &why);
    if (path.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> streams = Streamhash(path);

    const Cli_Result read = Korvel_In(dir, {"--out-json", "--out-tech=tech.csv", "--out-core-xml", "copy.avi"});
    EXPECT_EQ(read.Exit, 0) << read.Err;
    const json core = json::parse(read.Out).at("files")[0].at("core");
    EXPECT_EQ(core.at("ILNG"), Probe_Tag(path, "language"));
    EXPECT_EQ(core.at("IPRT"), Probe_Tag(path, "track"));
    EXPECT_EQ(core.at("ITCH"), "Lab 2");
    // Only the video properties chunk: no INFO field.
    EXPECT_EQ(json::parse(read.Out).at("files")[0].at("unprocessed_chunks"), json::array({"vprp"}));
    const std::string xml = Read_All(dir.File("copy.avi.Core.xml"));
    EXPECT_NE(xml.find("   <ILNG>fra</ILNG>\r\n   <IPRT>3</IPRT>\r\n"), std::string::npos) << xml;

    const Cli_Result set = Korvel_In(dir, {"--ILNG=deu", "--IPRT=4", "--ICRP=cropped", "--IAS1=Deutsch", "copy.avi"});
    EXPECT_EQ(set.Out, "");
    EXPECT_EQ(set.Err, "\n");
    EXPECT_EQ(set.Exit, 0);
    EXPECT_EQ(Streamhash(path), streams);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
    EXPECT_EQ(Probe_Tag(path, "language"), "deu");
    EXPECT_EQ(Probe_Tag(path, "track"), "4");

    // Into another copy through the core XML, and out through the CSV,
    // whose columns stay the 25 they were.
    const std::string other = Copy_Of(Real::Ntsc_Tags, dir, "other.avi", &why);
    ASSERT_FALSE(other.empty()) << why;
    Write_All(dir.File("import.xml"), "<?xml version=\"1.0\"?>\n<conformance_point_document>\n <File name=\"other.avi\">\n"
                                      "  <Core>\n   <ILNG>ita</ILNG>\n   <IRTD>5</IRTD>\n  </Core>\n </File>\n"
                                      "</conformance_point_document>\n");
    const Cli_Result imported = Korvel_In(dir, {"--in-core=import.xml", "--out-core", "other.avi"});
    EXPECT_EQ(imported.Exit, 0) << imported.Err;
    EXPECT_EQ(imported.Out.substr(0, imported.Out.find("\r\n")),
              "FileName,tc_A,tc_O,rn_A,rn_O,IARL,IART,ICMS,ICMT,ICOP,ICRD,IENG,IGNR,IKEY,IMED,INAM,IPRD,ISBJ,ISFT,"
              "ISRC,ISRF,ITCH,ISMP,IDIT,IMIT");
    EXPECT_EQ(Probe_Tag(other, "language"), "ita");
    EXPECT_EQ(Read_All(dir.File("tech.csv")).find("ILNG"), std::string::npos);
}

} // namespace
} // namespace korvel::test
