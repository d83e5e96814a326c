// SPDX-License-Identifier: Apache-2.0
// Four-character codes held as big-endian numbers ("RIFF" is 0x52494646).
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

constexpr uint32_t Four_CC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16)
           | (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The text form of an id: up to four characters, or "0x" and eight digits.
std::string Id_Text(uint32_t id);

// The last (or first) two characters of an id.
constexpr uint16_t Id_Suffix(uint32_t id) { return uint16_t(id & 0xFFFF); }
constexpr uint16_t Id_Prefix(uint32_t id) { return uint16_t(id >> 16); }
constexpr uint16_t Two_CC(const char (&code)[3])
{
    return uint16_t((uint16_t(uint8_t(code[0])) << 8) | uint8_t(code[1]));
}

} // namespace korvel
