// SPDX-License-Identifier: Apache-2.0
// The stream list "strl": the stream header "strh", the stream format "strf"
// and the OpenDML super index "indx". The k-th "strh" and the k-th "strf" of
// the file describe stream k, so the two record lists must grow in step.
#include "riff/avi/Avi_Streams.h"

#include "riff/avi/Avi_Model.h"
#include "riff/avi/Body_Fields.h"
#include "riff/avi/Index_Layout.h"

namespace korvel {

namespace {

// Type is read big-endian so that it compares equal to Four_CC values such as "vids"; the numbers
// are little-endian. A field beyond the end of a short body reads as 0.
const Body_Field<Stream_Header> Strh_Fields[] = {
    Field_U32BE<Stream_Header>(0, &Stream_Header::Type),
    Field_U32LE<Stream_Header>(20, &Stream_Header::Scale),
    Field_U32LE<Stream_Header>(24, &Stream_Header::Rate),
    Field_U32LE<Stream_Header>(32, &Stream_Header::Length),
};

// BITMAPINFOHEADER.
const Body_Field<Stream_Format> Strf_Video_Fields[] = {
    Field_U32LE<Stream_Format>(4, &Stream_Format::Width),
    Field_U32LE<Stream_Format>(8, &Stream_Format::Height),
    Field_U16LE<Stream_Format>(14, &Stream_Format::Bit_Count),
    Field_U32BE<Stream_Format>(16, &Stream_Format::Compression),
    Field_U32LE<Stream_Format>(20, &Stream_Format::Size_Image),
};

// WAVEFORMATEX.
const Body_Field<Stream_Format> Strf_Audio_Fields[] = {
    Field_U16LE<Stream_Format>(0, &Stream_Format::Format_Tag),
    Field_U16LE<Stream_Format>(2, &Stream_Format::Channels),
    Field_U32LE<Stream_Format>(4, &Stream_Format::Samples_Per_Sec),
    Field_U32LE<Stream_Format>(8, &Stream_Format::Avg_Bytes_Per_Sec),
    Field_U16LE<Stream_Format>(14, &Stream_Format::Bits_Per_Sample),
};

// The header of an OpenDML index of indexes.
struct Super_Index_Header {
    // Entry size in 32-bit units: 4 stands for the 16 bytes of Indx_Entry_Size.
    uint16_t Longs_Per_Entry = 0;
    // One byte in the file, as is Type; widened because a field table fills only 16-bit and 32-bit
    // members.
    uint16_t Sub_Type = 0;
    uint16_t Type = 0;
    uint32_t Entries = 0;
    uint32_t Chunk_Id = 0;
};

const Body_Field<Super_Index_Header> Indx_Fields[] = {
    Field_U16LE<Super_Index_Header>(0, &Super_Index_Header::Longs_Per_Entry),
    Field_U8<Super_Index_Header>(2, &Super_Index_Header::Sub_Type),
    Field_U8<Super_Index_Header>(3, &Super_Index_Header::Type),
    Field_U32LE<Super_Index_Header>(Indx_Count_At, &Super_Index_Header::Entries),
    Field_U32BE<Super_Index_Header>(Indx_Chunk_Id_At, &Super_Index_Header::Chunk_Id),
};

} // namespace

void Riff_AVI__hdrl_strl::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t&)
{
    static const Sub_Class Subs[] = {
        {Four_CC("strh"), Make_Sub<Riff_AVI__hdrl_strl_strh>},
        {Four_CC("strf"), Make_Sub<Riff_AVI__hdrl_strl_strf>},
        {Four_CC("indx"), Make_Sub<Riff_AVI__hdrl_strl_indx>},
    };
    Create_From(Subs, this, id, child);
}

void Riff_AVI__hdrl_strl_strh::Parse_Body()
{
    // A new header may come only when every earlier one has its format: 1 and 1 pass, 2 and 1 mean
    // that the previous "strh" had no "strf".
    if (Avi_Of(*Shared).Stream_Headers.size() != Avi_Of(*Shared).Stream_Formats.size())
        throw exception_read_chunk(Strl_Coherency);
    Load_Body();
    auto header = std::make_unique<Stream_Header>();
    Read_Fields(*this, Strh_Fields, *header);
    Avi_Of(*Shared).Stream_Headers.push_back(std::move(header));
}

void Riff_AVI__hdrl_strl_strf::Parse_Body()
{
    // Exactly one header must be waiting for its format. This also keeps back() below off an empty
    // list, since 0 headers and 0 formats throw here.
    if (Avi_Of(*Shared).Stream_Headers.size() != Avi_Of(*Shared).Stream_Formats.size() + 1)
        throw exception_read_chunk(Strl_Coherency);
    Load_Body();
    auto format = std::make_unique<Stream_Format>();
    const uint32_t type = Avi_Of(*Shared).Stream_Headers.back()->Type;
    if (type == Four_CC("vids"))
        Read_Fields(*this, Strf_Video_Fields, *format);
    else if (type == Four_CC("auds"))
        Read_Fields(*this, Strf_Audio_Fields, *format);
    // Other stream types add a record too, with its fields left at 0, so that positions still
    // match stream numbers; data chunks are checked against this list's size.
    Avi_Of(*Shared).Stream_Formats.push_back(std::move(format));
}

void Riff_AVI__hdrl_strl_indx::Parse_Body()
{
    Avi_Of(*Shared).Indx_Chunks.push_back(this);
    Load_Body();
    Super_Index_Header header;
    Read_Fields(*this, Indx_Fields, header);
    // The size is compared first because the unsigned subtraction would wrap for a body under 24
    // bytes. A body of 56 bytes holds (56 - 24) / 16 = 2 entries, so a count of 3 is refused.
    const bool fits = Chunk.Size >= Indx_Entries_At
                      && (Chunk.Size - Indx_Entries_At) / Indx_Entry_Size >= header.Entries;
    if (header.Longs_Per_Entry != 4 || header.Sub_Type > 1 || header.Type != 0 || !fits)
        throw exception_invalid_file("hdrl_strl_indx form is not supported");

    for (uint32_t i = 0; i < header.Entries; ++i) {
        Avi_Of(*Shared).Index_Offsets.push_back(Body().U64LE_At(Indx_Entries_At + uint64_t(i) * Indx_Entry_Size));
        // Read_Sub_Done of "movi" finds the next index chunk by binary search, so it must sort
        // again after any addition.
        Avi_Of(*Shared).Index_Offsets_Sorted = false;
        // Tells the "ix" parser, which looks up its own header's chunk id here, to expect 12-byte
        // entries (3 longs) instead of 8-byte ones (2 longs).
        Avi_Of(*Shared).Field_Index_Streams[header.Chunk_Id] = header.Sub_Type == 1;
    }
}

} // namespace korvel
