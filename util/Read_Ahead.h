// SPDX-License-Identifier: Apache-2.0
// A source that reads its base in large blocks and serves the many small
// reads of a chunk walk from memory: a file of under a megabyte costs one
// system read, the index at the end of a large one a few. After a jump (a
// data chunk skipped unread) the next block starts small, so that walking
// the headers of large chunks does not read the data between them; blocks
// grow again while the reads go on in order.
#pragma once

#include <memory>

#include "util/Byte_Source.h"

namespace korvel {

// The largest block, and the first that an opening reads: the whole of a
// small file, the header region and the index of a large one in few reads,
// little memory for each file open at once.
constexpr size_t Read_Ahead_Block = size_t(1) << 20;

// The first block of an opening of a file of `size` bytes: the whole of a
// small file; of a larger one what its headers usually fill, since the rest
// of its first megabyte is movie data that the walk skips (blocks grow while
// the headers go on).
size_t Opening_First_Block(uint64_t size);

class Read_Ahead : public Byte_Source {
public:
    // The base stays in use (and alive) while this source is. `first_block`:
    // what the first read reads, for a reader that knows it wants less than
    // the head of a file.
    explicit Read_Ahead(Byte_Source& base, size_t first_block = Read_Ahead_Block);

    bool Is_Open() const override { return Base.Is_Open(); }
    // A count below n means the base ended (or failed) there, as for the base.
    size_t Read(void* buffer, size_t n) override;
    // From the blocks, never copied out of them.
    size_t Read_To(Byte_Sink& sink, size_t n) override;
    bool Seek(uint64_t position) override;
    uint64_t Position() override { return At; }
    uint64_t Size() override { return Base_Size; }

private:
    // Reads up to `n` bytes at `position` of the base into `out`.
    size_t Base_Read(uint64_t position, void* out, size_t n);
    // How many of the next n bytes the block holds.
    size_t Held(size_t n) const;
    // Refills the block from At; false when nothing could be read there.
    bool Fill();

    Byte_Source& Base;
    const uint64_t Base_Size;
    uint64_t At = 0;
    uint64_t Base_At; // where the base's position is, as far as known
    std::unique_ptr<uint8_t[]> Block;
    size_t Block_Capacity = 0;
    uint64_t Block_Start = 0; // file position of Block[0]
    size_t Block_Length = 0;  // bytes of Block that hold file bytes
    size_t Next_Fill;         // bytes the next block reads
};

} // namespace korvel
