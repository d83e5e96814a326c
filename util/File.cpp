// SPDX-License-Identifier: Apache-2.0
// The file object on POSIX systems. A port to another system replaces this
// file (and the other system files of util/) and nothing else.

// off_t must be 64 bits wide even on 32-bit builds: AVI files grow past 4 GiB.
#define _FILE_OFFSET_BITS 64

#include "util/File.h"
#include "util/Io_Record.h"
#include "util/Path_At.h"
#include "util/System_Failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace korvel {

static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required");

namespace {

constexpr uint64_t Max_Offset = uint64_t(std::numeric_limits<off_t>::max());

int Open_Flags(File::Mode mode)
{
    switch (mode) {
    case File::Mode::Read:
        return O_RDONLY;
    case File::Mode::Read_Write:
        return O_RDWR | O_CREAT;
    case File::Mode::Create_New:
        // O_EXCL already refuses any existing name, links included; O_NOFOLLOW
        // states the intent for the temporary file next to the user's file.
        return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case File::Mode::Create_Replace:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case File::Mode::Write_Existing:
        return O_RDWR;
    case File::Mode::Create_Private:
        return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case File::Mode::Read_Untrusted:
        return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    }
    return O_RDONLY;
}

File_Identity Identity_From(const struct stat& info)
{
    File_Identity id;
    id.Known = true;
    id.Regular = S_ISREG(info.st_mode);
    id.Device = uint64_t(info.st_dev);
    id.Node = uint64_t(info.st_ino);
    id.Size = uint64_t(info.st_size);
    id.Modified_Seconds = int64_t(info.st_mtim.tv_sec);
    id.Modified_Nanoseconds = int64_t(info.st_mtim.tv_nsec);
    id.Changed_Seconds = int64_t(info.st_ctim.tv_sec);
    id.Changed_Nanoseconds = int64_t(info.st_ctim.tv_nsec);
    id.Links = uint64_t(info.st_nlink);
    id.Owner = uint64_t(info.st_uid);
    id.Permissions = uint32_t(info.st_mode & 07777);
    id.Fifo_Or_Device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode);
    return id;
}

int Open_Handle(const std::string& name, int flags, mode_t permissions)
{
    const Path_At at(name);
    int handle;
    do
        handle = ::openat(at.Folder(), at.Name(), flags | O_CLOEXEC, permissions);
    while (handle < 0 && errno == EINTR);
    return handle;
}

// Loops over short reads of the system call: fewer than `n` bytes means
// the file ended (or failed) there. At `at` (the system's position left
// where it is), or, Unknown, at the system's position.
size_t Read_Handle(int handle, void* buffer, size_t n, uint64_t at = Unknown)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < n && (at == Unknown || at + total <= Max_Offset)) {
        const ssize_t got = at == Unknown ? ::read(handle, out + total, n - total)
                                          : ::pread(handle, out + total, n - total, off_t(at + total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += size_t(got);
    }
    return total;
}

} // namespace

File::Failure Failure_Of(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return File::Failure::Not_Found;
    case EEXIST:
        return File::Failure::Exists;
    case EACCES:
    case EPERM:
        return File::Failure::Denied;
    case EROFS:
        return File::Failure::Read_Only_System;
    case EMFILE:
    case ENFILE:
        return File::Failure::Too_Many_Open;
    case ENOLCK:
        return File::Failure::No_Locks;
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
    // A private file holds a copy of another file's bytes before that
    // file's permissions are given to it.
    const mode_t permissions = mode == Mode::Create_Private ? 0600 : 0666;
    // A read first refuses a link as the last part of the name, which tells
    // in the same call whether the name is a link (asked before every file
    // of a batch is read); only a link is then opened a second time.
    const bool read = mode == Mode::Read;
    int handle = Open_Handle(name, Open_Flags(mode) | (read ? O_NOFOLLOW : 0), permissions);
    Through_Link = read && handle < 0 && errno == ELOOP;
    if (Through_Link) handle = Open_Handle(name, Open_Flags(mode), permissions);
    if (handle < 0) {
        Last_Failure = Failure_Of(errno);
        return false;
    }

    // A folder opens for reading on POSIX but is no file to read or write;
    // other systems refuse it at open time, so refuse it here too.
    struct stat info;
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        Last_Failure = Failure::Other;
        return false;
    }
    Handle = handle;
    Cached_Position = 0;
    Cached_Size = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : Unknown;
    Positioned = S_ISREG(info.st_mode);
    Opened_State = Identity_From(info);
    if (mode != Mode::Read) io_record::Opened(handle, name, (Open_Flags(mode) & (O_EXCL | O_TRUNC)) != 0);
    return true;
}

void File::Close()
{
    if (Handle >= 0) {
        // No retry on EINTR: on Linux the descriptor is released either way.
        ::close(Handle);
        Handle = -1;
    }
    Cached_Position = Unknown;
    Cached_Size = Unknown;
    Positioned = false;
}

size_t File::Read(void* buffer, size_t n)
{
    if (Handle < 0)
        return 0;
    return Count_Read(Read_Handle(Handle, buffer, n, Positioned ? Position() : Unknown));
}

size_t File::Write(const void* buffer, size_t n)
{
    if (Handle < 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const uint64_t start = Positioned ? Position() : Unknown;
    const uint64_t at = io_record::Recording() ? Position() : Unknown;
    size_t total = 0;
    bool failed = false;
    while (total < n) {
        if (start != Unknown && start + total > Max_Offset) {
            failed = true;
            break;
        }
        const ssize_t put = start != Unknown ? ::pwrite(Handle, in + total, n - total, off_t(start + total))
                                             : ::write(Handle, in + total, n - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (put == 0) {
            failed = true;
            break;
        }
        total += size_t(put);
    }
    if (at != Unknown) io_record::Written(Handle, at, in, total);
    Count_Write(total, failed);
    // A positioned write moved no system position to ask for: the bytes
    // written tell where it stopped.
    if (failed && start != Unknown) Cached_Position = start + total;
    return total;
}

bool File::Seek(uint64_t position)
{
    if (Handle >= 0 && Positioned) {
        // Refused, the position stays where it was, as the system's does.
        if (position > Max_Offset)
            return false;
        Cached_Position = position;
        return true;
    }
    Cached_Position = Unknown;
    if (Handle < 0 || position > Max_Offset)
        return false;
    const off_t at = ::lseek(Handle, off_t(position), SEEK_SET);
    if (at < 0)
        return false;
    Cached_Position = uint64_t(at);
    return true;
}

uint64_t File::Position()
{
    if (Handle < 0)
        return Unknown;
    if (Cached_Position == Unknown) {
        const off_t at = ::lseek(Handle, 0, SEEK_CUR);
        if (at >= 0)
            Cached_Position = uint64_t(at);
    }
    return Cached_Position;
}

uint64_t File::Size()
{
    if (Handle < 0)
        return Unknown;
    if (Cached_Size == Unknown) {
        struct stat info;
        if (::fstat(Handle, &info) == 0)
            Cached_Size = uint64_t(info.st_size);
    }
    return Cached_Size;
}

bool File::Set_End()
{
    const uint64_t at = Position();
    Cached_Size = Unknown;
    if (at == Unknown || at > Max_Offset)
        return false;
    int result;
    do
        result = ::ftruncate(Handle, off_t(at));
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;
    io_record::Sized(Handle, at);
    Cached_Size = at;
    return true;
}

namespace {

// A flush cut short by a signal is made again.
bool Flush_With(int (*flush)(int), int handle)
{
    if (handle < 0)
        return false;
    int result;
    do
        result = flush(handle);
    while (result != 0 && errno == EINTR);
    if (result == 0) io_record::Synced(handle);
    return result == 0;
}

} // namespace

bool File::Sync() { return Flush_With(::fsync, Handle); }

bool File::Sync_Data() { return Flush_With(::fdatasync, Handle); }

bool File::Try_Lock(Lock kind)
{
    if (Handle < 0)
        return false;
    const int operation = kind == Lock::Shared ? LOCK_SH : LOCK_EX;
    int result;
    do
        result = ::flock(Handle, operation | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        Last_Failure = errno == ENOLCK ? Failure::No_Locks : Failure::Other;
    return result == 0;
}

// ---- Saving safely: identity, a second handle, attributes ----

namespace {

// The names of the extended attributes of an open file, or false.
bool Attribute_Names(int handle, std::vector<std::string>& names)
{
    names.clear();
    for (;;) {
        const ssize_t size = ::flistxattr(handle, nullptr, 0);
        if (size < 0) return errno == ENOTSUP; // a file system without them
        std::string list(size_t(size), '\0');
        const ssize_t got = size ? ::flistxattr(handle, &list[0], list.size()) : 0;
        if (got < 0 && errno == ERANGE) continue; // grew in between
        if (got < 0) return false;
        for (size_t at = 0; at < size_t(got);) {
            const size_t end = list.find('\0', at);
            if (end == std::string::npos) break;
            if (end > at) names.push_back(list.substr(at, end - at));
            at = end + 1;
        }
        return true;
    }
}

bool Attribute_Value(int handle, const std::string& name, std::string& value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(handle, name.c_str(), nullptr, 0);
        if (size < 0) return false;
        value.assign(size_t(size), '\0');
        const ssize_t got = size ? ::fgetxattr(handle, name.c_str(), &value[0], value.size()) : 0;
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return false;
        value.resize(size_t(got));
        return true;
    }
}

} // namespace

File_Identity File::Identity() const
{
    struct stat info;
    if (Handle < 0 || ::fstat(Handle, &info) != 0)
        return {};
    return Identity_From(info);
}

File_Identity File::Identity_At_Open() const
{
    return Handle < 0 ? File_Identity() : Opened_State;
}

uint64_t File::File_System_Id() const
{
    struct statfs system;
    struct stat info;
    if (Handle < 0 || ::fstatfs(Handle, &system) != 0 || ::fstat(Handle, &info) != 0) return 0;
    uint64_t id = 0;
    static_assert(sizeof system.f_fsid <= sizeof id, "the file system id fits 64 bits");
    std::memcpy(&id, &system.f_fsid, sizeof system.f_fsid);
    // ext4 and btrfs derive it from the file system's UUID; a file system
    // without one (tmpfs) says 0, and lives no longer than its mount.
    return id ? id : uint64_t(info.st_dev) | (uint64_t(1) << 63);
}

bool Made_By_Trusted_Owner(const File_Identity& journal, const File_Identity& file)
{
    const uint64_t owner = journal.Owner;
    return journal.Permissions == 0600 && (owner == uint64_t(::geteuid()) || owner == 0 || owner == file.Owner);
}

bool File::Opened_Through_Link() const
{
    return Through_Link;
}

bool Read_File_Start(const std::string& name, void* buffer, size_t size, size_t& got)
{
    got = 0;
    // Without O_NONBLOCK a pipe put where a file was listed would wait for
    // a writer; a file reads the same either way.
    const int handle = Open_Handle(name, O_RDONLY | O_NONBLOCK, 0);
    if (handle < 0) return false;
    got = Read_Handle(handle, buffer, size);
    ::close(handle);
    return true;
}

File_Identity Entry_Identity(const std::string& name)
{
    struct stat info;
    if (name.empty()) return {};
    const Path_At at(name);
    if (::fstatat(at.Folder(), at.Name(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return Identity_From(info);
}

File_Identity Identity_Of(const std::string& name)
{
    struct stat info;
    if (name.empty())
        return {};
    const Path_At at(name);
    if (::fstatat(at.Folder(), at.Name(), &info, 0) != 0)
        return {};
    return Identity_From(info);
}

bool File::Open_Same(const File& other)
{
    Close();
    Last_Failure = Failure::Other;
    if (other.Handle < 0)
        return false;
    const int handle = ::fcntl(other.Handle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0)
        return false;
    Last_Failure = Failure::None;
    Handle = handle;
    File_Name = other.File_Name;
    Opened_State = other.Opened_State;
    Through_Link = other.Through_Link;
    Positioned = other.Positioned;
    // The system's position is shared with `other`: asked from the system
    // when needed, and then kept apart from the position `other` keeps.
    Cached_Position = Unknown;
    Cached_Size = Unknown;
    return true;
}

bool File::Copy_Owner_And_Mode(const File& from)
{
    struct stat source, own;
    if (Handle < 0 || from.Handle < 0 || ::fstat(from.Handle, &source) != 0 || ::fstat(Handle, &own) != 0)
        return false;
    // Only a privileged process may give a file away: asked only when the
    // owner differs, so that the owner's own saves need no privilege.
    if ((source.st_uid != own.st_uid || source.st_gid != own.st_gid)
        && ::fchown(Handle, source.st_uid, source.st_gid) != 0)
        return false;
    return ::fchmod(Handle, source.st_mode & 07777) == 0;
}

bool File::Copy_Extended_Attributes(const File& from)
{
    if (Handle < 0 || from.Handle < 0)
        return false;
    std::vector<std::string> wanted, present;
    if (!Attribute_Names(from.Handle, wanted) || !Attribute_Names(Handle, present))
        return false;
    // A new file may have inherited attributes (a folder's default access
    // control list) that the file it replaces does not have.
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            continue;
        if (::fremovexattr(Handle, name.c_str()) != 0 && errno != ENODATA)
            return false;
    }
    for (const std::string& name : wanted) {
        std::string value, current;
        if (!Attribute_Value(from.Handle, name, value)) {
            if (errno == ENODATA)
                continue; // removed since it was listed
            return false;
        }
        // An equal value is left alone: setting some (a security label) takes
        // a privilege even when nothing changes.
        if (Attribute_Value(Handle, name, current) && current == value)
            continue;
        if (::fsetxattr(Handle, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

bool File::Set_Modified_Just_After(const File_Identity& before)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(before.Modified_Seconds);
    times[1].tv_nsec = long(before.Modified_Nanoseconds + 1);
    if (times[1].tv_nsec >= 1000000000L) {
        times[1].tv_sec += 1;
        times[1].tv_nsec = 0;
    }
    return ::futimens(Handle, times) == 0;
}

} // namespace korvel
