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
#include <new>

#include "riff/avi/Body_Fields.h"
#include "riff/avi/Index_Layout.h"

namespace korvel {

namespace {

constexpr uint64_t Hash_Block = 0x100000;

bool Is_Index_Prefix(uint32_t id) { return Id_Prefix(id) == Two_CC("ix"); }
bool Is_Index_Suffix(uint32_t id) { return Id_Suffix(id) == Two_CC("ix"); }

// "00dc" is stream 0, "01wb" stream 1. Unsigned arithmetic, so a character
// below '0' gives a number far beyond any stream.
uint32_t Stream_Number(uint32_t id)
{
    const uint32_t first = (id >> 24) & 0xFF;
    const uint32_t second = (id >> 16) & 0xFF;
    return (first - '0') * 10 + (second - '0');
}

// The header of an OpenDML standard index (index of chunks).
struct Standard_Index_Header {
    uint16_t Longs_Per_Entry = 0;
    uint16_t Sub_Type = 0;
    uint16_t Type = 0;
    uint32_t Entries = 0;
    uint32_t Chunk_Id = 0;
};

const Body_Field<Standard_Index_Header> Ix_Fields[] = {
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

const Body_Field<Idx1_Entry> Idx1_Fields[] = {
    Field_U32BE<Idx1_Entry>(0, &Idx1_Entry::Chunk_Id),
    Field_U32LE<Idx1_Entry>(4, &Idx1_Entry::Flags),
    Field_U32LE<Idx1_Entry>(Idx1_Offset_At, &Idx1_Entry::Offset),
    Field_U32LE<Idx1_Entry>(12, &Idx1_Entry::Size),
};


} // namespace

void Riff_AVI__movi::Parse_Body()
{
    auto info = std::make_unique<Movi_Info_Record>();
    info->Body_Position = Shared->Input.Position();
    info->Size = Chunk.Size;
    Shared->Movi_Info = std::move(info);
    Shared->Movi_Chunks.push_back(this);
    Chunk.Subs_Parse = false;
    Chunk.IsMovable = false;
    Read_Sub_Done();
}

void Riff_AVI__movi::Read_Sub_Done()
{
    Riff_Global& shared = *Shared;
    if (shared.First_Frame_Size == Unknown || shared.Md5_Generate) {
        Chunk.Subs_Parse = true;
        return;
    }

    Chunk.Subs_Parse = false;
    std::vector<uint64_t>& offsets = shared.Index_Offsets;
    std::sort(offsets.begin(), offsets.end());

    File& input = shared.Input;
    const uint64_t current = input.Position();
    const uint64_t end = End();
    if (current >= end)
        return;   // nothing left to stand for (also when a padding byte lay behind the list)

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
    if (Is_Index_Prefix(id) || Is_Index_Suffix(id))
        child = std::make_unique<Riff_AVI__movi___ix>(this, Shared);
    else if (Is_Data_Suffix(id))
        child = std::make_unique<Riff_AVI__movi_xxxx>(this, Shared);
    else
        return;
    child->Chunk.Id = id;
}

void Riff_AVI__movi_xxxx::Parse_Body()
{
    Riff_Global& shared = *Shared;
    if (shared.First_Frame_Size == Unknown) {
        shared.First_Frame_Relative = Chunk.File_Offset - (Parent->Chunk.File_Offset + Parent->Header_Size());
        shared.First_Frame_Offset = Chunk.File_Offset;
        shared.First_Frame_Size = Chunk.Size;
    }

    const uint32_t stream = Stream_Number(Chunk.Id);
    if (stream >= shared.Stream_Formats.size())
        throw exception_valid("incohernecy between header and content ChunkId");
    if (!shared.Md5_Generate)
        return;

    // The body streams through one working buffer into the stream's digest;
    // it is never held whole.
    const uint64_t block = std::min(Chunk.Size, Hash_Block);
    std::unique_ptr<uint8_t[]> buffer;
    if (block) {
        buffer.reset(new (std::nothrow) uint8_t[size_t(block)]);
        if (!buffer)
            throw exception_read();
    }
    File& input = shared.Input;
    std::unique_ptr<Md5>& digest = shared.Stream_Formats[stream]->Md5;
    Chunk.Cursor = 0;
    while (Chunk.Cursor < Chunk.Size) {
        const size_t got = input.Read(buffer.get(), size_t(std::min(Chunk.Size - Chunk.Cursor, block)));
        if (got == 0)
            break;
        Chunk.Cursor += got;
        if (!digest)
            digest = std::make_unique<Md5>();
        digest->Update(buffer.get(), got);
    }
    if (Chunk.Cursor < Chunk.Size)
        throw exception_read();
    Chunk.Buffer.reset();
    Chunk.Cursor = 0;
}

void Riff_AVI__movi___ix::Parse_Body()
{
    Shared->Ix_Chunks.push_back(this);
    Load_Body();
    Standard_Index_Header header;
    Read_Fields(*this, Ix_Fields, header);
    const bool field_index = Shared->Field_Index_Streams[header.Chunk_Id];
    const uint64_t entry_size = field_index ? Ix_Field_Entry_Size : Ix_Entry_Size;
    const bool fits = Chunk.Size >= Ix_Entries_At && (Chunk.Size - Ix_Entries_At) / entry_size >= header.Entries;
    if (header.Longs_Per_Entry != (field_index ? 3 : 2) || header.Sub_Type >= 2 || header.Type != 1 || !fits)
        throw exception_valid("movi___ix form is not supported");
    // The entries are relative to the base offset; they are never rewritten,
    // only the base offset is (after a layout pass).
    Chunk.Cursor = Ix_Base_At;
    static_cast<void>(Read_U64LE());
    Skip(4);
}

void Riff_AVI__idx1::Parse_Body()
{
    Riff_Global& shared = *Shared;
    if (shared.Idx1)
        throw exception_read_chunk("2 idx1 chunks, not supported");
    shared.Idx1 = this;
    Load_Body();
    if (Chunk.Size < Idx1_Entry_Size)
        return;
    if (shared.First_Frame_Size == Unknown)
        throw exception_read_chunk("idx1 is before movi chunk, or movi chunk has no frame, not supported");

    // Only the first data entry is checked: it tells whether the offsets are
    // relative to the "movi" list type or absolute file positions.
    const uint64_t entries = Chunk.Size / Idx1_Entry_Size;
    for (uint64_t i = 0; i < entries; ++i) {
        Idx1_Entry entry;
        Read_Fields(*this, Idx1_Fields, entry, i * Idx1_Entry_Size);
        if (!Is_Data_Suffix(entry.Chunk_Id))
            continue;
        if (entry.Size != shared.First_Frame_Size)
            throw exception_read_chunk("index data (size) not coherent");
        if (uint64_t(entry.Offset) == shared.First_Frame_Relative + 4)
            shared.Idx1_Absolute = false;
        else if (uint64_t(entry.Offset) == shared.First_Frame_Offset)
            shared.Idx1_Absolute = true;
        else
            throw exception_read_chunk("index data (position) is not coherent");
        Chunk.Cursor = 0;
        return;
    }
    throw exception_read_chunk("index data has no frame reference?");
}

} // namespace korvel
