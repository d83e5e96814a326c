// The file object: open modes, reads at the end, seeks, sizes, truncation,
// files beyond 4 GiB, locking and the byte counters.

#include "util/File.h"

#include "support/Riff_Builder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::Read_All;
using test::Temp_Dir;
using test::Write_All;

// Drives File objects on real files in a Temp_Dir and checks the effect through the separate
// Read_All and Write_All helpers. Tests that change a file close it before reading its contents
// back. Several tests use one object for a series of opens, so they also cover reuse after a
// failed Open or a Close. Read_Whole cuts its buffer to the count that Read returned, so an empty
// result stands for the end of the file as well as for a closed file.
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
    // POSIX lets a folder be opened for reading, so the refusal has to come from File itself.
    EXPECT_FALSE(file.Open(dir.Path, File::Mode::Read));
    EXPECT_FALSE(file.Open(dir.Path, File::Mode::Read_Write));

    Write_All(dir.File("a"), "0123456789");
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_EQ(file.Name(), dir.File("a"));
    EXPECT_EQ(file.Size(), 10u);
    EXPECT_EQ(file.Write("x", 1), 0u);   // read only
    EXPECT_EQ(Read_All(dir.File("a")), "0123456789");
}

TEST(File_Open, Create_New_Refuses_Existing_Names_And_Links)
{
    Temp_Dir dir;
    Write_All(dir.File("target"), "keep");
#ifndef _WIN32   // symbolic links: mingw's std::filesystem cannot make them
    fs::create_symlink(dir.File("target"), dir.File("link"));
    // A check that follows links would find no file here and take the name for free.
    fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
#endif

    File file;
    EXPECT_FALSE(file.Open(dir.File("target"), File::Mode::Create_New));
#ifndef _WIN32   // symbolic links: mingw's std::filesystem cannot make them
    EXPECT_FALSE(file.Open(dir.File("link"), File::Mode::Create_New));
    EXPECT_FALSE(file.Open(dir.File("dangling"), File::Mode::Create_New));
    EXPECT_FALSE(Exists(dir.File("nowhere")));   // nothing created through the link
#endif
    // The refused opens must not have truncated the file, neither by its own name nor through the
    // link.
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
    // Without truncation the old 12 bytes would remain and the result would be "new contents".
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Write("new", 3), 3u);
    file.Close();
    EXPECT_EQ(Read_All(dir.File("r")), "new");

    ASSERT_TRUE(file.Open(dir.File("rw"), File::Mode::Read_Write));
    EXPECT_EQ(file.Size(), 12u);
    EXPECT_EQ(file.Write("NEW", 3), 3u);
    // Reads and writes share one position: after 3 bytes written, the read gets the remaining 9 of
    // 12.
    EXPECT_EQ(Read_Whole(file, 100), " contents");
    file.Close();
    EXPECT_EQ(Read_All(dir.File("rw")), "NEW contents");

    // Unlike Read, Read_Write creates a missing file.
    ASSERT_TRUE(file.Open(dir.File("created"), File::Mode::Read_Write));
    EXPECT_EQ(file.Size(), 0u);
    file.Close();
    EXPECT_TRUE(Is_Regular_File(dir.File("created")));
}

TEST(File_Read, Short_Read_At_The_End_And_Closed_File)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "0123456789");
    File file;
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_EQ(Read_Whole(file, 4), "0123");
    EXPECT_EQ(file.Position(), 4u);
    EXPECT_EQ(Read_Whole(file, 16), "456789");
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_EQ(Read_Whole(file, 16), "");
    // Counts bytes delivered, not bytes asked for: 4 + 6 + 0.
    EXPECT_EQ(file.Bytes_Read(), 10u);

    file.Close();
    file.Close();   // closing twice does nothing
    EXPECT_FALSE(file.Is_Open());
    // A closed file reports Unknown, which keeps it apart from an empty file or a position at the
    // start.
    EXPECT_EQ(file.Position(), Unknown);
    EXPECT_EQ(file.Size(), Unknown);
    EXPECT_EQ(Read_Whole(file, 4), "");
    EXPECT_FALSE(file.Seek(0));

    // The counters survive Close and Open.
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_EQ(Read_Whole(file, 3), "012");
    EXPECT_EQ(file.Bytes_Read(), 13u);
}

TEST(File_Seek, Absolute_Relative_And_Failures)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "0123456789");
    File file;
    ASSERT_TRUE(file.Open(dir.File("a"), File::Mode::Read));
    EXPECT_TRUE(file.Seek(4));
    EXPECT_EQ(file.Position(), 4u);
    EXPECT_TRUE(file.Seek_Relative(3));
    EXPECT_EQ(file.Position(), 7u);
    EXPECT_EQ(Read_Whole(file, 1), "7");
    // Reading "7" moved the position to 8, so six back is 2.
    EXPECT_TRUE(file.Seek_Relative(-6));
    EXPECT_EQ(Read_Whole(file, 1), "2");
    // Before the start: refused, the position stays where it was.
    EXPECT_FALSE(file.Seek_Relative(-100));
    EXPECT_EQ(file.Position(), 3u);
    // One more than the largest signed 64-bit offset; converted to a signed type it would turn
    // negative.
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
    // Overwrites the last two bytes and adds two: 8 + 4 = 12.
    EXPECT_EQ(file.Write("abcd", 4), 4u);
    EXPECT_EQ(file.Position(), 12u);
    EXPECT_EQ(file.Size(), 12u);
    ASSERT_TRUE(file.Seek(20));
    // The write lands 8 bytes past the old end, so the size becomes 20 + 1 and takes in the gap.
    EXPECT_EQ(file.Write("z", 1), 1u);
    EXPECT_EQ(file.Size(), 21u);
    ASSERT_TRUE(file.Seek(4));
    EXPECT_EQ(file.Write("--", 2), 2u);   // inside: no growth
    EXPECT_EQ(file.Size(), 21u);
    // Cuts at the current position, 4 + 2 = 6, and not at the end of the data.
    EXPECT_TRUE(file.Set_End());
    EXPECT_EQ(file.Size(), 6u);
    // 4 + 1 + 2 bytes written; cutting the file takes nothing back from the counter.
    EXPECT_EQ(file.Bytes_Written(), 7u);
    EXPECT_TRUE(file.Sync());
    file.Close();
    EXPECT_EQ(Read_All(dir.File("a")), "0123--");
}

TEST(File_Write, Beyond_4_GiB)
{
    Temp_Dir dir;
    // Needs more than 32 bits: cut to 32 it would be 1 GiB, and the position and size checks would
    // fail.
    const uint64_t offset = uint64_t(5) << 30;
    File file;
    ASSERT_TRUE(file.Open(dir.File("big"), File::Mode::Create_Replace));
    if (!file.Seek(offset) || file.Write("Q", 1) != 1)
        GTEST_SKIP() << "the file system refuses a sparse file of 5 GiB";
    EXPECT_EQ(file.Position(), offset + 1);
    EXPECT_EQ(file.Size(), offset + 1);
    file.Close();

    // Opened afresh, so the size has to come from the file and not from what the object tracked
    // while writing.
    ASSERT_TRUE(file.Open(dir.File("big"), File::Mode::Read));
    EXPECT_EQ(file.Size(), offset + 1);
    ASSERT_TRUE(file.Seek(offset - 1));
    // Asks for 8 bytes and gets the last byte of the gap and the Q. The length is given because
    // the text starts with a NUL.
    EXPECT_EQ(Read_Whole(file, 8), std::string("\0Q", 2));
    EXPECT_EQ(file.Position(), offset + 1);
    // The distance itself is beyond 32 bits: from offset + 1 back by offset leaves 1.
    ASSERT_TRUE(file.Seek_Relative(-int64_t(offset)));
    EXPECT_EQ(file.Position(), 1u);
}

TEST(File_Lock, Second_Open_Of_The_Same_File_Conflicts)
{
    Temp_Dir dir;
    Write_All(dir.File("a"), "x");
    File first, second;
    ASSERT_TRUE(first.Open(dir.File("a"), File::Mode::Read_Write));
    ASSERT_TRUE(second.Open(dir.File("a"), File::Mode::Read));
    EXPECT_TRUE(first.Try_Lock());
    // The lock holds between two objects of the same process, even when the second is open for
    // reading only.
    EXPECT_FALSE(second.Try_Lock());
    first.Close();   // releases the lock
    // The same open object succeeds now, so a refused attempt does no lasting harm and needs no
    // new Open.
    EXPECT_TRUE(second.Try_Lock());
    EXPECT_FALSE(first.Try_Lock());   // closed
}

} // namespace
} // namespace korvel
