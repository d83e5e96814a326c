// The file object on POSIX systems. A port to another system replaces this
// file (and the other system files of util/) and nothing else.

// off_t must be 64 bits wide even on 32-bit builds: AVI files grow past 4 GiB.
#define _FILE_OFFSET_BITS 64

#include "util/File.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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
    }
    return O_RDONLY;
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
    int handle;
    do
        handle = ::open(name.c_str(), Open_Flags(mode) | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return false;

    // A folder opens for reading on POSIX but is no file to read or write;
    // other systems refuse it at open time, so refuse it here too.
    struct stat info;
    if (::fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(handle);
        return false;
    }
    Handle = handle;
    Cached_Position = 0;
    Cached_Size = S_ISREG(info.st_mode) ? uint64_t(info.st_size) : Unknown;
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
        const ssize_t got = ::pread(Handle, out + real, n - real, off_t(at + real));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        real += size_t(got);
    }
    std::fill(out + real, out + n, uint8_t(0));
    for (const Patch& patch : View_Patches) {
        const uint64_t from = std::max(at, patch.Position);
        const uint64_t to = std::min<uint64_t>(at + n, patch.Position + patch.Bytes.size());
        if (from < to)
            std::copy_n(patch.Bytes.data() + (from - patch.Position), size_t(to - from), out + (from - at));
    }
    // pread leaves the system position alone: move it past what was delivered.
    if (::lseek(Handle, off_t(at + n), SEEK_SET) < 0) {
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
        const ssize_t got = ::read(Handle, out + total, n - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        total += size_t(got);
    }
    // The system position moved by exactly what was delivered, failure or not.
    if (Cached_Position != Unknown)
        Cached_Position += total;
    Read_Count += total;
    if (Meter)
        *Meter += total;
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
        const ssize_t put = ::write(Handle, in + total, n - total);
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
    const off_t at = ::lseek(Handle, off_t(position), SEEK_SET);
    if (at < 0)
        return false;
    Cached_Position = uint64_t(at);
    return true;
}

bool File::Seek_Relative(int64_t delta)
{
    Cached_Position = Unknown;
    if (Handle < 0)
        return false;
    const off_t at = ::lseek(Handle, off_t(delta), SEEK_CUR);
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
    if (Viewing)
        return View_Size;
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
    Cached_Size = at;
    return true;
}

bool File::Sync()
{
    if (Handle < 0)
        return false;
    int result;
    do
        result = ::fsync(Handle);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool File::Try_Lock()
{
    if (Handle < 0)
        return false;
    int result;
    do
        result = ::flock(Handle, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace korvel
