// SPDX-License-Identifier: Apache-2.0
// The movie data "movi" with its data chunks, the OpenDML standard index
// chunks and the legacy index "idx1", as read.
//
// A file may hold gigabytes of audio and video, which the system never
// changes. Without hashing, a "movi" list is visited only up to its first
// data chunk (which validates the legacy index) and at the standard index
// chunks named by the super indexes; every stretch in between becomes a raw
// placeholder that the writer copies from the input file.
#include "riff/avi/Avi_Movie.h"

#include <algorithm>
#include <memory>

#include "riff/avi/Avi_Model.h"
#include "riff/avi/Body_Fields.h"
#include "riff/avi/Index_Layout.h"
#include "riff/avi/Index_Records.h"

namespace korvel {

namespace {

// Hands a data chunk's body to its stream's digest, which is made when the
// first byte comes (a stream without data has none), and to the chunk's own
// digest; either may be absent.
class Chunk_Digests : public Byte_Sink {
public:
    Chunk_Digests(std::unique_ptr<Digest>* stream, Digest* chunk, Hash_Algorithm algorithm)
        : Stream(stream), Chunk(chunk), Algorithm(algorithm)
    {
    }
    void Take(const uint8_t* data, size_t size) override
    {
        if (Stream) {
            if (!*Stream)
                *Stream = std::make_unique<Digest>(Algorithm);
            (*Stream)->Update(data, size);
        }
        if (Chunk)
            Chunk->Update(data, size);
    }

private:
    std::unique_ptr<Digest>* Stream;
    Digest* Chunk;
    const Hash_Algorithm Algorithm;
};

// Read_To over a 64-bit size, in pieces that a size_t holds.
uint64_t Read_Body_To(Byte_Source& input, Byte_Sink& sink, uint64_t size)
{
    constexpr uint64_t Piece = uint64_t(1) << 30;
    uint64_t done = 0;
    while (done < size) {
        const size_t want = size_t(std::min(size - done, Piece));
        const size_t got = input.Read_To(sink, want);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

constexpr uint32_t Id_Rec = Four_CC("rec ");

bool Is_Index_Prefix(uint32_t id) { return Id_Prefix(id) == Two_CC("ix"); }
bool Is_Index_Suffix(uint32_t id) { return Id_Suffix(id) == Two_CC("ix"); }

} // namespace

void Riff_AVI__movi::Parse_Body()
{
    auto info = std::make_unique<Movi_Info_Record>();
    info->Body_Position = Shared->Source().Position();
    info->Size = Chunk.Size;
    Avi_Of(*Shared).Movi_Info = std::move(info);
    Avi_Of(*Shared).Movi_Chunks.push_back(this);
    Chunk.Subs_Parse = false;
    Chunk.IsMovable = false;
    Read_Sub_Done();
}

void Riff_AVI__movi::Read_Sub_Done()
{
    Riff_Global& shared = *Shared;
    Avi_Model& model = Avi_Of(shared);
    if (model.First_Frame_Size == Unknown || shared.Settings.Walks_Data()) {
        Chunk.Subs_Parse = true;
        return;
    }

    Chunk.Subs_Parse = false;
    // Called after every child: sorting each time would cost n log n per
    // child. Only a super index adds offsets, and none lies inside "movi".
    std::vector<uint64_t>& offsets = model.Index_Offsets;
    if (!model.Index_Offsets_Sorted) {
        std::sort(offsets.begin(), offsets.end());
        model.Index_Offsets_Sorted = true;
    }

    Byte_Source& input = shared.Source();
    const uint64_t current = input.Position();
    const uint64_t end = End();
    if (current >= end)
        return; // nothing left to stand for (also when a padding byte lay behind the list)

    const auto next = std::lower_bound(offsets.begin(), offsets.end(), current);
    if (next != offsets.end() && *next < end) {
        if (*next > current) {
            Insert_Raw(Children.size(), *next - current);
            input.Seek(*next);
        }
        Chunk.Subs_Parse = true;
        return;
    }
    // A list without any child stays so: it is copied whole, like a leaf.
    if (!Children.empty()) {
        Insert_Raw(Children.size(), end - current);
        input.Seek(end);
    }
}

void Riff_AVI__movi::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    if (id == Id_Rec)
        child = Make_Sub<Riff_AVI__movi_rec_>(this, id);
    else if (Is_Index_Prefix(id) || Is_Index_Suffix(id))
        child = Make_Sub<Riff_AVI__movi___ix>(this, id);
    else if (Is_Data_Suffix(id))
        child = Make_Sub<Riff_AVI__movi_xxxx>(this, id);
}

void Riff_AVI__movi_rec_::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    if (Is_Data_Suffix(id)) child = Make_Sub<Riff_AVI__movi_xxxx>(this, id);
}

void Riff_AVI__movi_xxxx::Parse_Body()
{
    Riff_Global& shared = *Shared;
    Avi_Model& model = Avi_Of(shared);
    if (model.First_Frame_Size == Unknown) {
        // Legacy index offsets count from the "movi" list, also for a chunk
        // inside a "rec " list.
        const Riff_Base& movi = Parent->Chunk.Id == Id_Rec ? *Parent->Parent : *Parent;
        model.First_Frame_Relative = Chunk.File_Offset - (movi.Chunk.File_Offset + movi.Header_Size());
        model.First_Frame_Offset = Chunk.File_Offset;
        model.First_Frame_Size = Chunk.Size;
    }

    const uint32_t stream = Stream_Number(Chunk.Id);
    if (stream >= model.Stream_Formats.size())
        throw exception_invalid_file("incohernecy between header and content ChunkId");
    const File_Settings& settings = shared.Settings;
    if (!settings.Walks_Data())
        return;

    // The body goes from the reader's blocks straight into the digests; it
    // is never held whole, nor copied once more.
    if (settings.Frame_Digests && !model.Frame_Digest)
        model.Frame_Digest = std::make_unique<Digest>(settings.Hash);
    Chunk_Digests digests(settings.Md5_Generate ? &model.Stream_Formats[stream]->Data_Digest : nullptr,
                          model.Frame_Digest.get(), settings.Hash);
    const uint64_t got = Read_Body_To(shared.Source(), digests, Chunk.Size);
    if (got < Chunk.Size)
        throw exception_read();
    if (settings.Frame_Digests && model.Frames) {
        std::vector<uint64_t>& counts = model.Frames_Per_Stream;
        if (counts.size() <= stream)
            counts.resize(stream + 1);
        model.Frames->Take({stream, counts[stream]++, Chunk.File_Offset, Chunk.Size, model.Frame_Digest->Final()});
    }
    Chunk.Buffer.reset();
    Chunk.Cursor = 0;
}

void Riff_AVI__movi___ix::Parse_Body()
{
    Avi_Of(*Shared).Ix_Chunks.push_back(this);
    Load_Body();
    Standard_Index_Header header;
    Read_Fields(*this, Ix_Fields, header);
    const bool field_index = Avi_Of(*Shared).Field_Index_Streams[header.Chunk_Id];
    const uint64_t entry_size = field_index ? Ix_Field_Entry_Size : Ix_Entry_Size;
    const bool fits = Chunk.Size >= Ix_Entries_At && (Chunk.Size - Ix_Entries_At) / entry_size >= header.Entries;
    if (header.Longs_Per_Entry != (field_index ? 3 : 2) || header.Sub_Type >= 2 || header.Type != 1 || !fits)
        throw exception_invalid_file("movi___ix form is not supported");
    // The entries are relative to the base offset; they are never rewritten,
    // only the base offset is, when the index is rendered for a save.
}

void Riff_AVI__idx1::Parse_Body()
{
    Riff_Global& shared = *Shared;
    Avi_Model& model = Avi_Of(shared);
    if (model.Idx1)
        throw exception_read_chunk("2 idx1 chunks, not supported");
    model.Idx1 = this;
    Load_Body();
    if (Chunk.Size < Idx1_Entry_Size)
        return;
    if (model.First_Frame_Size == Unknown)
        throw exception_read_chunk("idx1 is before movi chunk, or movi chunk has no frame, not supported");

    // Only the first data entry is checked: it tells whether the offsets are
    // relative to the "movi" list type or absolute file positions.
    const uint64_t entries = Chunk.Size / Idx1_Entry_Size;
    for (uint64_t i = 0; i < entries; ++i) {
        Idx1_Entry entry;
        Read_Fields(*this, Idx1_Fields, entry, i * Idx1_Entry_Size);
        if (!Is_Data_Suffix(entry.Chunk_Id))
            continue;
        if (entry.Size != model.First_Frame_Size)
            throw exception_read_chunk("index data (size) not coherent");
        if (uint64_t(entry.Offset) == model.First_Frame_Relative + 4)
            model.Idx1_Absolute = false;
        else if (uint64_t(entry.Offset) == model.First_Frame_Offset)
            model.Idx1_Absolute = true;
        else
            throw exception_read_chunk("index data (position) is not coherent");
        return;
    }
    throw exception_read_chunk("index data has no frame reference?");
}

} // namespace korvel
