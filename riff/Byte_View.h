// SPDX-License-Identifier: Apache-2.0
// Offset-addressed access to bytes in memory: the fixed fields of a chunk
// body, the entries of an index, the header of a chunk being written. No
// state but the bytes themselves; a field that does not fit whole reads as
// zero and is not written, so a short body parses as if the missing fields
// were zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace korvel {

struct U128 {
    uint64_t Low = 0, High = 0;
};

// The `bytes` bytes at `p` as a little-endian number, and the reverse.
inline uint64_t Load_LE(const uint8_t* p, unsigned bytes)
{
    uint64_t value = 0;
    for (unsigned i = bytes; i-- > 0;) value = (value << 8) | p[i];
    return value;
}
inline void Store_LE(uint8_t* p, uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(value >> (8 * i));
}
// Four bytes as a big-endian number (chunk ids), and the reverse.
inline uint32_t Load_BE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void Store_BE32(uint8_t* p, uint32_t value)
{
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(value >> (24 - 8 * i));
}

class Byte_View {
public:
    Byte_View() = default;
    Byte_View(const uint8_t* data, uint64_t size) : Data(data), Length(data ? size : 0) {}

    uint64_t Size() const { return Length; }
    // Room for `n` bytes at `offset`, checked by subtraction.
    bool Fits(uint64_t offset, uint64_t n) const { return offset <= Length && Length - offset >= n; }

    uint8_t U8_At(uint64_t offset) const { return uint8_t(LE_At(offset, 1)); }
    uint16_t U16LE_At(uint64_t offset) const { return uint16_t(LE_At(offset, 2)); }
    uint32_t U32LE_At(uint64_t offset) const { return uint32_t(LE_At(offset, 4)); }
    uint64_t U64LE_At(uint64_t offset) const { return LE_At(offset, 8); }
    uint32_t U32BE_At(uint64_t offset) const { return Fits(offset, 4) ? Load_BE32(Data + offset) : 0; }
    U128 U128LE_At(uint64_t offset) const
    {
        if (!Fits(offset, 16)) return U128();
        return {U64LE_At(offset), U64LE_At(offset + 8)};
    }
    // `n` bytes as text, cut at the first NUL; empty when they do not fit.
    std::string Text_At(uint64_t offset, uint64_t n) const
    {
        if (!Fits(offset, n)) return std::string();
        const char* p = reinterpret_cast<const char*>(Data + offset);
        const void* nul = std::memchr(p, '\0', size_t(n));
        return std::string(p, nul ? size_t(static_cast<const char*>(nul) - p) : size_t(n));
    }

protected:
    uint64_t LE_At(uint64_t offset, unsigned bytes) const
    {
        return Fits(offset, bytes) ? Load_LE(Data + offset, bytes) : 0;
    }

    const uint8_t* Data = nullptr;
    uint64_t Length = 0;
};

// The same over bytes that may be changed.
class Byte_Span : public Byte_View {
public:
    Byte_Span() = default;
    Byte_Span(uint8_t* data, uint64_t size) : Byte_View(data, size), Writable(data) {}

    void Put_U32LE_At(uint64_t offset, uint32_t value) { Put_LE_At(offset, value, 4); }
    void Put_U64LE_At(uint64_t offset, uint64_t value) { Put_LE_At(offset, value, 8); }
    void Put_U128LE_At(uint64_t offset, U128 value)
    {
        if (!Fits(offset, 16)) return;
        Put_U64LE_At(offset, value.Low);
        Put_U64LE_At(offset + 8, value.High);
    }

private:
    void Put_LE_At(uint64_t offset, uint64_t value, unsigned bytes)
    {
        if (Fits(offset, bytes)) Store_LE(Writable + offset, value, bytes);
    }

    uint8_t* Writable = nullptr;
};

} // namespace korvel
