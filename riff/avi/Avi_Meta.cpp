// SPDX-License-Identifier: Apache-2.0
// The XML chunks ("_PMX", "aXML", "iXML"), carried as opaque text, and the
// "MD5 " chunk with one digest per stream.
#include "riff/avi/Avi_Meta.h"

#include <vector>

#include "riff/avi/Avi_Model.h"
#include "util/Four_CC.h"
#include "util/Text.h"

namespace korvel {

namespace {

// What tells the three XML chunk kinds apart.
struct Xml_Kind {
    std::unique_ptr<Value_Store> Field_Values::*Store;
    const char* Key;
    const char* Duplicate;
};

constexpr Xml_Kind Xmp = {&Field_Values::Xmp, "xmp", "2 XMP chunks"};
constexpr Xml_Kind Axml = {&Field_Values::Axml, "axml", "2 aXML chunks"};
constexpr Xml_Kind Ixml = {&Field_Values::Ixml, "ixml", "2 iXML chunks"};

void Parse_Xml(Riff_Base& node, const Xml_Kind& kind)
{
    std::unique_ptr<Value_Store>& store = node.Shared->Values.*kind.Store;
    if (store) throw exception_invalid_file(kind.Duplicate);
    node.Load_Body();
    store = std::make_unique<Value_Store>();
    store->Values[kind.Key] = node.Read_Text(node.Chunk.Size);
}

void Rebuild_Xml(Riff_Base& node, const Field_Values& values, const Xml_Kind& kind)
{
    const std::string value = Value_Of(values.*kind.Store, kind.Key);
    if (value.empty()) {
        node.Chunk.Remove_Pending = true;
        return;
    }
    if (value.size() >= Chunk_Size_Limit) return;
    node.Chunk.Size = value.size();
    node.New_Buffer();
    node.Write_Text(value.size(), value);
    node.Chunk.Changed = true;
    node.Chunk.Size_Changed = true;
}

constexpr const char* Md5_Key = "md5stored";
constexpr uint64_t Md5_Entry_Size = 16;
constexpr size_t Md5_Digits = 32;

// The entry holds the digest's bytes in reverse order, so the entry read as
// a little-endian 128-bit number is the digest in its written order.
std::string Md5_Entry_Text(Riff_Base::U128 entry)
{
    return Format_Hex(entry.High, 16, true) + Format_Hex(entry.Low, 16, true);
}

uint64_t Hex_Value(const std::string& digits)
{
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = (value << 4) | uint64_t(digit);
    }
    return value;
}

// A malformed piece stands for an all-zero entry, so that the other
// streams keep their positions.
Riff_Base::U128 Md5_Entry_Value(const std::string& piece)
{
    Riff_Base::U128 entry;
    if (piece.size() != Md5_Digits) return entry;
    for (char c : piece)
        if (!Is_Hex_Digit(c)) return entry;
    entry.High = Hex_Value(piece.substr(0, 16));
    entry.Low = Hex_Value(piece.substr(16));
    return entry;
}

} // namespace

void Riff_AVI___PMX::Parse_Body() { Parse_Xml(*this, Xmp); }
void Riff_AVI___PMX::Rebuild_Body(const Field_Values& values) { Rebuild_Xml(*this, values, Xmp); }
void Riff_AVI__aXML::Parse_Body() { Parse_Xml(*this, Axml); }
void Riff_AVI__aXML::Rebuild_Body(const Field_Values& values) { Rebuild_Xml(*this, values, Axml); }
void Riff_AVI__iXML::Parse_Body() { Parse_Xml(*this, Ixml); }
void Riff_AVI__iXML::Rebuild_Body(const Field_Values& values) { Rebuild_Xml(*this, values, Ixml); }

void Riff_AVI__MD5_::Parse_Body()
{
    // A chunk read before any stream header holds no digest, so a later one
    // may still take its place.
    if (!Value_Of(Shared->Values.Md5_Stored, Md5_Key).empty()) throw exception_invalid_file("2 MD5 chunks");
    Load_Body();
    std::string text;
    for (size_t k = 0; k < Avi_Of(*Shared).Stream_Formats.size(); ++k) {
        if (!text.empty()) text += Stream_Separator;
        text += Md5_Entry_Text(Body().U128LE_At(k * Md5_Entry_Size));
    }
    Shared->Values.Md5_Stored = std::make_unique<Value_Store>();
    Shared->Values.Md5_Stored->Values[Md5_Key] = text;
}

void Riff_AVI__MD5_::Rebuild_Body(const Field_Values& values)
{
    const std::string text = Value_Of(values.Md5_Stored, Md5_Key);
    if (text.empty()) {
        // Without the permission to overwrite, a digest already in the file
        // is never dropped.
        if (Shared->Settings.Md5_Embed_Overwrite) Chunk.Remove_Pending = true;
        return;
    }
    const std::vector<std::string> pieces = Stream_Entries(text);
    Chunk.Size = Md5_Entry_Size * pieces.size();
    New_Buffer();
    for (size_t k = 0; k < pieces.size(); ++k) Body().Put_U128LE_At(k * Md5_Entry_Size, Md5_Entry_Value(pieces[k]));
    Chunk.Changed = true;
    Chunk.Size_Changed = true;
}

} // namespace korvel
