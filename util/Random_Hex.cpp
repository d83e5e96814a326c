// SPDX-License-Identifier: Apache-2.0
// The random bytes as text, the same on every system.
#include <vector>

#include "util/Random.h"

namespace korvel {

std::string Random_Hex(size_t bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::vector<unsigned char> raw(bytes);
    if (!Random_Bytes(raw.data(), raw.size())) return {};
    std::string text;
    for (unsigned char byte : raw) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0xF];
    }
    return text;
}

} // namespace korvel
