// SPDX-License-Identifier: Apache-2.0
#include "util/Byte_Source.h"

#include <algorithm>
#include <memory>

namespace korvel {

namespace {

// The working buffer of a source that holds nothing in memory: large enough
// for few system reads, small enough to stay in the processor's cache.
constexpr size_t Read_To_Block = size_t(1) << 18;

} // namespace

size_t Byte_Source::Read_To(Byte_Sink& sink, size_t n)
{
    if (n == 0) return 0;
    const size_t block = std::min(n, Read_To_Block);
    // Throws std::bad_alloc: a count of 0 would be taken for the end of the
    // source.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[block]);
    size_t done = 0;
    while (done < n) {
        const size_t want = std::min(n - done, block);
        const size_t got = Read(buffer.get(), want);
        if (got != 0) sink.Take(buffer.get(), got);
        done += got;
        if (got < want) break;
    }
    return done;
}

} // namespace korvel
