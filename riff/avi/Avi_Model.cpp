// SPDX-License-Identifier: Apache-2.0
#include "riff/avi/Avi_Model.h"

#include "riff/Riff_Base.h"
#include "riff/avi/Avi_Index_Render.h"
#include "riff/avi/Avi_Lists.h"
#include "riff/avi/Avi_Streams.h"

namespace korvel {

namespace {

// Connects the AVI model to the generic file code: it creates the root lists, supplies the index
// renderer and checks a parsed file. After a save, the model read back is compared with the one
// that was saved: stream records and headers must be equal, movie lists must lie where the layout
// put them, and the indexes must be present again.
bool Same_Header(const Stream_Header& a, const Stream_Header& b)
{
    return a.Type == b.Type && a.Scale == b.Scale && a.Rate == b.Rate;
}

bool Same_Format(const Stream_Format& a, const Stream_Format& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Bit_Count == b.Bit_Count && a.Compression == b.Compression
           && a.Size_Image == b.Size_Image && a.Format_Tag == b.Format_Tag && a.Channels == b.Channels
           && a.Samples_Per_Sec == b.Samples_Per_Sec && a.Avg_Bytes_Per_Sec == b.Avg_Bytes_Per_Sec
           && a.Bits_Per_Sample == b.Bits_Per_Sample;
}

// Compares by position, so the same streams in another order differ. The size test comes first
// because the loop indexes both vectors by the length of a; no element may be null.
template <typename T, typename Same>
bool Same_Records(const std::vector<std::unique_ptr<T>>& a, const std::vector<std::unique_ptr<T>>& b, Same same)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(*a[i], *b[i])) return false;
    return true;
}

} // namespace

std::unique_ptr<File_Model> New_File_Model() { return std::make_unique<Avi_Model>(); }

void Avi_Model::Create_Root_Sub(Riff_Base* root, uint32_t id, std::unique_ptr<Riff_Base>& child) const
{
    static const Sub_Class Subs[] = {
        {Four_CC("AVI "), Make_Sub<Riff_AVI_>},
        {Four_CC("AVIX"), Make_Sub<Riff_AVIX>},
    };
    Create_From(Subs, root, id, child);
}

void Avi_Model::Check_Header_Seen() const
{
    if (!Avi_Info)
        throw exception_invalid_file("no AVI header");
}

void Avi_Model::Check_Whole_File() const
{
    // Headers and formats are paired by stream index, so a stream with only one of them would
    // shift the pairs after it.
    if (Stream_Headers.size() != Stream_Formats.size()) throw exception_read_chunk(Strl_Coherency);
}

std::unique_ptr<Body_Renderer> Avi_Model::Renderer(const New_Offset_Map& new_offsets) const
{
    // The renderer keeps references to this model and to the map, so both must outlive it.
    return std::make_unique<Index_Renderer>(*this, new_offsets);
}

bool Avi_Model::Reads_As_Saved(const File_Model& was_model, const New_Offset_Map& new_offsets) const
{
    // The cast is unchecked: the caller must pass a model that is an Avi_Model.
    const Avi_Model& was = static_cast<const Avi_Model&>(was_model);
    if (!Same_Records(was.Stream_Headers, Stream_Headers, Same_Header)) return false;
    if (!Same_Records(was.Stream_Formats, Stream_Formats, Same_Format)) return false;
    // Once both are known to be present or both absent, testing one pointer is enough before
    // dereferencing the two.
    if (bool(was.Avih_Info) != bool(Avih_Info)) return false;
    if (was.Avih_Info && (was.Avih_Info->Total_Frames != Avih_Info->Total_Frames || was.Avih_Info->MicroSec_Per_Frame != Avih_Info->MicroSec_Per_Frame))
        return false;
    if (was.Dmlh_Seen != Dmlh_Seen) return false;

    if (Movi_Chunks.size() != was.Movi_Chunks.size()) return false;
    for (size_t i = 0; i < Movi_Chunks.size(); ++i) {
        const Riff_Chunk& read = Movi_Chunks[i]->Chunk;
        // The map is keyed by the nodes of the saved tree, not by those just read. A list laid out
        // at 4096 must now be read at 4096, with its size unchanged.
        const auto laid = new_offsets.find(was.Movi_Chunks[i]);
        if (laid == new_offsets.end() || read.File_Offset != laid->second
            || read.Size != was.Movi_Chunks[i]->Chunk.Size)
            return false;
    }
    // Every index is found again.
    if (bool(was.Idx1) != bool(Idx1)) return false;
    // Only the number of offsets is compared, not their values.
    return Index_Offsets.size() == was.Index_Offsets.size();
}

} // namespace korvel
