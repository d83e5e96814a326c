// SPDX-License-Identifier: Apache-2.0
// What only the Windows file layer does: share modes, the save lock beside
// the data, UTF-8 names, long paths behind "\\?\", "\" paths, names
// matched case-insensitively, and the attributes a rewrite keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "support/Riff_Builder.h"
#include "util/File.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::Read_All;
using test::Temp_Dir;
using test::Write_All;

// The test folder in the form korvel's users type: "\" separators.
std::string Windows_Folder(const Temp_Dir& dir)
{
    return fs::path(dir.Path).make_preferred().string();
}

std::vector<std::string> Sorted_Names(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    for (const Folder_Entry& entry : List_Folder(folder, pattern)) names.push_back(entry.Name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Win32_Share, Writers_Exclude_Other_Writers_But_Not_Readers)
{
    Temp_Dir dir;
    const std::string name = dir.File("a.avi");
    Write_All(name, "0123456789");
    // The in-place save opens its writer while its own reader is open.
    File reader, writer;
    ASSERT_TRUE(reader.Open(name, File::Mode::Read));
    ASSERT_TRUE(writer.Open(name, File::Mode::Read_Write));

    File other;
    EXPECT_FALSE(other.Open(name, File::Mode::Read_Write));
    EXPECT_FALSE(other.Open(name, File::Mode::Create_Replace));
    ASSERT_TRUE(other.Open(name, File::Mode::Read));
    std::string bytes(4, '\0');
    EXPECT_EQ(other.Read(&bytes[0], 4), 4u);
    EXPECT_EQ(bytes, "0123");
    other.Close();

    // A file open without delete sharing can be neither deleted nor
    // replaced by a rename; the original stays whole.
    Write_All(dir.File("new.avi"), "new");
    EXPECT_FALSE(Delete_File(name));
    EXPECT_FALSE(Rename_File(dir.File("new.avi"), name));
    writer.Close();
    reader.Close();
    EXPECT_EQ(Read_All(name), "0123456789");
    EXPECT_TRUE(Rename_File(dir.File("new.avi"), name));
    EXPECT_EQ(Read_All(name), "new");
}

TEST(Win32_Lock, Save_Lock_Leaves_The_Data_Readable)
{
    Temp_Dir dir;
    const std::string name = dir.File("a.avi");
    Write_All(name, "0123456789");
    File reader, writer, second;
    ASSERT_TRUE(reader.Open(name, File::Mode::Read));
    ASSERT_TRUE(writer.Open(name, File::Mode::Read_Write));
    ASSERT_TRUE(writer.Try_Lock());
    // Windows locks are mandatory: a lock over the data would fail this read.
    // Wine does not enforce byte-range locks on reads, so under wine only
    // the conflict below is put to the test.
    std::string bytes(10, '\0');
    EXPECT_EQ(reader.Read(&bytes[0], 10), 10u);
    EXPECT_EQ(bytes, "0123456789");
    ASSERT_TRUE(second.Open(name, File::Mode::Read));
    EXPECT_FALSE(second.Try_Lock());
    writer.Close();
    EXPECT_TRUE(second.Try_Lock());
}

TEST(Win32_Names, Utf8_Names_Round_Trip_Through_The_System)
{
    Temp_Dir dir;
    const std::string name = "B\xC3\xA4nd_\xE6\x97\xA5\xE6\x9C\xAC_\xF0\x9F\x8E\xAC.avi"; // Bänd_日本_🎬.avi
    File file;
    ASSERT_TRUE(file.Open(dir.File(name), File::Mode::Create_New));
    EXPECT_EQ(file.Write("abc", 3), 3u);
    file.Close();
    // The system holds the UTF-16 form of the name.
    EXPECT_TRUE(fs::exists(fs::u8path(dir.File(name))));
    EXPECT_TRUE(Is_Non_Folder(dir.File(name)));
    EXPECT_EQ(Sorted_Names(dir.Path, "*.avi"), std::vector<std::string>{name});
    EXPECT_EQ(Sorted_Names(dir.Path, "B\xC3\xA4nd*"), std::vector<std::string>{name});
    EXPECT_TRUE(Rename_File(dir.File(name), dir.File("plain.avi")));
    EXPECT_EQ(Read_All(dir.File("plain.avi")), "abc");
}

// Wine makes no 8.3 short names, so under wine "take.avi2" is never a
// match of the system's own; on NTFS with short names it is.
TEST(Win32_Names, Listing_Ignores_Case_And_Checks_The_Long_Name)
{
    Temp_Dir dir;
    Write_All(dir.File("Take.AVI"), "");
    Write_All(dir.File("take.avi2"), "");
    Write_All(dir.File("notes.txt"), "");
    EXPECT_EQ(Sorted_Names(dir.Path, "*.avi"), std::vector<std::string>{"Take.AVI"});
    EXPECT_EQ(Sorted_Names(dir.Path, "TAKE.*"), (std::vector<std::string>{"Take.AVI", "take.avi2"}));
    EXPECT_EQ(Sorted_Names(dir.Path, "t?ke.avi"), std::vector<std::string>{"Take.AVI"});
}

TEST(Win32_Paths, Long_Paths_Work_With_And_Without_The_Prefix)
{
    Temp_Dir dir;
    std::string folder = Windows_Folder(dir);
    while (folder.size() < 300) {
        folder += "\\" + std::string(40, 'd');
        ASSERT_TRUE(fs::create_directory(fs::path("\\\\?\\" + fs::absolute(folder).string()))) << folder;
    }
    const std::string name = folder + "\\long.avi";
    ASSERT_GT(name.size(), 260u);
    File file;
    ASSERT_TRUE(file.Open(name, File::Mode::Create_New));
    EXPECT_EQ(file.Write("long", 4), 4u);
    file.Close();
    EXPECT_TRUE(Is_Folder(folder));
    EXPECT_TRUE(Is_Non_Folder(name));
    EXPECT_FALSE(Folder_Identity(folder).empty());
    EXPECT_EQ(Sorted_Names(folder, "*"), std::vector<std::string>{"long.avi"});

    // The prefixed form names the same file and holds no wildcard.
    const std::string prefixed = std::string(Long_Path_Prefix) + Full_Path(name);
    EXPECT_FALSE(Has_Wildcard(prefixed));
    EXPECT_TRUE(Has_Wildcard(prefixed + "?"));
    EXPECT_EQ(Full_Path(prefixed), prefixed);
    ASSERT_TRUE(file.Open(prefixed, File::Mode::Read));
    std::string bytes(4, '\0');
    EXPECT_EQ(file.Read(&bytes[0], 4), 4u);
    EXPECT_EQ(bytes, "long");
    file.Close();
    EXPECT_TRUE(Rename_File(name, folder + "\\moved.avi"));
    EXPECT_TRUE(Delete_File(prefixed.substr(0, prefixed.size() - 8) + "moved.avi"));
    EXPECT_FALSE(Exists(name));
}

TEST(Win32_Paths, Full_Path_Uses_Backslashes)
{
    const std::string cwd = fs::current_path().make_preferred().string();
    EXPECT_EQ(Path_Separator, '\\');
    EXPECT_EQ(Full_Path("x.avi"), cwd + "\\x.avi");
    EXPECT_EQ(Full_Path("sub/x*.avi"), cwd + "\\sub\\x*.avi");
    EXPECT_EQ(Full_Path("C:\\abs\\x.avi"), "C:\\abs\\x.avi");
    EXPECT_EQ(Full_Path("\\\\?\\C:\\a\\..\\x.avi"), "\\\\?\\C:\\a\\..\\x.avi"); // handed over as it is
}

// "D:\x*" leaves "D:" as its folder part: the root of D:, not the folder
// the system remembers as current on D:, or a listing of the root would
// take the current folder for a link back into itself.
TEST(Win32_Paths, Bare_Drive_Is_The_Root)
{
    const std::string cwd = fs::current_path().make_preferred().string();
    ASSERT_EQ(cwd[1], ':');
    const std::string drive = cwd.substr(0, 2);
    ASSERT_NE(cwd, drive + "\\") << "the test needs a current folder below the root";
    EXPECT_EQ(Folder_Identity(drive), Folder_Identity(drive + "\\"));
    EXPECT_NE(Folder_Identity(drive), Folder_Identity(cwd));
    EXPECT_FALSE(Folder_Identity(drive).empty());
    EXPECT_TRUE(Sync_Folder(drive));
}

// ---- Saving safely ----

// A save's handle on its target holds the lock while a second save opens
// the same file: the second one reaches the lock and is refused there; the
// rewritten file can be renamed over the name while the handle is open.
TEST(Win32_Save, Target_Handle_Shares_Lock_Conflicts_And_Rename)
{
    Temp_Dir dir;
    const std::string name = dir.File("a.avi");
    Write_All(name, "0123456789");
    File reader, target, output;
    ASSERT_TRUE(reader.Open(name, File::Mode::Read));
    ASSERT_TRUE(target.Open(name, File::Mode::Write_Existing));
    ASSERT_TRUE(target.Try_Lock());
    ASSERT_TRUE(output.Open_Same(target));

    File second;
    ASSERT_TRUE(second.Open(name, File::Mode::Write_Existing));
    EXPECT_FALSE(second.Try_Lock());
    second.Close();

    // The duplicate writes at the position it shares with the target.
    ASSERT_TRUE(output.Seek(2));
    EXPECT_EQ(output.Write("ab", 2), 2u);
    EXPECT_EQ(target.Write("c", 1), 1u);
    output.Close();
    EXPECT_EQ(Read_All(name), "01abc56789");
    ASSERT_TRUE(second.Open(name, File::Mode::Write_Existing));
    EXPECT_FALSE(second.Try_Lock()) << "the lock stays with the target handle";
    second.Close();

    // A rename over the file: only the reader, which shares no deletion,
    // is in the way.
    Write_All(dir.File("new.avi"), "new");
    reader.Close();
    EXPECT_TRUE(Rename_File(dir.File("new.avi"), name));
    EXPECT_EQ(Read_All(name), "new");
    target.Close();
    ASSERT_TRUE(second.Open(name, File::Mode::Write_Existing));
    EXPECT_TRUE(second.Try_Lock());
}

TEST(Win32_Save, Open_Failures_Tell_Why)
{
    Temp_Dir dir;
    File file;
    EXPECT_FALSE(file.Open(dir.File("missing.avi"), File::Mode::Write_Existing));
    EXPECT_EQ(file.Open_Failure(), File::Failure::Not_Found);
    EXPECT_FALSE(file.Open(dir.File("missing\\a.avi"), File::Mode::Create_Private));
    EXPECT_EQ(file.Open_Failure(), File::Failure::Not_Found);
    Write_All(dir.File("a.avi"), "x");
    EXPECT_FALSE(file.Open(dir.File("a.avi"), File::Mode::Create_Private));
    EXPECT_EQ(file.Open_Failure(), File::Failure::Exists);
    ASSERT_TRUE(file.Open(dir.File("b.avi"), File::Mode::Create_Private));
    EXPECT_EQ(file.Open_Failure(), File::Failure::None);
    // The temporary file can be removed while it is open (an interrupt does).
    EXPECT_TRUE(Delete_File(dir.File("b.avi")));
}

// Volume serial number and file index: the same through every name of the
// file, another after a rename over the name; a write changes the state.
TEST(Win32_Identity, Follows_Writes_Renames_And_Links)
{
    Temp_Dir dir;
    const std::string a = dir.File("a.avi");
    Write_All(a, "abc");
    const File_Identity read = Identity_Of(a);
    ASSERT_TRUE(read.Known);
    EXPECT_TRUE(read.Regular);
    EXPECT_EQ(read.Size, 3u);
    EXPECT_EQ(read.Links, 1u);
    EXPECT_NE(read.Node, 0u);
    File file;
    ASSERT_TRUE(file.Open(a, File::Mode::Write_Existing));
    EXPECT_TRUE(file.Identity().Same_State(read));
    EXPECT_TRUE(Identity_Of(Windows_Folder(dir) + "\\A.AVI").Same_State(read));
    EXPECT_FALSE(Identity_Of(dir.Path).Regular);

    ASSERT_TRUE(file.Seek(3));
    EXPECT_EQ(file.Write("d", 1), 1u);
    ASSERT_TRUE(file.Sync());
    ASSERT_TRUE(file.Sync_Data());
    const File_Identity written = file.Identity();
    EXPECT_TRUE(written.Same_File(read));
    EXPECT_EQ(written.Size, 4u);
    EXPECT_FALSE(written.Same_State(read));
    file.Close();

    fs::create_hard_link(a, dir.File("hard.avi"));
    EXPECT_EQ(Identity_Of(a).Links, 2u);
    EXPECT_TRUE(Identity_Of(dir.File("hard.avi")).Same_File(read));
    fs::remove(dir.File("hard.avi"));

    Write_All(dir.File("new.avi"), "abcd");
    ASSERT_TRUE(Rename_File(dir.File("new.avi"), a));
    EXPECT_FALSE(Identity_Of(a).Same_File(read));
    EXPECT_FALSE(Identity_Of(dir.File("missing.avi")).Known);
}

// One tick of the Windows clock is 100 ns.
TEST(Win32_Identity, Modification_Time_Moves_Past_The_One_Taken_Before)
{
    Temp_Dir dir;
    const std::string a = dir.File("a.avi");
    Write_All(a, "abc");
    const File_Identity before = Identity_Of(a);
    File file;
    ASSERT_TRUE(file.Open(a, File::Mode::Write_Existing));
    ASSERT_TRUE(file.Mark_Modified_After(before));
    const File_Identity after = Identity_Of(a);
    const auto ticks = [](const File_Identity& id) {
        return id.Modified_Seconds * 10000000 + id.Modified_Nanoseconds / 100;
    };
    EXPECT_EQ(ticks(after), ticks(before) + 1);
    ASSERT_TRUE(file.Mark_Modified_After(before));
    EXPECT_EQ(ticks(Identity_Of(a)), ticks(after));
}

// Names differing in case, "..", "/" and a hard link all reach one file;
// a new name is known by its resolved path, its case aside.
TEST(Win32_Identity, Identity_Key_And_Resolved_Path)
{
    Temp_Dir dir;
    const std::string folder = Windows_Folder(dir);
    Write_All(dir.File("a.avi"), "a");
    Write_All(dir.File("b.avi"), "b");
    fs::create_directory(dir.File("sub"));
    fs::create_hard_link(dir.File("a.avi"), dir.File("hard.avi"));
    const std::vector<std::vector<std::string>> groups = {
        {folder + "\\a.avi", folder + "\\A.AVI", dir.File("a.avi"), folder + "\\sub\\..\\a.avi", folder + "\\hard.avi"},
        {folder + "\\b.avi"},
        {folder + "\\sub\\new.avi", folder + "\\SUB\\New.avi", folder + "\\sub\\..\\sub\\new.avi"},
        {folder + "\\missing\\new.avi"},
    };
    std::set<std::string> seen;
    for (const auto& group : groups) {
        const std::string identity = Identity_Key(group.front());
        EXPECT_FALSE(identity.empty());
        for (const std::string& name : group) EXPECT_EQ(Identity_Key(name), identity) << name;
        EXPECT_TRUE(seen.insert(identity).second) << group.front();
    }
    const std::string real = Resolved_Path(folder);
    EXPECT_NE(real.compare(0, 4, Long_Path_Prefix), 0) << real;
    EXPECT_EQ(Resolved_Path(folder + "\\sub\\..\\a.avi"), real + "\\a.avi");
    EXPECT_EQ(Resolved_Path(folder + "\\sub\\new.avi"), real + "\\sub\\new.avi");
    EXPECT_EQ(Folder_Of(real + "\\a.avi"), real);
}

TEST(Win32_Paths, Folder_Of_Takes_Either_Separator_And_Keeps_Roots)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\x.avi", "C:\\"},
        {"C:\\a\\x.avi", "C:\\a"},
        {"C:/a/x.avi", "C:/a"},
        {"\\x.avi", "\\"},
        {"x.avi", ""},
        {"\\\\server\\share\\x.avi", "\\\\server\\share"},
    };
    for (const auto& c : cases) EXPECT_EQ(Folder_Of(c.first), c.second) << c.first;
}

// Hidden and archive go over to the rewritten file, and the owner and
// access control list are set through its handle.
TEST(Win32_Attributes, Rewrite_Keeps_Owner_Access_And_Attributes)
{
    Temp_Dir dir;
    const std::string a = dir.File("a.avi");
    Write_All(a, "abc");
    File target, output;
    ASSERT_TRUE(target.Open(a, File::Mode::Write_Existing));
    ASSERT_TRUE(output.Open(dir.File("a.avi.1-1.tmp"), File::Mode::Create_Private));
    EXPECT_TRUE(output.Copy_Owner_And_Mode(target));
    EXPECT_TRUE(output.Copy_Extended_Attributes(target));
    EXPECT_EQ(output.Write("abc", 3), 3u);
    output.Close();
    target.Close();
    EXPECT_TRUE(Rename_File(dir.File("a.avi.1-1.tmp"), a));
    EXPECT_EQ(Read_All(a), "abc");
    File again;
    EXPECT_TRUE(again.Open(a, File::Mode::Write_Existing)) << "the copied access control list lets the owner write";
}

} // namespace
} // namespace korvel
