// SPDX-License-Identifier: Apache-2.0
// A save that cannot be completed reports why and leaves the AVI file
// exactly as it was: locked by another run, on a read-only file system,
// blocked by a stale temporary file, out of disk space, or gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "handler/Riff_Document.h"
#include "handler/save_support.h"
#include "support/Mounts.h"
#include "save/Save.h"
#include "util/File.h"
#include "util/Four_CC.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// The filler behind the INFO list absorbs the change: saved in place.
Bytes In_Place_File() { return Avi_With({Info({Chunk("INAM", Text(20, 'x'))}), Junk(100)}); }
// Nothing absorbs it before the fixed "movi": saved through the temporary file.
Bytes Rewrite_File() { return Avi_With({Info({Chunk("INAM", Text(20, 'x'))})}); }
const std::vector<Edit> Longer_Title = {{"INAM", std::string(30, 'y')}};

struct Failure_Case {
    const char* Name;
    Bytes Original;
    std::vector<Edit> Edits;
};

// In either mode: a save through the temporary file takes the same lock.
// Another run that holds it from before this run's read keeps the read
// waiting, and, when it does not end, from reading at all; one that took it
// after the read (a save) or shares it (a read) keeps the save from writing.
TEST(Save_Failures, File_Locked_By_Another_Run_Is_Not_Written)
{
    Temp_Dir dir;
    const std::string path = dir.File("locked.avi");
    struct Holder {
        File::Lock Kind;
        const char* Message;
    };
    const Holder holders[] = {
        {File::Lock::Exclusive, "Can not open input file in read/write mode, another process is saving the file"},
        {File::Lock::Shared, "Can not open input file in read/write mode, another process is reading the file"},
    };
    for (const Failure_Case& c : {Failure_Case{"in place", In_Place_File(), Longer_Title},
                                  Failure_Case{"through the temporary file", Rewrite_File(), Longer_Title}}) {
        SCOPED_TRACE(c.Name);
        Write_All(path, c.Original);
        {
            File other;
            ASSERT_TRUE(other.Open(path, File::Mode::Read_Write));
            ASSERT_TRUE(other.Try_Lock());
            Riff_Document document;
            EXPECT_FALSE(document.Open(path));
            EXPECT_EQ(document.Errors_Text(), "Can not read input file, another process is saving the file (waited 5 "
                                              "seconds for the save to end)\n");
            EXPECT_TRUE(document.Held_By_Save);
        }
        for (const Holder& holder : holders) {
            Riff_Document document;
            ASSERT_TRUE(document.Open(path) && document.IsParsed) << document.Errors_Text();
            for (const Edit& edit : c.Edits) ASSERT_TRUE(document.Set(edit.Name, edit.Value));
            File other;
            ASSERT_TRUE(other.Open(path, File::Mode::Read));
            ASSERT_TRUE(other.Try_Lock(holder.Kind));
            EXPECT_FALSE(document.Save());
            EXPECT_EQ(document.Errors_Text(), std::string(holder.Message) + "\n");
            EXPECT_NE(Lines_Of(document.Messages(), Severity::Error).find(path + ": " + holder.Message + "\n"), std::string::npos);
            EXPECT_TRUE(Read_All(path) == c.Original) << "the file changed";
            EXPECT_FALSE(Has_Temporary(path));
        }

        // Once the other run is done the same save goes through.
        Riff_Document document;
        EXPECT_TRUE(Save_With(document, path, Longer_Title)) << c.Name << ": " << document.Errors_Text();
    }
}

TEST(Save_Failures, Read_Only_File_System)
{
    Temp_Dir dir;
    Tmpfs_Mount mount(dir.File("ro"), "1m");
    if (!mount.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string in_place = mount.File("in_place.avi"), rewrite = mount.File("rewrite.avi");
    Write_All(in_place, In_Place_File());
    Write_All(rewrite, Rewrite_File());
    if (!mount.Read_Only()) GTEST_SKIP() << "cannot remount the tmpfs read-only";

    // Write_All cannot write there any more: compare with the bytes as they are.
    for (const std::string& file : {in_place, rewrite}) {
        const auto c = std::make_pair(file, "Can not open input file in read/write mode, read-only file system");
        SCOPED_TRACE(c.first);
        const Bytes before = Read_All(c.first);
        Riff_Document document;
        EXPECT_FALSE(Save_With(document, c.first, Longer_Title));
        EXPECT_EQ(document.Errors_Text(), std::string(c.second) + "\n");
        EXPECT_TRUE(Read_All(c.first) == before);
        EXPECT_FALSE(Has_Temporary(c.first));
    }
}

TEST(Save_Failures, Stale_Temporary_File)
{
    Temp_Dir dir;
    const std::string path = dir.File("stale.avi");
    // Leftovers of interrupted runs (per-process names, private files of the
    // user, as a save makes them) are deleted first: no other run holds the
    // lock ...
    const std::vector<std::string> leftovers = {path + ".4242-1.tmp", path + ".7-13.tmp"};
    // ... names that only look alike are not korvel's to delete, and neither
    // is the older fixed name, which no save makes any more ...
    const std::vector<std::string> others = {path + ".notes.tmp", path + ".4242-1.tmp.bak", path + ".-1.tmp",
                                             dir.File("other.avi.4242-1.tmp"), path + ".42x-1.tmp", path + ".tmp"};
    for (const std::string& name : leftovers) {
        Write_All(name, "half a file");
        fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const std::string& name : others) Write_All(name, "a file of the user");
    Write_All(path, Rewrite_File());
    Riff_Document document;
    EXPECT_TRUE(Save_With(document, path, Longer_Title)) << document.Errors_Text();
    for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(name)) << name;
    for (const std::string& name : others) EXPECT_TRUE(Read_All(name) == "a file of the user") << name;
}

// A run that saves several files of one folder lists the folder once for
// their leftovers, not once for each save, and still removes each file's
// own, in place and through the temporary file, with one job or several.
TEST(Save_Failures, Stale_Temporary_Files_Of_A_Run_Come_From_One_Listing_Of_Their_Folder)
{
    if (test::Run("command -v strace").empty()) GTEST_SKIP() << "strace is not installed";
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
        SCOPED_TRACE(jobs);
        Temp_Dir dir;
        const std::vector<std::string> files = {dir.File("a.avi"), dir.File("b.avi"), dir.File("c.avi")};
        Write_All(files[0], Rewrite_File());
        Write_All(files[1], In_Place_File());
        Write_All(files[2], Rewrite_File());
        const std::vector<std::string> leftovers = {files[0] + ".4242-1.tmp", files[1] + ".7-13.tmp",
                                                    files[2] + ".4242-1.tmp"};
        for (const std::string& name : leftovers) {
            Write_All(name, "half a file");
            fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
        }
        const std::string kept = dir.File("d.avi.4242-1.tmp");
        Write_All(kept, "a file of the user");
        const std::string trace = dir.File("listing.trace");
        int status = -1;
        test::Run("env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=getdents64 -o " + Shell_Quote(trace) + " "
                      + Shell_Quote(Korvel_Binary()) + " " + jobs + " --INAM=" + std::string(30, 'y') + " "
                      + Shell_Quote(files[0]) + " " + Shell_Quote(files[1]) + " " + Shell_Quote(files[2])
                      + " >/dev/null 2>&1",
                  &status);
        EXPECT_EQ(status, 0);
        // The folder holds few entries: each listing reads them in one call.
        const std::string calls = Read_All(trace);
        const std::regex read_entries(R"(/\* [1-9][0-9]* entries \*/)");
        const auto listings = std::distance(std::sregex_iterator(calls.begin(), calls.end(), read_entries),
                                            std::sregex_iterator());
        EXPECT_EQ(listings, 1);
        for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(name)) << name;
        EXPECT_TRUE(Read_All(kept) == "a file of the user");
        for (const std::string& file : files) {
            Riff_Document document;
            ASSERT_TRUE(document.Open(file) && document.IsParsed) << file;
            EXPECT_EQ(document.Get("INAM"), std::string(30, 'y')) << file;
        }
    }
}

// What stands under a temporary name but is no file a save made (a folder,
// a file of another user, a link, a file of two names) is someone else's:
// it stays as it is and the save, in either mode, goes through under
// another name.
TEST(Save_Failures, Foreign_Entry_Under_A_Temporary_Name_Stays_And_Blocks_Nothing)
{
    Temp_Dir dir;
    const std::string path = dir.File("stale.avi");
    const std::string pid_name = path + "." + std::to_string(Process_Number()) + "-1.tmp";
    struct Foreign {
        const char* Name;
        std::string Path;
        void (*Make)(const std::string& path, const Temp_Dir& dir);
    };
    const Foreign cases[] = {
        {"folder of the older fixed name", path + ".tmp",
         [](const std::string& p, const Temp_Dir&) {
             fs::create_directory(p);
             Write_All(p + "/inside", "x");
         }},
        {"folder of this process's name", pid_name,
         [](const std::string& p, const Temp_Dir&) {
             fs::create_directory(p);
             Write_All(p + "/inside", "x");
         }},
        {"file of another user", pid_name,
         [](const std::string& p, const Temp_Dir&) {
             Write_All(p, "x");
             test::Run("chown nobody " + Shell_Quote(p));
         }},
        {"private file of two names", path + ".4242-1.tmp",
         [](const std::string& p, const Temp_Dir& d) {
             Write_All(d.File("kept"), "x");
             fs::permissions(d.File("kept"), fs::perms::owner_read | fs::perms::owner_write);
             fs::create_hard_link(d.File("kept"), p);
         }},
        {"link to a private file", pid_name,
         [](const std::string& p, const Temp_Dir& d) {
             Write_All(d.File("kept"), "x");
             fs::permissions(d.File("kept"), fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(d.File("kept"), p);
         }},
    };
    for (const Foreign& c : cases) {
        for (const Failure_Case& save :
             {Failure_Case{"through the temporary file", Rewrite_File(), Longer_Title},
              Failure_Case{"in place", In_Place_File(), Longer_Title}}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + save.Name);
            c.Make(c.Path, dir);
            Write_All(path, save.Original);
            Riff_Document document;
            EXPECT_TRUE(Save_With(document, path, save.Edits)) << document.Errors_Text();
            EXPECT_TRUE(fs::exists(fs::symlink_status(c.Path)));
            if (fs::is_directory(fs::symlink_status(c.Path))) {
                EXPECT_TRUE(fs::exists(c.Path + "/inside"));
            }
            fs::remove_all(c.Path);
            fs::remove_all(dir.File("kept"));
        }
    }
}

TEST(Save_Failures, Disk_Full)
{
    Temp_Dir dir;
    Tmpfs_Mount mount(dir.File("full"), "512k");
    if (!mount.Mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string path = mount.File("full.avi");
    const Failure_Case cases[] = {
        // The temporary file needs room for a copy and the reserved filler.
        {"through the temporary file", Rewrite_File(), Longer_Title},
        // Growing in place at the end of the file: the journal finds no room,
        // nor does the rewrite that the save then tries.
        {"in place", Avi_With({}), {{"ixml", "<i>" + std::string(100000, 'z') + "</i>"}}},
    };
    // Nothing of the old file was overwritten yet in either case: the file is
    // unchanged.
    const char* messages[] = {"Can not write temporary file", "Can not write temporary file"};
    for (size_t k = 0; k < 2; ++k) {
        fs::remove(mount.File("fill"));
        Write_All(path, cases[k].Original);
        // Everything that is left goes to a filler file.
        test::Run("dd if=/dev/zero of=" + Shell_Quote(mount.File("fill")) + " bs=4k 2>/dev/null");
        Riff_Document document;
        EXPECT_FALSE(Save_With(document, path, cases[k].Edits));
        EXPECT_EQ(document.Errors_Text(), std::string(messages[k]) + "\n") << cases[k].Name;
        EXPECT_TRUE(Read_All(path) == cases[k].Original) << cases[k].Name;
        EXPECT_FALSE(Has_Temporary(path)) << cases[k].Name;
    }
}

TEST(Save_Failures, File_Vanished_Before_The_Save)
{
    Temp_Dir dir;
    for (const Bytes& original : {In_Place_File(), Rewrite_File()}) {
        const std::string path = dir.File("gone.avi");
        Write_All(path, original);
        Riff_Document document;
        ASSERT_TRUE(document.Open(path) && document.IsParsed);
        ASSERT_TRUE(document.Set("INAM", std::string(30, 'y')));
        fs::remove(path);
        EXPECT_FALSE(document.Save());
        EXPECT_EQ(document.Errors_Text(), "File does not exist anymore\n");
        EXPECT_FALSE(fs::exists(path)) << "the save created the file again";
        EXPECT_FALSE(Has_Temporary(path));
    }
}

// The file goes after the save has opened it for reading, right before the
// in-place open: opening for read/write must not create it again, empty.
TEST(Save_Failures, File_Vanished_Before_The_In_Place_Open)
{
    Temp_Dir dir;
    const std::string path = dir.File("gone.avi");
    Write_All(path, In_Place_File());
    Riff_Document document;
    ASSERT_TRUE(document.Open(path) && document.IsParsed);
    ASSERT_TRUE(document.Set("INAM", std::string(30, 'y')));
    korvel::Riff& root = *document.Chunks;
    root.Modify_Sub(document.Values, Four_CC("AVI "), Four_CC("INFO"), Four_CC("INAM"));
    Save_Session session(root, document.Values, root.Global().Identity, false);
    ASSERT_TRUE(session.Input.Open(path, File::Mode::Read));
    fs::remove(path);
    try {
        session.Write();
        ADD_FAILURE() << "no exception";
    } catch (const exception_write& e) {
        EXPECT_STREQ(e.what(), "Can not open input file in read/write mode");
    }
    EXPECT_FALSE(fs::exists(path));
}

// The file changed size since it was read: the tree no longer describes it,
// and an in-place save would write into the wrong places.
TEST(Save_Failures, File_Changed_Since_It_Was_Read_Is_Not_Written_In_Place)
{
    Temp_Dir dir;
    const std::string path = dir.File("changed.avi");
    Write_All(path, In_Place_File());
    Riff_Document document;
    ASSERT_TRUE(document.Open(path) && document.IsParsed);
    ASSERT_TRUE(document.Set("INAM", std::string(30, 'y')));
    const Bytes changed = In_Place_File() + Chunk("JUNK", Zeros(10));
    Write_All(path, changed);
    EXPECT_FALSE(document.Save());
    EXPECT_EQ(document.Errors_Text(), "Can not open input file in read/write mode, file changed since it was read\n");
    EXPECT_TRUE(Read_All(path) == changed);
}

// Two saves of one file, the second read before the first saved: the
// second refuses, in the same tick of the clock too, so no edit is lost
// while both report success.
TEST(Save_Failures, Interleaved_Saves_Of_One_File_Lose_No_Edit)
{
    Temp_Dir dir;
    const std::string path = dir.File("interleaved.avi");
    for (int round = 0; round < 20; ++round) {
        Write_All(path, Avi_With({Info({Chunk("INAM", Text(20, 'x')), Chunk("IART", Text(20, 'x'))}), Junk(100)}));
        Riff_Document late, early;
        ASSERT_TRUE(late.Open(path) && late.IsParsed);
        ASSERT_TRUE(late.Set("INAM", "late"));
        ASSERT_TRUE(Save_With(early, path, {{"IART", "early"}})) << early.Errors_Text();
        EXPECT_FALSE(late.Save());
        EXPECT_EQ(late.Errors_Text(), "Can not open input file in read/write mode, file changed since it was read\n");
        Riff_Document now;
        ASSERT_TRUE(now.Open(path) && now.IsParsed);
        EXPECT_EQ(now.Get("IART"), "early");
        EXPECT_EQ(now.Get("INAM"), std::string(20, 'x'));
    }
}

// The movie data cannot be copied completely: the temporary file is not
// renamed and the AVI file stays as it is. So in every way of copying: in
// the system, through the buffer, and by cloning (frames of several blocks
// give the clone whole blocks to share before the input ends).
TEST(Save_Failures, Short_Read_While_Copying)
{
    struct Short_Case {
        const char* Setting; // KORVEL_TEST_SAVE; none: the usual save
        Mount_Kind Kind;     // where, other than a temporary folder
        size_t Frame, Cut;
    };
    const Short_Case cases[] = {
        {nullptr, Mount_Kind::Ext4, 5000, 3000},
        {"full-rewrite,no-kernel-copy", Mount_Kind::Ext4, 100000, 30000},
        {"full-rewrite", Mount_Kind::Ext4, 100000, 30000},
        {"full-rewrite", Mount_Kind::Btrfs, 100000, 30000},
        {"full-rewrite", Mount_Kind::Xfs, 100000, 30000},
    };
    for (const Short_Case& c : cases) {
        SCOPED_TRACE(std::string(Mount_Name(c.Kind)) + ", " + (c.Setting ? c.Setting : "usual"));
        std::string why;
        Temp_Dir temporary;
        const std::unique_ptr<Mount_Dir> mount = c.Setting ? std::make_unique<Mount_Dir>(c.Kind, &why) : nullptr;
        if (mount && mount->Path.empty()) continue;
        const std::string path = mount ? mount->File("short.avi") : temporary.File("short.avi");
        const Bytes original = Avi_With({Info({Chunk("INAM", Text(20, 'x'))})}, {}, c.Frame);
        Write_All(path, original);
        Riff_Document document;
        ASSERT_TRUE(document.Open(path) && document.IsParsed);
        ASSERT_TRUE(document.Set("INAM", std::string(30, 'y')));
        const Bytes cut = original.substr(0, original.size() - c.Cut);
        Write_All(path, cut);
        // As if the file were cut after the save checked it against the file
        // that was read: a save refuses a file changed before that check.
        document.Chunks->Global().Identity = Identity_Of(path);
        if (c.Setting) setenv("KORVEL_TEST_SAVE", c.Setting, 1);
        const bool saved = document.Save();
        unsetenv("KORVEL_TEST_SAVE");
        EXPECT_FALSE(saved);
        EXPECT_EQ(document.Errors_Text(), "Can not read input file, output file may be CORRUPTED\n");
        EXPECT_TRUE(Read_All(path) == cut);
    }
}

TEST(Save_Failures, Temporary_File_Gets_The_Permission_Bits_Of_The_Original)
{
    // Blocks inserted at the start would save the growth in place.
    const Scoped_Save_Setting no_insert("no-insert");
    Temp_Dir dir;
    const std::string path = dir.File("mode.avi");
    const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read
                                   | fs::perms::others_write};
    for (const fs::perms mode : modes) {
        Write_All(path, Rewrite_File());
        fs::permissions(path, mode);
        const Save_Mode_Probe probe(path);
        Riff_Document document;
        ASSERT_TRUE(Save_With(document, path, Longer_Title)) << document.Errors_Text();
        EXPECT_FALSE(probe.Was_In_Place(path));
        EXPECT_EQ(fs::status(path).permissions(), mode);
    }
}

} // namespace
} // namespace korvel::test
