// SPDX-License-Identifier: Apache-2.0
// The field vocabulary shared by the handler, the reports and the import.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "riff/avi/Info_Codes.h"

namespace korvel {

// The 28 fields that are compared, saved and reported, in this order.
constexpr std::array<const char*, 4> Chunk_Fields = {"XMP", "aXML", "iXML", "MD5Stored"};
constexpr std::array<const char*, 4> Tdat_Fields = {"tc_A", "tc_O", "rn_A", "rn_O"};
// Info_Fields (riff/avi/Info_Codes.h) are the 20 INFO fields of these 28.

// The report columns that only say whether the file carries such metadata.
constexpr std::array<const char*, 5> Presence_Fields = {"Tdat", "INFO", "XMP", "aXML", "iXML"};

// The fields of the Broadcast WAVE "bext" chunk, by the lower-case names
// that WAV tools give them ("history" is short for "codinghistory"). An
// AVI file has no place for them: the command line refuses them by name
// rather than take them and never save them, and a name of four letters
// among them ("bext", "umid") stays lower case instead of being taken for
// an INFO code.
constexpr std::array<std::string_view, 15> Bext_Fields = {
    "bext", "description", "originator", "originatorreference", "originationdate",
    "originationtime", "timereference", "umid", "history", "codinghistory",
    "loudnessvalue", "loudnessrange", "maxtruepeaklevel", "maxmomentaryloudness", "maxshorttermloudness"};

inline bool Is_Bext_Field(const std::string& lower_name)
{
    for (std::string_view bext : Bext_Fields)
        if (lower_name == bext) return true;
    return false;
}

// Rule levels of the validation; every caller passes the default.
struct Set_Options {
    bool Info_Requirements = true;
    bool Info_Recommendations = false;
    bool Velmora_Recommendations = false;
};

} // namespace korvel
