// SPDX-License-Identifier: Apache-2.0
// The model of an AVI file: what its chunks tell of it as a whole, filled by
// the chunk classes as the reader meets them. It names the nodes of its own
// tree (the lists and the indexes, in the order read), which outlive it
// (riff/File_Model.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "riff/File_Model.h"
#include "riff/Riff_Global.h"
#include "util/Digest.h"

namespace korvel {

struct Avi_Info_Record {
    uint64_t First = Unknown;
    uint64_t Size = 0; // the "AVI " list's Size
};

struct Avih_Record {
    uint32_t Total_Frames = 0;
    uint32_t MicroSec_Per_Frame = 0;
};

struct Movi_Info_Record {
    uint64_t Body_Position = 0; // first byte after the "movi" list type
    uint64_t Size = 0;
};

struct Stream_Header {
    uint32_t Type = 0; // "vids", "auds", ... as a big-endian number
    uint32_t Scale = 0;
    uint32_t Rate = 0;
    uint32_t Length = 0; // in Scale / Rate seconds
};

struct Stream_Format {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t Bit_Count = 0;
    uint32_t Compression = 0;
    uint32_t Size_Image = 0;
    uint16_t Format_Tag = 0;
    uint16_t Channels = 0;
    uint32_t Samples_Per_Sec = 0;
    uint32_t Avg_Bytes_Per_Sec = 0;
    uint16_t Bits_Per_Sample = 0;
    // Created when the first data byte of the stream is hashed.
    std::unique_ptr<korvel::Digest> Data_Digest;
};

// The digest of one data chunk, with where it is: the chunk header's offset
// in the file and its body's size.
struct Frame_Record {
    uint32_t Stream = 0;
    uint64_t Index = 0; // among the stream's data chunks, from 0
    uint64_t Offset = 0;
    uint64_t Size = 0;
    std::string Digest; // its bytes
};

// Takes the record of each data chunk as it is read, in file order: a file
// of millions of chunks is never held as a list of them.
class Frame_Sink {
public:
    virtual void Take(const Frame_Record& record) = 0;

protected:
    ~Frame_Sink() = default;
};

class Avi_Model : public File_Model {
public:
    std::unique_ptr<Avi_Info_Record> Avi_Info;
    std::vector<const Riff_Base*> Avi_Lists;
    bool Hdrl_Seen = false;
    std::unique_ptr<Avih_Record> Avih_Info;
    bool Dmlh_Seen = false;

    std::vector<std::unique_ptr<Stream_Header>> Stream_Headers;
    std::vector<std::unique_ptr<Stream_Format>> Stream_Formats;

    std::vector<uint64_t> Index_Offsets;
    bool Index_Offsets_Sorted = true;          // false after a super index added entries
    std::vector<const Riff_Base*> Indx_Chunks; // in the order read
    std::unique_ptr<Movi_Info_Record> Movi_Info;
    std::vector<const Riff_Base*> Movi_Chunks; // in the order read
    std::vector<const Riff_Base*> Ix_Chunks;   // in the order read
    std::map<uint32_t, bool> Field_Index_Streams;
    const Riff_Base* Idx1 = nullptr;
    bool Idx1_Absolute = true;

    // Settings.Frame_Digests: where every data chunk's record goes, the
    // chunks counted per stream so far, and the digest finished for each
    // chunk.
    Frame_Sink* Frames = nullptr;
    std::vector<uint64_t> Frames_Per_Stream;
    std::unique_ptr<korvel::Digest> Frame_Digest;

    uint64_t First_Frame_Relative = Unknown;
    uint64_t First_Frame_Offset = Unknown;
    uint64_t First_Frame_Size = Unknown;

    void Create_Root_Sub(Riff_Base* root, uint32_t id, std::unique_ptr<Riff_Base>& child) const override;
    void Check_Header_Seen() const override;
    void Check_Whole_File() const override;
    std::unique_ptr<Body_Renderer> Renderer(const New_Offset_Map& new_offsets) const override;
    bool Reads_As_Saved(const File_Model& was, const New_Offset_Map& new_offsets) const override;
};

// The model of the file `global` belongs to: an AVI file's always is one.
inline Avi_Model& Avi_Of(Riff_Global& global) { return static_cast<Avi_Model&>(*global.Model); }
inline const Avi_Model& Avi_Of(const Riff_Global& global) { return static_cast<const Avi_Model&>(*global.Model); }

} // namespace korvel
