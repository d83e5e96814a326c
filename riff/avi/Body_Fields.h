// SPDX-License-Identifier: Apache-2.0
// Fixed-layout chunk bodies ("avih", "strh", "strf", ...) described as one
// table of fields per record, read by offset from the node's body.
#pragma once

#include <cstdint>

#include "riff/Riff_Base.h"

namespace korvel {

enum class Field_Width {
    U8,
    U16LE,
    U32LE,
    U32BE
};

// One field of a fixed body: its offset, its width and the record member it
// fills (U16 for the one- and two-byte widths, U32 otherwise).
template <typename Record>
struct Body_Field {
    uint64_t Offset;
    Field_Width Width;
    uint32_t Record::*U32;
    uint16_t Record::*U16;
};

template <typename Record>
constexpr Body_Field<Record> Field_U32LE(uint64_t offset, uint32_t Record::*member)
{
    return {offset, Field_Width::U32LE, member, nullptr};
}
template <typename Record>
constexpr Body_Field<Record> Field_U32BE(uint64_t offset, uint32_t Record::*member)
{
    return {offset, Field_Width::U32BE, member, nullptr};
}
template <typename Record>
constexpr Body_Field<Record> Field_U8(uint64_t offset, uint16_t Record::*member)
{
    return {offset, Field_Width::U8, nullptr, member};
}
template <typename Record>
constexpr Body_Field<Record> Field_U16LE(uint64_t offset, uint16_t Record::*member)
{
    return {offset, Field_Width::U16LE, nullptr, member};
}

// Reads every field of the table at its offset from `base` (the start of an
// entry in a table of entries). A field that does not fit into the body reads
// as 0 (the view sees to that).
template <typename Record, size_t N>
void Read_Fields(const Riff_Base& node, const Body_Field<Record> (&fields)[N], Record& record, uint64_t base = 0)
{
    const Byte_View body = node.Body();
    for (const Body_Field<Record>& field : fields) {
        const uint64_t at = base + field.Offset;
        switch (field.Width) {
        case Field_Width::U8: record.*field.U16 = body.U8_At(at); break;
        case Field_Width::U16LE: record.*field.U16 = body.U16LE_At(at); break;
        case Field_Width::U32LE: record.*field.U32 = body.U32LE_At(at); break;
        case Field_Width::U32BE: record.*field.U32 = body.U32BE_At(at); break;
        }
    }
}

} // namespace korvel
