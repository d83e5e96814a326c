// SPDX-License-Identifier: Apache-2.0
#include "util/Four_CC.h"

#include "util/Text.h"

namespace korvel {

namespace {

// Ids that are not ASCII text (codes with zero bytes in the middle, binary
// garbage from a damaged file) are shown as numbers so that the trace and the
// reports stay readable.
std::string Hex_Form(uint32_t id) { return "0x" + Format_Hex(id, 8); }

} // namespace

std::string Id_Text(uint32_t id)
{
    const char bytes[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
    size_t length = 0;
    while (length < 4 && bytes[length] != 0)
        ++length;
    if (length == 4)
        return std::string(bytes, 4);
    if (length == 0)
        return Hex_Form(id);

    // A short id is text only when every byte after it is zero and its
    // characters are printable; "AB\0C" is no two-character id.
    for (size_t i = length; i < 4; ++i)
        if (bytes[i] != 0)
            return Hex_Form(id);
    for (size_t i = 0; i < length; ++i)
        if (static_cast<signed char>(bytes[i]) < 0x20)
            return Hex_Form(id);
    return std::string(bytes, length);
}

} // namespace korvel
