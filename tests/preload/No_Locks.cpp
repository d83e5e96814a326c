// SPDX-License-Identifier: Apache-2.0
// Preloaded into a run of korvel (LD_PRELOAD), makes every flock fail as on
// a file system without locks (some network file systems): the save must
// say so instead of blaming another process.
#include <cerrno>

extern "C" int flock(int, int)
{
    errno = ENOLCK;
    return -1;
}
