// SPDX-License-Identifier: Apache-2.0
// Batches from the command line: workers change nothing in what a run says or
// does, file lists, and the progress display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "core/Core.h"
#include "support/Report_Text.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// The time stamps of two runs may differ; nothing else may.
std::string Without_Stamps(const std::string& text)
{
    return std::regex_replace(text, std::regex(Stamp), "STAMP");
}

// good, damaged and non-AVI files in a folder, and a missing file: what a
// collection looks like. Returns the arguments that name them.
std::vector<std::string> Mixed_Collection(const Temp_Dir& dir, std::string* why)
{
    fs::create_directory(dir.File("folder"));
    int copies = 0;
    for (Real kind : {Real::Mjpeg_Pcm, Real::H264_Ac3, Real::Xvid_Mp3, Real::Two_Audio, Real::Audio_Only}) {
        const std::string source = Real_File(kind, why);
        if (source.empty()) return {};
        for (const char* suffix : {"a", "b"}) {
            const std::string name = "folder/" + std::to_string(copies++) + suffix + ".avi";
            fs::copy_file(source, dir.File(name));
        }
    }
    // Damaged: cut in the middle of its movie data, and a header only.
    const Bytes whole = Read_All(dir.File("folder/0a.avi"));
    Write_All(dir.File("folder/cut.avi"), whole.substr(0, whole.size() / 2));
    Write_All(dir.File("folder/header_only.avi"), whole.substr(0, 12));
    Write_All(dir.File("folder/notes.txt"), "not a video");
    Write_All(dir.File("folder/0a.avi.Core.xml"), "<?xml version=\"1.0\"?>");
    return {dir.File("folder"), dir.File("missing.avi"), dir.File("folder/notes.txt")};
}

Cli_Result Run_Jobs(const std::string& jobs, std::vector<std::string> options, const std::vector<std::string>& names)
{
    options.insert(options.begin(), "--jobs=" + jobs);
    options.insert(options.end(), names.begin(), names.end());
    Cli_Result result = Run_Front_End(options);
    result.Out = Without_Stamps(result.Out);
    result.Err = Without_Stamps(result.Err);
    return result;
}

struct Jobs_Case {
    const char* Name;
    std::vector<std::string> Options;
};

const Jobs_Case Jobs_Cases[] = {
    {"reports, stop at the first error", {"--out-tech", "--out-core", "--md5-generate"}},
    {"reports, past errors", {"--continue-errors", "--out-tech", "--out-core", "--md5-generate", "--verbose"}},
    {"verification past errors", {"--continue-errors", "--md5-verify", "--verbose", "--trace"}},
    {"simulated edit", {"--continue-errors", "--simulate", "--INAM=Batch", "--verbose", "--out-core"}},
    {"every console report, past errors", {"--continue-errors", "--out-json", "--trace", "--out-tech", "--md5-generate"}},
    {"simulated, nothing to change", {"--continue-errors", "--simulate", "--out-json", "--trace", "--verbose"}},
};

TEST(Batch_Jobs, Eight_Workers_Say_And_Exit_Exactly_As_One)
{
    for (const Jobs_Case& c : Jobs_Cases) {
        SCOPED_TRACE(c.Name);
        Temp_Dir dir;
        std::string why;
        const std::vector<std::string> names = Mixed_Collection(dir, &why);
        if (names.empty()) GTEST_SKIP() << why;
        const Cli_Result one = Run_Jobs("1", c.Options, names);
        const Cli_Result eight = Run_Jobs("8", c.Options, names);
        EXPECT_EQ(eight.Out, one.Out);
        EXPECT_EQ(eight.Err, one.Err);
        EXPECT_EQ(eight.Exit, one.Exit);
        EXPECT_NE(one.Err + one.Out, "");
    }
}

// Saves over a collection: "DIR" in an option stands for the folder of the
// run. Each file is also named twice, once under a second name and once as
// a hard link: the second name must see what the save under the first one
// left.
struct Save_Jobs_Case {
    const char* Name;
    std::vector<std::string> Options;
    bool Saves; // whether the runs save the files behind the damaged one
};

const Save_Jobs_Case Save_Jobs_Cases[] = {
    {"field edits past errors", {"--continue-errors", "--verbose", "--ICMT=Batch comment", "--IARL=Archive"}, true},
    {"field edits, stop at the first error", {"--verbose", "--ICMT=Batch comment", "--IARL=Archive"}, false},
    {"field edits with report files",
     {"--continue-errors", "--ICMT=Batch comment", "--out-tech=DIR/tech.csv", "--out-core=DIR/core_out.csv",
      "--out-json=DIR/report.json", "--out-tech"},
     true},
    {"core import past errors", {"--continue-errors", "--verbose", "--in-core=DIR/core.csv"}, true},
    // The import itself fails at the missing file: nothing is saved.
    {"core import, stop at the first error", {"--in-core=DIR/core.csv", "--out-core"}, false},
    // Values refused in the middle of the list, with the rows named.
    {"core import of refused values past errors", {"--continue-errors", "--verbose", "--in-core=DIR/refused.csv"}, true},
    {"core import of refused values, stop at the first error", {"--verbose", "--in-core=DIR/refused.csv"}, false},
    // The first import's run keeps every file it opened for the next; the
    // jobs of the batch run save them.
    {"two core imports past errors", {"--continue-errors", "--verbose", "--in-core=DIR/core.csv", "--in-core=DIR/refused.csv"}, true},
    // Two of the files hold more than the import's run keeps for the batch
    // run: the third is let go and read again by the job that saves it.
    {"core import of large comments past errors", {"--continue-errors", "--verbose", "--in-core=DIR/large/core.csv"}, true},
    {"digests embedded", {"--continue-errors", "--md5-embed", "--verbose"}, true},
    {"XMP imported", {"--continue-errors", "--in-xmp=DIR/x.xmp", "--IARL=Archive", "--verbose"}, true},
    {"aXML removed with an edit", {"--continue-errors", "--in-axml-remove", "--INAM=Title", "--verbose"}, true},
};

TEST(Batch_Jobs, Saves_With_Eight_Workers_Leave_The_Same_Files_As_With_One)
{
    for (const Save_Jobs_Case& c : Save_Jobs_Cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Bytes> results[2];
        std::string outputs[2];
        for (int round = 0; round < 2; ++round) {
            Temp_Dir dir;
            std::string why;
            const std::vector<std::string> names = Mixed_Collection(dir, &why);
            if (names.empty()) GTEST_SKIP() << why;
            fs::create_hard_link(dir.File("folder/2a.avi"), dir.File("folder/2z.avi"));
            // Early in the list: a run that stops at it saves none of the files behind it.
            fs::copy_file(dir.File("folder/cut.avi"), dir.File("folder/1a_cut.avi"));
            Write_All(dir.File("x.xmp"), "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>");
            std::string csv = "FileName,INAM,ICMT\r\n";
            for (const char* file : {"0a", "1b", "2z", "2a", "cut", "4b", "3a"})
                csv += dir.Path + "/folder/" + file + ".avi,Title " + file + ",Comment\r\n";
            Write_All(dir.File("core.csv"), csv);
            std::string refused = "FileName,INAM,tc_A,IDIT\r\n";
            for (const char* file : {"0a", "1b", "2a", "3a", "4b"})
                refused += dir.Path + "/folder/" + file + ".avi,Title " + file
                           + (file[0] == '2' ? ",garbage,notadate\r\n" : ",00:00:01:00,\r\n");
            Write_All(dir.File("refused.csv"), refused);
            // Made only for the case that reads it, in a folder of its own that
            // the comparison below leaves out.
            if (c.Options.back().find("DIR/large/") != std::string::npos) {
                std::string large = "FileName,ICMT\r\n";
                for (const char* file : {"0a", "1b", "2a"})
                    large += dir.Path + "/folder/" + file + ".avi," + std::string(12 << 20, file[0]) + "\r\n";
                fs::create_directory(dir.File("large"));
                Write_All(dir.File("large/core.csv"), large);
            }
            std::vector<std::string> arguments = {"--jobs=" + std::string(round ? "8" : "1")};
            for (const std::string& option : c.Options)
                arguments.push_back(std::regex_replace(option, std::regex("DIR"), dir.Path));
            arguments.insert(arguments.end(), names.begin(), names.end());
            for (const char* twice : {"0a.avi", "3b.avi"}) arguments.push_back(dir.Path + "/./folder/" + twice);
            const Cli_Result result = Run_Front_End(arguments);
            EXPECT_EQ(Read_All(dir.File("folder/1b.avi")) != Read_All(Real_File(Real::Mjpeg_Pcm)), c.Saves)
                << round;
            outputs[round] = std::regex_replace(Without_Stamps(result.Out + result.Err + std::to_string(result.Exit)),
                                                std::regex(dir.Path), "DIR");
            for (const auto& file : fs::directory_iterator(dir.Path))
                if (file.is_regular_file())
                    results[round].push_back(file.path().filename().string()
                                             + std::regex_replace(Read_All(file.path().string()),
                                                                  std::regex(dir.Path), "DIR"));
            for (const auto& file : fs::directory_iterator(dir.File("folder")))
                results[round].push_back(file.path().filename().string() + Read_All(file.path().string()));
            std::sort(results[round].begin(), results[round].end());
        }
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_TRUE(results[1] == results[0]);
    }
}

// A simulated import whose run lets a file go (beyond what it keeps for
// the batch run): the jobs of the batch run read it again, and the run
// reports it from what they read, as it reports the files kept.
TEST(Batch_Jobs, A_Simulated_Import_Reports_A_File_Its_Run_Let_Go)
{
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    const std::string letters = "abc";
    std::vector<std::string> names;
    std::string csv = "FileName,ICMT\r\n";
    for (const char letter : letters) {
        names.push_back(dir.File(std::string(1, letter) + ".avi"));
        fs::copy_file(source, names.back());
        csv += names.back() + "," + std::string(12 << 20, letter) + "\r\n";
    }
    Write_All(dir.File("core.csv"), csv);
    const Cli_Result result =
        Run_Jobs("4", {"--simulate", "--trace", "--out-core=" + dir.File("out.csv"), "--in-core=" + dir.File("core.csv")}, {});
    EXPECT_EQ(result.Err, "\n");
    EXPECT_EQ(result.Exit, 0);
    const Bytes report = Read_All(dir.File("out.csv"));
    const Bytes untouched = Read_All(source);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // The comment is the ninth column, behind the four Tdat fields and IARL, IART, ICMS.
        EXPECT_NE(report.find("\n" + names[i] + ",,,,,,,," + std::string(12 << 20, letters[i]) + ","), Bytes::npos);
        EXPECT_NE(result.Out.find(names[i] + "\r\n00000000 AVI "), std::string::npos);
        EXPECT_EQ(Read_All(names[i]), untouched);
    }
}

TEST(Batch_Jobs, Saves_Of_Eight_Workers_Keep_The_Streams_And_Set_The_Value)
{
    Temp_Dir dir;
    std::string why;
    const std::vector<std::string> names = Mixed_Collection(dir, &why);
    if (names.empty()) GTEST_SKIP() << why;
    const std::string probed = dir.File("folder/1b.avi");
    const std::vector<std::string> before = Streamhash(probed);
    const Cli_Result result = Run_Front_End({"--jobs=8", "--continue-errors", "--ICMT=Batch comment", names[0]});
    EXPECT_EQ(result.Exit, 1) << result.Err;
    EXPECT_EQ(Probe_Tag(probed, "comment"), "Batch comment");
    EXPECT_EQ(Streamhash(probed), before);
}

// The run writes a file's report lines after its save, and a report that
// cannot be written stops it there: the jobs' saves behind that file were
// unbounded (a different number of files changed on each run), now at most
// one a job, the run saying what it says with one job.
TEST(Batch_Jobs, A_Report_That_Fails_Stops_The_Saves_Of_The_Jobs_Within_One_File_A_Job)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    constexpr int Files = 60, Jobs = 8;
    Temp_Dir dir;
    std::vector<std::string> names;
    for (int i = 0; i < Files; ++i) {
        names.push_back(dir.File("c" + std::to_string(100 + i) + ".avi"));
        fs::copy_file(source, names.back());
    }
    const std::vector<std::string> streams = Streamhash(source);
    const Cli_Result result = Run_Jobs(std::to_string(Jobs), {"--INAM=Edited", "--out-manifest=/dev/full"}, names);
    EXPECT_EQ(result.Out, "");
    EXPECT_EQ(result.Err, "STAMP --out-manifest=file: error during file writing\n\nCorrect errors before trying again\n");
    EXPECT_EQ(result.Exit, 1);
    const Bytes original = Read_All(source);
    int changed = 0;
    for (const std::string& name : names) {
        if (Read_All(name) == original) continue;
        ++changed;
        EXPECT_EQ(Probe_Tag(name, "title"), "Edited") << name;
        EXPECT_EQ(Streamhash(name), streams) << name;
    }
    EXPECT_GE(changed, 1);
    EXPECT_LE(changed, 1 + Jobs);
}

TEST(Batch_Jobs, The_Option_Is_No_Field_And_Takes_Only_A_Count)
{
    Temp_Dir dir;
    Write_All(dir.File("a.avi"), Minimal_Avi());
    const Cli_Result applied = Run_Front_End({"--jobs=3", "--out-core", dir.File("a.avi")});
    EXPECT_EQ(applied.Exit, 0) << applied.Err;
    EXPECT_EQ(applied.Out.find("jobs"), std::string::npos);
    EXPECT_EQ(applied.Out, Run_Front_End({"--out-core", dir.File("a.avi")}).Out);
    const std::string number = " (must be a number from 1 to 4096)\n";
    for (const auto& [bad, why] : std::vector<std::pair<std::string, std::string>>{
             {"--jobs=0", " (must be at least 1)\n"},
             {"--jobs=000", " (must be at least 1)\n"},
             {"--jobs=x", number},
             {"--jobs=", number},
             {"--jobs=-2", number},
             {"--jobs=99999", " (must be at most 4096)\n"}}) {
        const Cli_Result result = Run_Front_End({bad, dir.File("a.avi")});
        EXPECT_EQ(result.Out, bad + " is unknown" + why);
        EXPECT_EQ(result.Err, "");
        EXPECT_EQ(result.Exit, 1);
    }
}

struct Files_From : ::testing::Test {
    void SetUp() override
    {
        for (const char* name : {"a.avi", "b.avi", "c d.avi"}) Write_All(dir.File(name), Minimal_Avi());
        direct = Without_Stamps(Run_Front_End({"--out-tech", dir.File("a.avi"), dir.File("c d.avi")}).Out);
    }
    Temp_Dir dir;
    std::string direct;
};

TEST_F(Files_From, A_List_Names_One_File_Per_Line)
{
    // An empty line names nothing; a line ending made on Windows is no part of the name.
    Write_All(dir.File("list.txt"), dir.File("a.avi") + "\r\n\n" + dir.File("c d.avi"));
    const Cli_Result result = Run_Front_End({"--out-tech", "--files-from=" + dir.File("list.txt")});
    EXPECT_EQ(result.Exit, 0) << result.Err;
    EXPECT_EQ(Without_Stamps(result.Out), direct);
}

TEST_F(Files_From, The_Standard_Input_Is_A_List_Too)
{
    int status = -1;
    const std::string out = test::Run("printf '%s\\n%s\\n' " + Shell_Quote(dir.File("c d.avi")) + " "
                                          + Shell_Quote(dir.File("a.avi")) + " | " + Shell_Quote(Korvel_Binary())
                                          + " --out-tech --files-from=- 2>/dev/null",
                                      &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Without_Stamps(out), direct);
}

TEST_F(Files_From, A_Missing_List_Stops_The_Run)
{
    const Cli_Result result = Run_Front_End({"--out-tech", "--files-from=" + dir.File("none.txt"), dir.File("a.avi")});
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(std::regex_match(result.Err, std::regex(std::string(Stamp)
                                                        + " --files-from=: file does not exist\n\n"
                                                          "Correct errors before trying again\n")))
        << result.Err;
    EXPECT_EQ(result.Exit, 1);
}

// The scan used to open every file it listed to look at its first bytes; a
// pipe kept that opening, and the whole run, waiting for a writer.
TEST(Folder_Scan_Cli, A_Pipe_In_The_Folder_Is_Left_Out_And_Counted)
{
    Temp_Dir dir;
    fs::create_directory(dir.File("tapes"));
    Write_All(dir.File("tapes/a.avi"), Minimal_Avi());
    if (std::system(("mkfifo " + Shell_Quote(dir.File("tapes/b.avi"))).c_str()) != 0) GTEST_SKIP() << "needs mkfifo";
    const std::string direct = Without_Stamps(Run_Front_End({"--out-tech", dir.File("tapes/a.avi")}).Out);

    int status = -1;
    const std::string out = test::Run("timeout 60 " + Shell_Quote(Korvel_Binary()) + " --verbose --out-tech "
                                          + Shell_Quote(dir.File("tapes")) + " 2>" + Shell_Quote(dir.File("err")),
                                      &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Without_Stamps(out), direct + "STAMP " + dir.File("tapes")
                                       + ": 1 files skipped (0 not beginning as RIFF AVI files, 0 written by korvel next"
                                         " to AVI files, 1 pipes, sockets or devices)\nSTAMP "
                                       + dir.File("tapes/a.avi") + ": Is open\nSTAMP " + dir.File("tapes/a.avi")
                                       + ": Nothing to do\n\n");
    EXPECT_EQ(Read_All(dir.File("err")), "");
}

// The progress display needs a run of over a second: hashing the large file.
struct Progress_Display : ::testing::Test {
    void SetUp() override
    {
        std::string why;
        big = Real_File(Real::OpenDML, &why);
        if (big.empty()) GTEST_SKIP() << why;
        command = Shell_Quote(Korvel_Binary()) + " --md5-generate " + Shell_Quote(big);
    }
    std::string big, command;
};

const std::regex Progress_Line(R"(\r1 of 1 files, [0-9.]+ [KMG]?i?B, [0-9.]+ [KMG]?i?B/s(, \d+:\d\d:\d\d left)?\x1b\[K)");

TEST_F(Progress_Display, Shows_On_A_Terminal)
{
    if (const std::string why = Why_No_Terminal(); !why.empty()) GTEST_SKIP() << why;
    int status = -1;
    const std::string typescript = test::Run("script -qec " + Shell_Quote(command + " 2>&1 >/dev/null") + " /dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::regex_search(typescript, std::regex(R"(\r0 of 1 files, )")) || std::regex_search(typescript, Progress_Line))
        << typescript;
    // Erased at the end: the messages start on a clean line.
    EXPECT_NE(typescript.find("\r\x1b[K\r\n"), std::string::npos) << typescript;
}

TEST_F(Progress_Display, Stays_Out_Of_Redirected_Output)
{
    int status = -1;
    const std::string both = test::Run(command + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(both, "\n");
}

// The last core import's run lets go of each file it opened for the first
// time; the batch run opens it again. What the program says and leaves must
// be what it was when the import's files stayed open.
TEST(Import_Release, The_Batch_Run_After_An_Import_Says_And_Saves_What_It_Did_Before)
{
    std::string outputs[2];
    std::vector<Bytes> files[2];
    for (int round = 0; round < 2; ++round) {
        Temp_Dir dir;
        std::string why;
        const std::vector<std::string> names = Mixed_Collection(dir, &why);
        if (names.empty()) GTEST_SKIP() << why;
        std::string csv = "FileName,INAM,ICRD,IARL\r\n";
        for (const char* name : {"0a.avi", "1b.avi", "2a.avi", "cut.avi"})
            csv += dir.File("folder/") + name + ",Title of " + name + ",not a date,US\r\n";
        csv += dir.File("folder/never.avi") + ",Missing,,\r\n";
        Write_All(dir.File("core.csv"), csv);

        Core core;
        core.Setup().Continue_Errors = core.Setup().Verbose = true;
        core.Setup().Release_After_Run = round == 1;
        EXPECT_GT(core.In_Core_Import(dir.File("core.csv")), 0);
        core.Setup().Release_After_Run = false;
        core.Files_Add(dir.File("folder"));
        core.Setup().Final_Run = core.Setup().Out_Tech = core.Setup().Out_Core = true;
        core.Run();
        outputs[round] = std::regex_replace(Without_Stamps(core.Text_All + Report_Text(core, &Core::Output_Technical) + Report_Text(core, &Core::Output_Core)),
                                            std::regex(dir.Path), "DIR");
        for (const auto& file : fs::directory_iterator(dir.File("folder")))
            files[round].push_back(file.path().filename().string() + Read_All(file.path().string()));
        std::sort(files[round].begin(), files[round].end());
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_TRUE(files[1] == files[0]);
    EXPECT_NE(outputs[0].find("Title of 1b.avi"), std::string::npos) << outputs[0];
}

} // namespace
} // namespace korvel::test
