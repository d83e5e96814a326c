// SPDX-License-Identifier: Apache-2.0
// The records of the OpenDML standard index ("ix##") header and of a legacy
// index ("idx1") entry, as field tables: read when a file is opened and when
// its index figures are summed up.
#pragma once

#include <cstdint>

#include "riff/avi/Body_Fields.h"
#include "riff/avi/Index_Layout.h"

namespace korvel {

// The header of an OpenDML standard index (index of chunks).
struct Standard_Index_Header {
    uint16_t Longs_Per_Entry = 0;
    uint16_t Sub_Type = 0;
    uint16_t Type = 0;
    uint32_t Entries = 0;
    uint32_t Chunk_Id = 0;
};

inline const Body_Field<Standard_Index_Header> Ix_Fields[] = {
    Field_U16LE<Standard_Index_Header>(0, &Standard_Index_Header::Longs_Per_Entry),
    Field_U8<Standard_Index_Header>(2, &Standard_Index_Header::Sub_Type),
    Field_U8<Standard_Index_Header>(3, &Standard_Index_Header::Type),
    Field_U32LE<Standard_Index_Header>(Ix_Count_At, &Standard_Index_Header::Entries),
    Field_U32BE<Standard_Index_Header>(Ix_Chunk_Id_At, &Standard_Index_Header::Chunk_Id),
};

// One 16-byte entry of the legacy index.
struct Idx1_Entry {
    uint32_t Chunk_Id = 0;
    uint32_t Flags = 0;
    uint32_t Offset = 0;
    uint32_t Size = 0;
};

inline const Body_Field<Idx1_Entry> Idx1_Fields[] = {
    Field_U32BE<Idx1_Entry>(0, &Idx1_Entry::Chunk_Id),
    Field_U32LE<Idx1_Entry>(4, &Idx1_Entry::Flags),
    Field_U32LE<Idx1_Entry>(Idx1_Offset_At, &Idx1_Entry::Offset),
    Field_U32LE<Idx1_Entry>(12, &Idx1_Entry::Size),
};

// The size word of a standard index entry; its top bit marks a chunk that is
// not a key frame.
constexpr uint64_t Ix_Size_At = 4;
constexpr uint32_t Ix_Size_Mask = 0x7FFFFFFF;

} // namespace korvel
