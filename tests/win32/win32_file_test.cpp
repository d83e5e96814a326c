// SPDX-License-Identifier: Apache-2.0
// What only the Windows file layer does: share modes, the save lock beside
// the data, UTF-8 names, long paths behind "\\?\", "\" paths, names
// matched case-insensitively, the attributes a rewrite keeps, and what
// makes a journal trusted (owner, access list, no reparse point).
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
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

// The access list of `name` replaced by `dacl` (SDDL, "D:..."), with "ME"
// for this process's user.
bool Set_Access(const std::string& name, std::wstring dacl)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    std::vector<uint8_t> user(512);
    DWORD needed = 0;
    const bool got = GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &needed);
    CloseHandle(token);
    LPWSTR sid = nullptr;
    if (!got || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return false;
    for (size_t at; (at = dacl.find(L"ME")) != std::wstring::npos;) dacl.replace(at, 2, sid);
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = SetFileSecurityW(fs::path(name).wstring().c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set;
}

// The Windows form of a private journal: an access list that lets nobody
// but the owner (and the administrators and the system) read or write is
// mode 0600; anyone else's access shows as the group and other bits,
// which the journal check refuses.
TEST(Win32_Journal_Trust, Access_List_Stands_For_The_Mode)
{
    Temp_Dir dir;
    const std::string avi = dir.File("a.avi"), journal = dir.File("a.avi.korvel-journal");
    Write_All(avi, "RIFF");
    File made;
    ASSERT_TRUE(made.Open(journal, File::Mode::Create_Private));
    ASSERT_EQ(made.Write("j", 1), 1u);
    made.Close();
    File file;
    ASSERT_TRUE(file.Open(avi, File::Mode::Read));
    const File_Identity of_file = file.Identity();

    struct Case {
        const wchar_t* Dacl; // empty: as Create_Private made it
        uint32_t Mode;
        // Beyond what wine keeps: it holds a file's access list as POSIX
        // mode bits, the owner's and everyone's.
        bool Groups;
    };
    const Case cases[] = {
        {L"", 0600, false},
        {L"D:P(A;;FA;;;ME)(A;;FA;;;SY)(A;;FA;;;BA)", 0600, false},
        {L"D:P(A;;FA;;;ME)(A;;FR;;;WD)", 0644, false},
        {L"D:P(A;;FA;;;ME)(A;;GA;;;WD)", 0666, false},
        {L"D:P(A;;FA;;;ME)(A;OIIO;FA;;;WD)", 0600, false}, // for files made inside only: not this one's
        {L"D:P(A;;FA;;;ME)(A;;FW;;;BU)", 0622, true},
        {L"D:P(A;;FA;;;ME)(A;;WD;;;AU)", 0622, true}, // may change the list: may give itself anything
        {L"D:NO_ACCESS_CONTROL", 0666, true},
    };
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(fs::path(c.Dacl).string());
        if (wine && c.Groups) {
            std::printf("under wine, which keeps no access list beyond mode bits: not checked: %ls\n", c.Dacl);
            continue;
        }
        if (*c.Dacl) {
            ASSERT_TRUE(Set_Access(journal, c.Dacl));
        }
        File opened;
        ASSERT_TRUE(opened.Open(journal, File::Mode::Read_Untrusted));
        const File_Identity id = opened.Identity();
        EXPECT_EQ(id.Permissions, c.Mode);
        EXPECT_NE(id.Owner, 0u);
        EXPECT_EQ(Made_By_Trusted_Owner(id, of_file), c.Mode == 0600);
    }
}

// The owner: this process's user (or the administrators or the system,
// who can make any file), or the owner of the AVI file; nobody else, and
// no owner that could not be told.
TEST(Win32_Journal_Trust, Owner_Is_The_User_An_Administrator_Or_The_Files_Owner)
{
    Temp_Dir dir;
    const std::string journal = dir.File("a.avi.korvel-journal");
    File made;
    ASSERT_TRUE(made.Open(journal, File::Mode::Create_Private));
    const File_Identity mine = made.Identity();
    ASSERT_NE(mine.Owner, 0u);

    File_Identity someone = mine, file_of_someone = mine, file_of_another = mine, unknown = mine;
    someone.Owner = mine.Owner ^ 1;
    file_of_someone.Owner = someone.Owner;
    file_of_another.Owner = mine.Owner ^ 2;
    unknown.Owner = 0;
    File_Identity no_file;
    EXPECT_TRUE(Made_By_Trusted_Owner(mine, file_of_another));
    EXPECT_TRUE(Made_By_Trusted_Owner(mine, no_file));
    EXPECT_TRUE(Made_By_Trusted_Owner(someone, file_of_someone));
    EXPECT_FALSE(Made_By_Trusted_Owner(someone, file_of_another));
    EXPECT_FALSE(Made_By_Trusted_Owner(someone, no_file));
    EXPECT_FALSE(Made_By_Trusted_Owner(unknown, unknown));
}

// A journal is opened as the entry itself: a symbolic link (any reparse
// point) under its name is refused through the handle, not followed.
TEST(Win32_Journal_Trust, Reparse_Point_Is_Not_Followed)
{
    Temp_Dir dir;
    const std::string target = dir.File("elsewhere"), link = dir.File("a.avi.korvel-journal");
    Write_All(target, "journal");
    constexpr DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(fs::path(link).wstring().c_str(), fs::path(target).wstring().c_str(), unprivileged)
        || !Is_Link(link))
        GTEST_SKIP() << "no symbolic link can be made here (error " << GetLastError()
                     << "; wine 8 says it made one and makes none)";
    File file;
    EXPECT_TRUE(file.Open(link, File::Mode::Read)) << "a plain read follows the link";
    EXPECT_FALSE(file.Open(link, File::Mode::Read_Untrusted));
    EXPECT_EQ(file.Open_Failure(), File::Failure::Other);
    EXPECT_TRUE(file.Open(target, File::Mode::Read_Untrusted));
}

} // namespace
} // namespace korvel
