// The side files a run writes next to each AVI file: the AVI file's name
// followed by a fixed ending, one kind per option.
#pragma once

#include <string>

#include "core/Core.h"

namespace korvel {

struct Side_File {
    const char* Field;    // the XML field the file holds; empty for the core XML file
    const char* Suffix;
    const char* Option;   // names the side file in messages
    bool Core::*Enabled;
};

inline constexpr Side_File Core_Xml_Side_File = {"", ".Core.xml", "--out-Core-XML", &Core::Out_Core_Xml};

// Each holds one XML field of the AVI file as it is.
inline constexpr Side_File Xml_Side_Files[] = {
    {"xmp", ".XMP.xml", "--out-XMP-XML", &Core::Out_Xmp_Xml},
    {"axml", ".aXML.xml", "--out-aXML-XML", &Core::Out_Axml_Xml},
    {"ixml", ".iXML.xml", "--out-iXML-XML", &Core::Out_Ixml_Xml},
};

} // namespace korvel
