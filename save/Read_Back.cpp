// SPDX-License-Identifier: Apache-2.0
#include "save/Read_Back.h"

#include <exception>
#include <map>
#include <string>
#include <utility>

namespace korvel {

namespace {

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

template <typename T, typename Same>
bool Same_Records(const std::vector<std::unique_ptr<T>>& a, const std::vector<std::unique_ptr<T>>& b, Same same)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(*a[i], *b[i])) return false;
    return true;
}

// An empty value is no value: a field set empty is not written, and reads
// back as absent.
std::map<std::string, std::string> Values_Of(const std::unique_ptr<Value_Store>& store)
{
    std::map<std::string, std::string> values;
    if (store)
        for (const auto& [key, value] : store->Values)
            if (!value.empty()) values.emplace(key, value);
    return values;
}

// The digests of the "MD5 " chunk are kept with their own rule (an empty
// entry reads back as zeros); the other families must read back as set.
constexpr std::unique_ptr<Value_Store> Riff_Global::*Compared_Stores[] = {
    &Riff_Global::Tdat_Values,
    &Riff_Global::Info_Values,
    &Riff_Global::Xmp_Values,
    &Riff_Global::Axml_Values,
    &Riff_Global::Ixml_Values,
};

} // namespace

std::unique_ptr<Riff> Read_Image(const Riff_Global& like, Byte_Source& source, uint64_t size)
{
    auto image = std::make_unique<Riff>();
    Riff_Global& g = image->Global();
    g.File_Name = like.File_Name;
    // Read for its structure only: nothing is hashed again.
    g.Settings.Accept_NoPadding = like.Settings.Accept_NoPadding;
    g.Reading = &source;
    g.File_Size = size;
    try {
        image->Read_Whole_File(size);
    } catch (...) {
        return nullptr;
    }
    g.Reading = nullptr;
    return image;
}

bool Reads_As_Saved(const Riff& saving, const Save_Layout& plan, const Riff_Global& now)
{
    const Riff_Global& was = saving.Global();
    if (!Same_Records(was.Stream_Headers, now.Stream_Headers, Same_Header)) return false;
    if (!Same_Records(was.Stream_Formats, now.Stream_Formats, Same_Format)) return false;
    if (bool(was.Avih_Info) != bool(now.Avih_Info)) return false;
    if (was.Avih_Info && (was.Avih_Info->Total_Frames != now.Avih_Info->Total_Frames || was.Avih_Info->MicroSec_Per_Frame != now.Avih_Info->MicroSec_Per_Frame))
        return false;
    if (was.Dmlh_Seen != now.Dmlh_Seen) return false;

    if (now.Movi_Chunks.size() != was.Movi_Chunks.size()) return false;
    for (size_t i = 0; i < now.Movi_Chunks.size(); ++i) {
        const Riff_Chunk& read = now.Movi_Chunks[i]->Chunk;
        const auto laid = plan.New_Offsets.find(was.Movi_Chunks[i]);
        if (laid == plan.New_Offsets.end() || read.File_Offset != laid->second
            || read.Size != was.Movi_Chunks[i]->Chunk.Size)
            return false;
    }
    // Every index is found again.
    if (bool(was.Idx1) != bool(now.Idx1)) return false;
    if (now.Index_Offsets.size() != was.Index_Offsets.size()) return false;

    for (const auto store : Compared_Stores)
        if (Values_Of(was.*store) != Values_Of(now.*store)) return false;
    return true;
}

} // namespace korvel
