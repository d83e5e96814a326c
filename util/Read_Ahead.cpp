// SPDX-License-Identifier: Apache-2.0
#include "util/Read_Ahead.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace korvel {

namespace {

constexpr uint64_t Unknown_Size = ~uint64_t(0);

// The first block after a jump: a chunk header and a little more, so that
// skipping large chunks reads little beyond their headers.
constexpr size_t Smallest_Block = size_t(1) << 12;

constexpr size_t Large_File_First_Block = size_t(1) << 16;

} // namespace

size_t Opening_First_Block(uint64_t size)
{
    return size != Unknown_Size && size > Read_Ahead_Block ? Large_File_First_Block : Read_Ahead_Block;
}

Read_Ahead::Read_Ahead(Byte_Source& base, size_t first_block)
    : Base(base), Base_Size(base.Size()), Base_At(base.Position()),
      Next_Fill(std::min(std::max(first_block, size_t(1)), Read_Ahead_Block))
{
}

bool Read_Ahead::Seek(uint64_t position)
{
    At = position;
    return Base.Is_Open();
}

size_t Read_Ahead::Base_Read(uint64_t position, void* out, size_t n)
{
    if (Base_At != position) {
        Base_At = Unknown_Size;
        if (!Base.Seek(position)) return 0;
    }
    const size_t got = Base.Read(out, n);
    Base_At = got == n ? position + got : Unknown_Size; // a short read leaves it unsure
    return got;
}

bool Read_Ahead::Fill()
{
    // Reads that go on where the block ended grow the next block; a jump
    // starts small again.
    const bool in_order = Block_Length != 0 && At == Block_Start + Block_Length;
    size_t wanted = in_order ? std::min(Read_Ahead_Block, std::max(Next_Fill, Block_Length * 2)) : Next_Fill;
    if (Base_Size != Unknown_Size) {
        if (At >= Base_Size) return false;
        wanted = size_t(std::min<uint64_t>(wanted, Base_Size - At));
    }
    if (wanted > Block_Capacity) {
        // Throws std::bad_alloc: a short read would tell of a damaged file.
        Block_Capacity = 0;
        Block_Length = 0;
        Block.reset();
        Block.reset(new uint8_t[wanted]);
        Block_Capacity = wanted;
    }
    Block_Start = At;
    Block_Length = Base_Read(At, Block.get(), wanted);
    Next_Fill = Smallest_Block;
    return Block_Length != 0;
}

size_t Read_Ahead::Held(size_t n) const
{
    if (At < Block_Start || At - Block_Start >= Block_Length) return 0;
    return std::min(n, Block_Length - size_t(At - Block_Start));
}

size_t Read_Ahead::Read(void* buffer, size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        if (const size_t count = Held(n - done)) {
            std::memcpy(out + done, Block.get() + (At - Block_Start), count);
            done += count;
            At += count;
            continue;
        }
        // What no block would hold goes straight into the caller's buffer.
        if (n - done >= Read_Ahead_Block) {
            const size_t want = n - done;
            const size_t got = Base_Read(At, out + done, want);
            done += got;
            At += got;
            if (got < want) break;
            continue;
        }
        if (!Fill()) break;
    }
    return done;
}

size_t Read_Ahead::Read_To(Byte_Sink& sink, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (const size_t count = Held(n - done)) {
            sink.Take(Block.get() + (At - Block_Start), count);
            done += count;
            At += count;
            continue;
        }
        if (!Fill()) break;
    }
    return done;
}

} // namespace korvel
