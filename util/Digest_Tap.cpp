// SPDX-License-Identifier: Apache-2.0
#include "util/Digest_Tap.h"

#include <algorithm>
#include <memory>

namespace korvel {

namespace {

constexpr uint64_t Unknown_Size = ~uint64_t(0);

// The buffer of a stretch read for the digest alone.
constexpr size_t Catch_Up_Block = size_t(1) << 20;

} // namespace

Digest_Tap::Digest_Tap(Byte_Source& base, Hash_Algorithm algorithm)
    : Base(base), Base_Size(base.Size()), Whole(algorithm), At(base.Position())
{
    if (At != 0) Failed = true; // the bytes before it are out of reach
}

bool Digest_Tap::Seek(uint64_t position)
{
    At = position;
    return Base.Seek(position);
}

size_t Digest_Tap::Read(void* buffer, size_t n)
{
    if (At > Hashed && !Failed) {
        Catch_Up(At);
        if (!Base.Seek(At)) return 0;
    }
    const size_t got = Base.Read(buffer, n);
    // Bytes read again (a jump back) are in the digest already.
    if (!Failed && At <= Hashed && Hashed - At < got) {
        const size_t skip = size_t(Hashed - At);
        Whole.Update(static_cast<const uint8_t*>(buffer) + skip, got - skip);
        Hashed = At + got;
    }
    At += got;
    return got;
}

void Digest_Tap::Catch_Up(uint64_t end)
{
    if (!Base.Seek(Hashed)) {
        Failed = true;
        return;
    }
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[Catch_Up_Block]);
    while (Hashed < end) {
        const size_t want = size_t(std::min<uint64_t>(end - Hashed, Catch_Up_Block));
        const size_t got = Base.Read(buffer.get(), want);
        Whole.Update(buffer.get(), got);
        Hashed += got;
        if (got < want) {
            Failed = true;
            return;
        }
    }
}

std::string Digest_Tap::Finish()
{
    if (Base_Size == Unknown_Size) Failed = true;
    if (!Failed && Hashed < Base_Size) Catch_Up(Base_Size);
    // A file that grew while it was read: its end is what the size said.
    if (Failed || Hashed != Base_Size) return {};
    return Whole.Final();
}

} // namespace korvel
