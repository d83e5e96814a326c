// SPDX-License-Identifier: Apache-2.0
// What korvel does with a journal it finds next to a file, whoever put it
// there: a run that only reports or simulates never writes, whatever the
// journal is; a journal is applied only when korvel could have written it,
// for this very file, and when the file holds the old or the new bytes of
// that save; a rollback writes through the descriptor it checked, never a
// name swapped meanwhile; a file with several names is not journaled; a
// save of several chunks is journaled, a save of one sector is direct; an
// inserted block is flushed before the first write; a journal still names
// its file after the file system is mounted again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/save_support.h"
#include "hardening/journal_support.h"
#include "hardening/save_races_support.h"
#include "save/Save_Journal.h"
#include "support/Real_Files.h"
#include "util/File.h"
#include "util/Test_Pause.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// What makes a file the same file in the same state: its bytes and what
// stat tells of it.
std::string State_Of(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    return Md5sum(path) + " size=" + std::to_string(info.st_size) + " node=" + std::to_string(info.st_ino)
           + " mtime=" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec)
           + " ctime=" + std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

// The entry itself, whatever it is (a link, a pipe, a folder).
std::string Entry_State(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    std::string state = "mode=" + std::to_string(info.st_mode) + " size=" + std::to_string(info.st_size)
                        + " mtime=" + std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode) && info.st_size < (1 << 20)) state += " " + Md5sum(path);
    return state;
}

std::string Without_Stamps(const std::string& text)
{
    return std::regex_replace(text, std::regex(std::string(Stamp) + " "), "");
}

// The lines of a run's output about the journal, and its exit code.
std::string Journal_Lines(const std::string& arguments)
{
    int status = 0;
    const std::string out = Without_Stamps(test::Run("timeout 60 " + Korvel_Command(arguments) + " 2>&1", &status));
    std::string lines;
    size_t from = 0;
    while (from < out.size()) {
        const size_t end = out.find('\n', from);
        const std::string line = out.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // Not the report's own lines, whose columns may quote the message.
        const size_t colon = line.find(": ");
        if (line.find("journal") != std::string::npos && colon != std::string::npos
            && line.substr(0, colon).find(',') == std::string::npos)
            lines += line + "\n";
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines + "exit=" + std::to_string(status) + "\n";
}

class Journal_Next_To_File : public Journaled_File {
protected:
    // A journal of this program's form, made for the file as it is.
    Journal_Content For_This_File() const
    {
        File file;
        EXPECT_TRUE(file.Open(path, File::Mode::Read));
        Journal_Content content;
        content.File_System = file.File_System_Id();
        content.Node = file.Identity().Node;
        content.Old_Size = content.New_Size = file.Size();
        return content;
    }
    void Write_Journal(const std::string& bytes, const std::string& where, unsigned mode = 0600) const
    {
        Write_All(where, bytes);
        fs::permissions(where, fs::perms(mode));
    }
};

// Every kind of journal someone else may put next to a file: no report
// and no simulation changes a byte, the size, the name or a time of the
// file, nor touches the journal; each says why the journal is not applied.
TEST_F(Journal_Next_To_File, Reports_And_Simulations_Never_Write_Whatever_The_Journal)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const std::string J = Resolved_Path(journal);
    const std::string file_size = std::to_string(fs::file_size(path));
    const std::string not_applied = path + ": The journal of an interrupted save is not applied, the journal ";
    auto refused = [&](const std::string& why, const std::string& owner) {
        return not_applied + why
               + "; the file is reported as it is and not saved while the journal is there: check the file, then "
                 "move or remove the journal (owner user "
               + owner + ", journal " + J + ")\nexit=1\n";
    };
    const std::string elsewhere = dir.File("elsewhere.journal");
    struct Kind {
        const char* Name;
        std::function<void()> Make;
        std::string Said;
    };
    auto encoded = [&](const std::function<void(Journal_Content&)>& change) {
        Journal_Content content = For_This_File();
        change(content);
        return Encode_Journal(content);
    };
    // Ranges whose "old" bytes a forger chose, checked against new bytes
    // that the file does not hold.
    auto forged_ranges = [&](Journal_Content& c) {
        c.Ranges = {{100, std::string(8, 'X'), 8, std::string(8, '\0')}};
    };
    const std::vector<Kind> kinds = {
        {"forged digest", [&] {
             std::string bytes = encoded(forged_ranges);
             bytes.back() = char(bytes.back() ^ 1);
             Write_Journal(bytes, journal);
         },
         path + ": the incomplete journal of a save interrupted before it wrote to the file is next to it, the file "
                "is as it was; the next save of the file or --rollback removes it (journal "
             + J + ")\nexit=0\n"},
        {"forged ranges", [&] { Write_Journal(encoded(forged_ranges), journal); }, refused("does not fit the file: bytes at 100 hold neither the old nor the new content of the save", "0")},
        {"symbolic link", [&] {
             Write_Journal(encoded(forged_ranges), elsewhere);
             fs::create_symlink(elsewhere, journal);
         },
         refused("is a symbolic link", "0")},
        {"hard link", [&] {
             Write_Journal(encoded(forged_ranges), elsewhere);
             fs::create_hard_link(elsewhere, journal);
         },
         refused("has more than one name", "0")},
        {"other owner", [&] {
             Write_Journal(encoded(forged_ranges), journal);
             ASSERT_EQ(::chown(journal.c_str(), 12345, 12345), 0);
         },
         refused("belongs to a user who may not write the file", "12345")},
        {"mode 0666", [&] { Write_Journal(encoded(forged_ranges), journal, 0666); }, refused("is not private to its owner (mode 0666)", "0")},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, refused("is not a regular file", "0")},
        {"folder", [&] { fs::create_directory(journal); }, refused("is not a regular file", "0")},
        {"huge", [&] {
             Write_Journal("", journal);
             fs::resize_file(journal, uint64_t(200) << 20);
         },
         refused("is larger than any journal this program writes", "0")},
        {"overlapping ranges", [&] {
             Write_Journal(encoded([](Journal_Content& c) {
                               c.Ranges = {{100, std::string(8, 'X'), 0, ""}, {104, std::string(8, 'Y'), 0, ""}};
                               c.New_Size = 100;
                           }),
                           journal);
         },
         refused("holds ranges that overlap or lie outside the sizes it gives", "0")},
        {"old size 0", [&] { Write_Journal(encoded([](Journal_Content& c) { c.Old_Size = 0; }), journal); }, refused("holds ranges that overlap or lie outside the sizes it gives", "0")},
        {"sizes beyond the file", [&] {
             Write_Journal(encoded([](Journal_Content& c) {
                               c.Old_Size = c.New_Size = uint64_t(1) << 40;
                               c.Ranges = {{(uint64_t(1) << 40) - 8, std::string(8, 'X'), 8, std::string(8, '\0')}};
                           }),
                           journal);
         },
         refused("does not fit the file: its size is neither the old nor the new one nor any between", "0")},
        {"another node", [&] { Write_Journal(encoded([](Journal_Content& c) { ++c.Node; }), journal); }, refused("was written for another file", "0")},
    };
    const std::vector<std::string> runs = {"--out-tech", "--out-core", "--out-json", "--trace", "--md5-generate",
                                           "--md5-verify", "--out-core-xml", "--out-xmp-xml", "--simulate --INAM=x",
                                           "-s " + Long_Comment + "d"};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        fs::remove_all(journal);
        fs::remove_all(elsewhere);
        kind.Make();
        if (HasFatalFailure()) return;
        const std::string file_before = State_Of(path), journal_before = Entry_State(journal);
        EXPECT_EQ(Journal_Lines("-v --out-tech " + Shell_Quote(path)), kind.Said);
        for (const std::string& run : runs) {
            SCOPED_TRACE(run);
            Journal_Lines(run + " " + Shell_Quote(path));
            EXPECT_EQ(State_Of(path), file_before);
            EXPECT_EQ(Entry_State(journal), journal_before);
        }
        EXPECT_EQ(Md5sum(path), old_md5);
        // A save of the file is refused while the journal is there.
        if (kind.Said.find("exit=1") != std::string::npos) {
            const std::string said = Journal_Lines("--IART=x " + Shell_Quote(path));
            EXPECT_NE(said.find("journal of an interrupted save is not applied, the journal "), std::string::npos)
                << said;
            EXPECT_EQ(State_Of(path), file_before);
        }
    }
    EXPECT_EQ(fs::file_size(path), std::stoull(file_size));
}

// A real killed save: a report shows the file as the rollback will leave
// it, and still writes nothing.
TEST_F(Journal_Next_To_File, Report_Of_A_Killed_Save_Writes_Nothing)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    Kill_At(Pause_Journal_Writes_Done);
    const std::string killed = State_Of(path), journal_before = Entry_State(journal);
    for (const std::string run : {"--out-tech", "--out-json", "--md5-generate", "-s --IART=x"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Journal_Lines(std::string(run) + " -v " + Shell_Quote(path)),
                  path + ": an interrupted save is to be rolled back, the file is reported as the rollback will "
                         "leave it; the next save of the file or --rollback does it (journal "
                      + Resolved_Path(journal) + ")\nexit=0\n");
        EXPECT_EQ(State_Of(path), killed);
        EXPECT_EQ(Entry_State(journal), journal_before);
    }
}

// The name swapped for a symbolic link to another file while a rollback
// is about to write, and while a report reads: the other file is never
// written; the rollback writes the file it checked.
TEST_F(Journal_Next_To_File, Rollback_Writes_The_File_It_Checked_Not_A_Link_Swapped_In)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    Kill_At(Pause_Journal_Writes_Done);
    const std::string victim = dir.File("root-only.avi");
    fs::copy_file(path, victim);
    fs::permissions(victim, fs::perms(0600));
    const std::string victim_state = State_Of(victim), moved = dir.File("moved.avi");
    const std::string swap = "mv " + Shell_Quote(path) + " " + Shell_Quote(moved) + " && ln -s " + Shell_Quote(victim)
                             + " " + Shell_Quote(path) + " && mv " + Shell_Quote(journal) + " "
                             + Shell_Quote(victim + Journal_Suffix);
    // A report paused after its first read.
    const std::string killed = State_Of(path);
    Run_Result r = Run_Paused(Pause_First_Read, "--out-tech " + Shell_Quote(path), swap, dir.Path);
    ASSERT_TRUE(r.Paused);
    EXPECT_EQ(State_Of(victim), victim_state);
    // The rename of the test itself changes the node's change time.
    EXPECT_EQ(State_Of(moved).substr(0, killed.find(" ctime=")), killed.substr(0, killed.find(" ctime="))) << "a report wrote";
    // Back, then --rollback paused with the journal checked.
    test::Run("rm " + Shell_Quote(path) + " && mv " + Shell_Quote(moved) + " " + Shell_Quote(path) + " && mv "
              + Shell_Quote(victim + Journal_Suffix) + " " + Shell_Quote(journal));
    const std::string swap_file = "mv " + Shell_Quote(path) + " " + Shell_Quote(moved) + " && ln -s " + Shell_Quote(victim)
                                  + " " + Shell_Quote(path);
    r = Run_Paused(Pause_Journal_Checked, "--rollback " + Shell_Quote(path), swap_file, dir.Path);
    ASSERT_TRUE(r.Paused) << r.Err;
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(State_Of(victim), victim_state);
    EXPECT_EQ(Md5sum(moved), old_md5) << "the checked file rolled back";
    EXPECT_EQ(Streamhash(moved), streams);
}

// A save killed, then a good copy restored over the same node with cp: the
// journal's ranges hold neither the old nor the new bytes, and nothing is
// mixed in; the file stays the copy.
TEST_F(Journal_Next_To_File, Stale_Journal_Is_Not_Rolled_Into_A_Restored_Copy)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    std::string why;
    const std::string backup = Real_File(Real::Mjpeg_Pcm, &why);
    Kill_At(Pause_Journal_Writes_Done);
    const uint64_t node = Identity_Of(path).Node;
    test::Run("cp " + Shell_Quote(backup) + " " + Shell_Quote(path));
    ASSERT_EQ(Identity_Of(path).Node, node);
    const std::string restored = State_Of(path);
    const std::string said = Journal_Lines("--out-tech " + Shell_Quote(path));
    EXPECT_NE(said.find(path + ": The journal of an interrupted save is not applied, the journal does not fit the file: "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit=1"), std::string::npos);
    Journal_Lines("--rollback " + Shell_Quote(path));
    Journal_Lines("--IART=x " + Shell_Quote(path));
    EXPECT_EQ(State_Of(path), restored);
    EXPECT_TRUE(Probe_Clean(path));
    EXPECT_TRUE(fs::exists(journal));
}

// A file with a second name: a save that needs the journal is refused (the
// journal next to one name is not found through the other); a change of one
// sector needs none and is made.
TEST_F(Journal_Next_To_File, File_With_Two_Names_Is_Not_Journaled)
{
    fs::create_hard_link(path, dir.File("second.avi"));
    const std::string before = State_Of(path);
    int status = 0;
    const std::string err = Without_Stamps(test::Run(Korvel_Command(Growing_Title + " " + Shell_Quote(dir.File("second.avi"))) + " 2>&1 >/dev/null", &status));
    EXPECT_EQ(err, dir.File("second.avi") + ": Can not write input file, file is unchanged, file has more than one hard link (a save of it "
                                            "in place needs a journal that its other names would not find)\n\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(State_Of(path), before);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(dir.File("second.avi") + Journal_Suffix));
    test::Run(Korvel_Command("--INAM=abce " + Shell_Quote(path)) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Probe_Tag(dir.File("second.avi"), "title"), "abce");
    EXPECT_EQ(Streamhash(path), streams);
}

// The system calls of a save, through strace: how many flushes, and their
// order against the insert and the writes.
std::string Traced_Save(const std::string& edit, const std::string& path, const std::string& folder)
{
    const std::string trace = folder + "/save.trace";
    int status = 0;
    test::Run("strace -f -qq -e trace=fsync,fdatasync,fallocate,pwrite64,write,unlink,unlinkat -o " + Shell_Quote(trace)
                  + " " + Korvel_Command(edit + " " + Shell_Quote(path)) + " >/dev/null 2>&1",
              &status);
    return status == 0 ? Read_All(trace) : std::string();
}

// Edits of several chunks, or of one page across sectors, go through the
// journal; a change within one sector is one write and one flush.
TEST_F(Journal_Next_To_File, Only_A_Single_Sector_Change_Goes_Direct)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    const struct {
        const char* Name;
        std::string Edit;
        bool Journaled;
    } edits[] = {
        {"INFO and timecode together", "--INAM=abce --tc_A=00:00:01:00", true},
        {"a comment of the same length across sectors", "--ICMT=" + std::string(5000, 'e'), true},
        {"one title of the same length", "--INAM=abcf", false},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.Name);
        const Run_Result r = Run_Paused(Pause_Journal_Written, e.Edit + " " + Shell_Quote(path), "", dir.Path);
        EXPECT_EQ(r.Paused, e.Journaled);
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(Streamhash(path), streams);
    }
    EXPECT_EQ(Probe_Tag(path, "title"), "abcf");
    EXPECT_EQ(Probe_Tag(path, "comment"), std::string(5000, 'e'));
    if (test::Run("command -v strace").empty()) GTEST_SKIP() << "strace is not installed";
    const std::string trace = Traced_Save("--INAM=abcg", path, dir.Path);
    ASSERT_FALSE(trace.empty());
    size_t flushes = 0;
    for (const char* call : {"fsync(", "fdatasync("})
        for (size_t at = 0; (at = trace.find(call, at)) != std::string::npos; ++at) ++flushes;
    EXPECT_EQ(flushes, 1u) << trace;
}

// An inserted-block save flushes the insert before its first write into
// the file: a file system may otherwise write the moved data's new bytes
// before it commits the move.
TEST_F(Journal_Next_To_File, Insert_Is_Flushed_Before_The_First_Write)
{
    if (!Inserts_Blocks(dir.Path)) GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert 4 KiB blocks";
    if (test::Run("command -v strace").empty()) GTEST_SKIP() << "strace is not installed";
    const std::string trace = Traced_Save("--ICMT=" + std::string(120000, 'k'), path, dir.Path);
    ASSERT_FALSE(trace.empty());
    const size_t insert = trace.find("FALLOC_FL_INSERT_RANGE");
    ASSERT_NE(insert, std::string::npos) << trace;
    const size_t flush = trace.find("fsync(", insert);
    const size_t first_write = trace.find("pwrite64(", insert);
    ASSERT_NE(flush, std::string::npos);
    if (first_write != std::string::npos) {
        EXPECT_LT(flush, first_write) << trace;
    }
    const size_t write_call = trace.find("write(", insert);
    if (write_call != std::string::npos) {
        EXPECT_LT(flush, write_call) << trace;
    }
    EXPECT_EQ(Probe_Tag(path, "comment"), std::string(120000, 'k'));
    EXPECT_EQ(Streamhash(path), streams);
}

// An inserted-block save killed with its journal flushed, then the states
// the file system may leave of the insert: XFS grows the file in one
// transaction and moves the data in others, so the file may have the new
// size with the data where they were; or the insert is whole, nothing
// written. Where the data stand, not the size, tells the rollback what to
// undo: the old file each time.
TEST_F(Journal_Next_To_File, Insert_Is_Undone_From_Where_The_Data_Stand)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    if (!Inserts_Blocks(dir.Path)) GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert 4 KiB blocks";
    const std::string comment = "--ICMT=" + std::string(120000, 'k');
    const struct {
        const char* Name;
        bool Insert_Done;
    } states[] = {{"the size grown, the data not moved", false}, {"the insert whole, nothing written", true}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.Name);
        Kill_At(Pause_Journal_Written, comment);
        Journal_Content content;
        ASSERT_EQ(Decode_Journal(Read_All(journal), content), Journal_Decoded::Whole);
        ASSERT_GT(content.Insert.Size, 0u) << "no block inserted";
        {
            File file;
            ASSERT_TRUE(file.Open(path, File::Mode::Write_Existing));
            if (state.Insert_Done) {
                ASSERT_EQ(file.Insert_Range(content.Insert.At, content.Insert.Size), File::Range_Result::Done);
            } else {
                ASSERT_TRUE(file.Seek(content.Old_Size + content.Insert.Size) && file.Set_End());
            }
        }
        const std::string crashed = State_Of(path);
        EXPECT_EQ(Journal_Lines("-v --out-tech " + Shell_Quote(path)),
                  path + ": an interrupted save is to be rolled back, the file is reported as the rollback will "
                         "leave it; the next save of the file or --rollback does it (journal "
                      + Resolved_Path(journal) + ")\nexit=0\n");
        EXPECT_EQ(State_Of(path), crashed);
        Journal_Lines("--rollback " + Shell_Quote(path));
        EXPECT_EQ(Md5sum(path), old_md5);
        EXPECT_FALSE(fs::exists(journal));
    }
    EXPECT_EQ(Streamhash(path), streams);
}

// Two small btrfs images of the test's own, loop-mounted: one to crash a
// save on and mount again, one mounted in between so that the first gets
// another device number when it comes back, as after a restart.
class Own_Btrfs {
public:
    explicit Own_Btrfs(const std::string& folder) : Folder(folder)
    {
        if (::geteuid() != 0) {
            Why = "mounting needs root";
            return;
        }
        if (test::Run("command -v mkfs.btrfs").empty()) {
            Why = "mkfs.btrfs (btrfs-progs) is not installed";
            return;
        }
        for (const char* name : {"a", "b"}) {
            const std::string image = Folder + "/" + name + ".img";
            int status = 0;
            test::Run("truncate -s 256M " + Shell_Quote(image) + " && mkfs.btrfs -q " + Shell_Quote(image)
                          + " >/dev/null 2>&1 && mkdir -p " + Shell_Quote(Folder + "/" + name),
                      &status);
            if (status != 0) {
                Why = "mkfs.btrfs failed";
                return;
            }
        }
        if (!Mount("a")) Why = "the btrfs image cannot be mounted here";
    }
    ~Own_Btrfs()
    {
        for (const char* name : {"a", "b"}) Unmount(name);
    }
    Own_Btrfs(const Own_Btrfs&) = delete;
    Own_Btrfs& operator=(const Own_Btrfs&) = delete;

    bool Mount(const std::string& name)
    {
        int status = 0;
        test::Run("mount -o loop " + Shell_Quote(Folder + "/" + name + ".img") + " " + Shell_Quote(Folder + "/" + name)
                      + " 2>/dev/null",
                  &status);
        return status == 0;
    }
    void Unmount(const std::string& name)
    {
        test::Run("mountpoint -q " + Shell_Quote(Folder + "/" + name) + " && umount " + Shell_Quote(Folder + "/" + name)
                  + " 2>/dev/null");
    }
    // `a` unmounted, `b` mounted in its place among the devices, `a` again.
    bool Remount()
    {
        Unmount("a");
        return Mount("b") && Mount("a");
    }
    std::string Folder, Why;
};

// A save killed on btrfs, the file system mounted again: the journal still
// names the file, the report reads through it and --rollback restores it.
TEST(Journal_Remount, Journal_Names_Its_File_After_The_File_System_Is_Mounted_Again)
{
    KORVEL_SKIP_WITHOUT_PAUSE();
    std::string why;
    const std::string real = Real_File(Real::Mjpeg_Pcm, &why);
    if (real.empty()) GTEST_SKIP() << why;
    Temp_Dir dir;
    Own_Btrfs btrfs(dir.Path);
    if (!btrfs.Why.empty()) GTEST_SKIP() << btrfs.Why;
    const std::string path = btrfs.Folder + "/a/clip.avi";
    fs::copy_file(real, path);
    int status = 0;
    test::Run(Korvel_Command("--ICMT=" + std::string(5000, 'c') + " --INAM=abcd " + Shell_Quote(path)) + " >/dev/null 2>&1",
              &status);
    ASSERT_EQ(status, 0);
    const std::string old_md5 = Md5sum(path);
    const Run_Result r = Run_Paused(Pause_Journal_Writes_Done, "--INAM=abcdef " + Shell_Quote(path), "kill -KILL $pid", dir.Path);
    ASSERT_TRUE(r.Paused) << "the save did not use the journal: " << r.Err;
    const uint64_t device = Identity_Of(path).Device;
    ASSERT_TRUE(btrfs.Remount());
    // The kernel gives a mounted btrfs the lowest free anonymous device
    // number: one freed by another mount of this machine in between hands
    // the old number back, and the test would show nothing.
    if (Identity_Of(path).Device == device)
        GTEST_SKIP() << "the device number stayed (another file system was unmounted meanwhile)";
    const std::string journal = Resolved_Path(path + Journal_Suffix);
    EXPECT_EQ(Journal_Lines("-v --out-tech " + Shell_Quote(path)),
              path + ": an interrupted save is to be rolled back, the file is reported as the rollback will leave it; "
                     "the next save of the file or --rollback does it (journal "
                  + journal + ")\nexit=0\n");
    // The opening says what it found, the rollback what it did.
    EXPECT_EQ(Journal_Lines("-v --rollback " + Shell_Quote(path)),
              path + ": an interrupted save is to be rolled back, the file is reported as the rollback will leave it; "
                     "the next save of the file or --rollback does it (journal "
                  + journal + ")\n" + path
                  + ": rolled back an interrupted save, the file is as it was before that save (journal " + journal
                  + ")\nexit=0\n");
    EXPECT_EQ(Md5sum(path), old_md5);
    EXPECT_FALSE(fs::exists(journal));
}

} // namespace
} // namespace korvel::test
