// SPDX-License-Identifier: Apache-2.0
// Two runs saving one file, a file replaced or changed between its read and
// its save, and a rewrite interrupted by a signal: the second run refuses
// and changes nothing, a changed file is never overwritten with what was
// read before, and an interrupted rewrite leaves the original untouched and
// no temporary file behind. Each case stops a korvel run at a pause point
// and acts meanwhile, so the interleaving is the same every time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handler/save_support.h"
#include "hardening/save_races_support.h"
#include "util/Test_Pause.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// Too large for any filler in front of the movie data: a full rewrite, as
// long as no blocks are inserted into the file to make room (the fixture
// forbids that).
std::string Rewrite_Edit(char c) { return "--ICMT=" + std::string(70000, c); }

// The second run's read waits for the first to end, in vain.
const std::string Held =
    "Can not read input file, another process is saving the file (waited 5 seconds for the save to end)";
const std::string Changed = "Can not open input file in read/write mode, file changed since it was read";
const std::string Changed_While_Copied = "Temporary file can't be renamed, file changed while it was copied";
const std::string Renamed_Over =
    "Can not write input file, another file was put under its name while it was saved, the edit went into the file "
    "that was replaced";

class Save_Races : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        real = Real_File(Real::Mjpeg_Pcm, &why);
        if (real.empty()) GTEST_SKIP() << why;
        path = Copy_Into(real, dir.Path, "work.avi");
        original_md5 = Md5sum(path);
        streams = Streamhash(path);
    }
    const Scoped_Save_Setting no_insert{"no-insert"};
    Temp_Dir dir;
    std::string real, path, original_md5;
    std::vector<std::string> streams;
};

// The first run is stopped with its temporary file complete, holding the
// lock; the second run, a full rewrite or an in-place save, must neither
// write the file nor touch the first run's temporary file. Then the first
// run completes its save.
TEST_F(Save_Races, Second_Save_While_A_Rewrite_Is_Writing_Is_Refused)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    for (const std::string& second : {Rewrite_Edit('d'), std::string("--INAM=second")}) {
        SCOPED_TRACE(second.substr(0, 10));
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        std::string said;
        const std::string meanwhile = "ls " + Shell_Quote(dir.Path) + "; " + Korvel_Reporting_Exit(second + " " + Shell_Quote(path))
                                      + "; ls " + Shell_Quote(dir.Path) + "; md5sum " + Shell_Quote(path);
        const Run_Result first = Run_Paused(Pause_Before_Rename, Rewrite_Edit('c') + " " + Shell_Quote(path),
                                            meanwhile, dir.Path, &said);
        ASSERT_TRUE(first.Paused) << first.Err;
        EXPECT_NE(said.find(path + ": " + Held + "\n"), std::string::npos) << said;
        EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
        // The first run's temporary file is listed twice, before and after
        // the second run, and the file is the original meanwhile.
        const size_t temporary = said.find(".tmp\n");
        ASSERT_NE(temporary, std::string::npos) << said;
        const std::string name = said.substr(said.rfind('\n', temporary) + 1, temporary + 4 - said.rfind('\n', temporary) - 1);
        EXPECT_NE(said.find(name, temporary + 4), std::string::npos) << "the temporary file went: " << said;
        EXPECT_NE(said.find(original_md5 + "  " + path), std::string::npos) << said;

        EXPECT_EQ(first.Exit, 0) << first.Err;
        EXPECT_EQ(first.Err, "\n"); // a successful run ends its messages with an empty line
        EXPECT_EQ(Probe_Tag(path, "comment"), std::string(70000, 'c'));
        EXPECT_EQ(Streamhash(path), streams);
        EXPECT_FALSE(Has_Temporary(path));
    }
}

// The first run has read the file and is stopped before its save; meanwhile
// the file is replaced by a file of the same size under the same name, or
// saved in place by another run. Saving now would write what was read into
// a file that no longer holds it: refused, in either mode of saving.
struct Change_Case {
    const char* Name;
    std::string Meanwhile; // a shell command
};

TEST_F(Save_Races, File_Changed_Between_Read_And_Save_Is_Not_Written)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::string other = dir.File("other.avi");
    const std::string p = Shell_Quote(path), o = Shell_Quote(other);
    const Change_Case changes[] = {
        // Same size, other content: the edit fits the filler.
        {"renamed_over", "mv " + o + " " + p},
        {"saved_in_place_by_another_run", Korvel_Reporting_Exit("--IART=another " + p)},
        {"rewritten_by_another_run", Korvel_Reporting_Exit(Rewrite_Edit('e') + " " + p)},
    };
    for (const Change_Case& change : changes) {
        for (const std::string& edit : {std::string("--INAM=first"), Rewrite_Edit('c')}) {
            SCOPED_TRACE(std::string(change.Name) + " " + edit.substr(0, 10));
            fs::copy_file(real, path, fs::copy_options::overwrite_existing);
            fs::copy_file(real, other, fs::copy_options::overwrite_existing);
            int status = 0;
            test::Run(Korvel_Command("--IART=renamed " + o + " >/dev/null 2>&1"), &status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(fs::file_size(other), fs::file_size(path));

            std::string said;
            const Run_Result first = Run_Paused(Pause_Before_Save, edit + " " + p, change.Meanwhile + "; md5sum " + p,
                                                dir.Path, &said);
            ASSERT_TRUE(first.Paused) << first.Err;
            EXPECT_EQ(said.find("exit=1"), std::string::npos) << said;
            const std::string between = said.substr(said.rfind('\n', said.size() - 2) + 1, 32);
            EXPECT_NE(first.Exit, 0);
            EXPECT_NE(first.Err.find(path + ": " + Changed + "\n"), std::string::npos) << first.Err;
            EXPECT_EQ(Md5sum(path), between) << "the file changed after the refusal";
            EXPECT_NE(Probe_Tag(path, "title"), "first");
            EXPECT_EQ(Streamhash(path), streams);
            EXPECT_FALSE(Has_Temporary(path));
        }
    }
}

// A small file is read whole by the first read of its opening; a change made
// right after it by another program still keeps the save from writing what
// was read before. Another korvel's save is kept away by the read: it waits
// for it, and gives up while the read stays stopped.
TEST_F(Save_Races, File_Changed_Right_After_Its_First_Read_Is_Not_Written)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::string p = Shell_Quote(path);
    std::string said;
    // Once the change is made, a run that went on to save would stop again
    // in the opening that reads the saved file back: it is let go on, so
    // that the failure shows instead of a wait.
    const std::string meanwhile = Korvel_Reporting_Exit("--IART=another " + p) + "; touch " + p
                                  + "; (while kill -CONT $pid 2>/dev/null; do sleep 0.1; done) &";
    const Run_Result first = Run_Paused(Pause_First_Read, "--INAM=first " + p, meanwhile, dir.Path, &said);
    ASSERT_TRUE(first.Paused) << first.Err;
    EXPECT_NE(said.find(path + ": Can not open input file in read/write mode, another process is reading the file\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
    EXPECT_NE(first.Exit, 0);
    // The change came during the opening's read: nothing of it is trusted.
    EXPECT_NE(first.Err.find(path + ": file changed while it was read\n"), std::string::npos) << first.Err;
    EXPECT_EQ(Probe_Tag(path, "artist"), "");
    EXPECT_NE(Probe_Tag(path, "title"), "first");
    EXPECT_EQ(Md5sum(path), original_md5);
    EXPECT_EQ(Streamhash(path), streams);
}

// A file renamed over the name while a rewrite wrote its temporary file (by
// a program that takes no lock): the rename would throw that file away.
TEST_F(Save_Races, File_Renamed_Over_During_A_Rewrite_Is_Kept)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::string other = dir.File("other.avi");
    fs::copy_file(real, other);
    const std::string other_md5 = Md5sum(other);
    const Run_Result first = Run_Paused(Pause_Before_Rename, Rewrite_Edit('c') + " " + Shell_Quote(path),
                                        "mv " + Shell_Quote(other) + " " + Shell_Quote(path), dir.Path);
    ASSERT_TRUE(first.Paused) << first.Err;
    EXPECT_NE(first.Exit, 0);
    EXPECT_NE(first.Err.find(path + ": " + Changed + "\n"), std::string::npos) << first.Err;
    EXPECT_EQ(Md5sum(path), other_md5);
    EXPECT_FALSE(Has_Temporary(path));
}

// SIGINT or SIGTERM while the temporary file is written: the run ends by
// the signal, takes its temporary file with it, and the original stays.
TEST_F(Save_Races, Interrupted_Rewrite_Removes_Its_Temporary_File)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::pair<const char*, int> signals[] = {{"INT", 2}, {"TERM", 15}, {"HUP", 1}};
    for (const auto& [name, number] : signals) {
        SCOPED_TRACE(name);
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        std::string said;
        // A stopped run takes the signal when it is continued.
        const Run_Result first = Run_Paused(Pause_Before_Rename, Rewrite_Edit('c') + " " + Shell_Quote(path),
                                            "ls " + Shell_Quote(dir.Path) + "; kill -" + name + " $pid", dir.Path,
                                            &said);
        ASSERT_TRUE(first.Paused) << first.Err;
        EXPECT_NE(said.find(".tmp\n"), std::string::npos) << "no temporary file while paused: " << said;
        EXPECT_EQ(first.Exit, 128 + number) << first.Err;
        EXPECT_EQ(Md5sum(path), original_md5);
        EXPECT_FALSE(Has_Temporary(path));
    }
}

// A signal that comes while a journaled save has its journal waits until
// the save is done: the run then ends by the signal, with the new file
// whole and no journal left for the next run to roll back.
TEST_F(Save_Races, Interrupt_During_A_Journaled_Save_Waits_For_Its_End)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const Scoped_Save_Setting journal("no-insert,journal");
    const std::pair<const char*, int> signals[] = {{"INT", 2}, {"TERM", 15}, {"HUP", 1}};
    for (const char* point : {Pause_Journal_Written, Pause_Journal_Writes_Done}) {
        for (const auto& [name, number] : signals) {
            SCOPED_TRACE(std::string(point) + " " + name);
            fs::copy_file(real, path, fs::copy_options::overwrite_existing);
            std::string said;
            const Run_Result first = Run_Paused(point, "--INAM=held " + Shell_Quote(path),
                                                "ls " + Shell_Quote(dir.Path) + "; kill -" + name + " $pid",
                                                dir.Path, &said);
            ASSERT_TRUE(first.Paused) << first.Err;
            EXPECT_NE(said.find(".korvel-journal\n"), std::string::npos) << "no journal while paused: " << said;
            EXPECT_EQ(first.Exit, 128 + number) << first.Err;
            EXPECT_FALSE(fs::exists(path + ".korvel-journal"));
            EXPECT_EQ(Probe_Tag(path, "title"), "held");
            EXPECT_EQ(Streamhash(path), streams);
        }
    }
}

// Another program writes the file while a full rewrite copies it: bytes
// appended, bytes overwritten, the file cut or a new version copied over
// it. The rewrite would throw those bytes away: it is refused, its
// temporary file removed, and the file keeps what the other program wrote.
TEST_F(Save_Races, File_Written_While_A_Rewrite_Copies_It_Is_Kept)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::string other = dir.File("other.avi");
    const std::string p = Shell_Quote(path), o = Shell_Quote(other);
    struct Write_Case {
        const char* Name;
        const char* Point;
        std::string Meanwhile;
    };
    const Write_Case writes[] = {
        {"appended_before_the_rename", Pause_Before_Rename, "printf appended >> " + p},
        {"copied_over_before_the_rename", Pause_Before_Rename, "cp " + o + " " + p},
        {"appended_while_copied", Pause_Copying, "printf appended >> " + p},
        {"overwritten_while_copied", Pause_Copying,
         "printf XXXX | dd of=" + p + " bs=1 seek=3000 conv=notrunc 2>/dev/null"},
        {"cut_while_copied", Pause_Copying, "truncate -s 20000 " + p},
    };
    for (const Write_Case& write : writes) {
        SCOPED_TRACE(write.Name);
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        fs::copy_file(real, other, fs::copy_options::overwrite_existing);
        int status = 0;
        test::Run(Korvel_Command("--IART=other " + o + " >/dev/null 2>&1"), &status);
        ASSERT_EQ(status, 0);
        std::string said;
        const Run_Result first =
            Run_Paused(write.Point, Rewrite_Edit('c') + " " + p, write.Meanwhile + "; md5sum " + p, dir.Path, &said);
        ASSERT_TRUE(first.Paused) << first.Err;
        const std::string between = said.substr(said.rfind('\n', said.size() - 2) + 1, 32);
        EXPECT_NE(first.Exit, 0);
        EXPECT_NE(first.Err.find(path + ": " + Changed_While_Copied + "\n"), std::string::npos) << first.Err;
        EXPECT_EQ(Md5sum(path), between) << "what the other program wrote is lost";
        EXPECT_FALSE(Has_Temporary(path));
    }
}

// Another file renamed over the name after an in-place save's last write,
// directly or through the journal: the edit went into a file that no name
// leads to, and the run says so instead of "Is modified".
TEST_F(Save_Races, File_Renamed_Over_During_An_In_Place_Save_Fails)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::string other = dir.File("other.avi"), moved = dir.File("moved.avi");
    const std::pair<const char*, const char*> ways[] = {{Pause_Journal_Writes_Done, "no-insert,journal"},
                                                        {Pause_In_Place_Written, "no-insert"}};
    for (const auto& [point, setting] : ways) {
        SCOPED_TRACE(point);
        const Scoped_Save_Setting way(setting);
        fs::copy_file(real, path, fs::copy_options::overwrite_existing);
        fs::copy_file(real, other, fs::copy_options::overwrite_existing);
        int status = 0;
        test::Run(Korvel_Command("--IART=other " + Shell_Quote(other) + " >/dev/null 2>&1"), &status);
        ASSERT_EQ(status, 0);
        const std::string other_md5 = Md5sum(other);
        const Run_Result first = Run_Paused(point, "--INAM=lost " + Shell_Quote(path),
                                            "cp " + Shell_Quote(other) + " " + Shell_Quote(moved) + " && mv "
                                                + Shell_Quote(moved) + " " + Shell_Quote(path),
                                            dir.Path);
        ASSERT_TRUE(first.Paused) << first.Err;
        EXPECT_NE(first.Exit, 0);
        EXPECT_NE(first.Err.find(path + ": " + Renamed_Over + "\n"), std::string::npos) << first.Err;
        EXPECT_EQ(first.Out.find("Is modified"), std::string::npos) << first.Out;
        EXPECT_EQ(first.Err.find("Is modified"), std::string::npos) << first.Err;
        EXPECT_EQ(Md5sum(path), other_md5);
        EXPECT_FALSE(fs::exists(path + ".korvel-journal"));
    }
}

} // namespace
} // namespace korvel::test
