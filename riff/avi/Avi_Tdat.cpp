// SPDX-License-Identifier: Apache-2.0
// The LIST "Tdat": timecode chunks ("tc_A", "tc_O") and reel-number chunks
// ("rn_A", "rn_O"), fixed-size text fields padded with NUL bytes.
#include "riff/avi/Avi_Tdat.h"

#include <algorithm>

#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {

namespace {

// What tells the four chunk kinds apart.
struct Tdat_Kind {
    uint32_t Id;
    const char* Key;          // key in the Tdat value store
    bool Timecode_Separators; // ':' and ';' are allowed besides digits
    uint64_t Minimum_Size;    // the body is NUL-filled up to this size
    const char* Duplicate;
};

constexpr Tdat_Kind Tc_A = {Four_CC("tc_A"), "tc_a", true, 18, "2 tc_A chunks"};
constexpr Tdat_Kind Tc_O = {Four_CC("tc_O"), "tc_o", true, 18, "2 tc_O chunks"};
constexpr Tdat_Kind Rn_A = {Four_CC("rn_A"), "rn_a", false, 40, "2 rn_A chunks"};
constexpr Tdat_Kind Rn_O = {Four_CC("rn_O"), "rn_o", false, 40, "2 rn_O chunks"};

bool Is_Text_Byte(const Tdat_Kind& kind, uint8_t byte)
{
    return (byte >= '0' && byte <= '9') || (kind.Timecode_Separators && (byte == ':' || byte == ';'));
}

// NUL bytes pad the fixed-size body.
bool Is_Allowed(const Tdat_Kind& kind, uint8_t byte) { return byte == 0 || Is_Text_Byte(kind, byte); }

Value_Store& Tdat_Store(Riff_Global& shared)
{
    // Only the Tdat list creates these nodes, and its parse made the store.
    if (!shared.Values.Tdat) shared.Values.Tdat = std::make_unique<Value_Store>();
    return *shared.Values.Tdat;
}

void Parse_Tdat_Text(Riff_Base& node, const Tdat_Kind& kind)
{
    Value_Store& store = Tdat_Store(*node.Shared);
    if (store.Values.count(kind.Key)) throw exception_invalid_file(kind.Duplicate);

    node.Load_Body();
    const uint8_t* body = node.Chunk.Buffer.get();
    const uint64_t size = node.Chunk.Size;
    const bool allowed = std::all_of(body, body + size, [&](uint8_t byte) { return Is_Allowed(kind, byte); });

    std::string value;
    if (allowed) {
        value = node.Read_Text(size);
    } else {
        // Foreign bytes are kept visible and reversible rather than cut.
        value.reserve(size * 2);
        for (uint64_t i = 0; i < size; ++i) value += Format_Hex(body[i], 2);
    }
    store.Values[kind.Key] = value;
}

void Rebuild_Tdat_Text(Riff_Base& node, const Field_Values& values, const Tdat_Kind& kind)
{
    const std::string value = Value_Of(values.Tdat, kind.Key);
    if (value.empty()) {
        node.Chunk.Remove_Pending = true;
        return;
    }
    if (value.size() >= Chunk_Size_Limit) return;

    node.Chunk.Size = std::max<uint64_t>(value.size(), kind.Minimum_Size);
    node.New_Buffer();
    // The new buffer is zeros: a value shorter than the minimum size is
    // padded with NULs.
    node.Write_Text(value.size(), value);
    node.Chunk.Changed = true;
    node.Chunk.Size_Changed = true;
}

const Sub_Class Tdat_Subs[] = {
    {Tc_A.Id, Make_Sub<Riff_AVI__Tdat_tc_A>},
    {Tc_O.Id, Make_Sub<Riff_AVI__Tdat_tc_O>},
    {Rn_A.Id, Make_Sub<Riff_AVI__Tdat_rn_A>},
    {Rn_O.Id, Make_Sub<Riff_AVI__Tdat_rn_O>},
};

constexpr const Tdat_Kind* Tdat_Kinds[] = {&Tc_A, &Tc_O, &Rn_A, &Rn_O};

} // namespace

bool Tdat_Text_Is_Readable(const std::string& key, const std::string& value)
{
    for (const Tdat_Kind* kind : Tdat_Kinds)
        if (key == kind->Key)
            return std::all_of(value.begin(), value.end(), [&](char c) { return Is_Text_Byte(*kind, uint8_t(c)); });
    return true;
}

void Riff_AVI__Tdat::Parse_Body()
{
    if (Shared->Values.Tdat) throw exception_invalid_file("2 Tdat chunks");
    Shared->Values.Tdat = std::make_unique<Value_Store>();
}

void Riff_AVI__Tdat::Create_Sub(uint32_t id, std::unique_ptr<Riff_Base>& child, size_t& index)
{
    if (Create_From(Tdat_Subs, this, id, child)) index = Index_End;
}

void Riff_AVI__Tdat_tc_A::Parse_Body() { Parse_Tdat_Text(*this, Tc_A); }
void Riff_AVI__Tdat_tc_A::Rebuild_Body(const Field_Values& values) { Rebuild_Tdat_Text(*this, values, Tc_A); }
void Riff_AVI__Tdat_tc_O::Parse_Body() { Parse_Tdat_Text(*this, Tc_O); }
void Riff_AVI__Tdat_tc_O::Rebuild_Body(const Field_Values& values) { Rebuild_Tdat_Text(*this, values, Tc_O); }
void Riff_AVI__Tdat_rn_A::Parse_Body() { Parse_Tdat_Text(*this, Rn_A); }
void Riff_AVI__Tdat_rn_A::Rebuild_Body(const Field_Values& values) { Rebuild_Tdat_Text(*this, values, Rn_A); }
void Riff_AVI__Tdat_rn_O::Parse_Body() { Parse_Tdat_Text(*this, Rn_O); }
void Riff_AVI__Tdat_rn_O::Rebuild_Body(const Field_Values& values) { Rebuild_Tdat_Text(*this, values, Rn_O); }

} // namespace korvel
