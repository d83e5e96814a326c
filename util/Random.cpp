// SPDX-License-Identifier: Apache-2.0
// The random source on POSIX systems: getrandom, which blocks only until the
// system's pool was first filled and never reads a file a link could replace.
#include "util/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace korvel {

bool Random_Bytes(void* buffer, size_t n)
{
    unsigned char* at = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(at + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

} // namespace korvel
