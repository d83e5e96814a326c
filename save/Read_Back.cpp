// SPDX-License-Identifier: Apache-2.0
#include "save/Read_Back.h"

#include <exception>
#include <map>
#include <string>
#include <utility>

namespace korvel {

namespace {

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
constexpr std::unique_ptr<Value_Store> Field_Values::*Compared_Stores[] = {
    &Field_Values::Tdat,
    &Field_Values::Info,
    &Field_Values::Xmp,
    &Field_Values::Axml,
    &Field_Values::Ixml,
};

} // namespace

std::unique_ptr<Riff> Read_Image(const Riff_Global& like, Byte_Source& source, uint64_t size)
{
    auto image = std::make_unique<Riff>();
    Riff_Global& g = image->Global();
    g.File_Name = like.File_Name;
    // Read for its structure only: nothing is hashed again.
    g.Settings.Accept_NoPadding = like.Settings.Accept_NoPadding;
    g.Settings.Trace = false; // compared by its tree and values, never printed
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

bool Reads_As_Saved(const Riff& saving, const Field_Values& values, const Save_Layout& plan, const Riff_Global& now)
{
    const Riff_Global& was = saving.Global();
    if (!now.Model->Reads_As_Saved(*was.Model, plan.New_Offsets)) return false;
    for (const auto store : Compared_Stores)
        if (Values_Of(values.*store) != Values_Of(now.Values.*store)) return false;
    return true;
}

} // namespace korvel
