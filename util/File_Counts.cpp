// SPDX-License-Identifier: Apache-2.0
// What a file object keeps track of around its system reads and writes: the
// same on every system, whatever system call moved the bytes.
#include "util/File.h"

namespace korvel {

size_t File::Count_Read(size_t total)
{
    // The system position moved by exactly what was delivered, failure or not.
    if (Cached_Position != Unknown)
        Cached_Position += total;
    Read_Count += total;
    if (Meter)
        *Meter += total;
    return total;
}

size_t File::Count_Write(size_t total, bool failed)
{
    Write_Count += total;
    if (failed) {
        // Where the system left the position after a failed write is not
        // known, nor whether the file grew.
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

void File::Count_Placed(uint64_t at, uint64_t n)
{
    Write_Count += n;
    // The position stays; the file may have grown.
    if (Cached_Size != Unknown && at + n > Cached_Size)
        Cached_Size = at + n;
}

} // namespace korvel
