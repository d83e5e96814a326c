// SPDX-License-Identifier: Apache-2.0
// Copies between files inside the system: shared storage (clones), kernel
// copies and write-behind. Linux only; other systems say Not_Supported and
// the callers copy through their own buffer.
#include "util/File.h"
#include "util/Io_Record.h"

#include <cerrno>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

namespace korvel {

namespace {

#ifdef __linux__
// The errors by which a system or a file system says that it cannot do what
// was asked, as opposed to trying and failing.
File::Copy_Result Result_Of(int error)
{
    switch (error) {
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EXDEV:
    case EINVAL:
    case ENOSYS:
    case ENOTTY:
    case EBADF:
    case ETXTBSY:
    case EPERM:
        return File::Copy_Result::Not_Supported;
    default:
        return File::Copy_Result::Failed;
    }
}

File::Copy_Result Write_Range(int handle, uint64_t at, uint64_t n, unsigned flags)
{
    if (handle < 0) return File::Copy_Result::Failed;
    if (::sync_file_range(handle, off64_t(at), off64_t(n), flags) != 0) return Result_Of(errno);
    return File::Copy_Result::Done;
}

// Pieces of a kernel copy: the system call takes a size_t and may stop
// early at any size, so the loop asks for at most this much at once.
constexpr uint64_t Copy_Piece = 0x40000000;
#endif

enum class Advice {
    Sequential,
    Will_Need,
    Dont_Need
};

void Advise(int handle, uint64_t at, uint64_t n, Advice advice)
{
#ifdef __linux__
    static const int codes[] = {POSIX_FADV_SEQUENTIAL, POSIX_FADV_WILLNEED, POSIX_FADV_DONTNEED};
    if (handle >= 0) ::posix_fadvise(handle, off64_t(at), off64_t(n), codes[int(advice)]);
#else
    (void)handle, (void)at, (void)n, (void)advice;
#endif
}

} // namespace

bool File::On_Overlay() const
{
#ifdef __linux__
    // OVERLAYFS_SUPER_MAGIC of <linux/magic.h>.
    constexpr long Overlay_Magic = 0x794c7630;
    struct statfs about;
    return Handle >= 0 && ::fstatfs(Handle, &about) == 0 && long(about.f_type) == Overlay_Magic;
#else
    return false;
#endif
}

uint64_t File::Block_Size() const
{
#ifdef __linux__
    if (Handle < 0) return Unknown;
    struct statfs about;
    if (::fstatfs(Handle, &about) != 0 || about.f_bsize <= 0) return Unknown;
    return uint64_t(about.f_bsize);
#else
    return Unknown;
#endif
}

File::Copy_Result File::Clone_Range(const File& from, uint64_t from_at, uint64_t at, uint64_t n)
{
#ifdef __linux__
    if (Handle < 0 || from.Handle < 0) return Copy_Result::Failed;
    // A length of 0 would mean "to the end of the file".
    if (n == 0) return Copy_Result::Done;
    struct file_clone_range range = {};
    range.src_fd = from.Handle;
    range.src_offset = from_at;
    range.src_length = n;
    range.dest_offset = at;
    int result;
    do
        result = ::ioctl(Handle, FICLONERANGE, &range);
    while (result != 0 && errno == EINTR);
    if (result != 0) return Result_Of(errno);
    io_record::Placed(Handle, at, from.Handle, from_at, n, true);
    Count_Placed(at, n);
    return Copy_Result::Done;
#else
    (void)from, (void)from_at, (void)at, (void)n;
    return Copy_Result::Not_Supported;
#endif
}

File::Copy_Result File::Copy_Range(const File& from, uint64_t from_at, uint64_t at, uint64_t n, uint64_t& copied)
{
    copied = 0;
#ifdef __linux__
    if (Handle < 0 || from.Handle < 0) return Copy_Result::Failed;
    while (copied < n) {
        loff_t in = loff_t(from_at + copied);
        loff_t out = loff_t(at + copied);
        const uint64_t left = n - copied;
        const ssize_t done = ::copy_file_range(from.Handle, &in, Handle, &out, size_t(left < Copy_Piece ? left : Copy_Piece), 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            return Result_Of(errno);
        }
        // Nothing more to copy: the input ended.
        if (done == 0) return Copy_Result::Input_Ended;
        io_record::Placed(Handle, at + copied, from.Handle, from_at + copied, uint64_t(done), false);
        Count_Placed(at + copied, uint64_t(done));
        copied += uint64_t(done);
    }
    return Copy_Result::Done;
#else
    (void)from, (void)from_at, (void)at, (void)n;
    return Copy_Result::Not_Supported;
#endif
}

File::Copy_Result File::Start_Write_Back(uint64_t at, uint64_t n)
{
#ifdef __linux__
    return Write_Range(Handle, at, n, SYNC_FILE_RANGE_WRITE);
#else
    (void)at, (void)n;
    return Copy_Result::Not_Supported;
#endif
}

File::Copy_Result File::Wait_Write_Back(uint64_t at, uint64_t n)
{
#ifdef __linux__
    return Write_Range(Handle, at, n, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#else
    (void)at, (void)n;
    return Copy_Result::Not_Supported;
#endif
}

// Hints about reads to come: only hints, which a system may ignore.
void File::Expect_Sequential_Reads() { Advise(Handle, 0, 0, Advice::Sequential); }

void File::Expect_Reads(uint64_t at, uint64_t n)
{
    // A length of 0 would mean "to the end of the file".
    if (n) Advise(Handle, at, n, Advice::Will_Need);
}

void File::Forget_Cached(uint64_t at, uint64_t n)
{
    if (n) Advise(Handle, at, n, Advice::Dont_Need);
}

} // namespace korvel
