// SPDX-License-Identifier: Apache-2.0
// The field vocabulary shared by the handler, the reports and the import.
#pragma once

#include <array>

#include "riff/avi/Info_Codes.h"

namespace korvel {

// The 28 fields that are compared, saved and reported, in this order.
constexpr std::array<const char*, 4> Chunk_Fields = {"XMP", "aXML", "iXML", "MD5Stored"};
constexpr std::array<const char*, 4> Tdat_Fields = {"tc_A", "tc_O", "rn_A", "rn_O"};
// Info_Fields (riff/avi/Info_Codes.h) are the 20 INFO fields of these 28.

// The report columns that only say whether the file carries such metadata.
constexpr std::array<const char*, 5> Presence_Fields = {"Tdat", "INFO", "XMP", "aXML", "iXML"};

// Rule levels of the validation; every caller passes the default.
struct Set_Options {
    bool Info_Requirements = true;
    bool Info_Recommendations = false;
    bool Velmora_Recommendations = false;
};

} // namespace korvel
