// The file object on Windows: the Win32 counterpart of util/File.cpp.
#include "util/File.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <windows.h>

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
};

// Writers let others read (korvel's own read handle on the same file is
// one of them: a handle that shared nothing would be refused while that
// one is open), and nobody else write.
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
    }
    return {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING};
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

File::~File()
{
    Close();
}

bool File::Open(const std::string& name, Mode mode)
{
    Close();
    File_Name = name;
    const Open_Rule rule = Rule_For(mode);
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is no
    // file to read or write.
    const HANDLE handle = CreateFileW(win32::System_Name(name).c_str(), rule.Access, rule.Share, nullptr,
                                      rule.Disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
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
    Viewing = false;
    View_Patches.clear();
}

void File::Set_View(std::vector<Patch> patches, uint64_t size)
{
    std::sort(patches.begin(), patches.end(),
              [](const Patch& a, const Patch& b) { return a.Position < b.Position; });
    View_Patches = std::move(patches);
    View_Size = size;
    Viewing = true;
    Cached_Size = size;
}

size_t File::Read_View(uint8_t* out, size_t n)
{
    const uint64_t at = Position();
    if (at == Unknown || at >= View_Size)
        return 0;
    n = size_t(std::min<uint64_t>(n, View_Size - at));
    // The file's own bytes where it has them, zeros past its end.
    size_t real = 0;
    while (real < n) {
        OVERLAPPED where{};
        where.Offset = DWORD((at + real) & 0xFFFFFFFFu);
        where.OffsetHigh = DWORD((at + real) >> 32);
        DWORD got = 0;
        if (!ReadFile(Native(Handle), out + real, DWORD(std::min(n - real, Max_Transfer)), &got, &where) || got == 0)
            break;
        real += got;
    }
    std::fill(out + real, out + n, uint8_t(0));
    for (const Patch& patch : View_Patches) {
        const uint64_t from = std::max(at, patch.Position);
        const uint64_t to = std::min<uint64_t>(at + n, patch.Position + patch.Bytes.size());
        if (from < to)
            std::copy_n(patch.Bytes.data() + (from - patch.Position), size_t(to - from), out + (from - at));
    }
    // A positioned read leaves the pointer after what the system read, not
    // after what was delivered: put it there.
    if (!Move_To(Handle, int64_t(at + n), FILE_BEGIN, nullptr)) {
        Cached_Position = Unknown;
        return 0;
    }
    Cached_Position = at + n;
    Read_Count += n;
    return n;
}

size_t File::Read(void* buffer, size_t n)
{
    if (Handle < 0)
        return 0;
    if (Viewing)
        return Read_View(static_cast<uint8_t*>(buffer), n);
    auto* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    while (total < n) {
        DWORD got = 0;
        if (!ReadFile(Native(Handle), out + total, DWORD(std::min(n - total, Max_Transfer)), &got, nullptr) || got == 0)
            break;
        total += got;
    }
    // The system position moved by exactly what was delivered, failure or not.
    if (Cached_Position != Unknown)
        Cached_Position += total;
    Read_Count += total;
    return total;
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
    Write_Count += total;
    if (failed) {
        Cached_Position = Unknown;
        Cached_Size = Unknown;
        return total;
    }
    if (Cached_Position != Unknown) {
        Cached_Position += total;
        if (Cached_Size != Unknown && Cached_Position > Cached_Size)
            Cached_Size = Cached_Position;
    } else {
        Cached_Size = Unknown;
    }
    return total;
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

bool File::Seek_Relative(int64_t delta)
{
    Cached_Position = Unknown;
    if (Handle < 0)
        return false;
    uint64_t at;
    if (!Move_To(Handle, delta, FILE_CURRENT, &at))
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
    if (Viewing)
        return View_Size;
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

bool File::Try_Lock()
{
    if (Handle < 0)
        return false;
    OVERLAPPED where{};
    where.Offset = DWORD(Lock_Offset & 0xFFFFFFFFu);
    where.OffsetHigh = DWORD(Lock_Offset >> 32);
    return LockFileEx(Native(Handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where);
}

} // namespace korvel
