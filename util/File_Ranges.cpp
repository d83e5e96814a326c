// SPDX-License-Identifier: Apache-2.0
// Inserting and collapsing block ranges on POSIX systems: Linux's fallocate
// modes, supported by ext4 and XFS. Elsewhere the calls report that the
// file system cannot do it, and the caller takes another way.
#define _FILE_OFFSET_BITS 64

#include "util/File.h"
#include "util/Io_Record.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#ifdef __linux__
#include <linux/falloc.h>
#endif

namespace korvel {

namespace {

#if defined(__linux__) && defined(FALLOC_FL_INSERT_RANGE) && defined(FALLOC_FL_COLLAPSE_RANGE)
File::Range_Result Change_Range(int handle, int mode, uint64_t offset, uint64_t n)
{
    constexpr uint64_t Max_Offset = uint64_t(std::numeric_limits<off_t>::max());
    if (handle < 0 || offset > Max_Offset || n > Max_Offset - offset) return File::Range_Result::Failed;
    int result;
    do
        result = ::fallocate(handle, mode, off_t(offset), off_t(n));
    while (result != 0 && errno == EINTR);
    if (result == 0) return File::Range_Result::Done;
    // EINVAL: a range off the block boundaries, or one that reaches the end
    // of the file; the file system would do an aligned one.
    switch (errno) {
    case EOPNOTSUPP:
    case ENOSYS:
    case EINVAL:
        return File::Range_Result::Not_Supported;
    default:
        return File::Range_Result::Failed;
    }
}
constexpr int Insert_Mode = FALLOC_FL_INSERT_RANGE;
constexpr int Collapse_Mode = FALLOC_FL_COLLAPSE_RANGE;
#else
File::Range_Result Change_Range(int, int, uint64_t, uint64_t)
{
    return File::Range_Result::Not_Supported;
}
constexpr int Insert_Mode = 0;
constexpr int Collapse_Mode = 0;
#endif

} // namespace

File::Range_Result File::Insert_Range(uint64_t offset, uint64_t n)
{
    Cached_Size = Unknown;
    const Range_Result result = Change_Range(Handle, Insert_Mode, offset, n);
    if (result == Range_Result::Done) io_record::Inserted(Handle, offset, n);
    return result;
}

File::Range_Result File::Collapse_Range(uint64_t offset, uint64_t n)
{
    Cached_Size = Unknown;
    const Range_Result result = Change_Range(Handle, Collapse_Mode, offset, n);
    if (result == Range_Result::Done) io_record::Collapsed(Handle, offset, n);
    return result;
}

uint64_t File::Next_Hole(uint64_t from)
{
#ifdef SEEK_HOLE
    constexpr uint64_t Max_Offset = uint64_t(std::numeric_limits<off_t>::max());
    if (Handle < 0 || from > Max_Offset) return Unknown;
    const uint64_t position = Position();
    const off_t hole = ::lseek(Handle, off_t(from), SEEK_HOLE);
    // Moved by the look: put back.
    Cached_Position = Unknown;
    if (position != Unknown) Seek(position);
    return hole < 0 ? Unknown : uint64_t(hole);
#else
    (void)from;
    return Unknown;
#endif
}

} // namespace korvel
