// SPDX-License-Identifier: Apache-2.0
// Crafted AVI pieces for the reader tests: index bodies, and bytes read as a
// file from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "riff/Read_Helper.h"
#include "support/Riff_Builder.h"

namespace korvel::test {

// Body of an "indx" super index: header, then one 16-byte entry per position
// (size and duration 0).
inline Bytes Indx_Body(uint16_t longs, uint8_t sub_type, uint8_t type, uint32_t entries_in_use,
                       const std::string& chunk_id, const std::vector<uint64_t>& positions)
{
    Bytes b = U16(longs) + U8(sub_type) + U8(type) + U32(entries_in_use) + chunk_id + Zeros(12);
    for (uint64_t p : positions) b += U64(p) + U32(0) + U32(0);
    return b;
}
inline Bytes Indx_Body(const std::string& chunk_id, const std::vector<uint64_t>& positions, uint8_t sub_type = 0)
{
    return Indx_Body(4, sub_type, 0, uint32_t(positions.size()), chunk_id, positions);
}

// Body of a standard index chunk ("ix00"): header, then per offset an entry
// of `entry_size` bytes (offset, size, and for field indexes a second offset).
inline Bytes Ix_Body(uint16_t longs, uint8_t sub_type, uint8_t type, uint32_t entries_in_use,
                     const std::string& chunk_id, uint64_t base, const std::vector<uint32_t>& offsets,
                     size_t entry_size = 8)
{
    Bytes b = U16(longs) + U8(sub_type) + U8(type) + U32(entries_in_use) + chunk_id + U64(base) + U32(0);
    for (uint32_t o : offsets) {
        Bytes entry = U32(o) + U32(10);
        if (entry_size == 12) entry += U32(0);
        b += entry;
    }
    return b;
}
inline Bytes Ix_Body(const std::string& chunk_id, uint64_t base, const std::vector<uint32_t>& offsets)
{
    return Ix_Body(2, 0, 1, uint32_t(offsets.size()), chunk_id, base, offsets);
}

// A header list with a main header and the given stream lists.
inline Bytes Hdrl(const std::vector<Bytes>& strls = {Video_Strl()}, uint32_t total_frames = 2)
{
    std::vector<Bytes> children = {Chunk("avih", Avih(40000, total_frames, uint32_t(strls.size())))};
    children.insert(children.end(), strls.begin(), strls.end());
    return List("hdrl", children);
}

inline Bytes Frame(const std::string& id, size_t size, char fill = 'f')
{
    return Chunk(id, Bytes(size, fill));
}

// Reads the bytes from memory, as the file "crafted.avi".
inline Read_Result Read_Bytes(const Bytes& bytes, const Read_Options& options = {})
{
    Memory_Source source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return Read_Riff("crafted.avi", options, &source);
}

} // namespace korvel::test
