// The file system's block size.
#include "util/File.h"

#include <sys/vfs.h>

namespace korvel {

uint64_t File::Block_Size() const
{
    struct statfs about;
    if (Handle < 0 || ::fstatfs(Handle, &about) != 0 || about.f_bsize <= 0) return Unknown;
    return uint64_t(about.f_bsize);
}

} // namespace korvel
