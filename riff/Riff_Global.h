// SPDX-License-Identifier: Apache-2.0
// Per-file state shared by every node of one chunk tree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "riff/File_Settings.h"
#include "riff/Value_Store.h"
#include "util/File.h"
#include "util/Digest.h"

namespace korvel {

class Riff_Base;

// Nodes one file may make (about 140 bytes each). Reading with digests makes
// a node of every data chunk: a 1.3 GiB OpenDML file of a minute of raw video
// makes 4,339, a day of 60 frames per second with two audio chunks per frame
// 15.6 million. Past the cap the file is taken as damaged (a 4 GiB list of
// empty chunks would be 500 million nodes) before memory runs out.
constexpr uint64_t Max_Nodes = uint64_t(1) << 25;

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

struct Riff_Global {
    Riff_Global() = default;
    Riff_Global(const Riff_Global&) = delete;
    Riff_Global& operator=(const Riff_Global&) = delete;
    ~Riff_Global();

    File Input;
    // What the reader reads: the file open as Input, unless another source
    // stands for it (bytes in memory, or the file as a save would leave it).
    Byte_Source* Reading = nullptr;
    Byte_Source& Source() { return Reading ? *Reading : Input; }
    std::string File_Name;
    uint64_t File_Size = 0;
    // The file as the opening found it; a save starts from it
    // (save/Save.h).
    File_Identity Identity;

    std::set<uint32_t> Unprocessed_Ids;
    std::ostringstream Trace;
    uint64_t Nodes_Read = 0;
    uint64_t Node_Limit = Max_Nodes; // the reader's cap on Nodes_Read

    std::unique_ptr<Avi_Info_Record> Avi_Info;
    std::vector<Riff_Base*> Avi_Lists;
    bool Hdrl_Seen = false;
    std::unique_ptr<Avih_Record> Avih_Info;
    bool Dmlh_Seen = false;

    std::vector<std::unique_ptr<Stream_Header>> Stream_Headers;
    std::vector<std::unique_ptr<Stream_Format>> Stream_Formats;

    std::vector<uint64_t> Index_Offsets;
    bool Index_Offsets_Sorted = true;    // false after a super index added entries
    std::vector<Riff_Base*> Indx_Chunks; // in the order read
    std::unique_ptr<Movi_Info_Record> Movi_Info;
    std::vector<Riff_Base*> Movi_Chunks; // in the order read
    std::vector<Riff_Base*> Ix_Chunks;   // in the order read
    std::map<uint32_t, bool> Field_Index_Streams;
    Riff_Base* Idx1 = nullptr;
    bool Idx1_Absolute = true;

    std::unique_ptr<Value_Store> Tdat_Values;
    std::unique_ptr<Value_Store> Info_Values;
    std::unique_ptr<Value_Store> Xmp_Values;
    std::unique_ptr<Value_Store> Axml_Values;
    std::unique_ptr<Value_Store> Ixml_Values;
    std::unique_ptr<Value_Store> Md5_Stored_Values;
    std::unique_ptr<Value_Store> Md5_Generated_Values;

    // Settings.Frame_Digests: every data chunk in file order, the chunks
    // counted per stream so far, and the digest finished for each chunk.
    std::vector<Frame_Record> Frames;
    std::vector<uint64_t> Frames_Per_Stream;
    std::unique_ptr<korvel::Digest> Frame_Digest;

    uint64_t First_Frame_Relative = Unknown;
    uint64_t First_Frame_Offset = Unknown;
    uint64_t First_Frame_Size = Unknown;

    File_Settings Settings;
    bool NoPadding_Corrected = false;
    // The file ends inside a list (an interrupted copy): the lists were read
    // up to the end of the file, and the read then fails as truncated.
    bool Cut_Short = false;
};

} // namespace korvel
