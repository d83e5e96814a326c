// Index patching after a layout pass: the offsets the three kinds of index
// hold must follow the chunks they point at. Every body is patched in memory
// before anything is written, and each index remembers the shift it already
// applied, so patching again after another layout applies only the
// difference.
#include <algorithm>

#include "riff/Four_CC.h"
#include "riff/avi/Avi_Movie.h"
#include "riff/avi/Avi_Streams.h"
#include "riff/avi/Index_Layout.h"

namespace korvel {

namespace {

bool Is_Modified(const Riff_Base& movi) { return movi.Chunk.Changed || movi.Chunk.Size_Changed; }

} // namespace

void Riff_AVI__hdrl_strl_indx::Rebuild_Body()
{
    Chunk.Cursor = Indx_Count_At;
    const uint32_t count = Read_U32LE();
    bool changed = false;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at = Indx_Entries_At + k * Indx_Entry_Size;
        if (Chunk.Size < at || Chunk.Size - at < Indx_Entry_Size) break;
        Chunk.Cursor = at;
        const uint64_t position = Read_U64LE();
        for (const Riff_Base* ix : Shared->Ix_Chunks) {
            if (ix->Chunk.File_Offset != position) continue;
            if (ix->Chunk.File_Offset_New != ix->Chunk.File_Offset && ix->Chunk.File_Offset_New != Unknown) {
                Chunk.Cursor = at;
                Write_U64LE(ix->Chunk.File_Offset_New);
                changed = true;
            }
            break;
        }
    }
    if (changed) Chunk.Changed = true;
}

void Riff_AVI__movi___ix::Rebuild_Body()
{
    Chunk.Cursor = Ix_Count_At;
    const uint32_t count = Read_U32LE();
    Chunk.Cursor = Ix_Chunk_Id_At;
    const uint32_t stream_id = Read_U32BE();
    Chunk.Cursor = Ix_Base_At;
    const uint64_t base = Read_U64LE();
    // An index without entries points at nothing that could move.
    if (count == 0) return;

    const auto field = Shared->Field_Index_Streams.find(stream_id);
    const uint64_t entry_size = field != Shared->Field_Index_Streams.end() && field->second ? Ix_Field_Entry_Size
                                                                                          : Ix_Entry_Size;
    uint32_t smallest = 0xFFFFFFFF;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at = Ix_Entries_At + k * entry_size;
        if (Chunk.Size < at || Chunk.Size - at < 4) break;
        Chunk.Cursor = at;
        smallest = std::min(smallest, Read_U32LE());
    }
    // The lists are known by their positions as read: the data are looked
    // for where they were before any shift applied to the body in memory.
    const auto shifted = Shared->Ix_Shifts.find(this);
    const uint64_t applied = shifted == Shared->Ix_Shifts.end() ? 0 : shifted->second;
    const uint64_t first_data = base - applied + smallest;

    for (const Riff_Base* movi : Shared->Movi_Chunks) {
        if (Is_Modified(*movi)) throw exception_valid("ix: modified movi chunk is not supported");
        if (movi->Chunk.File_Offset > first_data || first_data - movi->Chunk.File_Offset >= movi->Chunk.Size) continue;
        const uint64_t shift = movi->Chunk.File_Offset_New - movi->Chunk.File_Offset;
        if (shift == applied) return;
        Chunk.Cursor = Ix_Base_At;
        Write_U64LE(base + (shift - applied));
        Shared->Ix_Shifts[this] = shift;
        Chunk.Changed = true;
        return;
    }
    throw exception_write("Coherency problem during AVI__movi_ix parsing");
}

void Riff_AVI__idx1::Rebuild_Body()
{
    if (Shared->Movi_Chunks.empty()) throw exception_valid("indx: movi chunk is not found");
    const Riff_Base& movi = *Shared->Movi_Chunks.front();
    if (Is_Modified(movi)) throw exception_valid("indx: modified movi chunk is not supported");
    // Offsets relative to the "movi" list type move with it.
    if (!Shared->Idx1_Absolute) return;

    const uint64_t delta = (movi.Chunk.File_Offset_New - movi.Chunk.File_Offset) - Shared->Idx1_Shift;
    if (delta == 0) return;
    for (uint64_t at = 0; Chunk.Size - at >= Idx1_Entry_Size; at += Idx1_Entry_Size) {
        Chunk.Cursor = at + Idx1_Offset_At;
        const uint32_t offset = Read_U32LE();
        Chunk.Cursor = at + Idx1_Offset_At;
        // The field is 32 bits wide and wraps like one.
        Write_U32LE(uint32_t(offset + uint32_t(delta)));
    }
    Shared->Idx1_Shift += delta;
    Chunk.Changed = true;
}

} // namespace korvel
