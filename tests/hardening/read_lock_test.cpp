// SPDX-License-Identifier: Apache-2.0
// A read while another korvel saves the file, in the korvel executable on a
// file made by ffmpeg. The save is stopped while it holds the file; the
// reader is started and stopped at the moment it finds the file held
// (util/Test_Pause.h), then the save is let go on, or not, before the reader
// is: the reader reads the file as saved, or says that it waited in vain,
// never what a half-done save left.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "hardening/save_races_support.h"
#include "support/Real_Files.h"
#include "util/Test_Pause.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

struct Held_Case {
    const char* Name;
    const char* Strategy; // KORVEL_TEST_SAVE of the save
    const char* Pause;    // where the save stops, holding the file
    const char* Reader;   // the reader's options before the file
    bool Save_Ends_First; // the save goes on while the reader waits
    int Exit;             // the reader's
    // Regular expressions: "{W}" the line that the read waited, "{H}" the
    // error that it waited in vain, "{S}" a time stamp, "{F}" the file, "{C}"
    // the header of the core report.
    const char* Out;
    const char* Err;
};

const char* const Waited = "{f}: another process was saving the file: the read waited until the save ended\n";
const char* const Held = "{f}: Can not read input file, another process is saving the file (waited 5 seconds for the "
                         "save to end)\n";

const char* const Core_Header = "FileName,tc_A,tc_O,rn_A,rn_O,IARL,IART,ICMS,ICMT,ICOP,ICRD,IENG,IGNR,IKEY,IMED,INAM,"
                                "IPRD,ISBJ,ISFT,ISRC,ISRF,ITCH,ISMP,IDIT,IMIT\r\n";
// The file as saved, and the information that the read waited.
const char* const Saved_Row =
    "{C}{F},,,,,,,,,,,,,,,Saved,,,Lavf[^,]*,,,,,\n{S} {W}{S} {F}: Is open\n{S} {F}: Nothing to do\n\n";

const Held_Case Held_Cases[] = {
    {"In_Place_Save_Ends", "", Pause_In_Place_Written, "--verbose --out-core", true, 0, Saved_Row, ""},
    {"Journaled_Save_Ends", "journal", Pause_Journal_Written, "--verbose --out-core", true, 0, Saved_Row, ""},
    {"Rewrite_Ends", "full-rewrite", Pause_Before_Rename, "--verbose --out-core", true, 0, Saved_Row, ""},
    {"Verification_Past_The_Wait", "", Pause_In_Place_Written, "--md5-verify", false, 1, "",
     "{S} {H}\nMD5 summary: 0 verified, 0 failed, 0 without a stored MD5, 1 not read while another process saved "
     "them\n"},
    {"Report_Past_The_Wait", "full-rewrite", Pause_Copying, "--out-core", false, 1, "{C}{F},,,,,,,,,,,,,,,,,,,,,,,\n",
     "{S} {H}\nCorrect errors before trying again\n"},
};

class Read_While_Saved : public ::testing::TestWithParam<Held_Case> {};

TEST_P(Read_While_Saved, Reads_The_Saved_File_Or_Says_It_Waited_In_Vain)
{
    const Held_Case& c = GetParam();
    KORVEL_SKIP_WITHOUT_PAUSE();
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string file = dir.File("a.avi");
    fs::copy_file(source, file);
    const auto streams = Streamhash(file);
    const std::string f = Shell_Quote(file);
    const auto out = [&](const char* name) { return Shell_Quote(dir.File(name)); };
    std::string script = "env --default-signal=INT KORVEL_TEST_PAUSE=" + std::string(c.Pause)
                         + " KORVEL_TEST_SAVE=" + c.Strategy + " " + Korvel_Command("--INAM=Saved " + f) + " >"
                         + out("save.out") + " 2>" + out("save.err") + " & save=$!\n" + Wait_Until_Stopped("$save")
                         + "env KORVEL_TEST_PAUSE=" + Pause_Read_Waits + " " + Korvel_Command(c.Reader + (" " + f))
                         + " >" + out("read.out") + " 2>" + out("read.err") + " & reader=$!\n" + Wait_Until_Stopped("$reader")
                         + "echo \"$s\" >" + out("read.state") + "\n";
    const std::string save_ends = "kill -CONT $save; wait $save; echo $? >" + out("save.rc") + "\n";
    const std::string read_ends = "kill -CONT $reader; wait $reader; echo $? >" + out("read.rc") + "\n";
    script += c.Save_Ends_First ? save_ends + read_ends : read_ends + save_ends;
    Write_All(dir.File("run.sh"), script);
    test::Run("sh " + Shell_Quote(dir.File("run.sh")) + " 2>&1");

    // The reader found the file held and waited.
    EXPECT_EQ(Read_All(dir.File("read.state")), "T\n");
    EXPECT_EQ(Read_All(dir.File("read.rc")), std::to_string(c.Exit) + "\n");
    const auto expand = [&](const std::string& text) {
        const auto line = [&](const char* said) { return Regex_Escape(Replace_All(said, "{f}", file)); };
        const std::string lines = Replace_All(Replace_All(text, "{W}", line(Waited)), "{H}", line(Held));
        return Replace_All(Replace_All(Replace_All(lines, "{S}", Stamp), "{F}", Regex_Escape(file)), "{C}",
                           Regex_Escape(Core_Header));
    };
    EXPECT_TRUE(std::regex_match(Read_All(dir.File("read.out")), std::regex(expand(c.Out))))
        << Read_All(dir.File("read.out"));
    EXPECT_TRUE(std::regex_match(Read_All(dir.File("read.err")), std::regex(expand(c.Err))))
        << Read_All(dir.File("read.err"));
    // The save was not disturbed by the reader.
    EXPECT_EQ(Read_All(dir.File("save.rc")), "0\n") << Read_All(dir.File("save.err"));
    EXPECT_EQ(Probe_Tag(file, "title"), "Saved");
    EXPECT_EQ(Streamhash(file), streams);
}

INSTANTIATE_TEST_SUITE_P(Cases, Read_While_Saved, ::testing::ValuesIn(Held_Cases),
                         [](const ::testing::TestParamInfo<Held_Case>& info) { return std::string(info.param.Name); });

// Three names of one file saved in one run: the reads and saves of one
// process never wait for each other (the read's lock goes with its opening
// before the save takes its own), whatever the number of jobs.
TEST(Read_Lock, Names_Of_One_File_In_One_Run_Never_Wait_For_Each_Other)
{
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string file = dir.File("a.avi");
    const auto streams = Streamhash(source);
    std::vector<std::string> outputs;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        fs::remove(file);
        fs::copy_file(source, file);
        std::string names = Shell_Quote(file);
        for (const char* link : {"b.avi", "c.avi"}) {
            fs::remove(dir.File(link));
            fs::create_symlink(file, dir.File(link));
            names += " " + Shell_Quote(dir.File(link));
        }
        const std::string said = test::Run(
            Korvel_Command(std::string("--verbose --jobs=") + jobs + " --INAM=One " + names) + " 2>&1; echo \"exit=$?\"");
        outputs.push_back(std::regex_replace(said, std::regex(std::string(Stamp) + " "), ""));
        EXPECT_EQ(outputs.back().find("another process"), std::string::npos) << outputs.back();
        EXPECT_NE(outputs.back().find("exit=0"), std::string::npos) << outputs.back();
        EXPECT_EQ(Probe_Tag(file, "title"), "One");
        EXPECT_EQ(Streamhash(file), streams);
    }
    EXPECT_EQ(outputs[1], outputs[0]);
}

} // namespace
} // namespace korvel::test
