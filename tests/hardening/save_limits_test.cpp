// SPDX-License-Identifier: Apache-2.0
// Saves at the limits of the system, in the korvel executable on a file made
// by ffmpeg: a file system without locks, a process without a free handle,
// a rename the file system refuses, a folder that lets no name go. Each says
// what happened, leaves no temporary file it could remove, and keeps the
// file as it was. Where the limit must come at one moment of the save, the
// run is stopped there (util/Test_Pause.h) while the test sets it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "cli/Cli_Support.h"
#include "hardening/save_races_support.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Test_Pause.h"
#include "util/Text.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

struct Limit_Case {
    const char* Name;
    const char* Environment; // before the command
    const char* Before;      // shell commands before the run; "{f}" the file, "{d}" its folder
    const char* Pause;       // the pause point; nullptr: none
    const char* Meanwhile;   // at the pause; "$pid" is the run
    const char* After;       // once the run is over
    const char* Message;     // after "{f}: "; a regular expression
};

const Limit_Case Limit_Cases[] = {
    {"File_System_Without_Locks", "LD_PRELOAD=" KORVEL_NO_LOCKS " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
     "", nullptr, "", "",
     "Can not open input file in read/write mode, the file system does not support locks: another save of the file "
     "at the same time could not be kept away, so it is not saved"},
    {"No_Handle_Left",
     "LD_PRELOAD=" KORVEL_HANDLES_RUN_OUT " KORVEL_TEST_HANDLES_PATH={f} "
     "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
     "", nullptr, "", "",
     "File does not exist anymore, or can not be opened now \\(too many files open in this process or system\\)"},
    // Making the file immutable changes its status time too, which the last
    // look before the rename sees: the save ends there, its copy removed.
    {"Rename_Refused", "KORVEL_TEST_SAVE=full-rewrite ASAN_OPTIONS=detect_leaks=0", "", Pause_Before_Rename,
     "chattr +i {f}", "chattr -i {f}", "Temporary file can't be renamed, file changed while it was copied"},
    {"Folder_That_Lets_No_Name_Go", "KORVEL_TEST_SAVE=full-rewrite ASAN_OPTIONS=detect_leaks=0", "chattr +a {d}",
     nullptr, "", "chattr -a {d}",
     "Temporary file can't be renamed, temporary file {f}\\.\\d+-1\\.tmp is left, it can not be deleted \\(no "
     "permission\\)"},
};

class Save_Limit : public ::testing::TestWithParam<Limit_Case> {};

TEST_P(Save_Limit, Says_What_Happened_And_Keeps_The_File)
{
    const Limit_Case& c = GetParam();
    KORVEL_SKIP_WITHOUT_PAUSE();
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    fs::create_directory(dir.File("d"));
    const std::string file = dir.File("d/a.avi");
    fs::copy_file(source, file);
    const Bytes before = Read_All(file);
    const auto expand = [&](const std::string& text) {
        return Replace_All(Replace_All(text, "{f}", Shell_Quote(file)), "{d}", Shell_Quote(dir.File("d")));
    };
    int status = -1;
    test::Run(expand(c.Before) + " 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "cannot set up: " << c.Before << " (needs root on ext4, XFS or btrfs)";

    const std::string out = dir.File("out"), err = dir.File("err"), rc = dir.File("rc");
    const std::string run = std::string("env --default-signal=INT ") + (c.Pause ? "KORVEL_TEST_PAUSE=" + std::string(c.Pause) + " " : "")
                            + expand(c.Environment) + " " + Shell_Quote(Korvel_Binary()) + " --INAM=Never " + Shell_Quote(file)
                            + " >" + Shell_Quote(out) + " 2>" + Shell_Quote(err);
    std::string script = run + " & pid=$!\n";
    if (c.Pause)
        script += Wait_Until_Stopped("$pid") + expand(c.Meanwhile) + "\nkill -CONT $pid\n";
    script += "wait $pid; echo $? >" + Shell_Quote(rc) + "\n" + expand(c.After) + "\n";
    Write_All(dir.File("run.sh"), script);
    test::Run("sh " + Shell_Quote(dir.File("run.sh")) + " 2>&1");

    EXPECT_EQ(Read_All(rc), "1\n");
    EXPECT_EQ(Read_All(out), "");
    const std::string message = Replace_All(c.Message, "{f}", Regex_Escape(file));
    EXPECT_TRUE(std::regex_match(Read_All(err), std::regex(std::string(Stamp) + " " + Regex_Escape(file) + ": "
                                                           + message + "\n\n")))
        << Read_All(err);
    EXPECT_EQ(Read_All(file), before);
    // Only a folder that lets no name go keeps the temporary file it names.
    size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir.File("d")))
        if (entry.path().filename() != "a.avi") ++temporaries;
    EXPECT_EQ(temporaries, std::string(c.Message).find("is left") != std::string::npos ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Save_Limit, ::testing::ValuesIn(Limit_Cases),
                         [](const ::testing::TestParamInfo<Limit_Case>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// Another program writes the file while a verification reads it (stopped
// after its first bytes): the file is reported as changed, not as damaged,
// and the summary counts it.
struct Change_Case {
    const char* Name;
    const char* Meanwhile; // "{f}" the file
};

const Change_Case Change_Cases[] = {
    {"Bytes_Appended", "printf 'more' >>{f}"},
    {"Cut_To_Half", "truncate -s 400000 {f}"},
    {"Overwritten_In_The_Middle", "printf 'XXXXXXXX' | dd of={f} bs=1 seek=500000 conv=notrunc 2>/dev/null"},
};

class Changed_While_Read : public ::testing::TestWithParam<Change_Case> {};

TEST_P(Changed_While_Read, Is_Said_And_Counted)
{
    const Change_Case& c = GetParam();
    KORVEL_SKIP_WITHOUT_PAUSE();
    Temp_Dir dir;
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const std::string file = dir.File("a.avi");
    fs::copy_file(source, file);
    const Run_Result r = Run_Paused(Pause_First_Read, "--md5-verify " + Shell_Quote(file),
                                    Replace_All(c.Meanwhile, "{f}", Shell_Quote(file)), dir.Path);
    ASSERT_TRUE(r.Paused);
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(std::regex_match(r.Err, std::regex(std::string(Stamp) + " " + Regex_Escape(file)
                                                   + ": file changed while it was read\n\nMD5 summary: 0 verified, 0 "
                                                     "failed, 0 without a stored MD5, 1 changed while they were read\n")))
        << r.Err;
}

INSTANTIATE_TEST_SUITE_P(Cases, Changed_While_Read, ::testing::ValuesIn(Change_Cases),
                         [](const ::testing::TestParamInfo<Change_Case>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korvel::test

namespace korvel::test {
namespace {

// The first edit of a file of the lower layer of an overlay (a container's
// file system): opening it for writing copies it up, which moves its change
// time. The edit goes through, in place and by a full rewrite, with the
// audio and video data unchanged.
TEST(Overlay, First_Edit_Of_A_Lower_Layer_File_Is_Saved)
{
    std::string why;
    const std::string source = Real_File(Real::Mjpeg_Pcm, &why);
    if (source.empty()) GTEST_SKIP() << why;
    const auto streams = Streamhash(source);
    for (const char* strategy : {"", "KORVEL_TEST_SAVE=full-rewrite "}) {
        SCOPED_TRACE(strategy);
        Temp_Dir dir;
        for (const char* part : {"lower", "upper", "work", "merged"}) fs::create_directory(dir.File(part));
        fs::copy_file(source, dir.File("lower/a.avi"));
        int status = -1;
        test::Run("mount -t overlay overlay -o lowerdir=" + dir.File("lower") + ",upperdir=" + dir.File("upper")
                      + ",workdir=" + dir.File("work") + " " + Shell_Quote(dir.File("merged")) + " 2>&1",
                  &status);
        if (status != 0) GTEST_SKIP() << "cannot mount an overlay file system here (needs root)";
        const std::string file = dir.File("merged/a.avi");
        const std::string said =
            test::Run(std::string("env ") + strategy + Korvel_Reporting_Exit("--INAM=First " + Shell_Quote(file)));
        EXPECT_EQ(said, "\nexit=0\n");
        EXPECT_EQ(Probe_Tag(file, "title"), "First");
        EXPECT_EQ(Streamhash(file), streams);
        test::Run("umount " + Shell_Quote(dir.File("merged")));
    }
}

} // namespace
} // namespace korvel::test
