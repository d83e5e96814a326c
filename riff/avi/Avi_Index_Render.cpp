// SPDX-License-Identifier: Apache-2.0
#include "riff/avi/Avi_Index_Render.h"

#include <algorithm>

#include "riff/avi/Index_Layout.h"

namespace korvel {

namespace {

bool Is_Modified(const Riff_Base& movi) { return movi.Chunk.Changed || movi.Chunk.Size_Changed; }

} // namespace

Index_Renderer::Index_Renderer(const Avi_Model& model, const New_Offset_Map& new_offsets)
    : Model(model), New_Offsets(new_offsets)
{
    Indx.insert(model.Indx_Chunks.begin(), model.Indx_Chunks.end());
    for (const Riff_Base* ix : model.Ix_Chunks) {
        Ix.insert(ix);
        Ix_Moves.emplace(ix->Chunk.File_Offset, New_Offset(*ix));
        if (New_Offset(*ix) != ix->Chunk.File_Offset) Nothing_Moves = false;
    }
    for (const Riff_Base* movi : model.Movi_Chunks)
        if (Is_Modified(*movi) || Shift_Of(*movi) != 0) Nothing_Moves = false;
}

bool Index_Renderer::Renders_As_Read(const Riff_Base& node) const
{
    if (&node == Model.Idx1) {
        // Render_Idx1 throws for these: it is to say why.
        if (Model.Movi_Chunks.empty() || Is_Modified(*Model.Movi_Chunks.front())) return false;
        return !Model.Idx1_Absolute || Shift_Of(*Model.Movi_Chunks.front()) == 0;
    }
    // A super or a standard index follows what it names, which stays; an
    // index that names nothing in the movie data is left to Check_All.
    if (Indx.count(&node) || Ix.count(&node)) return Nothing_Moves;
    return true;
}

uint64_t Index_Renderer::New_Offset(const Riff_Base& node) const
{
    const auto found = New_Offsets.find(&node);
    return found == New_Offsets.end() ? Unknown : found->second;
}

bool Index_Renderer::Render(const Riff_Base& node, std::string& body) const
{
    const bool idx1 = &node == Model.Idx1, indx = Indx.count(&node) != 0, ix = Ix.count(&node) != 0;
    if (!idx1 && !indx && !ix) return false;
    if (!node.Chunk.Buffer) return false;
    body.assign(reinterpret_cast<const char*>(node.Chunk.Buffer.get()), size_t(node.Chunk.Size));
    const Byte_Span bytes(reinterpret_cast<uint8_t*>(&body[0]), body.size());
    if (idx1)
        Render_Idx1(bytes);
    else if (indx)
        Render_Indx(bytes);
    else
        Render_Ix(bytes);
    return true;
}

void Index_Renderer::Check_All() const
{
    std::string body;
    if (Model.Idx1) Render(*Model.Idx1, body);
    for (const Riff_Base* indx : Model.Indx_Chunks) Render(*indx, body);
    for (const Riff_Base* ix : Model.Ix_Chunks) Render(*ix, body);
}

// Each entry names a standard index chunk, or (in some files) a chunk of the
// movie data itself: either follows what it names.
void Index_Renderer::Render_Indx(Byte_Span body) const
{
    if (!body.Fits(Indx_Count_At, 4)) return;
    const uint64_t count = body.U32LE_At(Indx_Count_At);
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at = Indx_Entries_At + k * Indx_Entry_Size;
        if (!body.Fits(at, Indx_Entry_Size)) break;
        const uint64_t position = body.U64LE_At(at);
        const auto ix = Ix_Moves.find(position);
        if (ix != Ix_Moves.end()) {
            if (ix->second != Unknown) body.Put_U64LE_At(at, ix->second);
            continue;
        }
        for (const Riff_Base* movi : Model.Movi_Chunks) {
            const Riff_Chunk& c = movi->Chunk;
            if (New_Offset(*movi) == Unknown || position < c.File_Offset
                || position - c.File_Offset >= movi->Header_Size() + c.Size)
                continue;
            body.Put_U64LE_At(at, position + Shift_Of(*movi));
            break;
        }
    }
}

// The entries are relative to the base offset; only the base moves, with
// the "movi" list that holds the indexed data.
void Index_Renderer::Render_Ix(Byte_Span body) const
{
    if (!body.Fits(Ix_Base_At, 8)) return;
    const uint64_t count = body.U32LE_At(Ix_Count_At);
    const uint32_t stream_id = body.U32BE_At(Ix_Chunk_Id_At);
    const uint64_t base = body.U64LE_At(Ix_Base_At);
    // An index without entries points at nothing that could move.
    if (count == 0) return;

    const auto field = Model.Field_Index_Streams.find(stream_id);
    const uint64_t entry_size = field != Model.Field_Index_Streams.end() && field->second ? Ix_Field_Entry_Size
                                                                                          : Ix_Entry_Size;
    uint32_t smallest = 0xFFFFFFFF;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at = Ix_Entries_At + k * entry_size;
        if (!body.Fits(at, 4)) break;
        smallest = std::min(smallest, body.U32LE_At(at));
    }
    const uint64_t first_data = base + smallest;
    for (const Riff_Base* movi : Model.Movi_Chunks) {
        if (Is_Modified(*movi)) throw exception_invalid_file("ix: modified movi chunk is not supported");
        if (movi->Chunk.File_Offset > first_data || first_data - movi->Chunk.File_Offset >= movi->Chunk.Size)
            continue;
        body.Put_U64LE_At(Ix_Base_At, base + Shift_Of(*movi));
        return;
    }
    throw exception_write("Coherency problem during AVI__movi_ix parsing");
}

void Index_Renderer::Render_Idx1(Byte_Span body) const
{
    if (Model.Movi_Chunks.empty()) throw exception_invalid_file("indx: movi chunk is not found");
    const Riff_Base& movi = *Model.Movi_Chunks.front();
    if (Is_Modified(movi)) throw exception_invalid_file("indx: modified movi chunk is not supported");
    // Offsets relative to the "movi" list type move with it.
    if (!Model.Idx1_Absolute) return;
    const uint64_t delta = Shift_Of(movi);
    if (delta == 0) return;
    for (uint64_t at = 0; body.Fits(at, Idx1_Entry_Size); at += Idx1_Entry_Size) {
        // The field is 32 bits wide and wraps like one.
        const uint32_t offset = body.U32LE_At(at + Idx1_Offset_At);
        body.Put_U32LE_At(at + Idx1_Offset_At, uint32_t(offset + uint32_t(delta)));
    }
}

} // namespace korvel
