// SPDX-License-Identifier: Apache-2.0
// What the engine knows of chunk ids and sizes: the fillers, which hold
// nothing and give their room to the chunks beside them, and the data chunks
// of the movie data, which it never loads.
#pragma once

#include <cstdint>

#include "util/Four_CC.h"

namespace korvel {

// A size field of a chunk is 32 bits wide.
constexpr uint64_t Chunk_Size_Limit = 0xFFFFFFFF;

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
