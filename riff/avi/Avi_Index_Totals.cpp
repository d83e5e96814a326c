// SPDX-License-Identifier: Apache-2.0
#include "riff/avi/Avi_Index_Totals.h"

#include "riff/avi/Avi_Model.h"
#include "riff/avi/Index_Records.h"

namespace korvel {

namespace {

// Counts data chunks and bytes per stream from index bodies held in memory, and separately walks
// the chunk tree for fillers. Standard indexes are added first; the legacy index then fills in
// only the streams they left without a counted entry. Both passes report through one helper, which
// also marks the stream as indexed, and that mark decides which streams count as covered.
void Count(std::vector<Stream_Totals>& totals, uint32_t stream, uint64_t bytes)
{
    // The number comes from a chunk id in the file, so it may name a stream that has no header.
    if (stream >= totals.size()) return;
    totals[stream].Indexed = true;
    ++totals[stream].Chunks;
    totals[stream].Bytes += bytes;
}

// The entries of one standard index; a body that was not kept in memory, or
// whose count does not fit into it, counts for nothing.
void Add_Standard_Index(const Riff_Base& ix, std::vector<Stream_Totals>& totals)
{
    if (!ix.Chunk.Buffer) return;
    Standard_Index_Header header;
    Read_Fields(ix, Ix_Fields, header);
    const uint64_t entry_size = uint64_t(header.Longs_Per_Entry) * 4;
    // Keeps the next line's arithmetic valid: the entry size cannot be zero and the subtraction
    // cannot wrap.
    if (entry_size < Ix_Size_At + 4 || ix.Chunk.Size < Ix_Entries_At) return;
    // Dividing avoids a product that could overflow 64 bits. With 8-byte entries, 80 bytes of
    // entries hold 10, so a count of 11 is refused.
    if ((ix.Chunk.Size - Ix_Entries_At) / entry_size < header.Entries) return;
    const uint32_t stream = Stream_Number(header.Chunk_Id);
    for (uint64_t k = 0; k < header.Entries; ++k)
        Count(totals, stream, ix.Body().U32LE_At(Ix_Entries_At + k * entry_size + Ix_Size_At) & Ix_Size_Mask);
}

// The legacy index, for the streams that no standard index covers.
void Add_Legacy_Index(const Riff_Base& idx1, const std::vector<bool>& covered, std::vector<Stream_Totals>& totals)
{
    if (!idx1.Chunk.Buffer) return;
    for (uint64_t at = 0; idx1.Chunk.Size - at >= Idx1_Entry_Size; at += Idx1_Entry_Size) {
        Idx1_Entry entry;
        Read_Fields(idx1, Idx1_Fields, entry, at);
        if (!Is_Data_Suffix(entry.Chunk_Id)) continue;
        const uint32_t stream = Stream_Number(entry.Chunk_Id);
        if (stream < covered.size() && !covered[stream]) Count(totals, stream, entry.Size);
    }
}

void Collect_Fillers(const Riff_Base& node, std::vector<Filler_Range>& ranges)
{
    for (const auto& child : node.Children) {
        if (Is_Filler(child->Chunk.Id) && !child->Chunk.IsList && child->Chunk.File_Offset != Unknown)
            ranges.push_back({child->Chunk.Id, child->Chunk.File_Offset, child->Total_Size()});
        Collect_Fillers(*child, ranges);
    }
}

} // namespace

std::vector<Stream_Totals> Index_Totals(const Riff_Global& global)
{
    std::vector<Stream_Totals> totals(Avi_Of(global).Stream_Headers.size());
    for (const Riff_Base* ix : Avi_Of(global).Ix_Chunks) Add_Standard_Index(*ix, totals);
    std::vector<bool> covered(totals.size());
    // Copied before the legacy pass because Count sets Indexed: testing the live flag would drop a
    // stream's second legacy entry.
    for (size_t i = 0; i < totals.size(); ++i) covered[i] = totals[i].Indexed;
    if (Avi_Of(global).Idx1) Add_Legacy_Index(*Avi_Of(global).Idx1, covered, totals);
    return totals;
}

std::vector<Filler_Range> Filler_Ranges(const Riff_Base& root)
{
    std::vector<Filler_Range> ranges;
    Collect_Fillers(root, ranges);
    return ranges;
}

} // namespace korvel
