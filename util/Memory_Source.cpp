// SPDX-License-Identifier: Apache-2.0
#include "util/Memory_Source.h"

#include <algorithm>

namespace korvel {

size_t Memory_Source::Read(void* buffer, size_t n)
{
    if (At >= Length)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(n, Length - At));
    std::copy_n(Data + At, count, static_cast<uint8_t*>(buffer));
    At += count;
    return count;
}

size_t Memory_Source::Read_To(Byte_Sink& sink, size_t n)
{
    if (At >= Length)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(n, Length - At));
    if (count != 0)
        sink.Take(Data + At, count);
    At += count;
    return count;
}

// Like a file, a position past the end may be set; reads there give nothing.
bool Memory_Source::Seek(uint64_t position)
{
    At = position;
    return true;
}

} // namespace korvel
