// SPDX-License-Identifier: Apache-2.0
// A save killed with SIGKILL at any moment leaves a file that reads without
// error and whose audio and video data are those of before; a full rewrite
// killed at any moment leaves either the old file or the new one, whole, and
// so does a journaled save once the next run that may write has rolled it
// back (also when that rollback is killed in its turn).
// Killed anywhere, also while it takes the lock or checks the file against
// the one it read, a save leaves nothing that stops the next save: the lock
// goes with the process, and its temporary file is removed by the next run.
//
// The saves run in the korvel executable, killed in two ways: at the entry
// of each system call that touches the file (strace injects the signal, so
// every write boundary is hit exactly), and after delays spread over the
// save's duration (no tool needed, and kills land inside system calls too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "hardening/save_races_support.h"
#include "save/Save_Journal.h"
#include "support/Real_Files.h"
#include "support/Riff_Builder.h"
#include "util/Test_Pause.h"
#include "util/Test_Settings.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// The sanitizer's leak check does not run under ptrace; nothing else of it
// is switched off.
const std::string Korvel = "env ASAN_OPTIONS=detect_leaks=0 " + Shell_Quote(Korvel_Binary());

void Copy(const std::string& from, const std::string& to)
{
    int status = 0;
    Run("rm -f " + Shell_Quote(to) + " && cp " + Shell_Quote(from) + " " + Shell_Quote(to), &status);
    ASSERT_EQ(status, 0) << "cannot copy " << from;
    // Left by a killed run: the next save would remove them, with calls
    // that the run being traced must not make.
    for (const std::string& temporary : Temporaries_Of(to)) fs::remove(temporary);
    fs::remove(to + Journal_Suffix);
}

// How a save is carried out: in place as the save chooses (one sector
// directly, anything else through the journal), through the journal as the
// test setting forces, or rewritten. A kill leaves the old or the new file
// whole in every way, once the next run has rolled back.
enum class Save_Way {
    In_Place,
    Journal,
    Full_Rewrite
};

bool In_Place(Save_Way way) { return way != Save_Way::Full_Rewrite; }
bool Whole(Save_Way) { return true; }

// What a killed save must leave behind: compared with the file before the
// save and with the file an uninterrupted save makes.
struct Expected {
    std::vector<std::string> Streams; // per-stream digests of the data
    std::string Old_Md5, New_Md5;     // of the whole file
    std::string Old_Value, New_Value; // of the edited field
};

std::string Field_Value(const std::string& path, const std::string& field)
{
    Riff_Document document;
    if (!document.Open(path) || !document.IsParsed) return "(unreadable)";
    return document.Get(field);
}

// `whole`: the file must be byte for byte the old or the new one.
void Expect_Intact(const std::string& path, const std::string& field, const Expected& expected, bool whole,
                   const std::string& when)
{
    SCOPED_TRACE(when);
    // The next run that may write: a journal left behind is rolled back.
    int status = 0;
    Run(Korvel + " --rollback " + Shell_Quote(path) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "the rollback after the kill failed";
    Riff_Document document;
    ASSERT_TRUE(document.Open(path) && document.IsParsed) << document.Errors_Text();
    EXPECT_EQ(document.Errors_Text(), "");
    const std::string value = document.Get(field);
    EXPECT_TRUE(value == expected.Old_Value || value == expected.New_Value) << field << " is \"" << value << "\"";
    if (whole) {
        const std::string md5 = Md5sum(path);
        EXPECT_TRUE(md5 == expected.Old_Md5 || md5 == expected.New_Md5) << "neither the old nor the new file";
        // Both ends were checked for their data once; the file is one of them.
        if (md5 == expected.Old_Md5 || md5 == expected.New_Md5) return;
    }
    EXPECT_EQ(Streamhash(path), expected.Streams);
    std::string errors;
    EXPECT_TRUE(Probe_Clean(path, &errors)) << errors;
}

// One save on a fresh copy of `original`, uninterrupted: what it makes, and
// in which mode (Save_Mode_Probe).
Expected Reference(const std::string& original, const std::string& folder, const std::string& edit,
                   const std::string& field, bool in_place)
{
    Expected e;
    e.Streams = Streamhash(original);
    e.Old_Md5 = Md5sum(original);
    e.Old_Value = Field_Value(original, field);
    const std::string path = folder + "/reference.avi";
    Copy(original, path);
    {
        const Save_Mode_Probe probe(path);
        int status = 0;
        Run(Korvel + " " + edit + " " + Shell_Quote(path) + " >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(probe.Was_In_Place(path), in_place) << (in_place ? "not saved in place" : "saved in place");
    }
    e.New_Md5 = Md5sum(path);
    e.New_Value = Field_Value(path, field);
    EXPECT_NE(e.New_Md5, e.Old_Md5) << "the save changed nothing";
    EXPECT_EQ(Streamhash(path), e.Streams);
    fs::remove(path);
    return e;
}

// After a killed save the same save, uninterrupted, goes through: no lock
// outlives the process, and its temporary file is no obstacle.
void Expect_Next_Save_Succeeds(const std::string& path, const std::string& edit, const std::string& field,
                               const Expected& expected, const std::string& when)
{
    SCOPED_TRACE(when);
    int status = 0;
    Run(Korvel + " " + edit + " " + Shell_Quote(path) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << "the save after the kill failed";
    EXPECT_EQ(Field_Value(path, field), expected.New_Value);
    EXPECT_FALSE(Has_Temporary(path));
}

bool Have_Strace()
{
    static const bool have = [] {
        int status = -1;
        Run("strace -f -o /dev/null true >/dev/null 2>&1", &status);
        return status == 0;
    }();
    return have;
}

// The system calls of a save that touch the file, its temporary file (whose
// name differs from run to run) or its folder, in order, each with its
// number among all the calls of its name: the lock, the checks of the file's
// identity, the attributes given to a rewritten file, and every write.
struct Call {
    std::string Name;
    int Ordinal;
};
const char Traced_Calls[] = "openat,write,pwrite64,ftruncate,fsync,fdatasync,rename,renameat,renameat2,unlink,"
                            "unlinkat,flock,fstat,newfstatat,statx,fchown,fchmod,fsetxattr,fremovexattr,"
                            "utimensat,getdents64,fallocate";

const std::string Strace = "strace -f -y ";

std::vector<Call> Calls_Of_Save(const std::string& path, const std::string& edit, const std::string& folder)
{
    const std::string log = folder + "/calls.log";
    Run(Strace + "-o " + Shell_Quote(log) + " -e trace=" + Traced_Calls + " " + Korvel + " " + edit + " "
        + Shell_Quote(path) + " >/dev/null 2>&1");
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    std::istringstream lines(Read_All(log));
    std::string line;
    const std::regex call("^[0-9]+ +([a-z0-9_]+)\\(");
    const std::regex working_folder("AT_FDCWD<[^>]*>");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (!std::regex_search(line, match, call)) continue;
        const int ordinal = ++seen[match[1].str()];
        // -y shows the file behind each descriptor, the working folder too.
        if (std::regex_replace(line, working_folder, "").find(folder) != std::string::npos)
            calls.push_back({match[1].str(), ordinal});
    }
    return calls;
}

// Kills the save at the entry of each of its calls in turn. The check
// after each kill rolls back a journal left behind, then opens the file.
void Kill_At_Calls(const std::string& original, const std::string& edit, const std::string& field, Save_Way way)
{
    const bool whole = Whole(way);
    Temp_Dir dir;
    const std::string path = dir.File("work.avi");
    const Expected expected = Reference(original, dir.Path, edit, field, In_Place(way));
    Copy(original, path);
    const std::vector<Call> calls = Calls_Of_Save(path, edit, dir.Path);
    ASSERT_GT(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        Copy(original, path);
        int status = 0;
        Run(Strace + "-o /dev/null -e trace=" + c.Name + " -e inject=" + c.Name
                + ":signal=KILL:when=" + std::to_string(c.Ordinal) + " " + Korvel + " " + edit + " "
                + Shell_Quote(path) + " >/dev/null 2>&1",
            &status);
        const std::string when = "killed at " + c.Name + " #" + std::to_string(c.Ordinal) + " (call "
                                 + std::to_string(i + 1) + " of " + std::to_string(calls.size()) + ")";
        EXPECT_NE(status, 0) << when << ": the save was not killed";
        Expect_Intact(path, field, expected, whole, when);
        Expect_Next_Save_Succeeds(path, edit, field, expected, when);
    }
}

// Kills the save after each delay, in seconds.
void Kill_After_Delays(const std::string& original, const std::string& edit, const std::string& field, bool whole,
                       const std::vector<double>& delays, const std::string& folder, const Expected& expected)
{
    const std::string path = folder + "/work.avi";
    for (const double delay : delays) {
        Copy(original, path);
        std::ostringstream command;
        command << "sh -c " << Shell_Quote(Korvel + " " + edit + " " + Shell_Quote(path) + " >/dev/null 2>&1 & pid=$!; sleep " + std::to_string(delay) + "; kill -9 $pid 2>/dev/null; wait $pid")
                << " 2>/dev/null";
        Run(command.str());
        Expect_Intact(path, field, expected, whole, "killed after " + std::to_string(delay) + " s");
    }
}

// Wall time of one uninterrupted save, in seconds.
double Save_Seconds(const std::string& original, const std::string& edit, const std::string& folder)
{
    const std::string path = folder + "/timed.avi";
    Copy(original, path);
    const std::string out = Run("sh -c " + Shell_Quote("t0=$(date +%s.%N); " + Korvel + " " + edit + " " + Shell_Quote(path) + " >/dev/null 2>&1; t1=$(date +%s.%N); "
                                                                                                                               "echo \"$t0 $t1\""));
    fs::remove(path);
    double t0 = 0, t1 = 0;
    std::istringstream(out) >> t0 >> t1;
    return t1 > t0 ? t1 - t0 : 0.1;
}

std::vector<double> Spread(double duration, int count)
{
    std::vector<double> delays;
    for (int i = 0; i < count; ++i) delays.push_back(duration * 1.1 * (i + 0.5) / count);
    return delays;
}

// An INFO value larger than any filler a file can hold before its movie data,
// saved through the temporary file as the test setting asks (else blocks
// inserted into the file would make room for it in place).
std::string Forcing_Full_Rewrite() { return "--ICMT=" + std::string(70000, 'c'); }

class Crash_Safety : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        small = Real_File(Real::Mjpeg_Pcm, &why);
        if (small.empty()) GTEST_SKIP() << why;
    }
    std::string small;
};

// Saves made in place, each killed at every call: a value growing into the
// filler behind the INFO list, a value taken out of the middle of it, a list
// appended behind the legacy index (the file grows) and taken out again (the
// file is cut); through the journal, a value that grows behind a comment
// longer than a page (no page order keeps the file readable), and the same
// edits as the page order's with the journal forced.
struct In_Place_Case {
    std::string Name;
    Real File;
    std::string Before; // an edit made first, uninterrupted
    std::string Edit;
    std::string Field;
    Save_Way Way;
    std::string Setting = ""; // KORVEL_TEST_SAVE for the save (Test_Settings.h)
    bool Inserts = false;     // blocks are inserted into the file to make room
};

const std::string Comment_Past_A_Page = "--ICMT=" + std::string(5000, 'c');
// Larger than all the fillers of the file together.
const std::string Comment_Beyond_The_Fillers = "--ICMT=" + std::string(70000, 'c');

const In_Place_Case In_Place_Cases[] = {
    {"value_grows_into_the_filler", Real::Mjpeg_Pcm, "", "--INAM='Kept whole'", "INAM", Save_Way::In_Place},
    {"value_leaves_the_middle_of_its_list", Real::Metadata, "", "--INAM=", "INAM", Save_Way::In_Place},
    {"list_appended_at_the_end", Real::Mjpeg_Pcm, "", "--tc_A=01:00:00:00", "tc_A", Save_Way::In_Place},
    {"list_removed_from_the_end", Real::Mjpeg_Pcm, "--tc_A=01:00:00:00", "--tc_A=", "tc_A", Save_Way::In_Place},
    {"journal_value_grows_behind_a_long_comment", Real::Mjpeg_Pcm, Comment_Past_A_Page + " --INAM=abcd",
     "--INAM=abcdef", "INAM", Save_Way::Journal},
    {"journal_forced_list_appended_at_the_end", Real::Mjpeg_Pcm, "", "--tc_A=01:00:00:00", "tc_A", Save_Way::Journal,
     Save_Journal},
    {"journal_forced_list_removed_from_the_end", Real::Mjpeg_Pcm, "--tc_A=01:00:00:00", "--tc_A=", "tc_A",
     Save_Way::Journal, Save_Journal},
    {"inserted_blocks_make_room_for_a_long_comment", Real::Mjpeg_Pcm, "", Comment_Beyond_The_Fillers, "ICMT",
     Save_Way::Journal, "", true},
};

void PrintTo(const In_Place_Case& c, std::ostream* out) { *out << c.Name; }

class Crash_Safety_In_Place : public ::testing::TestWithParam<In_Place_Case> {};

TEST_P(Crash_Safety_In_Place, Killed_At_Every_Call)
{
    const In_Place_Case& c = GetParam();
    std::string why;
    const std::string real = Real_File(c.File, &why);
    if (real.empty()) GTEST_SKIP() << why;
    if (!Have_Strace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    Temp_Dir dir;
    const std::string original = dir.File("original.avi");
    Copy(real, original);
    if (!c.Before.empty()) {
        int status = 0;
        test::Run(Korvel + " " + c.Before + " " + Shell_Quote(original) + " >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
    }
    if (c.Inserts && !Inserts_Blocks(dir.Path))
        GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert 4 KiB blocks";
    const Scoped_Save_Setting setting(c.Setting.c_str());
    Kill_At_Calls(original, c.Edit, c.Field, c.Way);
}

INSTANTIATE_TEST_SUITE_P(Cases, Crash_Safety_In_Place, ::testing::ValuesIn(In_Place_Cases),
                         [](const ::testing::TestParamInfo<In_Place_Case>& info) { return info.param.Name; });

// A journaled save killed with every write done leaves its journal; the
// rollback, killed at each of its calls, leaves a journal that the next
// rollback rolls back: the old file in the end, whole.
TEST_F(Crash_Safety, Rollback_Killed_At_Every_Call)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    if (!Have_Strace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    Temp_Dir dir;
    const std::string original = dir.File("original.avi"), path = dir.File("work.avi");
    Copy(small, original);
    int status = 0;
    test::Run(Korvel + " " + Comment_Past_A_Page + " --INAM=abcd " + Shell_Quote(original) + " >/dev/null 2>&1",
              &status);
    ASSERT_EQ(status, 0);
    const std::string old_md5 = Md5sum(original);
    auto half_saved = [&] {
        Copy(original, path);
        const Run_Result r =
            Run_Paused(Pause_Journal_Writes_Done, "--INAM=abcdef " + Shell_Quote(path), "kill -KILL $pid", dir.Path);
        return r.Paused && fs::exists(path + Journal_Suffix) && Md5sum(path) != old_md5;
    };
    ASSERT_TRUE(half_saved());
    const std::vector<Call> calls = Calls_Of_Save(path, "--rollback", dir.Path);
    ASSERT_EQ(Md5sum(path), old_md5) << "--rollback did not roll back";
    ASSERT_GT(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const std::string when = "rollback killed at " + c.Name + " #" + std::to_string(c.Ordinal);
        ASSERT_TRUE(half_saved()) << when;
        test::Run(Strace + "-o /dev/null -e trace=" + c.Name + " -e inject=" + c.Name + ":signal=KILL:when="
                  + std::to_string(c.Ordinal) + " " + Korvel + " --rollback " + Shell_Quote(path) + " >/dev/null 2>&1");
        test::Run(Korvel + " --rollback " + Shell_Quote(path) + " >/dev/null 2>&1");
        EXPECT_EQ(Field_Value(path, "INAM"), "abcd") << when;
        EXPECT_EQ(Md5sum(path), old_md5) << when;
        EXPECT_FALSE(fs::exists(path + Journal_Suffix)) << when;
    }
}

TEST_F(Crash_Safety, In_Place_Save_Killed_After_Delays)
{
    Temp_Dir dir;
    const std::string edit = "--INAM=" + Shell_Quote("Kept whole");
    const Expected expected = Reference(small, dir.Path, edit, "INAM", true);
    Kill_After_Delays(small, edit, "INAM", false, Spread(Save_Seconds(small, edit, dir.Path), 40), dir.Path,
                      expected);
}

TEST_F(Crash_Safety, Full_Rewrite_Killed_At_Every_Call)
{
    if (!Have_Strace()) GTEST_SKIP() << "strace is not installed or may not trace here";
    const Scoped_Save_Setting rewrite(Save_Full_Rewrite);
    Kill_At_Calls(small, Forcing_Full_Rewrite(), "ICMT", Save_Way::Full_Rewrite);
}

TEST_F(Crash_Safety, Full_Rewrite_Of_OpenDML_File_Killed_After_Delays)
{
    Temp_Dir dir;
    std::string why;
    // The working copy and its temporary file, and the reference save.
    const std::string large = Large_Real_File_With_Room(dir.Path, 4, &why);
    if (large.empty()) GTEST_SKIP() << why;
    const Scoped_Save_Setting rewrite(Save_Full_Rewrite);
    const Expected expected = Reference(large, dir.Path, Forcing_Full_Rewrite(), "ICMT", false);
    const double duration = Save_Seconds(large, Forcing_Full_Rewrite(), dir.Path);
    Kill_After_Delays(large, Forcing_Full_Rewrite(), "ICMT", true, Spread(duration, 6), dir.Path, expected);
}

} // namespace
} // namespace korvel::test
