// The field vocabulary shared by the handler, the reports and the import.
#pragma once

#include <array>

namespace korvel {

// The 28 fields that are compared, saved and reported, in this order.
constexpr std::array<const char*, 4> Chunk_Fields = {"XMP", "aXML", "iXML", "MD5Stored"};
constexpr std::array<const char*, 4> Tdat_Fields = {"tc_A", "tc_O", "rn_A", "rn_O"};
constexpr std::array<const char*, 20> Info_Fields = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "IENG", "IGNR", "IKEY", "IMED",
    "INAM", "IPRD", "ISBJ", "ISFT", "ISRC", "ISRF", "ITCH", "ISMP", "IDIT", "IMIT"};

// The report columns that only say whether the file carries such metadata.
constexpr std::array<const char*, 5> Presence_Fields = {"Tdat", "INFO", "XMP", "aXML", "iXML"};

// Rule levels of the validation; every caller passes the default.
struct Set_Options {
    bool Info_Requirements = true;
    bool Info_Recommendations = false;
    bool Velmora_Recommendations = false;
};

} // namespace korvel
