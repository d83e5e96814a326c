// SPDX-License-Identifier: Apache-2.0
// The random source on Windows: RtlGenRandom (exported by advapi32 as
// SystemFunction036), the system's cryptographic generator without a
// provider handle to open.
#include "util/Random.h"

#include <windows.h>

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace korvel {

bool Random_Bytes(void* buffer, size_t n)
{
    unsigned char* at = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < n) {
        const size_t left = n - done;
        const ULONG chunk = left > 0x10000 ? 0x10000 : ULONG(left);
        if (!SystemFunction036(at + done, chunk)) return false;
        done += chunk;
    }
    return true;
}

} // namespace korvel
