// File-system calls on Windows: the Win32 counterpart of util/File_System.cpp.
#include "util/File.h"

#include <clocale>
#include <memory>
#include <type_traits>
#include <windows.h>

#include "util/Wildcard.h"
#include "util/win32/Wide_Names.h"

namespace korvel {

namespace {

using win32::System_Name;
using win32::Utf8;
using win32::Wide;

constexpr DWORD No_Attributes = INVALID_FILE_ATTRIBUTES;

DWORD Attributes(const std::string& name)
{
    return name.empty() ? No_Attributes : GetFileAttributesW(System_Name(name).c_str());
}

std::string Join_Path(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == Path_Separator || folder.back() == Foreign_Path_Separator)
        return folder + name;
    return folder + Path_Separator + name;
}

// The folder a folder part names: "" is the current folder, and a bare
// drive ("D:", what is left of "D:\x.avi" before its last "\") is that
// drive's root, where the system would take the drive's current folder.
std::string Folder_Name(const std::string& folder)
{
    if (folder.empty())
        return ".";
    if (folder.size() == 2 && folder[1] == ':')
        return folder + Path_Separator;
    return folder;
}

struct Handle_Closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Owned_Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, Handle_Closer>;

struct Find_Closer {
    void operator()(HANDLE handle) const { FindClose(handle); }
};
using Owned_Search = std::unique_ptr<std::remove_pointer_t<HANDLE>, Find_Closer>;

// What the entry a name leads to is, links followed: opening it follows
// them, where the attributes of the name describe the link itself.
bool Entry_Information(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD& type)
{
    if (name.empty()) return false;
    const HANDLE handle = CreateFileW(System_Name(name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const Owned_Handle owner(handle);
    type = GetFileType(handle);
    return GetFileInformationByHandle(handle, &info);
}

std::wstring Upper(const std::wstring& text)
{
    if (text.empty()) return text;
    std::wstring upper(text.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), int(text.size()),
                                     &upper[0], int(upper.size()), nullptr, nullptr, 0);
    if (length <= 0) return text;
    upper.resize(size_t(length));
    return upper;
}

} // namespace

bool Exists(const std::string& name)
{
    return Attributes(name) != No_Attributes;
}

bool Is_Folder(const std::string& name)
{
    const DWORD attributes = Attributes(name);
    return attributes != No_Attributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Is_Regular_File(const std::string& name)
{
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = FILE_TYPE_UNKNOWN;
    return Entry_Information(name, info, type) && type == FILE_TYPE_DISK
           && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Delete_File(const std::string& name)
{
    return !name.empty() && DeleteFileW(System_Name(name).c_str());
}

// MoveFileExW rather than ReplaceFileW: a rename over the target is one
// step of the file system, where ReplaceFileW works in several and can
// fail half way with the original moved aside. Write-through returns only
// once the rename is on the disk.
bool Rename_File(const std::string& from, const std::string& to)
{
    return !from.empty() && !to.empty()
           && MoveFileExW(System_Name(from).c_str(), System_Name(to).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Rename_File writes its rename through to the disk, and Windows has no
// call that flushes a folder's entries: there is nothing left to do.
bool Sync_Folder(const std::string& folder)
{
    return Is_Folder(Folder_Name(folder));
}

// Windows keeps a file's permissions in its access control list, and a
// file created in a folder gets the folder's inherited list: the original's
// own list and its attribute bits (hidden, archive ...) go over. Read-only
// stays behind: Windows refuses to rename over a read-only file anyway, and
// the temporary file left then must remain deletable.
bool Copy_Permissions(const std::string& from, const std::string& to)
{
    const DWORD attributes = Attributes(from);
    if (attributes == No_Attributes || Attributes(to) == No_Attributes) return false;
    const std::wstring source = System_Name(from);
    const std::wstring target = System_Name(to);
    constexpr SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetFileSecurityW(source.c_str(), what, nullptr, 0, &needed);
    if (needed != 0) {
        std::vector<char> descriptor(needed);
        if (!GetFileSecurityW(source.c_str(), what, descriptor.data(), needed, &needed)
            || !SetFileSecurityW(target.c_str(), what, descriptor.data()))
            return false;
    }
    constexpr DWORD copied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                             | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD kept = attributes & copied;
    return SetFileAttributesW(target.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
}

// The system's full path: "." and ".." resolved, "/" turned into "\", a
// drive-relative name ("C:x.avi") taken on that drive's current folder.
std::string Full_Path(const std::string& name)
{
    if (name.empty() || name.compare(0, 4, Long_Path_Prefix) == 0)
        return name;
    const std::wstring full = win32::Full_Name(Wide(name));
    return full.empty() ? name : Utf8(full);
}

// The system matches the pattern (case-insensitively, as Windows names
// are), but also against each entry's 8.3 short name, so "*.avi" would
// find "take.avi2" through "TAKE~1.AVI". Each name found is checked again
// against its long name.
std::vector<Folder_Entry> List_Folder(const std::string& folder, const std::string& pattern)
{
    std::vector<Folder_Entry> entries;
    if (!Is_Folder(Folder_Name(folder)))
        return entries;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(System_Name(Join_Path(folder, pattern)).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    const Owned_Search owner(search);
    const std::wstring wanted = Upper(Wide(pattern));
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (!Wildcard_Match_Units(wanted, Upper(name)))
            continue;
        // A link to a folder carries the folder attribute itself.
        entries.push_back({Utf8(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(search, &found));
    return entries;
}

std::string Folder_Identity(const std::string& folder)
{
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = FILE_TYPE_UNKNOWN;
    if (!Entry_Information(Folder_Name(folder), info, type)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {};
    const uint64_t index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

Local_Time Now()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void Set_User_Locale()
{
    std::setlocale(LC_ALL, "");
}

} // namespace korvel
