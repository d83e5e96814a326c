// SPDX-License-Identifier: Apache-2.0
// File-system calls on Windows: the Win32 counterpart of util/File_System.cpp.
#include "util/File.h"

#include <clocale>
#include <cstddef>
#include <cstring>
#include <vector>
#include <memory>
#include <set>
#include <type_traits>
#include <windows.h>

#include "util/System_Failure.h"
#include "util/Wildcard.h"
#include "util/win32/Handle_Identity.h"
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

// The entry a name leads to, links followed (opening follows them, where
// the attributes of the name describe the link itself), open only to be
// examined; null when there is none.
Owned_Handle Open_Entry(const std::string& name)
{
    if (name.empty()) return nullptr;
    const HANDLE handle = CreateFileW(System_Name(name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return Owned_Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// What the entry a name leads to is, links followed.
bool Entry_Information(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD& type)
{
    const Owned_Handle handle(Open_Entry(name));
    if (!handle) return false;
    type = GetFileType(handle.get());
    return GetFileInformationByHandle(handle.get(), &info);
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

// The rename that replaces a file other handles hold open, through a
// handle on the file renamed; false where the system does not offer it.
bool Rename_Replacing_Open(const std::wstring& source, const std::string& to)
{
    const HANDLE handle = CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const Owned_Handle owner(handle);
    const std::wstring name = Wide(Full_Path(to));
    // FILE_RENAME_INFO with its flags (the headers give the flags field only
    // to Windows 10 builds): flags, root folder, name length, name.
    std::vector<uint8_t> info(offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(WCHAR), 0);
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(info.data(), &flags, sizeof flags);
    const DWORD length = DWORD(name.size() * sizeof(WCHAR));
    std::memcpy(info.data() + offsetof(FILE_RENAME_INFO, FileNameLength), &length, sizeof length);
    std::memcpy(info.data() + offsetof(FILE_RENAME_INFO, FileName), name.c_str(), length);
    // FileRenameInfoEx, which the headers name only for Windows 10 builds.
    return SetFileInformationByHandle(handle, FILE_INFO_BY_HANDLE_CLASS(22), info.data(), DWORD(info.size()));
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

bool Is_Non_Folder(const std::string& name)
{
    const DWORD attributes = Attributes(name);
    return attributes != No_Attributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Is_Regular_File(const std::string& name)
{
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = FILE_TYPE_UNKNOWN;
    return Entry_Information(name, info, type) && type == FILE_TYPE_DISK
           && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The attributes are those of the entry itself, a reparse point included.
bool Entry_Exists(const std::string& name) { return Attributes(name) != No_Attributes; }

bool Is_Link(const std::string& name)
{
    const DWORD attributes = Attributes(name);
    return attributes != No_Attributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

uint64_t Entry_Size(const std::string& name)
{
    BY_HANDLE_FILE_INFORMATION info;
    DWORD type = FILE_TYPE_UNKNOWN;
    if (!Entry_Information(name, info, type) || type != FILE_TYPE_DISK
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Unknown;
    return (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Who owns a file is in its security descriptor: what tells a file a save
// made is its kind, a plain file and no link.
bool Is_Plain_File_Of(const std::string& name, const File&)
{
    const DWORD attributes = Attributes(name);
    return attributes != No_Attributes && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool Delete_File(const std::string& name, File::Failure* why)
{
    if (!name.empty() && DeleteFileW(System_Name(name).c_str()))
        return true;
    if (why)
        *why = Failure_Of(GetLastError());
    return false;
}

// MoveFileExW rather than ReplaceFileW: a rename over the target is one
// step of the file system, where ReplaceFileW works in several and can
// fail half way with the original moved aside. Write-through returns only
// once the rename is on the disk.
//
// A save keeps its own handle on the file it replaces open, holding the
// lock, and the classic rename refuses to replace a file that is open
// (ERROR_ACCESS_DENIED), even one that shares deletion. Then the rename
// with POSIX semantics does it in one step (NTFS from Windows 10 1809 on);
// where the system lacks it (older systems, other file systems, wine), the
// open file is first moved aside, the new one renamed in and the old one
// deleted, which takes effect once its last handle closes. In between, the
// original exists under the aside name only, never lost; and it is moved
// back when the second rename fails.
bool Rename_File(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty())
        return false;
    const std::wstring source = System_Name(from), target = System_Name(to);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (GetLastError() != ERROR_ACCESS_DENIED || !Exists(to) || Is_Folder(to))
        return false;
    if (Rename_Replacing_Open(source, to))
        return true;
    const std::wstring aside = System_Name(to + ".replaced-" + std::to_string(GetCurrentProcessId()));
    if (!MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    DeleteFileW(aside.c_str());
    return true;
}

// Rename_File writes its rename through to the disk, and Windows has no
// call that flushes a folder's entries: there is nothing left to do.
bool Sync_Folder(const std::string& folder)
{
    return Is_Folder(Folder_Name(folder));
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

namespace {

// The entries of List_Folder; false, with the system's code, when the folder
// could not be listed (a folder without entries that match is no failure).
bool List_Entries(const std::string& folder, const std::string& pattern, std::vector<Folder_Entry>& entries,
                  DWORD& error)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(System_Name(Join_Path(folder, pattern)).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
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
    error = GetLastError();
    return error == ERROR_NO_MORE_FILES;
}

void Walk_Below(const std::string& folder, const std::string& path, const std::string& pattern, Folder_Walk& walk,
                std::set<std::string>& searched)
{
    const std::string identity = Folder_Identity(folder);
    if (!identity.empty() && !searched.insert(identity).second) {
        ++walk.Repeats;
        return;
    }
    std::vector<Folder_Entry> entries;
    DWORD error = 0;
    if (!List_Entries(folder, pattern, entries, error))
        walk.Failures.push_back({folder, Failure_Of(error)});
    for (const Folder_Entry& entry : entries) {
        const std::string below = path + Path_Separator + entry.Name;
        if (entry.Is_Folder)
            Walk_Below(below, below, "*", walk, searched);
        else
            walk.Found(below, entry);
    }
}

} // namespace

// The system matches the pattern (case-insensitively, as Windows names
// are), but also against each entry's 8.3 short name, so "*.avi" would
// find "take.avi2" through "TAKE~1.AVI". Each name found is checked again
// against its long name.
std::vector<Folder_Entry> List_Folder(const std::string& folder, const std::string& pattern)
{
    std::vector<Folder_Entry> entries;
    if (!Is_Folder(Folder_Name(folder)))
        return entries;
    DWORD error = 0;
    List_Entries(folder, pattern, entries, error);
    return entries;
}

// Names below the longest a plain name may be get the long-name prefix from
// System_Name, so the walk goes by full names.
void Walk_Folder(const std::string& folder, const std::string& pattern, Folder_Walk& walk)
{
    const std::string listed = folder.empty() ? std::string(1, Path_Separator) : folder;
    if (!Is_Folder(Folder_Name(listed))) {
        walk.Failures.push_back({listed, Failure_Of(GetLastError())});
        return;
    }
    std::set<std::string> searched;
    Walk_Below(listed, folder, pattern, walk, searched);
}

std::string Folder_Identity(const std::string& folder)
{
    const Owned_Handle handle(Open_Entry(Folder_Name(folder)));
    const File_Identity identity = win32::Identity_Of_Handle(handle.get());
    BY_HANDLE_FILE_INFORMATION info;
    if (!identity.Known || !GetFileInformationByHandle(handle.get(), &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {};
    return win32::Node_Text(identity);
}

// File identity.

namespace {

// What GetFinalPathNameByHandleW puts before a path: the long-path forms,
// taken off again for display ("\\?\UNC\server\share" is
// "\\server\share"). A long name gets the prefix back when it is handed
// to the system.
const std::wstring Final_Prefix = Wide(Long_Path_Prefix);
const std::wstring Final_Unc_Prefix = Final_Prefix + L"UNC\\";

std::string Final_Path(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, &path[0], DWORD(path.size()), FILE_NAME_NORMALIZED);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    if (path.compare(0, Final_Unc_Prefix.size(), Final_Unc_Prefix) == 0)
        path = L"\\\\" + path.substr(Final_Unc_Prefix.size());
    else if (path.compare(0, Final_Prefix.size(), Final_Prefix) == 0)
        path = path.substr(Final_Prefix.size());
    return Utf8(path);
}

size_t Last_Separator(const std::string& path)
{
    return path.find_last_of(std::string{Path_Separator, Foreign_Path_Separator});
}

} // namespace

File_Identity Entry_Identity(const std::string& name)
{
    if (name.empty()) return {};
    const HANDLE handle = CreateFileW(System_Name(name).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const Owned_Handle owned(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
    return owned ? win32::Identity_Of_Handle(owned.get()) : File_Identity{};
}

File_Identity Identity_Of(const std::string& name)
{
    const Owned_Handle handle(Open_Entry(name));
    return handle ? win32::Identity_Of_Handle(handle.get()) : File_Identity{};
}

// An existing name: the path the system has for the file it opens, links
// and junctions followed. A new name: its folder's, with the last part
// appended. A dangling symbolic link is not followed: creating a file
// through one is refused anyway (CREATE_NEW), and creating one takes a
// privilege most users lack.
std::string Resolved_Path(const std::string& name)
{
    const std::string full = Full_Path(name);
    {
        const Owned_Handle handle(Open_Entry(full));
        const std::string path = handle ? Final_Path(handle.get()) : std::string();
        if (!path.empty())
            return path;
    }
    const size_t last = Last_Separator(full);
    if (last == std::string::npos)
        return full;
    const Owned_Handle folder(Open_Entry(Folder_Name(Folder_Of(full))));
    std::string path = folder ? Final_Path(folder.get()) : std::string();
    if (path.empty())
        return full;
    return Join_Path(path, full.substr(last + 1));
}

// Names that differ in case only are one file on Windows: a path that does
// not exist yet is compared in upper case.
std::string Identity_Key(const std::string& name)
{
    const File_Identity identity = Identity_Of(name);
    if (identity.Known)
        return "node " + win32::Node_Text(identity);
    return "path " + Utf8(Upper(Wide(Resolved_Path(name))));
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

// ---- Saving safely: where a file really is ----

// Either separator ends the folder part; a root keeps its separator
// ("\x.avi" gives "\", "C:\x.avi" gives "C:\").
std::string Folder_Of(const std::string& path)
{
    const size_t slash = Last_Separator(path);
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0 || (slash == 2 && path[1] == ':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

uint64_t Process_Number()
{
    return uint64_t(GetCurrentProcessId());
}

} // namespace korvel
