// SPDX-License-Identifier: Apache-2.0
// The rollback journal of an in-place save: its bytes tell a torn journal
// from a whole one; rolling back gives the old file from every state a
// save can be killed in, again when it is done twice; a real edit that no
// page order can make safe saves in place through it; and the next opening
// rolls back a save killed with its journal in place, refusing the file
// when the journal belongs to another file, a save is in progress or the
// file cannot be written; a save does not write over a journal it finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/Cli_Support.h"
#include "handler/save_support.h"
#include "hardening/journal_support.h"
#include "hardening/save_races_support.h"
#include "save/Save_Journal.h"
#include "support/Power_Cut.h"
#include "support/Real_Files.h"
#include "util/File.h"
#include "util/Memory_Source.h"
#include "util/Test_Pause.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t n, int seed)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + size_t(seed) * 7 + i / 4096) & 0xFF);
    return bytes;
}

// A journal made from a save of a patterned file: a block inserted, a
// write inside it, one across its end and one before it.
Journal_Content Sample_Journal()
{
    const std::string old = Pattern(837618, 5);
    Memory_Source file(reinterpret_cast<const uint8_t*>(old.data()), old.size());
    Journal_Content c;
    const std::vector<Patch> writes = {{4, std::string("\x10\x20\0\0", 4)}, {7000, std::string(5000, 'c')}, {8192 + 65536 - 10, std::string(2000, 'd')}};
    EXPECT_TRUE(Make_Journal(file, old.size(), writes, old.size() + 65536, {8192, 65536}, c));
    c.File_System = 0x801;
    c.Node = 123456789;
    return c;
}

// Only the bytes a write changes go to the file and into the journal; equal
// bytes between two changes join them when there are fewer than 64 of them.
// Old bytes are compared a word at a time: the changes sit at every place
// within a word, and past the old end of the file every byte is new.
TEST(Save_Journal, Only_The_Changed_Parts_Of_A_Write_Are_Written)
{
    const std::string old = Pattern(4096, 3);
    auto with = [&](std::initializer_list<size_t> changed, size_t from = 0, size_t n = 1000) {
        std::string bytes = old.substr(from, n);
        for (const size_t at : changed) bytes[at] = char(~bytes[at]);
        return bytes;
    };
    const struct {
        const char* Name;
        uint64_t Size; // of the old file
        Patch Write;
        std::vector<std::pair<uint64_t, size_t>> Parts; // position, length
    } cases[] = {
        {"nothing changes", 4096, {100, with({}, 100)}, {}},
        {"one byte", 4096, {100, with({0}, 100)}, {{100, 1}}},
        {"one byte, not at a word's start", 4096, {100, with({13}, 100)}, {{113, 1}}},
        {"the last byte", 4096, {100, with({999}, 100)}, {{1099, 1}}},
        {"two changes 63 equal bytes apart", 4096, {0, with({5, 69})}, {{5, 65}}},
        {"two changes 64 equal bytes apart", 4096, {0, with({5, 70})}, {{5, 1}, {70, 1}}},
        {"a changed run", 4096, {0, with({8, 9, 10, 11, 12, 13, 14, 15, 16, 17})}, {{8, 10}}},
        {"every byte", 4096, {0, std::string(1000, 'x')}, {{0, 1000}}},
        {"past the old end, zeros there too", 1050, {100, old.substr(100, 950) + std::string(50, '\0')}, {{1050, 50}}},
        {"all past the old end", 50, {100, std::string(30, '\0')}, {{100, 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Memory_Source file(reinterpret_cast<const uint8_t*>(old.data()), size_t(c.Size));
        std::vector<Patch> parts;
        ASSERT_TRUE(Changed_Parts(file, c.Size, {c.Write}, parts));
        std::vector<std::pair<uint64_t, size_t>> got;
        for (const Patch& part : parts) {
            got.emplace_back(part.Position, part.Bytes.size());
            EXPECT_EQ(part.Bytes, c.Write.Bytes.substr(size_t(part.Position - c.Write.Position), part.Bytes.size()));
        }
        EXPECT_EQ(got, c.Parts);
    }
}

bool Same(const Journal_Content& a, const Journal_Content& b)
{
    if (a.File_System != b.File_System || a.Node != b.Node || a.Old_Size != b.Old_Size || a.New_Size != b.New_Size
        || a.Insert.At != b.Insert.At || a.Insert.Size != b.Insert.Size || a.Head.Sum != b.Head.Sum
        || a.Tail.Sum != b.Tail.Sum || a.Head.Offset != b.Head.Offset || a.Tail.Offset != b.Tail.Offset
        || a.Ranges.size() != b.Ranges.size())
        return false;
    for (size_t i = 0; i < a.Ranges.size(); ++i)
        if (a.Ranges[i].Position != b.Ranges[i].Position || a.Ranges[i].Old != b.Ranges[i].Old
            || a.Ranges[i].New_Sums != b.Ranges[i].New_Sums || a.Ranges[i].New_Length != b.Ranges[i].New_Length)
            return false;
    return true;
}

TEST(Save_Journal, Reads_Back_What_It_Holds_And_Tells_A_Torn_One)
{
    const Journal_Content content = Sample_Journal();
    ASSERT_EQ(content.Ranges.size(), 3u) << "the part of a write inside the block is left out";
    const std::string bytes = Encode_Journal(content);
    Journal_Content read;
    ASSERT_EQ(Decode_Journal(bytes, read), Journal_Decoded::Whole);
    EXPECT_TRUE(Same(read, content));
    // Killed while it was written: any prefix of it.
    for (size_t size = 0; size < bytes.size(); size += size < 200 ? 1 : 97)
        EXPECT_EQ(Decode_Journal(bytes.substr(0, size), read), Journal_Decoded::Torn) << size << " bytes";
    // A byte changed anywhere, the digest's own among them.
    for (size_t at = 0; at < bytes.size(); at += at < 200 ? 1 : 89) {
        std::string changed = bytes;
        changed[at] = char(changed[at] ^ 0x40);
        EXPECT_EQ(Decode_Journal(changed, read), Journal_Decoded::Torn) << "byte " << at;
    }
}

// The file system's block size of a folder, through the system's own tool.
uint64_t Block_Size_Of(const std::string& folder)
{
    const std::string out = Run("stat -f -c %s " + Shell_Quote(folder) + " 2>/dev/null");
    return out.empty() ? 0 : std::stoull(out);
}

// Insert_Range and Collapse_Range on the file system of the build tree's
// test data (ext4 on the usual build machine): the
// zeros appear where they were inserted and the data after them moves up;
// the collapse gives the old file back.
TEST(File_Ranges, Insert_And_Collapse_Round_Trip)
{
    Temp_Dir dir;
    const uint64_t block = Block_Size_Of(dir.Path);
    ASSERT_GT(block, 0u);
    const std::string old = Pattern(size_t(block * 8), 1);
    const std::string path = dir.File("ranges.bin");
    Write_All(path, old);
    File file;
    ASSERT_TRUE(file.Open(path, File::Mode::Write_Existing));
    const File::Range_Result inserted = file.Insert_Range(block * 3, block * 2);
    if (inserted == File::Range_Result::Not_Supported)
        GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert block ranges";
    ASSERT_EQ(inserted, File::Range_Result::Done);
    EXPECT_EQ(file.Size(), old.size() + block * 2);
    const std::string grown = Read_All(path);
    EXPECT_TRUE(grown == old.substr(0, size_t(block * 3)) + std::string(size_t(block * 2), '\0') + old.substr(size_t(block * 3)));
    // Off the block boundaries the file system refuses, and nothing changes.
    EXPECT_EQ(file.Insert_Range(block * 3 + 1, block), File::Range_Result::Not_Supported);
    ASSERT_EQ(file.Collapse_Range(block * 3, block * 2), File::Range_Result::Done);
    EXPECT_EQ(file.Size(), old.size());
    file.Close();
    EXPECT_TRUE(Read_All(path) == old);
}

// Every state a journaled save with an inserted block passes through,
// with the writes torn into sectors, the file system's own intermediate
// states, and the states a rollback killed half-way leaves: each rolls back
// to the old file, and rolling back once more changes nothing. A file that
// is neither (another file copied over the node) is refused and untouched.
void Expect_Every_State_Rolls_Back(const std::string& path, uint64_t block, uint64_t at)
{
    const std::string old = Pattern(size_t(block * 6 + 100), 2);
    const uint64_t size = block * 2;
    // The save: the block inserted at `at`, a write inside the block and one
    // across its end, the file grown by 300 bytes.
    std::string inserted = old.substr(0, size_t(at)) + std::string(size_t(size), '\0') + old.substr(size_t(at));
    const std::vector<Patch> writes = {{10, "head"}, {at + 16, Pattern(100, 3)}, {at + size - 50, Pattern(1400, 4)}};
    std::string saved = inserted + std::string(300, '\0');
    for (const Patch& w : writes) saved.replace(size_t(w.Position), w.Bytes.size(), w.Bytes);
    Journal_Content content;
    {
        Memory_Source before(reinterpret_cast<const uint8_t*>(old.data()), old.size());
        ASSERT_TRUE(Make_Journal(before, old.size(), writes, saved.size(), {at, size}, content));
    }
    // A rollback killed after its cut, with one range restored.
    std::string half_restored = saved.substr(0, inserted.size());
    half_restored.replace(10, 4, inserted.substr(10, 4));
    // The long write torn: its second sector written, its first and third not.
    std::string torn = inserted + std::string(300, '\0');
    const uint64_t long_at = at + size - 50;
    const uint64_t second_sector = (long_at / 512 + 1) * 512;
    torn.replace(size_t(second_sector), 512, saved.substr(size_t(second_sector), 512));
    // Another file copied over the node after the save was killed.
    std::string other = saved;
    other.replace(size_t(at + size + 100), 4, "cp!!");
    // XFS killed while it moved the extents: those behind `hole` moved,
    // those in front of it not, the block's hole between them. A rollback
    // killed while it collapsed the block leaves the same.
    const uint64_t hole = block * 4;
    const std::string shifting = old.substr(0, size_t(hole)) + std::string(size_t(size), '\0') + old.substr(size_t(hole));
    std::string shifting_other = shifting;
    shifting_other.replace(shifting.size() - 200, 4, "cp!!");

    const struct {
        const char* Name;
        std::string Bytes;
        bool Rolls_Back;
        uint64_t Hole = Unknown;
    } states[] = {
        {"the journal written, nothing else", old, true},
        {"the size grown, the data not moved yet (XFS)", old + std::string(size_t(size), '\0'), true},
        {"the block inserted", inserted, true},
        {"the block inserted and the file grown", inserted + std::string(300, '\0'), true},
        {"a write torn into sectors", torn, true},
        {"every write done", saved, true},
        {"a rollback killed between its writes", half_restored, true},
        {"a rollback killed before its collapse", inserted, true},
        {"the extents behind a point moved, those in front not (XFS)", shifting, true, hole},
        {"the extents moved in part, another file copied over it", shifting_other, false, hole},
        {"another file copied over it", other, false},
        {"the old file cut short", old.substr(0, old.size() - 200), false},
    };
    auto restored = [&](const std::string& bytes, uint64_t hole_at, int times) {
        fs::remove(path);
        Write_All(path, bytes);
        if (hole_at != Unknown && !Punch_Hole(path, hole_at, size)) return std::string("no hole punched");
        File file;
        if (!file.Open(path, File::Mode::Write_Existing)) return std::string("not opened");
        for (int i = 0; i < times; ++i)
            if (!Restore_From_Journal(file, content)) return std::string("not restored");
        return Read_All(path);
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.Name);
        if (!s.Rolls_Back) {
            EXPECT_EQ(restored(s.Bytes, s.Hole, 1), "not restored");
            EXPECT_TRUE(Read_All(path) == s.Bytes) << "a refused rollback changed the file";
            continue;
        }
        // What a report reads before the rollback is what it leaves.
        {
            Memory_Source now(reinterpret_cast<const uint8_t*>(s.Bytes.data()), s.Bytes.size());
            const Journal_Check check = Check_Journal(now, content, s.Hole);
            ASSERT_TRUE(check.Applies) << check.Why;
            const std::unique_ptr<Byte_Source> view = Rolled_Back_View(now, content, check);
            std::string seen(size_t(view->Size()), '\0');
            ASSERT_TRUE(view->Seek(0));
            EXPECT_EQ(view->Read(&seen[0], seen.size()), seen.size());
            EXPECT_TRUE(seen == old) << "read through the journal";
        }
        EXPECT_TRUE(restored(s.Bytes, s.Hole, 1) == old) << "after one rollback";
        EXPECT_TRUE(restored(s.Bytes, s.Hole, 2) == old) << "after a second rollback";
    }
}

// Behind the header, and at the start of the file, where the RIFF header
// itself is written again inside the block.
TEST(Save_Journal, Rollback_Gives_The_Old_File_From_Every_State_Of_A_Save)
{
    Temp_Dir dir;
    const uint64_t block = Block_Size_Of(dir.Path);
    ASSERT_GT(block, 0u);
    const std::string path = dir.File("journaled.bin");
    {
        Write_All(path, Pattern(size_t(block * 3), 2));
        File probe;
        ASSERT_TRUE(probe.Open(path, File::Mode::Write_Existing));
        if (probe.Insert_Range(block, block) == File::Range_Result::Not_Supported)
            GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert block ranges";
    }
    for (const uint64_t at : {block * 2, uint64_t(0)}) {
        SCOPED_TRACE("inserted at " + std::to_string(at));
        Expect_Every_State_Rolls_Back(path, block, at);
    }
}

// What a run said on standard error, and its exit code, without the time
// stamp of its lines.
std::string Refusal(const std::string& path, const std::string& options = std::string())
{
    return std::regex_replace(test::Run(Korvel_Reporting_Exit(options + Shell_Quote(path))),
                              std::regex(std::string(Stamp) + " "), "");
}

// The edit that needs the journal: a 2-byte longer title behind a 5,000-byte
// comment in the INFO list of an ffmpeg file. The list's size field and the
// title lie on different pages, and no order of the pages keeps every
// intermediate file readable.
class Journaled_Save : public Journaled_File {
protected:
    void SetUp() override
    {
        KORVEL_SKIP_WITHOUT_PAUSE();
        Journaled_File::SetUp();
    }
};

TEST_F(Journaled_Save, Needs_No_Page_Order_And_Keeps_The_File)
{
    const uint64_t node = Identity_Of(path).Node;
    // The pause point is on the journal's way only.
    const Run_Result r = Run_Paused(Pause_Journal_Written, Growing_Title + " " + Shell_Quote(path), "", dir.Path);
    EXPECT_TRUE(r.Paused) << "the save did not use the journal";
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(Identity_Of(path).Node, node) << "not saved in place";
    EXPECT_FALSE(Has_Temporary(path));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(Streamhash(path), streams);
    EXPECT_EQ(Probe_Tag(path, "title"), "abcdef");
    EXPECT_EQ(Probe_Tag(path, "comment"), std::string(5000, 'c'));
}

// Killed with the journal flushed and nothing written, or with every write
// done and the journal still there: a report reads the file as the
// rollback will leave it, says so and writes nothing; --rollback rolls
// back and finds the old file. The journal lies next to the file itself:
// reached through a link to the file, or through a linked folder, it is
// found all the same.
TEST_F(Journaled_Save, Report_Reads_Through_A_Killed_Save_And_Rollback_Undoes_It)
{
    fs::create_directory(dir.File("other"));
    fs::create_symlink(path, dir.File("other/link.avi"));
    fs::create_directory_symlink(dir.Path, dir.File("other/folder"));
    const struct {
        std::string Name;
        const char* Point;
    } cases[] = {
        {path, Pause_Journal_Written},
        {path, Pause_Journal_Writes_Done},
        {dir.File("other/link.avi"), Pause_Journal_Written},
        {dir.File("other/folder/clip.avi"), Pause_Journal_Written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name + " " + c.Point);
        Kill_At(c.Point);
        const std::string killed = Md5sum(path), journal_bytes = Read_All(journal);
        int status = 0;
        std::string out = test::Run(Korvel_Command("-v --out-core " + Shell_Quote(c.Name)) + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find(c.Name + ": an interrupted save is to be rolled back, the file is reported as the rollback "
                                    "will leave it; the next save of the file or --rollback does it (journal "
                           + Resolved_Path(journal) + ")"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(",abcd,"), std::string::npos) << "the old title reported: " << out;
        EXPECT_EQ(Md5sum(path), killed) << "a report wrote";
        EXPECT_TRUE(Read_All(journal) == journal_bytes);
        out = test::Run(Korvel_Command("-v --rollback " + Shell_Quote(c.Name)) + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find(c.Name + ": rolled back an interrupted save, the file is as it was before that save (journal "
                           + Resolved_Path(journal) + ")"),
                  std::string::npos)
            << out;
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(Md5sum(path), old_md5);
        EXPECT_EQ(Probe_Tag(path, "title"), "abcd");
    }
    EXPECT_EQ(Streamhash(path), streams);
}

// The next save rolls back first, under its lock, then saves.
TEST_F(Journaled_Save, Next_Save_Rolls_Back_Then_Saves)
{
    Kill_At(Pause_Journal_Writes_Done);
    int status = 0;
    const std::string out = test::Run(Korvel_Command("-v --IART=someone " + Shell_Quote(path)) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(path + ": rolled back an interrupted save"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(Probe_Tag(path, "title"), "abcd");
    EXPECT_EQ(Probe_Tag(path, "artist"), "someone");
    EXPECT_EQ(Streamhash(path), streams);
}

TEST_F(Journaled_Save, Torn_Journal_Is_Reported_And_Removed_By_Rollback)
{
    Kill_At(Pause_Journal_Written);
    // What a kill while the journal was written leaves: a part of it.
    const std::string whole = Read_All(journal);
    fs::resize_file(journal, whole.size() / 2);
    int status = 0;
    std::string out = test::Run(Korvel_Command("-v " + Shell_Quote(path)) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(path + ": the incomplete journal of a save interrupted before it wrote to the file is next to "
                              "it, the file is as it was; the next save of the file or --rollback removes it (journal "
                       + Resolved_Path(journal) + ")"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(journal));
    out = test::Run(Korvel_Command("-v --rollback " + Shell_Quote(path)) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find(path + ": removed the incomplete journal of a save interrupted before it wrote to the file, "
                              "the file is as it was (journal "
                       + Resolved_Path(journal) + ")"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(Md5sum(path), old_md5);
}

// Refusals: the file and the journal stay exactly as they are.
TEST_F(Journaled_Save, Journal_Of_Another_File_Is_Not_Applied)
{
    Kill_At(Pause_Journal_Writes_Done);
    const std::string half_saved = Md5sum(path);
    // Replaced by a copy: another node under the same name.
    fs::copy_file(path, dir.File("copy.avi"));
    fs::rename(dir.File("copy.avi"), path);
    const std::string journal_bytes = Read_All(journal);
    const std::string err = Refusal(path);
    EXPECT_EQ(err, path + ": The journal of an interrupted save is not applied, the journal was written for another "
                          "file; the file is reported as it is and not saved while the journal is there: check the "
                          "file, then move or remove the journal (owner user 0, journal "
                       + Resolved_Path(journal) + ")\n\nCorrect errors before trying again\nexit=1\n");
    EXPECT_EQ(Md5sum(path), half_saved);
    EXPECT_TRUE(Read_All(journal) == journal_bytes);
}

TEST_F(Journaled_Save, File_Being_Saved_Is_Refused)
{
    // A second run while the first holds the lock with its journal written:
    // it waits, and gives up while the first stays stopped.
    std::string said;
    const Run_Result r = Run_Paused(Pause_Journal_Written, Growing_Title + " " + Shell_Quote(path),
                                    Korvel_Reporting_Exit(Shell_Quote(path)), dir.Path, &said);
    said = std::regex_replace(said, std::regex(std::string(Stamp) + " "), "");
    ASSERT_TRUE(r.Paused);
    EXPECT_EQ(said, path + ": Can not read input file, another process is saving the file (waited 5 seconds for the "
                           "save to end)\n\nCorrect errors before trying again\nexit=1\n");
    // The save went on undisturbed.
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(Probe_Tag(path, "title"), "abcdef");
}

// A comment longer than the fillers: blocks are inserted for it under the
// journal, which keeps the old bytes around the block but not the block's
// zeros, and rolls back to the old file all the same.
TEST_F(Journaled_Save, Journal_Of_Inserted_Blocks_Leaves_Their_Zeros_Out)
{
    if (!Inserts_Blocks(dir.Path)) GTEST_SKIP() << "the file system of " << dir.Path << " cannot insert 4 KiB blocks";
    const size_t length = 100000;
    std::string sizes;
    const Run_Result r = Run_Paused(Pause_Journal_Writes_Done, "--ICMT=" + std::string(length, 'k') + " " + Shell_Quote(path),
                                    "stat -c 'journal=%s' " + Shell_Quote(journal) + "; kill -KILL $pid", dir.Path, &sizes);
    ASSERT_TRUE(r.Paused) << "the save did not use the journal: " << r.Err;
    std::smatch size;
    ASSERT_TRUE(std::regex_search(sizes, size, std::regex("journal=([0-9]+)"))) << sizes;
    EXPECT_LT(std::stoull(size[1]), length / 2) << "the journal holds the inserted zeros";
    int status = 0;
    test::Run(Korvel_Command("--rollback " + Shell_Quote(path)) + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(Md5sum(path), old_md5);
    EXPECT_EQ(Streamhash(path), streams);
    EXPECT_EQ(Probe_Tag(path, "comment"), std::string(5000, 'c'));
}

// A journal that appears between the reading and the save (another
// program's, or one left where none should be) is not overwritten.
TEST_F(Journaled_Save, Journal_In_The_Way_Stops_The_Save)
{
    const Run_Result r = Run_Paused(Pause_Before_Save, Growing_Title + " " + Shell_Quote(path),
                                    "printf 'not mine' >" + Shell_Quote(journal), dir.Path);
    ASSERT_TRUE(r.Paused);
    EXPECT_EQ(std::regex_replace(r.Err, std::regex(std::string(Stamp) + " "), ""),
              path + ": Can not write input file, file is unchanged, the journal of an interrupted save is not applied, "
                     "the journal is not private to its owner (mode 0644); the file is reported as it is and not "
                     "saved while the journal is there: check the file, then move or remove the journal (owner user "
                     "0, journal "
                  + Resolved_Path(journal) + ")\n\n");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(Md5sum(path), old_md5);
    EXPECT_EQ(Read_All(journal), "not mine");
}

TEST_F(Journaled_Save, File_That_Cannot_Be_Written_Is_Refused)
{
    Kill_At(Pause_Journal_Writes_Done);
    const std::string half_saved = Md5sum(path);
    // Root may write any file whatever its permission bits: the immutable
    // attribute stops it.
    int status = 0;
    test::Run("chattr +i " + Shell_Quote(path) + " 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "chattr +i is not possible here";
    const std::string err = Refusal(path, "--rollback ");
    test::Run("chattr -i " + Shell_Quote(path));
    EXPECT_EQ(err, path + ": Can not open input file in read/write mode, no permission to write the file\n\nexit=1\n");
    EXPECT_EQ(Md5sum(path), half_saved);
    EXPECT_TRUE(fs::exists(journal));
}

// Three more names of the killed file (links to it): workers that open them
// at once must not find each other's rollback in the way, and every number
// of workers says and leaves what one says and leaves.
TEST_F(Journaled_Save, Names_Of_One_File_Are_Opened_One_After_The_Other)
{
    std::vector<std::string> outputs;
    for (const char* jobs : {"1", "15"}) {
        SCOPED_TRACE(jobs);
        Kill_At(Pause_Journal_Written);
        std::string names = Shell_Quote(path);
        for (const char* link : {"s.avi", "t.avi", "u.avi"}) {
            fs::remove(dir.File(link));
            fs::create_symlink(path, dir.File(link));
            names += " " + Shell_Quote(dir.File(link));
        }
        int status = 0;
        const std::string out = test::Run(
            Korvel_Command(std::string("--jobs=") + jobs + " --out-tech " + names) + " 2>&1; echo \"exit=$?\"", &status);
        outputs.push_back(std::regex_replace(out, std::regex(std::string(Stamp) + " "), ""));
        EXPECT_EQ(outputs.back().find("another process"), std::string::npos) << outputs.back();
        EXPECT_EQ(Md5sum(path), old_md5);
    }
    EXPECT_EQ(outputs[1], outputs[0]);
}

} // namespace
} // namespace korvel::test
