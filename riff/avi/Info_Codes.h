// SPDX-License-Identifier: Apache-2.0
// The vocabulary of the LIST "INFO": every field code this system reads,
// reports and edits. The core CSV report has one column for each of the first
// group, in this order, and its layout stays as scripts know it; the fields
// of the second group are in the JSON report and the core XML only.
#pragma once

#include <array>
#include <string>

namespace korvel {

constexpr std::array<const char*, 20> Info_Fields = {
    "IARL", "IART", "ICMS", "ICMT", "ICOP", "ICRD", "IENG", "IGNR", "IKEY", "IMED",
    "INAM", "IPRD", "ISBJ", "ISFT", "ISRC", "ISRF", "ITCH", "ISMP", "IDIT", "IMIT"};

// The rest of the RIFF INFO list and the codes that other writers (ffmpeg,
// editing and cataloguing software) put into it, in alphabetical order.
constexpr std::array<const char*, 70> Info_Other_Fields = {
    "AGES", "CMNT", "CODE", "COMM", "DIRC", "DISP", "DTIM", "GENR", "IAS1", "IAS2", "IAS3", "IAS4", "IAS5", "IAS6",
    "IAS7", "IAS8", "IAS9", "IBSU", "ICAS", "ICDS", "ICNM", "ICNT", "ICRP", "IDIM", "IDPI", "IDST", "IEDT", "IENC",
    "IFRM", "ILGT", "ILGU", "ILIU", "ILNG", "IMBI", "IMBU", "IMIU", "IMUS", "IPDS", "IPLT", "IPRO", "IPRT", "IRIP",
    "IRTD", "ISGN", "ISHP", "ISTD", "ISTR", "ITRK", "IWEB", "IWMU", "IWRI", "LANG", "LOCA", "PRT1", "PRT2", "RATE",
    "STAR", "STAT", "TAPE", "TCDO", "TCOD", "TITL", "TLEN", "TORG", "TRCK", "TURL", "TVER", "VMAJ", "VMIN", "YEAR"};

// Whether `code` (upper case, as in the file) is one of either group.
inline bool Is_Info_Code(const std::string& code)
{
    for (const char* field : Info_Fields)
        if (code == field) return true;
    for (const char* field : Info_Other_Fields)
        if (code == field) return true;
    return false;
}

} // namespace korvel
