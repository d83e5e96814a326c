// File-system blocks: their size, and blocks inserted into a file.
#include "util/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/vfs.h>

namespace korvel {

uint64_t File::Block_Size() const
{
    struct statfs about;
    if (Handle < 0 || ::fstatfs(Handle, &about) != 0 || about.f_bsize <= 0) return Unknown;
    return uint64_t(about.f_bsize);
}

bool File::Insert_Range(uint64_t offset, uint64_t n)
{
    if (Handle < 0) return false;
    int result;
    do
        result = ::fallocate(Handle, FALLOC_FL_INSERT_RANGE, off_t(offset), off_t(n));
    while (result != 0 && errno == EINTR);
    Cached_Size = Unknown;
    Cached_Position = Unknown;
    return result == 0;
}

} // namespace korvel
