// SPDX-License-Identifier: Apache-2.0
// The file object: open modes, reads at the end, seeks, sizes, truncation,
// files beyond 4 GiB, locking and the byte counters.

#include "util/File.h"

#include "support/Real_Files.h"
#include "support/Riff_Builder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::Read_All;
using test::Temp_Dir;
using test::Write_All;

// Drives File objects on small files in a temporary folder, then checks the outcome through return
// values, a second handle or the contents on disk. Read_Whole reads at the current position and
// cuts its buffer to the count that Read returned, so a short read shows as a short string. Reads
// and writes of one handle share a single position, so the expected values depend on the calls
// before them and steps cannot be reordered freely. Several tests use one File object for a series
// of opens, which also checks that a failed or closed handle can be opened again.
std::string Read_Whole(File& file, size_t n)
{
    std::string out(n, '\0');
    out.resize(file.Read(&out[0], n));
    return out;
}

TEST(File_Open, Read_Needs_An_Existing_File_And_Refuses_A_Folder)
{
    Temp_Dir dir;
    File file;
    EXPECT_FALSE(file.Open(dir.File("missing"), File::Mode::Read));
    EXPECT_FALSE(file.Is_Open());
    EXPECT_FALSE(Exists(dir.File("missing")));
    // On POSIX systems a plain open for reading succeeds on a folder, so this refusal has to be
    // deliberate.
    EXPECT_FALSE(file.Open(dir.Path, File::Mode::Read));
    EXPECT_FALSE(file.Open(dir.Path, File::Mode::Read_Write));

    Write_All(dir.File("a"), "0123456789");
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_EQ(file.Name(), dir.File("a"));
    EXPECT_EQ(file.Size(), 10u);
    // The refused write reports 0 bytes, and the file is read again by name to show that nothing
    // changed.
    EXPECT_EQ(file.Write("x", 1), 0u); // read only
    EXPECT_EQ(Read_All(dir.File("a")), "0123456789");
}

TEST(File_Open, Create_New_Refuses_Existing_Names_And_Links)
{
    Temp_Dir dir;
    Write_All(dir.File("target"), "keep");
#ifndef _WIN32 // symbolic links: mingw's std::filesystem cannot make them
    fs::create_symlink(dir.File("target"), dir.File("link"));
    // Points at a name that does not exist. A creation that followed links would make "nowhere"
    // and report success.
    fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
#endif

    File file;
    EXPECT_FALSE(file.Open(dir.File("target"), File::Mode::Create_New));
#ifndef _WIN32 // symbolic links: mingw's std::filesystem cannot make them
    EXPECT_FALSE(file.Open(dir.File("link"), File::Mode::Create_New));
    EXPECT_FALSE(file.Open(dir.File("dangling"), File::Mode::Create_New));
    EXPECT_FALSE(Exists(dir.File("nowhere"))); // nothing created through the link
#endif
    EXPECT_EQ(Read_All(dir.File("target")), "keep");

    ASSERT_TRUE(file.Open(dir.File("fresh"), File::Mode::Create_New));
    EXPECT_EQ(file.Write("abc", 3), 3u);
    file.Close();
    EXPECT_EQ(Read_All(dir.File("fresh")), "abc");
}

TEST(File_Open, Create_Replace_Truncates_And_Read_Write_Keeps)
{
    Temp_Dir dir;
    Write_All(dir.File("r"), "old contents");
    Write_All(dir.File("rw"), "old contents");
    File file;

    ASSERT_TRUE(file.Open(dir.File("r"), File::Mode::Create_Replace));
    // Zero straight after the open, before any write: the 12 old bytes go when the file is opened.
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Write("new", 3), 3u);
    file.Close();
    EXPECT_EQ(Read_All(dir.File("r")), "new");

    ASSERT_TRUE(file.Open(dir.File("rw"), File::Mode::Read_Write));
    EXPECT_EQ(file.Size(), 12u);
    EXPECT_EQ(file.Write("NEW", 3), 3u);
    // The read goes on where the write stopped, at position 3, and gets the remaining 9 of 12
    // bytes although 100 were asked for.
    EXPECT_EQ(Read_Whole(file, 100), " contents");
    file.Close();
    EXPECT_EQ(Read_All(dir.File("rw")), "NEW contents");

    // Unlike Read, this mode creates a missing file.
    ASSERT_TRUE(file.Open(dir.File("created"), File::Mode::Read_Write));
    EXPECT_EQ(file.Size(), 0u);
    file.Close();
    EXPECT_TRUE(Is_Non_Folder(dir.File("created")));
}

TEST(File_Read, Short_Read_At_The_End_And_Closed_File)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "0123456789");
    File file;
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_EQ(Read_Whole(file, 4), "0123");
    EXPECT_EQ(file.Position(), 4u);
    // Asks for 16 with 6 bytes left: the read returns the 6, and the next one returns nothing.
    EXPECT_EQ(Read_Whole(file, 16), "456789");
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_EQ(Read_Whole(file, 16), "");
    // Counts the bytes delivered, 4 + 6 + 0, not those asked for.
    EXPECT_EQ(file.Bytes_Read(), 10u);

    file.Close();
    file.Close(); // closing twice does nothing
    EXPECT_FALSE(file.Is_Open());
    // A closed file answers Unknown rather than 0, so it cannot be mistaken for an empty file or
    // for the start of one.
    EXPECT_EQ(file.Position(), Unknown);
    EXPECT_EQ(file.Size(), Unknown);
    EXPECT_EQ(Read_Whole(file, 4), "");
    EXPECT_FALSE(file.Seek(0));

    // The counters survive Close and Open.
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_EQ(Read_Whole(file, 3), "012");
    // 10 from before the close and 3 from now; the read on the closed file added nothing.
    EXPECT_EQ(file.Bytes_Read(), 13u);
}

TEST(File_Seek, Positions_And_Failures)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "0123456789");
    File file;
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_TRUE(file.Seek(4));
    EXPECT_EQ(file.Position(), 4u);
    EXPECT_EQ(Read_Whole(file, 1), "4");
    EXPECT_TRUE(file.Seek(2));
    EXPECT_EQ(Read_Whole(file, 1), "2");
    // One more than the largest signed 64-bit offset. The refusal must leave the position where
    // the last read put it: 2 + 1 = 3.
    EXPECT_FALSE(file.Seek(uint64_t(1) << 63));
    EXPECT_EQ(file.Position(), 3u);
    // Beyond the end is allowed; reading there gives nothing.
    EXPECT_TRUE(file.Seek(20));
    EXPECT_EQ(Read_Whole(file, 1), "");
    EXPECT_EQ(file.Size(), 10u);
}

TEST(File_Write, Size_Follows_Growth_And_Set_End)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "0123456789");
    File file;
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read_Write));
    EXPECT_EQ(file.Size(), 10u);
    ASSERT_TRUE(file.Seek(8));
    // Four bytes at 8 in a file of 10: two overwrite, two extend, so both position and size become
    // 12.
    EXPECT_EQ(file.Write("abcd", 4), 4u);
    EXPECT_EQ(file.Position(), 12u);
    EXPECT_EQ(file.Size(), 12u);
    // Seeking past the end does not change the size by itself; the one byte written at 20 makes it
    // 21.
    ASSERT_TRUE(file.Seek(20));
    EXPECT_EQ(file.Write("z", 1), 1u);
    EXPECT_EQ(file.Size(), 21u);
    ASSERT_TRUE(file.Seek(4));
    EXPECT_EQ(file.Write("--", 2), 2u); // inside: no growth
    EXPECT_EQ(file.Size(), 21u);
    // Cuts the file at the current position, 4 + 2 = 6, and so drops the gap and the "z" behind
    // it.
    EXPECT_TRUE(file.Set_End());
    EXPECT_EQ(file.Size(), 6u);
    // The sum of the writes, 4 + 1 + 2; neither the gap nor the cut counts.
    EXPECT_EQ(file.Bytes_Written(), 7u);
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(file.Sync_Data());
    file.Close();
    EXPECT_FALSE(file.Sync());
    EXPECT_FALSE(file.Sync_Data());
    EXPECT_EQ(Read_All(dir.File("a")), "0123--");
}

TEST(File_Write, Beyond_4_GiB)
{
    Temp_Dir dir;
    // Needs more than 32 bits: an offset cut to 32 bits would land at 1 GiB, and the size checks
    // below would show it.
    const uint64_t offset = uint64_t(5) << 30;
    File file;
    ASSERT_TRUE(file.Open(dir.File("big"), File::Mode::Create_Replace));
    if (!file.Seek(offset) || file.Write("Q", 1) != 1)
        GTEST_SKIP() << "the file system refuses a sparse file of 5 GiB";
    EXPECT_EQ(file.Position(), offset + 1);
    EXPECT_EQ(file.Size(), offset + 1);
    file.Close();

    ASSERT_TRUE(file.Open(dir.File("big"), File::Mode::Read));
    EXPECT_EQ(file.Size(), offset + 1);
    ASSERT_TRUE(file.Seek(offset - 1));
    // Starts one byte before the "Q", in the gap never written, which reads as zero. The length 2
    // is given because the literal would otherwise end at its leading zero byte.
    EXPECT_EQ(Read_Whole(file, 8), std::string("\0Q", 2));
    EXPECT_EQ(file.Position(), offset + 1);
}

TEST(File_Lock, Second_Open_Of_The_Same_File_Conflicts)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "x");
    // Both handles live in one process, so the lock has to belong to the open file and not to the
    // process; a per-process lock would let the second handle through.
    File first, second;
    ASSERT_TRUE(first.Open(dir.File("a"), File::Mode::Read_Write));
    // A handle opened only for reading can take the lock too, as the end of the test shows.
    ASSERT_TRUE(second.Open(dir.File("a"), File::Mode::Read));
    EXPECT_TRUE(first.Try_Lock());
    EXPECT_FALSE(second.Try_Lock());
    first.Close(); // releases the lock
    EXPECT_TRUE(second.Try_Lock());
    EXPECT_FALSE(first.Try_Lock()); // closed
}

// A second handle on the file shares the first one's lock: closing the
// first keeps the file locked.
TEST(File_Lock, Handle_Opened_From_Another_Shares_Its_Lock)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "abc");
    File first, same, other;
    ASSERT_TRUE(first.Open(dir.File("a"), File::Mode::Write_Existing));
    ASSERT_TRUE(first.Try_Lock());
    ASSERT_TRUE(same.Open_Same(first));
    first.Close();
    ASSERT_TRUE(other.Open(dir.File("a"), File::Mode::Read));
    EXPECT_FALSE(other.Try_Lock());
    // The first handle moved no position, so this lands on byte 0 and turns "abc" into "xbc".
    EXPECT_EQ(same.Write("x", 1), 1u);
    // The last handle sharing the lock goes here, and only then does the other one get it.
    same.Close();
    EXPECT_TRUE(other.Try_Lock());
    EXPECT_EQ(Read_All(dir.File("a")), "xbc");
    EXPECT_FALSE(same.Open_Same(first)); // closed
}

TEST(File_Open, Write_Existing_Never_Creates_And_Tells_Why)
{
    Temp_Dir dir;
    File file;
    EXPECT_FALSE(file.Open(dir.File("missing"), File::Mode::Write_Existing));
    EXPECT_EQ(file.Open_Failure(), File::Failure::Not_Found);
    EXPECT_FALSE(fs::exists(dir.File("missing")));
    Write_All(dir.File("a"), "x");
    EXPECT_FALSE(file.Open(dir.File("a"), File::Mode::Create_Private));
    EXPECT_EQ(file.Open_Failure(), File::Failure::Exists);
    ASSERT_TRUE(file.Open(dir.File("b"), File::Mode::Create_Private));
    // A successful open clears the reason left by the failure before it.
    EXPECT_EQ(file.Open_Failure(), File::Failure::None);
#ifndef _WIN32 // permission bits; Windows keeps an access control list
    // Exact equality: a single extra bit for the group or for others fails the test.
    EXPECT_EQ(fs::status(dir.File("b")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// What was read, compared with what is there: a write, a file renamed over
// the name, a new name for the file; the same file unchanged compares equal.
TEST(File_Identity, Tells_A_Changed_Or_Replaced_File)
{
    Temp_Dir dir;
    const std::string a = dir.File("a");
    Write_All(a, "abc");
    File file;
    ASSERT_TRUE(file.Open(a, File::Mode::Read));
    // Taken from the open handle, while the later ones are taken by name; the two ways must agree
    // for an unchanged file.
    const File_Identity read = file.Identity();
    ASSERT_TRUE(read.Known);
    EXPECT_TRUE(read.Regular);
    EXPECT_EQ(read.Size, 3u);
    EXPECT_EQ(read.Links, 1u);
    EXPECT_TRUE(Identity_Of(a).Same_State(read));
    // Two unknown states never compare equal, so a caller without an identity cannot conclude that
    // nothing changed.
    EXPECT_FALSE(File_Identity().Same_State(File_Identity())); // not Known

    // Also keeps the first file alive under a second name after the rename below.
    fs::create_hard_link(a, dir.File("link"));
    const File_Identity linked = Identity_Of(a);
    EXPECT_EQ(linked.Links, 2u);
    EXPECT_TRUE(linked.Same_File(read));
    EXPECT_FALSE(linked.Same_State(read)) << "a new name changes the change time";

    Write_All(dir.File("new"), "xyz");
    // Windows refuses to rename over a file that is open.
    file.Close();
    // The new contents have the same length as the old, so the size cannot tell the two files
    // apart; Same_File has to.
    fs::rename(dir.File("new"), a);
    EXPECT_FALSE(Identity_Of(a).Same_File(read));
}

#ifndef _WIN32 // touch; the Windows form, in ticks of 100 ns, is in tests/win32
// A write within one tick of the clock keeps the modification time: it is
// moved past the one taken before, and left alone when it moved already.
TEST(File_Identity, Modification_Time_Moves_Past_The_One_Taken_Before)
{
    Temp_Dir dir;
    const std::string a = dir.File("a");
    Write_All(a, "abc");
    // Half a second leaves room to add one nanosecond without carrying into the seconds, which the
    // checks below rely on.
    test::Run("touch -m -d @1700000000.5 " + test::Shell_Quote(a));
    const File_Identity before = Identity_Of(a);
    File file;
    ASSERT_TRUE(file.Open(a, File::Mode::Write_Existing));
    ASSERT_TRUE(file.Mark_Modified_After(before));
    const File_Identity after = Identity_Of(a);
    EXPECT_EQ(after.Modified_Seconds, before.Modified_Seconds);
    EXPECT_EQ(after.Modified_Nanoseconds, before.Modified_Nanoseconds + 1);
    // The time is already one nanosecond past the earlier one, so this call must not add another.
    ASSERT_TRUE(file.Mark_Modified_After(before));
    EXPECT_EQ(Identity_Of(a).Modified_Nanoseconds, after.Modified_Nanoseconds);
}
#endif

} // namespace
} // namespace korvel
