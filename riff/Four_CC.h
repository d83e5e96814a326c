// SPDX-License-Identifier: Apache-2.0
// Four-character codes held as big-endian numbers ("RIFF" is 0x52494646).
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

// A size field of a chunk is 32 bits wide.
constexpr uint64_t Chunk_Size_Limit = 0xFFFFFFFF;

constexpr uint32_t Four_CC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16)
           | (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The text form of an id: up to four characters, or "0x" and eight digits.
std::string Id_Text(uint32_t id);

// The last (or first) two characters of an id.
constexpr uint16_t Id_Suffix(uint32_t id) { return uint16_t(id & 0xFFFF); }
constexpr uint16_t Id_Prefix(uint32_t id) { return uint16_t(id >> 16); }
constexpr uint16_t Two_CC(const char (&code)[3])
{
    return uint16_t((uint16_t(uint8_t(code[0])) << 8) | uint8_t(code[1]));
}

// "db", "dc", "pc", "wb": the suffixes of data chunks in the movie data.
constexpr bool Is_Data_Suffix(uint32_t id)
{
    return Id_Suffix(id) == Two_CC("db") || Id_Suffix(id) == Two_CC("dc")
           || Id_Suffix(id) == Two_CC("pc") || Id_Suffix(id) == Two_CC("wb");
}

bool Is_Filler(uint32_t id);

// "00dc" is stream 0, "01wb" stream 1. Unsigned arithmetic, so a character
// below '0' gives a number far beyond any stream.
constexpr uint32_t Stream_Number(uint32_t id)
{
    const uint32_t first = (id >> 24) & 0xFF;
    const uint32_t second = (id >> 16) & 0xFF;
    return (first - '0') * 10 + (second - '0');
}

} // namespace korvel
