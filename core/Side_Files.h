// SPDX-License-Identifier: Apache-2.0
// The files korvel itself writes next to an AVI file: the side files of a
// run (the AVI file's name followed by a fixed ending, one kind per option)
// and the temporary file and the rollback journal of a save. A folder scan
// leaves such files out.
#pragma once

#include <string>

#include "core/Core.h"

namespace korvel {

constexpr const char* Core_Xml_Ending = ".Core.xml";
constexpr const char* Xmp_Xml_Ending = ".XMP.xml";
constexpr const char* Axml_Xml_Ending = ".aXML.xml";
constexpr const char* Ixml_Xml_Ending = ".iXML.xml";

struct Side_File {
    const char* Field; // the XML field the file holds; empty for the core XML file
    const char* Suffix;
    const char* Option; // names the side file in messages
    bool Core::*Enabled;
};

inline constexpr Side_File Core_Xml_Side_File = {"", Core_Xml_Ending, "--out-Core-XML", &Core::Out_Core_Xml};

// Each holds one XML field of the AVI file as it is.
inline constexpr Side_File Xml_Side_Files[] = {
    {"xmp", Xmp_Xml_Ending, "--out-XMP-XML", &Core::Out_Xmp_Xml},
    {"axml", Axml_Xml_Ending, "--out-aXML-XML", &Core::Out_Axml_Xml},
    {"ixml", Ixml_Xml_Ending, "--out-iXML-XML", &Core::Out_Ixml_Xml},
};

// True for a name that ends like one of korvel's side files.
bool Is_Side_File_Name(const std::string& name);

} // namespace korvel
