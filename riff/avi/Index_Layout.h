// SPDX-License-Identifier: Apache-2.0
// Byte layout of the three kinds of index body: read by the movie and
// stream classes, patched after a layout pass.
#pragma once

#include <cstdint>

namespace korvel {

// OpenDML index of indexes ("indx"): a 24-byte header, then 16-byte entries
// that start with the file position of a standard index chunk.
constexpr uint64_t Indx_Count_At = 4;
constexpr uint64_t Indx_Chunk_Id_At = 8;
constexpr uint64_t Indx_Entries_At = 24;
constexpr uint64_t Indx_Entry_Size = 16;

// OpenDML standard index ("ix##"): a 24-byte header with the base offset,
// then entries of 8 bytes (12 for a field index) starting with the offset of
// the indexed data relative to the base.
constexpr uint64_t Ix_Count_At = 4;
constexpr uint64_t Ix_Chunk_Id_At = 8;
constexpr uint64_t Ix_Base_At = 12;
constexpr uint64_t Ix_Entries_At = 24;
constexpr uint64_t Ix_Entry_Size = 8;
constexpr uint64_t Ix_Field_Entry_Size = 12;

// Legacy index ("idx1"): 16-byte entries.
constexpr uint64_t Idx1_Entry_Size = 16;
constexpr uint64_t Idx1_Offset_At = 8;

} // namespace korvel
