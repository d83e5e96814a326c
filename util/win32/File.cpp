// SPDX-License-Identifier: Apache-2.0
// The file object on Windows: the Win32 counterpart of util/File.cpp.
#include "util/File.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "util/System_Failure.h"
#include "util/win32/Handle_Identity.h"
#include "util/win32/Wide_Names.h"

namespace korvel {

namespace {

constexpr uint64_t Max_Offset = uint64_t(std::numeric_limits<int64_t>::max());
// ReadFile and WriteFile count in DWORDs; larger requests go in pieces.
constexpr size_t Max_Transfer = size_t(1) << 30;

// Windows byte-range locks are mandatory: a lock over the file's data would
// make the reads of korvel's own read handle fail. The save lock therefore
// covers one byte far past any real end of file, which every saving
// process locks and nobody reads.
constexpr uint64_t Lock_Offset = uint64_t(1) << 62;

struct Open_Rule {
    DWORD Access;
    DWORD Share;
    DWORD Disposition;
    DWORD Flags = 0;
};

// Writers let others read (korvel's own read handle on the same file is
// one of them: a handle that shared nothing would be refused while that
// one is open), and nobody else write.
//
// A save's own handle on its target (Write_Existing) stays open, holding
// the lock, while a rewritten file is renamed over the name: it shares
// deletion, or the rename would be refused. It shares writing too, so that
// a second save reaches the lock and is told another process is saving,
// as on POSIX, where the lock alone keeps saves apart. A private temporary
// file shares deletion so that an interrupt can remove it while it is open.
Open_Rule Rule_For(File::Mode mode)
{
    switch (mode) {
    case File::Mode::Read:
        return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
    case File::Mode::Read_Write:
        return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS};
    case File::Mode::Create_New:
        // CREATE_NEW refuses every existing name, a symbolic link included.
        return {GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW};
    case File::Mode::Create_Replace:
        return {GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS};
    case File::Mode::Write_Existing:
        return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING};
    case File::Mode::Create_Private:
        // Its security descriptor is set later from the file it replaces.
        return {GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_DELETE,
                CREATE_NEW};
    case File::Mode::Read_Untrusted:
        // A pipe is no file here: the identity of the handle tells it. A
        // reparse point (a symbolic link, a junction) is opened itself, not
        // followed, and then refused by its attributes.
        return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT};
    }
    return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
}

// The user this process runs as, in SDDL form; empty when unknown.
std::wstring User_Sid()
{
    std::vector<uint8_t> user = win32::Process_User_Sid();
    LPWSTR text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(user.data(), &text))
        return {};
    const std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// This user only, nothing inherited: a temporary file holds a copy of
// another file's bytes before that file's access control list is given to
// it. Without a known user the folder's inherited list applies.
struct Private_Security {
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    SECURITY_ATTRIBUTES Attributes{};
    Private_Security()
    {
        const std::wstring sid = User_Sid();
        if (sid.empty()
            || !ConvertStringSecurityDescriptorToSecurityDescriptorW((L"D:P(A;;FA;;;" + sid + L")").c_str(),
                                                                     SDDL_REVISION_1, &Descriptor, nullptr))
            Descriptor = nullptr;
        Attributes.nLength = sizeof Attributes;
        Attributes.lpSecurityDescriptor = Descriptor;
    }
    ~Private_Security()
    {
        if (Descriptor) LocalFree(Descriptor);
    }
    Private_Security(const Private_Security&) = delete;
    Private_Security& operator=(const Private_Security&) = delete;
    SECURITY_ATTRIBUTES* Get() { return Descriptor ? &Attributes : nullptr; }
};

// Whether the entry a handle opened without following reparse points is
// no reparse point itself, asked through the handle, not by the name.
bool Is_Plain_Entry(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)
           && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

HANDLE Native(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

bool Move_To(intptr_t handle, int64_t distance, DWORD method, uint64_t* at)
{
    LARGE_INTEGER move, moved;
    move.QuadPart = distance;
    if (!SetFilePointerEx(Native(handle), move, &moved, method) || moved.QuadPart < 0) return false;
    if (at) *at = uint64_t(moved.QuadPart);
    return true;
}

} // namespace

File::Failure Failure_Of(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return File::Failure::Not_Found;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return File::Failure::Exists;
    case ERROR_ACCESS_DENIED:
        return File::Failure::Denied;
    case ERROR_WRITE_PROTECT:
        return File::Failure::Read_Only_System;
    case ERROR_TOO_MANY_OPEN_FILES:
        return File::Failure::Too_Many_Open;
    default:
        return File::Failure::Other;
    }
}

File::~File()
{
    Close();
}

bool File::Open(const std::string& name, Mode mode)
{
    Close();
    File_Name = name;
    Last_Failure = Failure::None;
    const Open_Rule rule = Rule_For(mode);
    Private_Security security_private;
    SECURITY_ATTRIBUTES* const security = mode == Mode::Create_Private ? security_private.Get() : nullptr;
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is no
    // file to read or write.
    const HANDLE handle = CreateFileW(win32::System_Name(name).c_str(), rule.Access, rule.Share, security,
                                      rule.Disposition, FILE_ATTRIBUTE_NORMAL | rule.Flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Last_Failure = Failure_Of(GetLastError());
        return false;
    }
    if ((rule.Flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 && !Is_Plain_Entry(handle)) {
        // As O_NOFOLLOW refuses a symbolic link.
        CloseHandle(handle);
        Last_Failure = Failure::Other;
        return false;
    }
    Handle = reinterpret_cast<intptr_t>(handle);
    Cached_Position = 0;
    LARGE_INTEGER size;
    Cached_Size = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) ? uint64_t(size.QuadPart)
                                                                                        : Unknown;
    return true;
}

void File::Close()
{
    if (Handle >= 0) {
        CloseHandle(Native(Handle));
        Handle = -1;
    }
    Cached_Position = Unknown;
    Cached_Size = Unknown;
}

size_t File::Read(void* buffer, size_t n)
{
    if (Handle < 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < n) {
        DWORD got = 0;
        if (!ReadFile(Native(Handle), out + total, DWORD(std::min(n - total, Max_Transfer)), &got, nullptr) || got == 0)
            break;
        total += got;
    }
    return Count_Read(total);
}

size_t File::Write(const void* buffer, size_t n)
{
    if (Handle < 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t total = 0;
    bool failed = false;
    while (total < n) {
        DWORD put = 0;
        if (!WriteFile(Native(Handle), in + total, DWORD(std::min(n - total, Max_Transfer)), &put, nullptr)
            || put == 0) {
            failed = true;
            break;
        }
        total += put;
    }
    return Count_Write(total, failed);
}

bool File::Seek(uint64_t position)
{
    Cached_Position = Unknown;
    if (Handle < 0 || position > Max_Offset)
        return false;
    uint64_t at;
    if (!Move_To(Handle, int64_t(position), FILE_BEGIN, &at))
        return false;
    Cached_Position = at;
    return true;
}

uint64_t File::Position()
{
    if (Handle < 0)
        return Unknown;
    if (Cached_Position == Unknown) {
        uint64_t at;
        if (Move_To(Handle, 0, FILE_CURRENT, &at))
            Cached_Position = at;
    }
    return Cached_Position;
}

uint64_t File::Size()
{
    if (Handle < 0)
        return Unknown;
    if (Cached_Size == Unknown) {
        LARGE_INTEGER size;
        if (GetFileSizeEx(Native(Handle), &size))
            Cached_Size = uint64_t(size.QuadPart);
    }
    return Cached_Size;
}

bool File::Set_End()
{
    const uint64_t at = Position();
    Cached_Size = Unknown;
    if (at == Unknown || at > Max_Offset)
        return false;
    if (!SetEndOfFile(Native(Handle)))
        return false;
    Cached_Size = at;
    return true;
}

bool File::Sync()
{
    return Handle >= 0 && FlushFileBuffers(Native(Handle));
}

// The system flushes a file's data and times together.
bool File::Sync_Data() { return Sync(); }

bool File::Try_Lock(Lock kind)
{
    if (Handle < 0)
        return false;
    OVERLAPPED where{};
    where.Offset = DWORD(Lock_Offset & 0xFFFFFFFFu);
    where.OffsetHigh = DWORD(Lock_Offset >> 32);
    const DWORD exclusive = kind == Lock::Shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    if (LockFileEx(Native(Handle), exclusive | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return true;
    Last_Failure = GetLastError() == ERROR_NOT_SUPPORTED ? Failure::No_Locks : Failure::Other;
    return false;
}

// ---- Saving safely: identity, a second handle, attributes ----

namespace {

struct Local_Free {
    void operator()(void* memory) const { LocalFree(memory); }
};

// What the file's security descriptor holds beyond what a new file in the
// same folder gets by itself.
constexpr SECURITY_INFORMATION Owner_Parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

bool Copy_Stream(const std::string& from, const std::string& to, const std::string& stream)
{
    File reader, writer;
    if (!reader.Open(from + stream, File::Mode::Read) || !writer.Open(to + stream, File::Mode::Create_Replace))
        return false;
    std::vector<uint8_t> buffer(size_t(1) << 20);
    for (;;) {
        const size_t got = reader.Read(buffer.data(), buffer.size());
        if (got == 0)
            return true;
        if (writer.Write(buffer.data(), got) != got)
            return false;
    }
}

bool Keeps_Security(HANDLE handle)
{
    DWORD flags = 0;
    return GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)
           && (flags & FILE_PERSISTENT_ACLS) != 0;
}

} // namespace

File_Identity File::Identity() const
{
    if (Handle < 0)
        return {};
    File_Identity identity = win32::Identity_Of_Handle(Native(Handle));
    if (identity.Known) win32::Add_Owner_And_Access(Native(Handle), identity);
    return identity;
}

// Windows tells neither in the opening: both are asked when wanted, which
// is still before the first read.
File_Identity File::Identity_At_Open() const
{
    return Identity();
}

uint64_t File::File_System_Id() const
{
    // The volume serial number stays the same across mounts.
    const File_Identity identity = Identity();
    return identity.Known ? identity.Device : 0;
}

// As on POSIX, with the administrators and the system for root. The mode
// stands for the file's access list (Add_Owner_And_Access).
bool Made_By_Trusted_Owner(const File_Identity& journal, const File_Identity& file)
{
    const uint64_t owner = journal.Owner;
    return journal.Permissions == 0600 && owner != 0
           && (win32::Is_User_Or_Administrator(owner) || (file.Known && owner == file.Owner));
}

bool File::Opened_Through_Link() const
{
    return Is_Link(File_Name);
}

bool Read_File_Start(const std::string& name, void* buffer, size_t size, size_t& got)
{
    File file;
    got = 0;
    if (!file.Open(name, File::Mode::Read)) return false;
    got = file.Read(buffer, size);
    return true;
}

bool File::Open_Same(const File& other)
{
    Close();
    Last_Failure = Failure::Other;
    if (other.Handle < 0)
        return false;
    // A duplicate shares the file object: its position and its locks.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), Native(other.Handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    Last_Failure = Failure::None;
    Handle = reinterpret_cast<intptr_t>(copy);
    File_Name = other.File_Name;
    Cached_Position = Unknown;
    Cached_Size = Unknown;
    return true;
}

// Owner, group and access control list from the security descriptor; the
// attribute bits (hidden, system, archive, not indexed) stand for the mode.
// The owner is set only when it differs, since giving a file away takes a
// privilege. A volume without access control lists (FAT) has nothing to
// keep but the attributes.
bool File::Copy_Owner_And_Mode(const File& from)
{
    if (Handle < 0 || from.Handle < 0)
        return false;
    const HANDLE source = Native(from.Handle), target = Native(Handle);
    if (Keeps_Security(source) && Keeps_Security(target)) {
        PSID owner = nullptr, group = nullptr, own_owner = nullptr, own_group = nullptr;
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr, own = nullptr;
        if (GetSecurityInfo(source, SE_FILE_OBJECT, Owner_Parts | DACL_SECURITY_INFORMATION, &owner, &group,
                            &acl, nullptr, &descriptor)
            != ERROR_SUCCESS)
            return false;
        const std::unique_ptr<void, Local_Free> descriptor_owner(descriptor);
        if (GetSecurityInfo(target, SE_FILE_OBJECT, Owner_Parts, &own_owner, &own_group, nullptr, nullptr, &own)
            != ERROR_SUCCESS)
            return false;
        const std::unique_ptr<void, Local_Free> own_owner_memory(own);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
            return false;
        // A list that inherits from the folder keeps inheriting: the new
        // file is in the same folder, so it inherits the same entries.
        SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION
                                    | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
        const bool same_owner = owner && own_owner && EqualSid(owner, own_owner) && group && own_group
                                && EqualSid(group, own_group);
        if (!same_owner)
            what |= Owner_Parts;
        if (SetSecurityInfo(target, SE_FILE_OBJECT, what, same_owner ? nullptr : owner,
                            same_owner ? nullptr : group, acl, nullptr)
            != ERROR_SUCCESS)
            return false;
    }
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic))
        return false;
    // Read-only stays behind: a rename over a read-only file is refused, and
    // a save never reaches one (it cannot be opened for writing).
    constexpr DWORD copied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                             | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO change{}; // zero times: left as they are
    change.FileAttributes = (basic.FileAttributes & copied) != 0 ? basic.FileAttributes & copied
                                                                 : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(target, FileBasicInfo, &change, sizeof change);
}

// Windows keeps what other systems put in extended attributes in alternate
// data streams ("file.avi:Zone.Identifier"): each named stream is copied.
// A file system without streams (FAT, or one the system cannot list) has
// nothing to copy.
bool File::Copy_Extended_Attributes(const File& from)
{
    if (Handle < 0 || from.Handle < 0)
        return false;
    std::vector<uint8_t> list(64 * 1024);
    for (;;) {
        if (GetFileInformationByHandleEx(Native(from.Handle), FileStreamInfo, list.data(), DWORD(list.size())))
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_MORE_DATA && list.size() < (size_t(1) << 24)) {
            list.resize(list.size() * 4);
            continue;
        }
        // No streams at all, or a file system that has none.
        return error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED
               || error == ERROR_INVALID_FUNCTION;
    }
    const std::wstring default_stream = L"::$DATA";
    for (size_t at = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_STREAM_INFO*>(list.data() + at);
        const std::wstring stream(entry->StreamName, entry->StreamNameLength / sizeof(WCHAR));
        if (stream != default_stream && !Copy_Stream(from.File_Name, File_Name, win32::Utf8(stream)))
            return false;
        if (entry->NextEntryOffset == 0)
            break;
        at += entry->NextEntryOffset;
    }
    return true;
}

bool File::Set_Modified_Just_After(const File_Identity& before)
{
    // One tick of FILETIME, 100 ns, past the time taken before.
    FILE_BASIC_INFO change{}; // zero times and attributes: left as they are
    change.LastWriteTime.QuadPart = before.Modified_Seconds * 10000000 + before.Modified_Nanoseconds / 100 + 1;
    return SetFileInformationByHandle(Native(Handle), FileBasicInfo, &change, sizeof change);
}

} // namespace korvel
