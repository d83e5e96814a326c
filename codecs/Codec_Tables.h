// SPDX-License-Identifier: Apache-2.0
// Built-in tables naming video compression codes and audio format tags.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Views into the text the table was parsed from, which the built-in tables
// keep for the whole run: parsing them makes no copy of a field (a program
// that reports one file parses the video table once, before its first file).
using Codec_Table = std::multimap<std::string_view, std::vector<std::string_view>>;

// Parsed once, on first use; rows with equal keys keep table order.
const Codec_Table& Video_Codec_Table();
const Codec_Table& Audio_Codec_Table();

// Field 1 of the first row whose key is the code's text form; empty when none.
std::string Video_Codec_Name(uint32_t compression);
std::string Audio_Codec_Name(uint16_t format_tag);

} // namespace korvel
